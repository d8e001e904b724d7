// The message store on a large conversation: one database file with a
// conversation of 1,000,000 messages (every 100th unread) and a second one of
// 10,000 unread messages. Measured: opening the database, the newest page of 30,
// a page deep in the conversation (by offset and by key), the unread count, the
// latest item, marking the 10,000 read (in the store and through the client),
// and deleting the large conversation through the client. Each benchmark
// reports the SQL statements it ran per iteration ("sql"); those with a floor
// measure it in the same iterations and report "floor_us" (or "floor_ms") and
// "ratio" (own time over the floor's).
//
// The file is built once with one bulk insert in one transaction and kept for
// later runs: $ORV_BENCH_DIR (default /tmp)/orv-bench-messages-1.db.

#include "client/TivenClientX.h"
#include "db/SQLiteDB.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTables.h"
#include "messages/TransferItemStoreDB.h"
#include "stores/ClientDatabase.h"
#include "stores/Contact.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "util/Clock.h"

#include <QtGlobal>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>

namespace {

const uint64_t kBigUser = 1001;
const uint64_t kSmallUser = 1002;
const int kBigCount = 1000000;
const int kSmallCount = 10000;

std::string databasePath()
{
    const char* dir = std::getenv("ORV_BENCH_DIR");
    return std::string(dir && *dir ? dir : "/tmp") + "/orv-bench-messages-1.db";
}

// Counts the statements the engine starts on a connection.
struct StatementCounter {
    int64_t count = 0;
    static int onTrace(unsigned, void* self, void*, void*)
    {
        ++static_cast<StatementCounter*>(self)->count;
        return 0;
    }
    void attach(SQLiteDB& db) { sqlite3_trace_v2(db.handle(), SQLITE_TRACE_STMT, &StatementCounter::onTrace, this); }
};

std::vector<uint8_t> storedText(int i)
{
    Message m;
    m.writeFieldString(MessageTag::TEXT, "message number " + std::to_string(i) + " of the conversation");
    std::vector<uint8_t> data;
    TypedBinaryMemoryStream s(&data, true);
    m.writeMessageData(s, kMessageBodyVersion);
    return data;
}

bool buildDatabase(const std::string& path)
{
    std::remove(path.c_str());
    MessageStoreDB messages;
    TransferItemStoreDB items;
    ClientDatabase database;
    MessageTables::plugInto(database, &messages, &items);
    if (!database.open(path))
        return false;
    SQLiteDB& db = database.connection();
    int64_t start = Clock::elapsedMillis();
    db.exec("PRAGMA cache_size=-262144;");
    db.exec("BEGIN;");
    SQLiteDBQuery q =
        db.prepare("insert into messages(range, client_id, user_id, group_id, item_id, message_state, create_time, "
                   "transfer_time, message_type, version, data) values (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?);");
    const int64_t base = 1500000000000LL;
    auto insert = [&](uint64_t user, int i, uint32_t state, int64_t time) {
        q.bindInt(1, MessageRange::CONTACT);
        q.bindInt64(2, 0);
        q.bindInt64(3, int64_t(user));
        q.bindInt64(4, 0);
        q.bindInt64(5, int64_t(user << 40) + i);
        q.bindInt(6, int32_t(state));
        q.bindInt64(7, time);
        q.bindInt64(8, time + 5);
        q.bindInt(9, i % 10 == 0 ? int32_t(MessageType::IMAGE) : int32_t(MessageType::TEXT));
        q.bindInt(10, kMessageBodyVersion);
        q.bindBlob(11, storedText(i));
        q.execute();
    };
    for (int i = 0; i < kBigCount; ++i) {
        uint32_t state = i % 100 == 99 ? MessageState::RECEIVED : i % 2 ? MessageState::READ : MessageState::DELIVERED;
        // Several messages share a create time, as they do when a device catches up.
        insert(kBigUser, i, state, base + (i / 3) * 1000);
    }
    for (int i = 0; i < kSmallCount; ++i)
        insert(kSmallUser, i, MessageState::RECEIVED, base + i * 1000);
    q.finalize();
    bool ok = db.exec("COMMIT;");
    std::printf("built %s: %d messages in %.1f s\n", path.c_str(), kBigCount + kSmallCount,
                double(Clock::elapsedMillis() - start) / 1000.0);
    return ok;
}

// The file, built on first use, and one open database on it for the queries.
struct Fixture {
    std::string path = databasePath();
    MessageStoreDB messages;
    TransferItemStoreDB items;
    ClientDatabase database;
    StatementCounter counter;
    bool ok = false;

