#include "db/SQLiteDB.h"

#include "TempDir.h"

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <stdexcept>
#include <sys/stat.h>
#include <thread>

namespace {

using Bytes = std::vector<uint8_t>;

// Runs the given steps inside the open's transaction.
class Migration : public SQLiteDB::MigrationCallback {
public:
    explicit Migration(std::function<bool(SQLiteDB*)> step) : mStep(std::move(step)) {}
    bool migrate(SQLiteDB* db, int32_t from, int32_t to) override
    {
        ++calls;
        this->from = from;
        this->to = to;
        return mStep(db);
    }
    int calls = 0;
    int32_t from = -1, to = -1;

private:
    std::function<bool(SQLiteDB*)> mStep;
};

template <typename F>
SQLiteDBException raised(F f)
{
    try {
        f();
    } catch (const SQLiteDBException& e) {
        return e;
    }
    ADD_FAILURE() << "no SQLiteDBException";
    return SQLiteDBException(-1, "none");
}

int fileMode(const std::string& path)
{
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0)
        return -1;
    return int(st.st_mode & 0777);
}

std::string fileContents(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

int32_t versionOf(const std::string& path)
{
    SQLiteDB db;
    EXPECT_TRUE(db.open(path, 0, nullptr));
    return db.userVersion();
}

bool hasTable(SQLiteDB& db, const std::string& name)
{
    SQLiteDBQuery q = db.prepare("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?;");
    q.bindText(1, name);
    return q.queryInt() == 1;
}

class SQLiteDBTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        path = dir.file("test.db");
        ASSERT_TRUE(db.open(path, 0, nullptr));
        ASSERT_TRUE(db.exec("CREATE TABLE t (id INTEGER PRIMARY KEY, i INTEGER, s TEXT UNIQUE, b BLOB);"));
    }
    TempDir dir;
    std::string path;
    SQLiteDB db;
};

TEST(SQLiteDBException, CodeNamesAndMessage)
{
    struct {
        int code;
        const char* name;
    } cases[] = {
        {0, "SQLITE_OK"},          {1, "SQLITE_ERROR"},
        {19, "SQLITE_CONSTRAINT"}, {25, "SQLITE_RANGE"},
        {26, "UNKNOWN_ERROR"},     {100, "SQLITE_ROW"},
        {101, "SQLITE_DONE"},      {2067, "UNKNOWN_ERROR"},
        {-1, "UNKNOWN_ERROR"},     {1000, "SQLiteDBException::CPPSQLITE_ERROR"},
    };
    for (const auto& c : cases)
        EXPECT_STREQ(SQLiteDBException::errorCodeName(c.code), c.name) << c.code;

    SQLiteDBException e(SQLiteDBException::kWrapperError, "Invalid scalar query");
    EXPECT_EQ(e.errorMessage(), "SQLiteDBException::CPPSQLITE_ERROR[1000]: Invalid scalar query");
    SQLiteDBException copy(e);
    EXPECT_EQ(copy.errorMessage(), e.errorMessage());
    EXPECT_EQ(SQLiteDBException(5).errorMessage(), "SQLITE_BUSY[5]: ");
}

