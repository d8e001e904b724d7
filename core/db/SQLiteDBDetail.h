#pragma once

// Internal helpers of the wrapper; not for the stores.

#include "db/SQLiteDBException.h"

#include <sqlite3.h>

#include <string>

namespace sqlitedb_detail {

// Holds the connection's own mutex (serialised mode) so that a call and the
// reading of its error text, row id or change count are not split by another
// thread's call on the same connection.
class ConnectionLock {
public:
    explicit ConnectionLock(sqlite3* db)
        : mMutex(db ? sqlite3_db_mutex(db) : nullptr)
    {
        sqlite3_mutex_enter(mMutex);
    }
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