    Fixture()
    {
        qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
        bool usable = false;
        {
            SQLiteDB probe;
            if (probe.open(path, 0, nullptr)) {
                try {
                    usable = probe.userVersion() == ClientDatabase::kSchemaVersion &&
                             probe.queryInt("select count(*) from messages;", 0) == kBigCount + kSmallCount;
                } catch (const SQLiteDBException&) {
                }
            }
        }
        if (!usable && !buildDatabase(path))
            return;
        MessageTables::plugInto(database, &messages, &items);
        ok = database.open(path);
        if (ok)
            counter.attach(database.connection());
    }
    static Fixture& get()
    {
        static Fixture f;
        return f;
    }
};

// The 10,000 messages of the small conversation unread again.
void resetSmallConversation(SQLiteDB& db)
{
    SQLiteDBQuery reset = db.prepare("update messages set message_state = ? where user_id = ?;");
    reset.bindInt(1, int32_t(MessageState::RECEIVED));
    reset.bindInt64(2, int64_t(kSmallUser));
    reset.execute();
}

void reportStatements(benchmark::State& state, int64_t statements)
{
    state.counters["sql"] = benchmark::Counter(double(statements), benchmark::Counter::kAvgIterations);
}

using Clk = std::chrono::steady_clock;

double secondsOf(Clk::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// Own time and floor time summed over the same iterations.
struct Ratio {
    double own = 0, floor = 0;
    void report(benchmark::State& state, double unit, const char* floorName)
    {
        if (state.iterations() == 0 || floor <= 0)
            return;
        state.counters[floorName] = floor / double(state.iterations()) * unit;
        state.counters["ratio"] = own / floor;
    }
};

void BM_OpenDatabase(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    int64_t statements = 0;
    Ratio ratio;
    for (auto _ : state) {
        Clk::time_point t0 = Clk::now();
        MessageStoreDB messages;
        TransferItemStoreDB items;
        ClientDatabase database;
        MessageTables::plugInto(database, &messages, &items);
        if (!database.open(f.path))
            return state.SkipWithError("open failed");
        ratio.own += secondsOf(Clk::now() - t0);
        state.PauseTiming();
        // The open itself ran before the counter could be attached: one read of
        // the version and the busy time-out, no migration.
        statements += 1;
        database.close();
        setMessageStore(&f.messages);
        setTransferItemStore(&f.items);
        // Floor: the engine's open and the version read.
        t0 = Clk::now();
        sqlite3* raw = nullptr;
        sqlite3_open_v2(f.path.c_str(), &raw, SQLITE_OPEN_READWRITE | SQLITE_OPEN_FULLMUTEX, nullptr);
        sqlite3_busy_timeout(raw, 5000);
        sqlite3_exec(raw, "PRAGMA user_version;", nullptr, nullptr, nullptr);
        ratio.floor += secondsOf(Clk::now() - t0);
        sqlite3_close(raw);
        state.ResumeTiming();
    }
    reportStatements(state, statements);
    ratio.report(state, 1e3, "floor_ms");
}

// The same SQL straight through the engine's C API, prepared once: every column
// of every row read, the blob copied, as a store must.
struct RawPage {
    sqlite3_stmt* stmt = nullptr;
    RawPage(SQLiteDB& db, const char* sql) { sqlite3_prepare_v2(db.handle(), sql, -1, &stmt, nullptr); }
    ~RawPage() { sqlite3_finalize(stmt); }
    int run()
    {
        int rows = 0;
        int64_t sum = 0;
        std::vector<uint8_t> blob;
        while (sqlite3_step(stmt) == SQLITE_ROW) {
            int n = sqlite3_column_count(stmt);
            for (int i = 0; i < n; ++i) {
                if (sqlite3_column_type(stmt, i) == SQLITE_BLOB) {
                    const uint8_t* p = static_cast<const uint8_t*>(sqlite3_column_blob(stmt, i));
                    blob.assign(p, p + sqlite3_column_bytes(stmt, i));
                } else {
                    sum += sqlite3_column_int64(stmt, i);
                }
            }
            ++rows;
        }
        sqlite3_reset(stmt);
        benchmark::DoNotOptimize(sum);
        return rows;
    }
};

template <typename Run, typename Floor>
void measureWithFloor(benchmark::State& state, Run run, Floor floor)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    int64_t before = f.counter.count;
    int64_t floorStatements = 0;
    Ratio ratio;
    for (auto _ : state) {
        state.PauseTiming();
        auto store = std::make_unique<MessageStoreDB>();
        store->setDatabase(&f.database.connection());
        state.ResumeTiming();
        Clk::time_point t0 = Clk::now();
        run(*store);
        ratio.own += secondsOf(Clk::now() - t0);
        state.PauseTiming();
        store.reset();
        int64_t c0 = f.counter.count;
        t0 = Clk::now();
        floor();
        ratio.floor += secondsOf(Clk::now() - t0);
        floorStatements += f.counter.count - c0;
        state.ResumeTiming();
    }
    reportStatements(state, f.counter.count - before - floorStatements);
    ratio.report(state, 1e6, "floor_us");
}

template <typename Run>
void measure(benchmark::State& state, Run run)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    int64_t before = f.counter.count;
    for (auto _ : state) {
        // A fresh cache each time: a page is read from the table, not from memory.
        state.PauseTiming();
        auto store = std::make_unique<MessageStoreDB>();
        store->setDatabase(&f.database.connection());
        state.ResumeTiming();
        run(*store);
        state.PauseTiming();
        store.reset();
        state.ResumeTiming();
    }
    reportStatements(state, f.counter.count - before);
}