TEST_F(SQLiteDBTest, TextAndBlobBindsKeepEveryByte)
{
    const std::string withNul("a\0b\0", 4);
    const std::string hostile = "x'); DROP TABLE t; --";
    const Bytes blob = {0, 1, 0, 255, 0};
    struct {
        std::string text;
        Bytes blob;
    } rows[] = {{withNul, blob}, {hostile, {0}}, {"", {}}};

    for (const auto& r : rows) {
        SQLiteDBQuery q = db.prepare("INSERT INTO t (s, b) VALUES (?, ?);");
        q.bindText(1, r.text);
        q.bindBlob(2, r.blob);
        EXPECT_TRUE(q.execute());
    }
    EXPECT_TRUE(hasTable(db, "t"));
    for (const auto& r : rows) {
        SQLiteDBQuery q = db.prepare("SELECT s, b, typeof(s) AS ts, typeof(b) AS tb FROM t WHERE s=?;");
        q.bindText(1, r.text);
        SQLiteDBCursor c = q.query();
        ASSERT_FALSE(c.isEnd()) << r.text;
        EXPECT_EQ(c.getText("s", "null"), r.text);
        EXPECT_EQ(c.getTextAt(0, "null"), r.text);
        Bytes back{9};
        EXPECT_TRUE(c.getBlob("b", back));
        EXPECT_EQ(back, r.blob);
        // Empty values stay text and blob, not NULL.
        EXPECT_EQ(c.getText("ts"), "text");
        EXPECT_EQ(c.getText("tb"), "blob");
        c.next();
        EXPECT_TRUE(c.isEnd());
    }
}

TEST_F(SQLiteDBTest, IntegersAndNullSubstitutes)
{
    SQLiteDBQuery q = db.prepare("INSERT INTO t (i, s) VALUES (?, ?);");
    q.bindInt64(1, INT64_MIN);
    q.bindText(2, std::string("min"));
    int64_t first = q.executeInsert();
    q.bindInt64(1, -1);
    q.bindText(2, std::string("max"));
    int64_t second = q.executeInsert();
    EXPECT_EQ(second, first + 1);
    EXPECT_EQ(db.lastInsertRowId(), second);
    ASSERT_TRUE(db.exec("INSERT INTO t (s) VALUES ('nulls');"));

    SQLiteDBCursor c = db.query("SELECT * FROM t ORDER BY id;");
    EXPECT_EQ(c.getInt64("i"), INT64_MIN);
    c.next();
    EXPECT_EQ(uint64_t(c.getInt64("i")), UINT64_MAX);
    EXPECT_EQ(c.getInt("i"), -1);
    c.next();
    EXPECT_EQ(c.getInt("i", -1), -1);
    EXPECT_EQ(c.getInt64("i", 77), 77);
    EXPECT_EQ(c.getTextAt(c.columnIndex("b"), "null"), "null");
    EXPECT_EQ(c.getTextAt(c.columnIndex("b")), "");
    EXPECT_EQ(raised([&] { c.getTextAt(c.columnCount()); }).errorCode(), 1000);
    EXPECT_EQ(c.columnType(c.columnIndex("i")), SQLITE_NULL);
    Bytes b{1, 2};
    EXPECT_FALSE(c.getBlob("b", b));
    EXPECT_TRUE(b.empty());
    int length = 5;
    EXPECT_EQ(c.getBlob("b", &length), nullptr);
    EXPECT_EQ(length, 0);
    c.next();
    EXPECT_TRUE(c.isEnd());

    EXPECT_EQ(db.queryInt("SELECT count(*) FROM t;", 0), 3);
    EXPECT_EQ(db.queryInt("SELECT NULL;", -4), -4);
}

// Names are looked up once per cursor and kept: a moved cursor, another
// statement and names that differ only in case or length still find their own.
TEST_F(SQLiteDBTest, ColumnNamesFollowTheCursorsStatement)
{
    ASSERT_TRUE(db.exec("INSERT INTO t (i, s) VALUES (7, 'a'), (8, 'b');"));
    SQLiteDBCursor c = db.query("SELECT s, i, i AS ii, s AS S FROM t ORDER BY i;");
    EXPECT_EQ(c.columnIndex("i"), 1);
    EXPECT_EQ(c.columnIndex("ii"), 2);
    EXPECT_EQ(c.columnIndex("S"), 3);
    EXPECT_EQ(c.getText("s"), "a");
    SQLiteDBCursor moved = std::move(c);
    moved.next();
    EXPECT_EQ(moved.getInt("i"), 8);
    EXPECT_EQ(moved.getText("S"), "b");
    EXPECT_EQ(raised([&] { moved.getInt("iii"); }).errorCode(), 1000);
    moved = db.query("SELECT i AS x FROM t ORDER BY i;");
    EXPECT_EQ(moved.getInt("x"), 7);
    EXPECT_EQ(raised([&] { moved.getInt("i"); }).errorCode(), 1000);
}

