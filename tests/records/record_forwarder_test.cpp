// SPDX-License-Identifier: MIT
#include "records/record_forwarder.h"

#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "records/record_store.h"
#include "records/record_writer.h"
#include "records/test_record.h"
#include "tests/records/pg_server.h"
#include "tests/support/temp_dir.h"

namespace kx {
namespace {

using namespace std::chrono_literals;
using namespace std::string_literals;
using test::PgClient;
using test::PgServer;
using test::TempDir;

const std::string kTable = RecordForwarder::kServerTable;

// A record with every field set, most of them from `i`; texts with quotes,
// backslashes, SQL and Chinese, numbers at the ends of their ranges.
TestRecord MakeRecord(int i) {
    TestRecord r;
    r.uuid = NewUuid();
    r.timeMs = 1'797'000'000'000LL + i * 1000LL;
    r.utcOffsetMinutes = i % 2 == 0 ? 480 : -150;
    r.startMs = r.timeMs - 2500 - i;
    r.durationMs = 2500 + i;
    r.station = "工位-3";
    r.operatorName = i % 2 == 0 ? "张三" : "";
    r.config = i % 3 == 0 ? kBoardSettings : "/home/op/配置/panel 7\"'\\.ini";
    r.configSha256 = i % 3 == 0 ? "" : std::string(64, static_cast<char>('a' + i % 6));
    r.board = {"one-to-one",
               "Maker \\ Co",
               "Tester'); DROP TABLE " + kTable + ";--",
               "2.07",
               "SN-" + std::to_string(i),
               i % 6};
    r.page = i % 4;
    r.row = 1 + i % 8;
    r.column = 1 + i % 5;
    r.serial = "PNL-" + std::to_string(i) + (i % 7 == 0 ? "-面板$1" : "");
    r.verdict = i % 5 == 0 ? RecordVerdict::Fail : RecordVerdict::Pass;
    r.reason = i % 5 == 0 ? std::string(kReasonChannelsOutOfLimits) + ": 3, 17" : "";
    r.fpc = i % 2 == 0;
    r.worst = static_cast<WorstVerdict>(i % 3);
    r.steps = 5'000'000'000LL + i;
    r.failedSteps = i % 11;
    for (int c = 0; c < static_cast<int>(r.channels.size()); ++c) {
        ChannelRecord& ch = r.channels[static_cast<std::size_t>(c)];
        ch.mode = static_cast<std::uint8_t>(c % 3);
        ch.channelClass = static_cast<std::uint8_t>(c % 4);
        ch.greenMark = static_cast<std::uint8_t>((c + i) % 2);
        ch.value = i * 37 - c * 1000;
        ch.low = INT32_MIN + c;
        ch.high = INT32_MAX - i;
        ch.upper = 4000 + c;
        ch.lower = -100 - c;
        ch.reference = c - i;
    }
    return r;
}

// The sender's reports, as it made them.
class StatusLog {
public:
    RecordForwarder::Status Callback() {
        return [this](std::int64_t waiting, const std::string& error) {
            std::lock_guard lock(mutex_);
            events_.emplace_back(waiting, error);
        };
    }
    std::optional<std::pair<std::int64_t, std::string>> Last() {
        std::lock_guard lock(mutex_);
        if (events_.empty()) {
            return std::nullopt;
        }
        return events_.back();
    }
    std::string AnyError() {
        std::lock_guard lock(mutex_);
        for (const auto& e : events_) {
            if (!e.second.empty()) {
                return e.second;
            }
        }
        return "";
    }

private:
    std::mutex mutex_;
    std::vector<std::pair<std::int64_t, std::string>> events_;
};

template <typename Pred>
bool WaitFor(Pred pred, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > deadline) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

RecordForwarder::Options FastRetry() {
    RecordForwarder::Options o;
    o.retryMin = 50ms;
    o.retryMax = 400ms;
    o.batch = 50;
    o.connectTimeoutSeconds = 2;
    o.queryTimeoutSeconds = 5;
    return o;
}

std::unique_ptr<RecordStore> OpenStore(const std::string& path) {
    std::string error;
    auto store = RecordStore::Open(path, RecordStore::Mode::ReadWrite, &error);
    EXPECT_TRUE(store) << error;
    return store;
}

std::int64_t Unforwarded(RecordStore& store) {
    std::string error;
    const std::int64_t n = store.UnforwardedCount(&error);
    EXPECT_TRUE(error.empty()) << error;
    return n;
}

// The record's row on the server, field by field, against what was sent.
void ExpectOnServer(PgClient& client, const TestRecord& r) {
    SCOPED_TRACE("record " + r.uuid);
    const auto rows = client.Query(
        "SELECT uuid::text, time_ms, utc_offset_minutes, start_ms, duration_ms, station, "
        "operator_name, config, config_sha256, board_family, board_manufacturer, board_product, "
        "board_firmware, board_device_id, board_machine_type, head_page, head_row, head_column, "
        "serial, verdict, reason, fpc, worst, steps, failed_steps, jsonb_array_length(channels) "
        "FROM " +
            kTable + " WHERE uuid = $1::uuid",
        {r.uuid});
    ASSERT_TRUE(rows) << client.QueryError();
    ASSERT_EQ(rows->size(), 1u);
    const std::vector<std::string>& v = rows->front();
    const std::vector<std::string> expected = {r.uuid,
                                               std::to_string(r.timeMs),
                                               std::to_string(r.utcOffsetMinutes),
                                               std::to_string(r.startMs),
                                               std::to_string(r.durationMs),
                                               r.station,
                                               r.operatorName,
                                               r.config,
                                               r.configSha256,
                                               r.board.family,
                                               r.board.manufacturer,
                                               r.board.product,
                                               r.board.firmware,
                                               r.board.deviceId,
                                               std::to_string(r.board.machineType),
                                               std::to_string(r.page),
                                               std::to_string(r.row),
                                               std::to_string(r.column),
                                               r.serial,
                                               VerdictText(r.verdict),
                                               r.reason,
                                               r.fpc ? "t" : "f",
                                               WorstVerdictText(r.worst),
                                               std::to_string(r.steps),
                                               std::to_string(r.failedSteps),
                                               std::to_string(r.channels.size())};
    ASSERT_EQ(v.size(), expected.size());
    for (std::size_t i = 0; i < v.size(); ++i) {
        EXPECT_EQ(v[i], expected[i]) << "column " << i;
    }
    const auto channels = client.Query(
        "SELECT e->>'mode', e->>'class', e->>'green', e->>'value', e->>'low', e->>'high', "
        "e->>'upper', e->>'lower', e->>'reference' FROM " +
            kTable +
            ", jsonb_array_elements(channels) WITH ORDINALITY AS t(e, n) "
            "WHERE uuid = $1::uuid ORDER BY n",
        {r.uuid});
    ASSERT_TRUE(channels) << client.QueryError();
    ASSERT_EQ(channels->size(), r.channels.size());
    for (std::size_t c = 0; c < r.channels.size(); ++c) {
        const ChannelRecord& ch = r.channels[c];
        const std::vector<std::string> want = {
            std::to_string(ch.mode),      std::to_string(ch.channelClass),
            std::to_string(ch.greenMark), std::to_string(ch.value),
            std::to_string(ch.low),       std::to_string(ch.high),
            std::to_string(ch.upper),     std::to_string(ch.lower),
            std::to_string(ch.reference)};
        EXPECT_EQ((*channels)[c], want) << "channel " << c + 1;
    }
}

// A real server of the machine's PostgreSQL, started for each test, and a
// local database in a folder of its own.
class RecordForwarderServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        const std::string bin = PgServer::FindBinDir();
        if (bin.empty()) {
            GTEST_SKIP() << "No PostgreSQL server programs under /usr/lib/postgresql/*/bin "
                            "(packaging/install-deps.sh --test installs them)";
        }
        server_ = std::make_unique<PgServer>(bin);
        std::string error;
        ASSERT_TRUE(server_->Init(&error)) << error;
        ASSERT_TRUE(server_->Start(&error)) << error;
    }