const char* const kRawNewestPage =
    "select * from messages where range = 3 and user_id = 1001 order by create_time desc, id desc limit 0,30;";

void BM_NewestPage(benchmark::State& state)
{
    if (!Fixture::get().ok)
        return state.SkipWithError("no database");
    RawPage raw(Fixture::get().database.connection(), kRawNewestPage);
    measureWithFloor(
        state,
        [&](MessageStoreDB& store) {
            std::vector<Message*> page;
            store.loadMessagesForUser(kBigUser, page, 0, MessageStoreDB::kPageSize);
            if (page.size() != 30)
                state.SkipWithError("short page");
            benchmark::DoNotOptimize(page.data());
        },
        [&] {
            if (raw.run() != 30)
                state.SkipWithError("short raw page");
        });
}

// A page by offset, as the table allows it: linear in the offset.
void BM_DeepPage(benchmark::State& state)
{
    if (!Fixture::get().ok)
        return state.SkipWithError("no database");
    const int offset = int(state.range(0));
    std::string rawSql = "select * from messages where range = 3 and user_id = 1001 order by create_time desc, id "
                         "desc limit " +
                         std::to_string(offset) + ",30;";
    RawPage raw(Fixture::get().database.connection(), rawSql.c_str());
    measureWithFloor(
        state,
        [&](MessageStoreDB& store) {
            std::vector<Message*> page;
            store.loadMessagesForUser(kBigUser, page, offset, MessageStoreDB::kPageSize);
            if (page.size() != 30)
                state.SkipWithError("short page");
            benchmark::DoNotOptimize(page.data());
        },
        [&] { raw.run(); });
}

// The page after the 900,000th message, by key: flat at any depth. Floor: the
// same keyset SQL through the C API.
void BM_DeepPageByKey(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    SQLiteDB& db = f.database.connection();
    const int depth = int(state.range(0));
    MessageStoreDB::PageKey key;
    {
        SQLiteDBQuery q = db.prepare("select create_time, id from messages where range = 3 and user_id = ? "
                                     "order by create_time desc, id desc limit ?,1;");
        q.bindInt64(1, int64_t(kBigUser));
        q.bindInt(2, depth - 1);
        SQLiteDBCursor row = q.query();
        key.createTime = uint64_t(row.getInt64At(0));
        key.rowId = row.getInt64At(1);
    }
    std::string rawSql = "select * from messages where range = 3 and user_id = 1001 and create_time <= " +
                         std::to_string(key.createTime) + " and (create_time < " + std::to_string(key.createTime) +
                         " or id < " + std::to_string(key.rowId) + ") order by create_time desc, id desc limit 30;";
    RawPage raw(db, rawSql.c_str());
    measureWithFloor(
        state,
        [&](MessageStoreDB& store) {
            std::vector<Message*> page;
            store.loadMessagesForUser(kBigUser, page, key, MessageStoreDB::kPageSize);
            if (page.size() != 30)
                state.SkipWithError("short page");
            benchmark::DoNotOptimize(page.data());
        },
        [&] {
            if (raw.run() != 30)
                state.SkipWithError("short raw page");
        });
}
BENCHMARK(BM_DeepPageByKey)->Arg(30)->Arg(900000)->Unit(benchmark::kMicrosecond);