TEST_F(SQLiteDBTest, WrapperErrors)
{
    ASSERT_TRUE(db.exec("INSERT INTO t (i, s) VALUES (1, 'a');"));
    SQLiteDBCursor c = db.query("SELECT i FROM t;");
    SQLiteDBException upper = raised([&] { c.getInt("I"); });
    EXPECT_EQ(upper.errorCode(), 1000);
    EXPECT_EQ(upper.errorMessage(), "SQLiteDBException::CPPSQLITE_ERROR[1000]: Invalid field name requested");
    EXPECT_EQ(raised([&] { c.columnType(1); }).errorMessage(),
              "SQLiteDBException::CPPSQLITE_ERROR[1000]: Invalid field index requested");
    EXPECT_EQ(raised([&] { c.columnType(-1); }).errorCode(), 1000);
    c.next();
    EXPECT_EQ(raised([&] { c.getInt("i"); }).errorCode(), 1000);

    EXPECT_EQ(raised([&] { db.queryInt("SELECT i FROM t WHERE i=2;", 0); }).errorMessage(),
              "SQLiteDBException::CPPSQLITE_ERROR[1000]: Invalid scalar query");
    SQLiteDBQuery none = db.prepare("SELECT i FROM t WHERE i=2;");
    EXPECT_EQ(raised([&] { none.queryInt(); }).errorCode(), 1000);

    SQLiteDBQuery empty;
    EXPECT_EQ(raised([&] { empty.bindInt(1, 1); }).errorMessage(),
              "SQLiteDBException::CPPSQLITE_ERROR[1000]: Null Virtual Machine pointer");
    SQLiteDBCursor emptyCursor;
    EXPECT_EQ(raised([&] { emptyCursor.isEnd(); }).errorCode(), 1000);

    SQLiteDBQuery q = db.prepare("SELECT ?;");
    SQLiteDBException range = raised([&] { q.bindInt(2, 1); });
    EXPECT_EQ(range.errorCode(), SQLITE_RANGE);
    EXPECT_EQ(range.errorMessage(), "SQLITE_RANGE[25]: Error binding int param");
    EXPECT_EQ(raised([&] { q.bindText(3, std::string("x")); }).errorMessage(),
              "SQLITE_RANGE[25]: Error binding string param");
    EXPECT_EQ(raised([&] { q.bindBlob(0, Bytes{1}); }).errorMessage(), "SQLITE_RANGE[25]: Error binding blob param");

    EXPECT_EQ(raised([&] { db.prepare("SELEC nothing;"); }).errorCode(), SQLITE_ERROR);
    EXPECT_FALSE(db.exec("INSERT INTO missing VALUES (1);"));
}

TEST_F(SQLiteDBTest, FailuresCarryTheCodeOfTheFailingStep)
{
    ASSERT_TRUE(db.exec("INSERT INTO t (s) VALUES ('dup');"));
    SQLiteDBQuery q = db.prepare("INSERT INTO t (s) VALUES (?);");
    q.bindText(1, std::string("dup"));
    SQLiteDBException e = raised([&] { q.execute(); });
    EXPECT_EQ(e.errorCode(), SQLITE_CONSTRAINT);
    EXPECT_NE(e.errorMessage().find("UNIQUE"), std::string::npos) << e.errorMessage();
    // The same statement works again after the failure.
    q.bindText(1, std::string("other"));
    EXPECT_TRUE(q.execute());

    // A statement that yields a row is no statement to execute.
    SQLiteDBQuery select = db.prepare("SELECT 1;");
    EXPECT_EQ(raised([&] { select.execute(); }).errorCode(), SQLITE_ROW);

    // A failure in the middle of a result raises from next() with its own code.
    ASSERT_TRUE(db.exec("INSERT INTO t (i) VALUES (0); INSERT INTO t (i) VALUES (1);"));
    SQLiteDBCursor c = db.query("SELECT abs(-9223372036854775807 - i) FROM t WHERE i IS NOT NULL;");
    ASSERT_FALSE(c.isEnd());
    SQLiteDBException overflow = raised([&] { c.next(); });
    EXPECT_EQ(overflow.errorCode(), SQLITE_ERROR);
    EXPECT_NE(overflow.errorMessage().find("integer overflow"), std::string::npos) << overflow.errorMessage();
}