    std::int64_t ServerCount() {
        PgClient client(server_->Uri());
        if (!client.Ok()) {
            return -1;
        }
        const auto rows = client.Query("SELECT count(*) FROM " + kTable);
        return rows ? std::stoll(rows->front().front()) : -1;
    }

    std::unique_ptr<PgServer> server_;
    TempDir local_;
};

TEST_F(RecordForwarderServerTest, ThousandRecordsArriveOnceEachThroughAServerRestart) {
    constexpr int kRecords = 1000;
    const std::string db = local_ / "records.db";
    std::vector<TestRecord> records;
    for (int i = 0; i < kRecords; ++i) {
        records.push_back(MakeRecord(i));
    }
    auto store = OpenStore(db);
    ASSERT_TRUE(store);

    StatusLog log;
    RecordForwarder forwarder(db, server_->Uri(), log.Callback(), FastRetry());
    forwarder.Start();

    // The station's writer commits each panel's records (one per head, four
    // heads) in one transaction and tells the sender, as the window does;
    // the station closes a panel every few milliseconds.
    constexpr int kHeads = 4;
    std::atomic<int> committed{0};
    RecordWriter writer(OpenStore(db),
                        [&](const std::vector<TestRecord>& batch, bool ok, const std::string&) {
                            if (ok) {
                                committed += static_cast<int>(batch.size());
                                forwarder.Wake();
                            }
                        });
    std::jthread station([&] {
        for (int i = 0; i < kRecords; i += kHeads) {
            writer.Submit(
                std::vector<TestRecord>(records.begin() + i, records.begin() + i + kHeads));
            std::this_thread::sleep_for(8ms);
        }
    });

    std::string error;
    ASSERT_TRUE(WaitFor([&] { return committed >= 300; }, 30s));
    ASSERT_TRUE(server_->Stop(&error)) << error;
    const int committedAtStop = committed;

    // The station keeps going; the sender reports the failure.
    ASSERT_TRUE(WaitFor([&] { return committed >= 650 && !log.AnyError().empty(); }, 30s))
        << "committed " << committed << ", no error reported while the server was down";
    const std::int64_t waitingWhileDown = forwarder.Waiting();
    EXPECT_GT(waitingWhileDown, 0);
    EXPECT_GT(Unforwarded(*store), 0);
    ASSERT_TRUE(server_->Start(&error)) << error;
    station.join();
    ASSERT_TRUE(writer.Flush(10s));
    ASSERT_EQ(committed, kRecords);

    ASSERT_TRUE(WaitFor(
        [&] {
            const auto last = log.Last();
            return Unforwarded(*store) == 0 && last &&
                   *last == std::pair<std::int64_t, std::string>(0, "");
        },
        20s))
        << "still waiting: " << Unforwarded(*store) << ", server has " << ServerCount();
    EXPECT_EQ(forwarder.Waiting(), 0);
    forwarder.Stop();

    PgClient client(server_->Uri());
    ASSERT_TRUE(client.Ok()) << client.Error();
    const auto counts = client.Query("SELECT count(*), count(DISTINCT uuid) FROM " + kTable);
    ASSERT_TRUE(counts) << client.QueryError();
    EXPECT_EQ(counts->front(), (std::vector<std::string>{"1000", "1000"}));

    // The same records, not just as many.
    const auto uuids = client.Query("SELECT uuid::text FROM " + kTable + " ORDER BY 1");
    ASSERT_TRUE(uuids);
    std::vector<std::string> sent;
    for (const TestRecord& r : records) {
        sent.push_back(r.uuid);
    }
    std::sort(sent.begin(), sent.end());
    std::vector<std::string> received;
    for (const auto& row : *uuids) {
        received.push_back(row.front());
    }
    EXPECT_EQ(received, sent);

    // Oldest first: a later record never reached the server before an
    // earlier one.
    const auto outOfOrder = client.Query(
        "SELECT count(*) FROM (SELECT received_at, lag(received_at) OVER (ORDER BY time_ms) AS "
        "before FROM " +
        kTable + ") AS t WHERE before > received_at");
    ASSERT_TRUE(outOfOrder) << client.QueryError();
    EXPECT_EQ(outOfOrder->front().front(), "0");

    // Every local record is marked.
    std::int64_t marked = 0;
    ASSERT_TRUE(store->ForEach(
        RecordFilter{},
        [&](const StoredRecord& s) {
            marked += s.forwarded ? 1 : 0;
            return true;
        },
        &error))
        << error;
    EXPECT_EQ(marked, kRecords);

    for (const int i : {0, 1, 7, committedAtStop, kRecords - 1}) {
        ExpectOnServer(client, records[static_cast<std::size_t>(i)]);
    }
}