// The floors of the counts and latest items: the same SQL through the C API.
void BM_CountUnread(benchmark::State& state)
{
    if (!Fixture::get().ok)
        return state.SkipWithError("no database");
    RawPage raw(Fixture::get().database.connection(),
                "select count(id) from messages where user_id = 1001 and range = 3 and message_state = 16 AND "
                "message_type IN(1,3,2,5);");
    measureWithFloor(
        state,
        [&](MessageStoreDB& store) {
            int n = store.countUnreadForUser(kBigUser);
            if (n != kBigCount / 100)
                state.SkipWithError("wrong count");
            benchmark::DoNotOptimize(n);
        },
        [&] { raw.run(); });
}

void BM_CountUnreadAll(benchmark::State& state)
{
    if (!Fixture::get().ok)
        return state.SkipWithError("no database");
    RawPage raw(Fixture::get().database.connection(),
                "select count(id) from messages where message_state = 16 AND message_type IN(1,3,2,5);");
    measureWithFloor(
        state, [&](MessageStoreDB& store) { benchmark::DoNotOptimize(store.countUnreadAll()); }, [&] { raw.run(); });
}

void BM_LatestItem(benchmark::State& state)
{
    if (!Fixture::get().ok)
        return state.SkipWithError("no database");
    // With unread messages in the conversation both forms are answered by the
    // newest unread one.
    RawPage raw(Fixture::get().database.connection(),
                "select item_id from messages where user_id = 1001 AND range = 3 AND message_state = 16 AND "
                "message_type IN(1,3,2,5) order by create_time DESC limit 1;");
    measureWithFloor(
        state,
        [&](MessageStoreDB& store) {
            benchmark::DoNotOptimize(store.getLatestItemForUser(kBigUser, false));
            benchmark::DoNotOptimize(store.getLatestItemForUser(kBigUser, true));
        },
        [&] {
            raw.run();
            raw.run();
        });
}

// The part of marking read that only loads the 10,000 unread messages.
void BM_LoadUnread10000(benchmark::State& state)
{
    if (!Fixture::get().ok)
        return state.SkipWithError("no database");
    resetSmallConversation(Fixture::get().database.connection());
    RawPage raw(Fixture::get().database.connection(),
                "select * from messages where user_id = 1002 AND range = 3 AND message_state = 16 AND message_type "
                "IN(1,3,2,5);");
    measureWithFloor(
        state,
        [&](MessageStoreDB& store) {
            std::vector<Message*> list;
            store.loadUnreadForUser(kSmallUser, list);
            if (list.size() != size_t(kSmallCount))
                state.SkipWithError("wrong list");
            benchmark::DoNotOptimize(list.data());
        },
        [&] { raw.run(); });
}

void BM_MarkRead10000(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    SQLiteDB& db = f.database.connection();
    int64_t statements = 0;
    Ratio ratio;
    bool allMarked = true;
    for (auto _ : state) {
        state.PauseTiming();
        resetSmallConversation(db);
        auto store = std::make_unique<MessageStoreDB>();
        store->setDatabase(&db);
        int64_t before = f.counter.count;
        state.ResumeTiming();

        Clk::time_point t0 = Clk::now();
        std::vector<Message*> changed;
        int n = store->markReadForUser(kSmallUser, changed, false);
        ratio.own += secondsOf(Clk::now() - t0);

        state.PauseTiming();
        statements += f.counter.count - before;
        allMarked = allMarked && n == kSmallCount;
        store.reset();
        // Floor: one UPDATE of the same rows.
        resetSmallConversation(db);
        t0 = Clk::now();
        SQLiteDBQuery q = db.prepare("update messages set message_state = 32 where user_id = 1002 and range = 3 and "
                                     "message_state = 16;");
        q.execute();
        ratio.floor += secondsOf(Clk::now() - t0);
        state.ResumeTiming();
    }
    if (!allMarked)
        return state.SkipWithError("not all marked");
    reportStatements(state, statements);
    ratio.report(state, 1e3, "floor_ms");
}