TEST_F(SQLiteDBTest, UpdatesCountTheirRowsAndQueriesCanBeReused)
{
    ASSERT_TRUE(db.exec("INSERT INTO t (i) VALUES (1); INSERT INTO t (i) VALUES (1); INSERT INTO t (i) VALUES (2);"));
    SQLiteDBQuery up = db.prepare("UPDATE t SET i=i+10 WHERE i=?;");
    up.bindInt(1, 1);
    EXPECT_EQ(up.executeUpdate(), 2);
    EXPECT_EQ(up.executeUpdate(), 0);

    SQLiteDBQuery q = db.prepare("SELECT i FROM t WHERE i>? ORDER BY i;");
    q.bindInt(1, 0);
    for (int pass = 0; pass < 2; ++pass) {
        std::vector<int> seen;
        for (SQLiteDBCursor c = q.query(); !c.isEnd(); c.next())
            seen.push_back(c.getInt("i"));
        EXPECT_EQ(seen, (std::vector<int>{2, 11, 11})) << pass;
    }
    EXPECT_EQ(q.queryInt(), 2);
}

TEST_F(SQLiteDBTest, CloseWithALiveStatementRaisesAndStaysOpen)
{
    {
        SQLiteDBQuery q = db.prepare("SELECT 1;");
        EXPECT_EQ(raised([&] { db.close(); }).errorMessage(),
                  "SQLiteDBException::CPPSQLITE_ERROR[1000]: Unable to close database");
        EXPECT_TRUE(db.isOpen());
    }
    db.close();
    EXPECT_FALSE(db.isOpen());
    db.close();
    EXPECT_EQ(raised([&] { db.exec("SELECT 1;"); }).errorMessage(),
              "SQLiteDBException::CPPSQLITE_ERROR[1000]: Database not open");
    EXPECT_EQ(raised([&] { db.prepare("SELECT 1;"); }).errorCode(), 1000);
}

TEST_F(SQLiteDBTest, ConcurrentInsertsGetTheirOwnRowIds)
{
    constexpr int kThreads = 4, kRows = 200;
    std::vector<std::thread> threads;
    std::atomic<int> mismatches{0};
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            SQLiteDBQuery ins = db.prepare("INSERT INTO t (i) VALUES (?);");
            for (int n = 0; n < kRows; ++n) {
                int value = t * 100000 + n;
                ins.bindInt(1, value);
                int64_t id = ins.executeInsert();
                SQLiteDBQuery back = db.prepare("SELECT i FROM t WHERE id=?;");
                back.bindInt64(1, id);
                if (back.queryInt() != value)
                    ++mismatches;
            }
        });
    }
    for (auto& th : threads)
        th.join();
    EXPECT_EQ(mismatches.load(), 0);
    EXPECT_EQ(db.queryInt("SELECT count(*) FROM t;", 0), kThreads * kRows);
}