// A record the server already has (sent again after its local mark was
// lost: here, the same UUID in a second station database, with other
// values) changes nothing there, and is marked forwarded all the same. A
// text the server could not take as it stands (not UTF-8) arrives with
// replacement characters instead of holding back the records after it.
TEST_F(RecordForwarderServerTest, RecordAlreadyOnServerChangesNothing) {
    std::vector<TestRecord> first = {MakeRecord(1), MakeRecord(2), MakeRecord(3)};
    const std::string dbA = local_ / "a.db";
    const std::string dbB = local_ / "b.db";
    auto storeA = OpenStore(dbA);
    ASSERT_TRUE(storeA);
    std::string error;
    ASSERT_TRUE(storeA->Insert(first, &error)) << error;
    {
        StatusLog log;
        RecordForwarder forwarder(dbA, server_->Uri(), log.Callback(), FastRetry());
        forwarder.Start();
        ASSERT_TRUE(WaitFor([&] { return Unforwarded(*storeA) == 0; }, 10s)) << log.AnyError();

        // The server restarts while the sender idles: the connection it
        // kept is dead, and a fresh one takes the next record without a
        // failure to report.
        ASSERT_TRUE(server_->Stop(&error)) << error;
        ASSERT_TRUE(server_->Start(&error)) << error;
        first.push_back(MakeRecord(5));
        ASSERT_TRUE(storeA->Insert(std::span(&first.back(), 1), &error)) << error;
        forwarder.Wake();
        ASSERT_TRUE(WaitFor([&] { return Unforwarded(*storeA) == 0; }, 10s)) << log.AnyError();
        EXPECT_EQ(log.AnyError(), "");
    }

    TestRecord again = first[1];
    again.serial = "CHANGED";
    again.verdict = RecordVerdict::Fail;
    again.channels[4].value = 12345;
    TestRecord foreign = MakeRecord(4);
    foreign.config = "/data/\xFF\xFE panel.ini";
    foreign.serial = std::string("A\xC3") + "B";
    auto storeB = OpenStore(dbB);
    ASSERT_TRUE(storeB);
    ASSERT_TRUE(storeB->Insert(std::vector<TestRecord>{again, foreign}, &error)) << error;
    StatusLog log;
    RecordForwarder forwarder(dbB, server_->Uri(), log.Callback(), FastRetry());
    forwarder.Start();
    ASSERT_TRUE(WaitFor([&] { return Unforwarded(*storeB) == 0; }, 10s)) << log.AnyError();
    forwarder.Stop();

    EXPECT_EQ(ServerCount(), 5);
    PgClient client(server_->Uri());
    ASSERT_TRUE(client.Ok()) << client.Error();
    for (const TestRecord& r : first) {
        ExpectOnServer(client, r);
    }
    TestRecord replaced = foreign;
    replaced.config = "/data/\xEF\xBF\xBD\xEF\xBF\xBD panel.ini";
    replaced.serial =
        "A\xEF\xBF\xBD"
        "B";
    ExpectOnServer(client, replaced);
}

