#pragma once

#include "db/SQLiteDBCursor.h"
#include "db/SQLiteDBException.h"
#include "db/SQLiteDBQuery.h"
#include "streams/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

struct sqlite3;
struct sqlite3_stmt;

// The one database connection, shared by every store and thread: it is opened
// in the engine's serialised mode, so each call on it is atomic. The schema
// version is the database's user_version; open() brings an older database to
// the target version in one transaction through the migration callback.
class SQLiteDB : public NonCopyable {
public:
    class MigrationCallback {
    public:
        virtual ~MigrationCallback() = default;
        virtual bool migrate(SQLiteDB* db, int32_t fromVersion, int32_t toVersion) = 0;
    };

    struct Timing {
        int busyTimeoutMs = 5000;
    };

    SQLiteDB() = default;
    virtual ~SQLiteDB();

    void setTiming(const Timing& timing) { mTiming = timing; }

    // Opens (creating the file readable and writable by its owner only) and
    // migrates. A database at or above the target version is used unchanged.
    // Every failure leaves the connection closed and the file as it was.
    bool open(const std::string& path, int32_t targetVersion, MigrationCallback* callback);
    void close();
    bool isOpen() const { return mpDb != nullptr; }

    // Runs one or more statements; SQL errors answer false (logged), nothing raises
    // but a closed connection.
    bool exec(const std::string& sql);
    sqlite3_stmt* prepareStatement(const std::string& sql);
    SQLiteDBQuery prepare(const std::string& sql);
    // The same, from a cache of statements prepared once: the statement goes back
    // to the cache (reset, binds cleared) when the query is finalised. For the
    // statements a store runs again and again.
    SQLiteDBQuery prepareCached(const std::string& sql);
    SQLiteDBCursor query(const std::string& sql);
    int queryInt(const std::string& sql, int nullValue);
    int64_t lastInsertRowId();
    bool setUserVersion(int32_t version);
    int32_t userVersion();
    // Whether the database takes a write: false, logged, for a file opened read
    // only and for one whose folder will not take its journal. Tries one write in
    // a transaction that is rolled back, so the file stays as it was.
    bool checkWritable();

    // What a look at the file finds, without changing it: Damaged when the
    // engine says the file is no database or its pages do not check out;
    // Unreadable when it cannot be read at all (missing, a folder, no rights,
    // held by another program).
    enum class FileCheck { Sound, Damaged, Unreadable };
    static FileCheck checkFile(const std::string& path);

    // Whether the last write failed for want of space (a full disk, or the
    // file's page limit); the next write that succeeds clears it. The
    // observer is told each change, on the writing thread; set it while no
    // other thread uses the connection.
    bool isFull() const { return mFull.load(); }
    using FullObserver = std::function<void(bool full)>;
    void setFullObserver(FullObserver observer) { mFullObserver = std::move(observer); }
    // The wrapper's report of one step's result on the connection `db`.
    static void noteResult(sqlite3* db, sqlite3_stmt* stmt, int rc);

    sqlite3* handle() const { return mpDb; }
    // Write transactions committed on this connection since it was opened; each
    // costs the disk its syncs. For measurements and tests.
    uint64_t commitCount() const { return mCommits.load(); }

    // Test hook: told the text of every statement prepared on this connection,
    // also when a cached statement is handed out again.
    // Set it while no other thread uses the connection.
    using PrepareObserver = std::function<void(const std::string& sql)>;
    void setPrepareObserver(PrepareObserver observer) { mPrepareObserver = std::move(observer); }
    // Held by every statement that writes (execute, exec) and by a transaction for
    // its whole length, so that no other thread's write runs inside somebody
    // else's transaction. Take it after any store lock, never before one.
    std::recursive_mutex& writeMutex() { return mWriteMutex; }

    // BEGIN at construction (a savepoint when this thread already has one open),
    // COMMIT by commit(), ROLLBACK when it ends without; the write lock is held
    // throughout.
    class Transaction {
    public:
        explicit Transaction(SQLiteDB& db);
        ~Transaction();
        Transaction(const Transaction&) = delete;
        Transaction& operator=(const Transaction&) = delete;
        bool isOpen() const { return mOpen; }
        // True when everything since the start reached the database.
        bool commit();

    private:
        void end(bool commit);

        SQLiteDB& mDb;
        std::unique_lock<std::recursive_mutex> mLock;
        int mDepth = 0;
        bool mOpen = false;
        bool mCommitted = false;
    };

private:
    void closeQuietly() noexcept;
    void setFull(bool full);

    sqlite3* mpDb = nullptr;
    std::atomic<bool> mFull{false};
    FullObserver mFullObserver;
    Timing mTiming;
    PrepareObserver mPrepareObserver;
    std::recursive_mutex mWriteMutex;
    int mTransactionDepth = 0;
    std::atomic<uint64_t> mCommits{0};
    std::shared_ptr<SQLiteDBStatementCache> mpCache;
};