TEST_F(SQLiteDBTest, CachedStatementsAreReusedAndLetTheConnectionClose)
{
    const std::string sql = "SELECT i FROM t WHERE i>=? ORDER BY i;";
    ASSERT_TRUE(db.exec("INSERT INTO t (i) VALUES (1); INSERT INTO t (i) VALUES (2);"));
    sqlite3_stmt* first = nullptr;
    for (int pass = 0; pass < 3; ++pass) {
        SQLiteDBQuery q = db.prepareCached(sql);
        // The binds of the last use are gone.
        EXPECT_EQ(raised([&] { q.queryInt(); }).errorCode(), 1000);
        q.bindInt(1, 2);
        SQLiteDBCursor c = q.query();
        ASSERT_FALSE(c.isEnd());
        EXPECT_EQ(c.getInt("i"), 2);
        sqlite3_stmt* handle = sqlite3_next_stmt(db.handle(), nullptr);
        if (pass == 0)
            first = handle;
        EXPECT_EQ(handle, first) << "prepared once";
    }
    {
        // Two at once of the same text are two statements.
        SQLiteDBQuery a = db.prepareCached(sql);
        SQLiteDBQuery b = db.prepareCached(sql);
        a.bindInt(1, 1);
        b.bindInt(1, 2);
        SQLiteDBCursor ca = a.query();
        SQLiteDBCursor cb = b.query();
        EXPECT_EQ(ca.getInt("i"), 1);
        EXPECT_EQ(cb.getInt("i"), 2);
    }
    SQLiteDBQuery out = db.prepareCached("INSERT INTO t (i) VALUES (?);");
    EXPECT_EQ(raised([&] { db.close(); }).errorCode(), 1000);
    out.finalize();
    db.close();
    EXPECT_FALSE(db.isOpen());
    ASSERT_TRUE(db.open(path, 0, nullptr));
    EXPECT_EQ(db.queryInt("SELECT count(*) FROM t;", 0), 2);
}

TEST_F(SQLiteDBTest, TransactionsCommitRollBackAndNest)
{
    {
        SQLiteDB::Transaction t(db);
        ASSERT_TRUE(t.isOpen());
        db.exec("INSERT INTO t (i) VALUES (1);");
        {
            SQLiteDB::Transaction inner(db);
            ASSERT_TRUE(inner.isOpen());
            db.exec("INSERT INTO t (i) VALUES (2);");
        }
        {
            SQLiteDB::Transaction inner(db);
            db.exec("INSERT INTO t (i) VALUES (3);");
            EXPECT_TRUE(inner.commit());
        }
        EXPECT_TRUE(t.commit());
        EXPECT_FALSE(t.commit());
    }
    EXPECT_EQ(db.queryInt("SELECT group_concat(i, '') FROM (SELECT i FROM t ORDER BY i);", 0), 13);
    {
        SQLiteDB::Transaction t(db);
        db.exec("INSERT INTO t (i) VALUES (4);");
    }
    EXPECT_EQ(db.queryInt("SELECT count(*) FROM t;", 0), 2);
    EXPECT_TRUE(sqlite3_get_autocommit(db.handle()));
}

TEST_F(SQLiteDBTest, AnotherThreadsWriteWaitsOutATransaction)
{
    std::atomic<bool> written{false};
    std::thread other;
    {
        SQLiteDB::Transaction t(db);
        db.exec("INSERT INTO t (i) VALUES (1);");
        other = std::thread([&] {
            SQLiteDBQuery q = db.prepareCached("INSERT INTO t (i) VALUES (2);");
            q.execute();
            written = true;
        });
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        EXPECT_FALSE(written.load());
        // Rolled back: the other thread's row must not go with it.
    }
    other.join();
    EXPECT_TRUE(written.load());
    EXPECT_EQ(db.queryInt("SELECT group_concat(i) FROM t;", 0), 2);
}

TEST(SQLiteDBOpen, NewFileIsPrivateToItsOwner)
{
    TempDir dir;
    std::string path = dir.file("new.db");
    mode_t old = ::umask(0);
    {
        SQLiteDB db;
        bool opened = db.open(path, 0, nullptr);
        ::umask(old);
        ASSERT_TRUE(opened);
        ASSERT_TRUE(db.exec("PRAGMA journal_mode=WAL; CREATE TABLE x (a); INSERT INTO x VALUES (1);"));
        EXPECT_EQ(fileMode(path), 0600);
        EXPECT_EQ(fileMode(path + "-wal"), 0600);
    }
    ::umask(old);
}