// A server that holds the insert (another session locks the table) past the
// statement timeout: the sender gives up, reports it, keeps the records and
// stops at once. The inserts it gave up on still wait in the server and
// commit once the lock goes, the sender never hearing of it; sent again, the
// records are on the server once each.
TEST_F(RecordForwarderServerTest, InsertHeldPastTheStatementTimeoutArrivesOnce) {
    const std::string db = local_ / "records.db";
    auto store = OpenStore(db);
    ASSERT_TRUE(store);
    std::vector<TestRecord> records;
    for (int i = 0; i < 11; ++i) {
        records.push_back(MakeRecord(i));
    }
    std::string error;
    ASSERT_TRUE(store->Insert(std::span(records.data(), 1), &error)) << error;
    StatusLog log;
    RecordForwarder::Options options = FastRetry();
    options.queryTimeoutSeconds = 1;
    RecordForwarder forwarder(db, server_->Uri(), log.Callback(), options);
    forwarder.Start();
    ASSERT_TRUE(WaitFor([&] { return Unforwarded(*store) == 0; }, 10s)) << log.AnyError();

    PgClient locker(server_->Uri());
    ASSERT_TRUE(locker.Ok()) << locker.Error();
    ASSERT_TRUE(locker.Query("BEGIN")) << locker.QueryError();
    ASSERT_TRUE(locker.Query("LOCK TABLE " + kTable + " IN ACCESS EXCLUSIVE MODE"))
        << locker.QueryError();
    ASSERT_TRUE(store->Insert(std::span(records).subspan(1), &error)) << error;
    forwarder.Wake();
    ASSERT_TRUE(WaitFor([&] { return !log.AnyError().empty(); }, 10s));
    EXPECT_NE(log.AnyError().find("秒内没有应答"), std::string::npos) << log.AnyError();
    EXPECT_EQ(forwarder.Waiting(), 10);

    // Inside the next held insert.
    forwarder.Wake();
    std::this_thread::sleep_for(300ms);
    const auto before = std::chrono::steady_clock::now();
    forwarder.Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
    EXPECT_EQ(Unforwarded(*store), 10);

    ASSERT_TRUE(locker.Query("COMMIT")) << locker.QueryError();
    forwarder.Start();
    ASSERT_TRUE(WaitFor([&] { return Unforwarded(*store) == 0; }, 10s)) << log.AnyError();
    forwarder.Stop();
    const auto counts = locker.Query("SELECT count(*), count(DISTINCT uuid) FROM " + kTable);
    ASSERT_TRUE(counts) << locker.QueryError();
    EXPECT_EQ(counts->front(), (std::vector<std::string>{"11", "11"}));
    ExpectOnServer(locker, records.back());
}

