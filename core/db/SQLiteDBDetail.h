#pragma once

// Internal helpers of the wrapper; not for the stores.

#include "db/SQLiteDB.h"
#include "db/SQLiteDBException.h"

#include <sqlite3.h>

#include <mutex>
#include <string>
#include <unordered_map>

// Statements of one connection prepared once and kept between uses. A statement
// is out with one query at a time; the query hands it back reset and unbound.
class SQLiteDBStatementCache {
public:
    static constexpr size_t kMaxIdle = 128;

    explicit SQLiteDBStatementCache(sqlite3* db) : mpDb(db) {}
    ~SQLiteDBStatementCache() { close(); }

    // An idle statement of that text, or null.
    sqlite3_stmt* take(const std::string& sql)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        auto it = mIdle.find(sql);
        if (it == mIdle.end())
            return nullptr;
        sqlite3_stmt* stmt = it->second;
        mIdle.erase(it);
        return stmt;
    }
    // A statement just prepared for this cache.
    void adopt(sqlite3_stmt* stmt, const std::string& sql)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mKeys[stmt] = sql;
    }
    // Kept for the next take, or finalised once the connection is closed or the
    // cache is full.
    void give(sqlite3_stmt* stmt)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            auto key = mKeys.find(stmt);
            if (mpDb && key != mKeys.end() && mIdle.size() < kMaxIdle) {
                mIdle.emplace(key->second, stmt);
                return;
            }
            if (key != mKeys.end())
                mKeys.erase(key);
        }
        sqlite3_finalize(stmt);
    }
    // Finalises the idle statements; those still out are finalised when they
    // come back.
    void close()
    {
        std::unordered_multimap<std::string, sqlite3_stmt*> idle;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mpDb = nullptr;
            idle.swap(mIdle);
            for (auto& entry : idle)
                mKeys.erase(entry.second);
        }
        for (auto& entry : idle)
            sqlite3_finalize(entry.second);
    }

private:
    std::mutex mMutex;
    sqlite3* mpDb;
    std::unordered_multimap<std::string, sqlite3_stmt*> mIdle;
    std::unordered_map<sqlite3_stmt*, std::string> mKeys;
};

namespace sqlitedb_detail {

// Holds the connection's own mutex (serialised mode) so that a call and the
// reading of its error text, row id or change count are not split by another
// thread's call on the same connection.
class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* db) : mMutex(db ? sqlite3_db_mutex(db) : nullptr) { sqlite3_mutex_enter(mMutex); }
    ~ConnectionLock() { sqlite3_mutex_leave(mMutex); }
    ConnectionLock(const ConnectionLock&) = delete;
    ConnectionLock& operator=(const ConnectionLock&) = delete;

private:
    sqlite3_mutex* mMutex;
};

inline std::string engineMessage(sqlite3* db)
{
    const char* msg = db ? sqlite3_errmsg(db) : nullptr;
    return msg ? msg : "";
}

// Steps once; any result but a row or done raises the step's own code with the
// message that belongs to it.
inline int step(sqlite3* db, sqlite3_stmt* stmt)
{
    ConnectionLock lock(db);
    int rc = sqlite3_step(stmt);
    SQLiteDB::noteResult(db, stmt, rc);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) {
        std::string msg = engineMessage(db);
        sqlite3_reset(stmt);
        throw SQLiteDBException(rc, msg);
    }
    return rc;
}

// Finalizes under the connection lock; a failure raises the code of the last
// step, though the statement is freed all the same.
inline void finalizeStatement(sqlite3* db, sqlite3_stmt* stmt)
{
    int rc;
    std::string msg;
    {
        ConnectionLock lock(db);
        rc = sqlite3_finalize(stmt);
        if (rc != SQLITE_OK)
            msg = engineMessage(db);
    }
    if (rc != SQLITE_OK)
        throw SQLiteDBException(rc, msg);
}

inline void checkStatement(sqlite3_stmt* stmt)
{
    if (!stmt)
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Null Virtual Machine pointer");
}

inline void checkConnection(sqlite3* db)
{
    if (!db)
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Database not open");
}

} // namespace sqlitedb_detail