TEST(SQLiteDBOpen, FileThatIsNoDatabaseIsRefusedAndLeftAlone)
{
    TempDir dir;
    std::string path = dir.file("notes.db");
    std::string junk(4096, 'x');
    std::ofstream(path, std::ios::binary) << junk;
    Migration m([](SQLiteDB*) { return true; });
    SQLiteDB db;
    EXPECT_FALSE(db.open(path, 28, &m));
    EXPECT_FALSE(db.isOpen());
    EXPECT_EQ(m.calls, 0);
    EXPECT_EQ(fileContents(path), junk);
    EXPECT_FALSE(db.open(dir.file("missing/folder/x.db"), 28, &m));
    EXPECT_FALSE(db.isOpen());
}

TEST(SQLiteDBOpen, VersionDecidesWhetherToMigrate)
{
    TempDir dir;
    std::string path = dir.file("v.db");
    Migration create([](SQLiteDB* db) { return db->exec("CREATE TABLE a (x);"); });
    {
        SQLiteDB db;
        ASSERT_TRUE(db.open(path, 5, &create));
        EXPECT_EQ(create.calls, 1);
        EXPECT_EQ(create.from, 0);
        EXPECT_EQ(create.to, 5);
    }
    EXPECT_EQ(versionOf(path), 5);

    // At the target: no transaction, no callback.
    Migration never([](SQLiteDB*) { return false; });
    {
        SQLiteDB db;
        EXPECT_TRUE(db.open(path, 5, &never));
        EXPECT_EQ(never.calls, 0);
        // Newer than the target: used unchanged.
        EXPECT_TRUE(db.open(path, 3, &never));
        EXPECT_EQ(never.calls, 0);
        EXPECT_TRUE(hasTable(db, "a"));
    }
    EXPECT_EQ(versionOf(path), 5);

    // Older without a callback: refused, closed.
    SQLiteDB db;
    EXPECT_FALSE(db.open(path, 6, nullptr));
    EXPECT_FALSE(db.isOpen());
}

TEST(SQLiteDBOpen, FailedMigrationLeavesTheFileAsItWas)
{
    struct Case {
        const char* name;
        std::function<bool(SQLiteDB*)> step;
    } cases[] = {
        {"answers false", [](SQLiteDB* db) { return db->exec("CREATE TABLE b (x);") && false; }},
        {"raises",
         [](SQLiteDB* db) {
             db->exec("CREATE TABLE b (x);");
             db->prepare("SELECT * FROM nowhere;");
             return true;
         }},
        {"throws something else",
         [](SQLiteDB* db) -> bool {
             db->exec("CREATE TABLE b (x);");
             throw std::runtime_error("boom");
         }},
        // The version write itself fails: the migration must not be committed.
        {"version write fails",
         [](SQLiteDB* db) { return db->exec("CREATE TABLE b (x);") && db->exec("PRAGMA query_only=1;"); }},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string path = dir.file("m.db");
        Migration create([](SQLiteDB* db) { return db->exec("CREATE TABLE a (x); INSERT INTO a VALUES (1);"); });
        {
            SQLiteDB db;
            ASSERT_TRUE(db.open(path, 1, &create));
        }
        Migration m(c.step);
        SQLiteDB db;
        EXPECT_FALSE(db.open(path, 2, &m)) << c.name;
        EXPECT_EQ(m.calls, 1) << c.name;
        EXPECT_FALSE(db.isOpen()) << c.name;

        ASSERT_TRUE(db.open(path, 0, nullptr));
        EXPECT_EQ(db.userVersion(), 1) << c.name;
        EXPECT_FALSE(hasTable(db, "b")) << c.name;
        EXPECT_EQ(db.queryInt("SELECT count(*) FROM a;", 0), 1) << c.name;
    }
}

} // namespace

