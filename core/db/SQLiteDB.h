#pragma once

#include "db/SQLiteDBCursor.h"
#include "db/SQLiteDBException.h"
#include "db/SQLiteDBQuery.h"
#include "streams/NonCopyable.h"

#include <cstdint>
#include <functional>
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
    SQLiteDBCursor query(const std::string& sql);
    int queryInt(const std::string& sql, int nullValue);
    int64_t lastInsertRowId();
    bool setUserVersion(int32_t version);
    int32_t userVersion();
    // Whether the database takes a write: false, logged, for a file opened read
    // only and for one whose folder will not take its journal. Tries one write in
    // a transaction that is rolled back, so the file stays as it was.
    bool checkWritable();

    sqlite3* handle() const { return mpDb; }

    // Test hook: told the text of every statement prepared on this connection.
    // Set it while no other thread uses the connection.
    using PrepareObserver = std::function<void(const std::string& sql)>;
    void setPrepareObserver(PrepareObserver observer) { mPrepareObserver = std::move(observer); }

private:
    void closeQuietly() noexcept;

    sqlite3* mpDb = nullptr;
    Timing mTiming;
    PrepareObserver mPrepareObserver;
};