// Servers that do not answer: records wait, the failure is reported, and
// Stop does not wait for the connection attempt to time out.
TEST(RecordForwarderUnreachableTest, RecordsWaitAndStopIsQuick) {
    // A socket that listens but never accepts: the kernel completes the
    // connection, the server never says a word.
    const int silent = ::socket(AF_INET, SOCK_STREAM, 0);
    ASSERT_GE(silent, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    ASSERT_EQ(::listen(silent, 16), 0);
    ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&addr), &len), 0);
    const int silentPort = ntohs(addr.sin_port);
    const int closedPort = test::FreeLocalPort();

    struct Case {
        const char* name;
        std::string server;
        const char* errorHas;
    };
    const Case cases[] = {
        {"closed port", "postgresql://kaldrix@127.0.0.1:" + std::to_string(closedPort) + "/x",
         "无法连接记录服务器"},
        {"silent server", "postgres://kaldrix@127.0.0.1:" + std::to_string(silentPort) + "/x",
         "秒内没有应答"},
        {"not a URI", "host=127.0.0.1 port=" + std::to_string(silentPort), "postgresql://"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string db = dir / "records.db";
        auto store = OpenStore(db);
        ASSERT_TRUE(store);
        std::string error;
        ASSERT_TRUE(store->Insert(std::vector<TestRecord>{MakeRecord(1), MakeRecord(2)}, &error))
            << error;

        StatusLog log;
        RecordForwarder::Options options = FastRetry();
        options.connectTimeoutSeconds = 1;
        RecordForwarder forwarder(db, c.server, log.Callback(), options);
        forwarder.Start();
        ASSERT_TRUE(WaitFor([&] { return !log.AnyError().empty(); }, 5s));
        EXPECT_NE(log.AnyError().find(c.errorHas), std::string::npos) << log.AnyError();
        EXPECT_EQ(forwarder.Waiting(), 2);
        // Into the next attempt (for the silent server: inside its connect).
        forwarder.Wake();
        std::this_thread::sleep_for(100ms);
        const auto before = std::chrono::steady_clock::now();
        forwarder.Stop();
        EXPECT_LT(std::chrono::steady_clock::now() - before, 500ms);
        EXPECT_EQ(Unforwarded(*store), 2);
    }
    ::close(silent);
}

TEST(RecordForwarderTest, ValidServerTakesPostgresUrisOnly) {
    struct Case {
        std::string server;
        bool valid;
    };
    const Case cases[] = {
        {"postgresql://kaldrix@line-db/records", true},
        {"postgres://kaldrix:secret@10.0.0.5:5433/records?sslmode=require", true},
        {"postgresql://", true},
        {"postgresql://[::1]:5432/records", true},
        {"host=line-db dbname=records", false},
        {"POSTGRESQL://line-db/records", false},
        {"mysql://line-db/records", false},
        {"", false},
        {"postgresql://line-db/records?nonsense=1", false},
        {"postgresql://line-db/rec%zzords", false},
        {"postgresql://line-db/records\0x"s, false},
        {"postgresql://line-db/records\nhost=evil", false},
    };
    for (const Case& c : cases) {
        std::string reason;
        EXPECT_EQ(RecordForwarder::ValidServer(c.server, &reason), c.valid) << c.server;
        EXPECT_EQ(reason.empty(), c.valid) << c.server << ": " << reason;
    }
    EXPECT_FALSE(RecordForwarder::ValidServer("x", nullptr));
}

}  // namespace
}  // namespace kx
