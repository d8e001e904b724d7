// The message store on a large conversation: one database file with a
// conversation of 1,000,000 messages (every 100th unread) and a second one of
// 10,000 unread messages. Measured: opening the database, the newest page of 30,
// a page deep in the conversation, the unread count, the latest item, and
// marking the 10,000 read. Each benchmark reports the SQL statements it ran per
// iteration ("sql").
//
// The file is built once with one bulk insert in one transaction and kept for
// later runs: $ORV_BENCH_DIR (default /tmp)/orv-bench-messages-1.db.

#include "db/SQLiteDB.h"
#include "messages/Message.h"
#include "messages/MessageStoreDB.h"
#include "messages/MessageTables.h"
#include "messages/TransferItemStoreDB.h"
#include "stores/ClientDatabase.h"
#include "streams/TypedBinaryMemoryStream.h"
#include "util/Clock.h"

#include <QtGlobal>

#include <benchmark/benchmark.h>
#include <sqlite3.h>

#include <cstdio>
#include <cstdlib>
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
    SQLiteDBQuery q = db.prepare(
        "insert into messages(range, client_id, user_id, group_id, item_id, message_state, create_time, "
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

void BM_OpenDatabase(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    int64_t statements = 0;
    for (auto _ : state) {
        MessageStoreDB messages;
        TransferItemStoreDB items;
        ClientDatabase database;
        MessageTables::plugInto(database, &messages, &items);
        if (!database.open(f.path))
            return state.SkipWithError("open failed");
        state.PauseTiming();
        // The open itself ran before the counter could be attached: one read of
        // the version and the busy time-out, no migration.
        statements += 1;
        database.close();
        setMessageStore(&f.messages);
        setTransferItemStore(&f.items);
        state.ResumeTiming();
    }
    reportStatements(state, statements);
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

void BM_NewestPage(benchmark::State& state)
{
    measure(state, [&](MessageStoreDB& store) {
        std::vector<Message*> page;
        store.loadMessagesForUser(kBigUser, page, 0, MessageStoreDB::kPageSize);
        if (page.size() != 30)
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(page.data());
    });
}

void BM_DeepPage(benchmark::State& state)
{
    const int offset = int(state.range(0));
    measure(state, [&](MessageStoreDB& store) {
        std::vector<Message*> page;
        store.loadMessagesForUser(kBigUser, page, offset, MessageStoreDB::kPageSize);
        if (page.size() != 30)
            state.SkipWithError("short page");
        benchmark::DoNotOptimize(page.data());
    });
}

void BM_CountUnread(benchmark::State& state)
{
    measure(state, [&](MessageStoreDB& store) {
        int n = store.countUnreadForUser(kBigUser);
        if (n != kBigCount / 100)
            state.SkipWithError("wrong count");
        benchmark::DoNotOptimize(n);
    });
}

void BM_CountUnreadAll(benchmark::State& state)
{
    measure(state, [&](MessageStoreDB& store) { benchmark::DoNotOptimize(store.countUnreadAll()); });
}

void BM_LatestItem(benchmark::State& state)
{
    measure(state, [&](MessageStoreDB& store) {
        benchmark::DoNotOptimize(store.getLatestItemForUser(kBigUser, false));
        benchmark::DoNotOptimize(store.getLatestItemForUser(kBigUser, true));
    });
}

// The part of marking read that only loads the 10,000 unread messages.
void BM_LoadUnread10000(benchmark::State& state)
{
    if (!Fixture::get().ok)
        return state.SkipWithError("no database");
    resetSmallConversation(Fixture::get().database.connection());
    measure(state, [&](MessageStoreDB& store) {
        std::vector<Message*> list;
        store.loadUnreadForUser(kSmallUser, list);
        if (list.size() != size_t(kSmallCount))
            state.SkipWithError("wrong list");
        benchmark::DoNotOptimize(list.data());
    });
}

void BM_MarkRead10000(benchmark::State& state)
{
    Fixture& f = Fixture::get();
    if (!f.ok)
        return state.SkipWithError("no database");
    SQLiteDB& db = f.database.connection();
    int64_t statements = 0;
    for (auto _ : state) {
        state.PauseTiming();
        resetSmallConversation(db);
        auto store = std::make_unique<MessageStoreDB>();
        store->setDatabase(&db);
        int64_t before = f.counter.count;
        state.ResumeTiming();

        std::vector<Message*> changed;
        int n = store->markReadForUser(kSmallUser, changed, false);

        state.PauseTiming();
        statements += f.counter.count - before;
        if (n != kSmallCount)
            state.SkipWithError("not all marked");
        store.reset();
        state.ResumeTiming();
    }
    reportStatements(state, statements);
}

BENCHMARK(BM_OpenDatabase)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_NewestPage)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_DeepPage)->Arg(30000)->Arg(900000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CountUnread)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CountUnreadAll)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LatestItem)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_LoadUnread10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MarkRead10000)->Unit(benchmark::kMillisecond)->Iterations(5);

} // namespace

BENCHMARK_MAIN();