namespace {

// Overwrites one page of the file with junk, as a damaged disk does.
void damagePage(const std::string& path, int page, int pageSize)
{
    std::fstream f(path, std::ios::in | std::ios::out | std::ios::binary);
    f.seekp(std::streamoff(page - 1) * pageSize);
    std::string junk(size_t(pageSize), '\x5a');
    f.write(junk.data(), std::streamsize(junk.size()));
}

} // namespace

// A write that finds no room marks the connection full, and the next write
// that gets through clears it; each change is told once.
TEST_F(SQLiteDBTest, AFullDiskIsToldUntilAWriteSucceeds)
{
    std::vector<bool> told;
    db.setFullObserver([&](bool full) { told.push_back(full); });
    EXPECT_FALSE(db.isFull());
    const int pages = db.queryInt("PRAGMA page_count;", 0);
    ASSERT_GT(pages, 0);
    db.query("PRAGMA max_page_count = " + std::to_string(pages) + ";");
    auto insert = [&] {
        SQLiteDBQuery q = db.prepareCached("INSERT INTO t (b) VALUES (randomblob(20000));");
        q.execute();
    };
    EXPECT_EQ(raised(insert).errorCode(), 13); // SQLITE_FULL
    EXPECT_TRUE(db.isFull());
    // Reads change nothing; another refused write is no news.
    EXPECT_EQ(db.queryInt("SELECT count(*) FROM t;", -1), 0);
    EXPECT_FALSE(db.exec("INSERT INTO t (b) VALUES (randomblob(20000));"));
    EXPECT_TRUE(db.isFull());
    {
        SQLiteDB::Transaction tx(db);
        EXPECT_EQ(raised(insert).errorCode(), 13);
    }
    EXPECT_EQ(told, (std::vector<bool>{true}));

    db.query("PRAGMA max_page_count = 1000000;");
    insert();
    EXPECT_FALSE(db.isFull());
    EXPECT_EQ(told, (std::vector<bool>{true, false}));
    db.close();
    ASSERT_TRUE(db.open(path, 0, nullptr));
    EXPECT_FALSE(db.isFull());
}

TEST_F(SQLiteDBTest, CheckFileTellsADamagedFileFromOneThatCannotBeRead)
{
    ASSERT_TRUE(db.exec("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 200) "
                        "INSERT INTO t (i, s, b) SELECT i, 'row' || i, randomblob(300) FROM n;"));
    const int pageSize = db.queryInt("PRAGMA page_size;", 0);
    const int root = db.queryInt("SELECT rootpage FROM sqlite_master WHERE name = 't';", 0);
    db.close();
    EXPECT_EQ(SQLiteDB::checkFile(path), SQLiteDB::FileCheck::Sound);

    const std::string damaged = dir.file("damaged.db");
    std::ofstream(damaged, std::ios::binary) << fileContents(path);
    damagePage(damaged, root, pageSize);
    const std::string junk = dir.file("junk.db");
    std::ofstream(junk, std::ios::binary) << std::string(8192, 'Z');
    const std::string folder = dir.file("folder.db");
    ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);

    struct Case {
        std::string path;
        SQLiteDB::FileCheck expect;
    };
    const Case cases[] = {
        {damaged, SQLiteDB::FileCheck::Damaged},
        {junk, SQLiteDB::FileCheck::Damaged},
        {folder, SQLiteDB::FileCheck::Unreadable},
        {dir.file("missing.db"), SQLiteDB::FileCheck::Unreadable},
    };
    for (const Case& c : cases) {
        const bool plain = c.path != folder;
        const std::string before = plain ? fileContents(c.path) : std::string();
        EXPECT_EQ(SQLiteDB::checkFile(c.path), c.expect) << c.path;
        if (plain) {
            EXPECT_EQ(fileContents(c.path), before) << c.path;
        }
    }
    EXPECT_FALSE(std::ifstream(dir.file("missing.db")).good());
}