long peakKiB()
{
    struct rusage u {};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_maxrss;
}

void copyFile(const std::string& from, const std::string& to)
{
    std::ifstream in(from, std::ios::binary);
    std::ofstream out(to, std::ios::binary | std::ios::trunc);
    out << in.rdbuf();
}

// Marking the 10,000 read through the client, as the conversation view does.
// Floor: one UPDATE of the same rows.
void BM_ClientMarkRead10000(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    SQLiteDB& db = f.database.connection();
    Ratio ratio;
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        resetSmallConversation(db);
        {
            auto client = std::make_unique<TivenClientX>();
            if (!client->openDatabase(f.path))
                error = "open failed";
            Contact contact;
            contact.setUserId(kSmallUser);
            state.ResumeTiming();
            Clk::time_point t0 = Clk::now();
            client->markContactMessagesRead(&contact);
            // Marking runs on the client's read thread: done when that is.
            client->waitForReadWork();
            ratio.own += secondsOf(Clk::now() - t0);
            state.PauseTiming();
            if (client->messageStore().countUnreadForUser(kSmallUser) != 0)
                error = "not all marked";
        }
        setMessageStore(&f.messages);
        setTransferItemStore(&f.items);
        resetSmallConversation(db);
        Clk::time_point t0 = Clk::now();
        SQLiteDBQuery q = db.prepare("update messages set message_state = ? where user_id = ? and range = ? and "
                                     "message_state = ?;");
        q.bindInt(1, int32_t(MessageState::READ));
        q.bindInt64(2, int64_t(kSmallUser));
        q.bindInt(3, int32_t(MessageRange::CONTACT));
        q.bindInt(4, int32_t(MessageState::RECEIVED));
        q.execute();
        ratio.floor += secondsOf(Clk::now() - t0);
        state.ResumeTiming();
    }
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    ratio.report(state, 1e3, "floor_ms");
}

// Deleting the 1,000,000-message conversation through the client, on a copy of
// the file; memory grown by it in "grown_MiB". Floor: one DELETE on another copy.
void BM_ClientDeleteConversation(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    const std::string copy = f.path + ".delete";
    Ratio ratio;
    double grown = 0;
    std::string error;
    for (auto _ : state) {
        state.PauseTiming();
        copyFile(f.path, copy);
        {
            auto client = std::make_unique<TivenClientX>();
            if (!client->openDatabase(copy))
                error = "open failed";
            Contact contact;
            contact.setUserId(kBigUser);
            long peak0 = peakKiB();
            state.ResumeTiming();
            Clk::time_point t0 = Clk::now();
            client->deleteMessagesOfContact(&contact);
            ratio.own += secondsOf(Clk::now() - t0);
            state.PauseTiming();
            grown += double(peakKiB() - peak0) / 1024.0;
            if (client->messageStore().countUnreadForUser(kBigUser) != 0)
                error = "not deleted";
        }
        setMessageStore(&f.messages);
        setTransferItemStore(&f.items);
        copyFile(f.path, copy);
        {
            SQLiteDB raw;
            raw.open(copy, 0, nullptr);
            Clk::time_point t0 = Clk::now();
            raw.exec("delete from messages where range = 3 and user_id = 1001;");
            ratio.floor += secondsOf(Clk::now() - t0);
        }
        std::remove(copy.c_str());
        state.ResumeTiming();
    }
    state.counters["grown_MiB"] = grown / double(state.iterations());
    if (!error.empty())
        return state.SkipWithError(error.c_str());
    ratio.report(state, 1e3, "floor_ms");
}

BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepPage)->Arg(30000)->Arg(900000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountUnread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountUnreadAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatestItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadUnread10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkRead10000)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_ClientMarkRead10000)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ClientDeleteConversation)->Unit(benchmark::kMillisecond)->Iterations(1);

} // namespace

BENCHMARK_MAIN();
