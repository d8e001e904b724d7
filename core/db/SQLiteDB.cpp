#include "db/SQLiteDB.h"

#include "db/SQLiteDBDetail.h"
#include "log/LogPrint.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>

using namespace sqlitedb_detail;

namespace {

bool isPlainFilePath(const std::string& path)
{
    return !path.empty() && path != ":memory:" && path.compare(0, 5, "file:") != 0;
}

// The database holds secret keys: a new file gets no access for group or others.
// The engine gives its journal files the mode of the database file.
bool createPrivateFile(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    if (fd < 0) {
        LogPrint::log("SQLiteDB: open: cannot create %s: %s", path, std::strerror(errno));
        return false;
    }
    ::close(fd);
    return true;
}

} // namespace

SQLiteDB::~SQLiteDB()
{
    try {
        close();
    } catch (const SQLiteDBException&) {
        // Logged by the exception. Statements still open keep the handle alive
        // until they are finalised.
        closeQuietly();
    }
}

bool SQLiteDB::open(const std::string& path, int32_t targetVersion, MigrationCallback* callback)
{
    if (mpDb) {
        try {
            close();
        } catch (const SQLiteDBException&) {
            return false;
        }
    }
    if (isPlainFilePath(path) && ::access(path.c_str(), F_OK) != 0 && !createPrivateFile(path))
        return false;

    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                             nullptr);
    if (rc != SQLITE_OK) {
        LogPrint::log("SQLiteDB: open failed: %s", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // The engine hands out a handle even when it fails.
        sqlite3_close_v2(db);
        return false;
    }
    mpDb = db;
    sqlite3_busy_timeout(mpDb, mTiming.busyTimeoutMs);

    int32_t current;
    try {
        // A file that is not a database fails here, at its first read.
        current = queryInt("PRAGMA user_version;", 0);
    } catch (const SQLiteDBException&) {
        closeQuietly();
        return false;
    }
    if (current >= targetVersion) {
        if (current > targetVersion)
            LogPrint::log("SQLiteDB: database version %i is newer than %i, opened unchanged", current,
                          targetVersion);
        return true;
    }
    if (!callback) {
        closeQuietly();
        return false;
    }
    if (!exec("BEGIN;")) {
        closeQuietly();
        return false;
    }
    try {
        bool ok = callback->migrate(this, current, targetVersion);
        if (ok && !setUserVersion(targetVersion)) {
            LogPrint::log("SQLiteDB: open: version write failed, migration rolled back");
            ok = false;
        }
        if (ok && exec("COMMIT;"))
            return true;
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    } catch (const char* e) {
        LogPrint::log("SQLiteDB: open: migration failed: %s", e);
    } catch (const std::exception& e) {
        LogPrint::log("SQLiteDB: open: migration failed: %s", e.what());
    } catch (...) {
        LogPrint::log("SQLiteDB: open: migration failed");
    }
    if (mpDb)
        exec("ROLLBACK;");
    closeQuietly();
    return false;
}

void SQLiteDB::close()
{
    if (!mpDb)
        return;
    if (sqlite3_close(mpDb) != SQLITE_OK)
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Unable to close database");
    mpDb = nullptr;
}

void SQLiteDB::closeQuietly() noexcept
{
    if (!mpDb)
        return;
    // Any transaction still open is rolled back; statements still alive keep the
    // connection until they are finalised.
    sqlite3_close_v2(mpDb);
    mpDb = nullptr;
}

bool SQLiteDB::exec(const std::string& sql)
{
    checkConnection(mpDb);
    ConnectionLock lock(mpDb);
    char* error = nullptr;
    int rc = sqlite3_exec(mpDb, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        LogPrint::log("SQLiteDB: exec failed: %s[%d]: %s", SQLiteDBException::errorCodeName(rc), rc,
                      error ? error : "");
        sqlite3_free(error);
        return false;
    }
    return true;
}

sqlite3_stmt* SQLiteDB::prepareStatement(const std::string& sql)
{
    checkConnection(mpDb);
    if (mPrepareObserver)
        mPrepareObserver(sql);
    ConnectionLock lock(mpDb);
    sqlite3_stmt* stmt = nullptr;
    int rc = sqlite3_prepare_v2(mpDb, sql.c_str(), -1, &stmt, nullptr);
    if (rc != SQLITE_OK) {
        std::string msg = engineMessage(mpDb);
        sqlite3_finalize(stmt);
        throw SQLiteDBException(rc, msg);
    }
    if (!stmt)
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Null Virtual Machine pointer");
    return stmt;
}

SQLiteDBQuery SQLiteDB::prepare(const std::string& sql)
{
    return SQLiteDBQuery(mpDb, prepareStatement(sql));
}

SQLiteDBCursor SQLiteDB::query(const std::string& sql)
{
    sqlite3_stmt* stmt = prepareStatement(sql);
    int rc;
    try {
        rc = step(mpDb, stmt);
    } catch (const SQLiteDBException&) {
        sqlite3_finalize(stmt);
        throw;
    }
    return SQLiteDBCursor(mpDb, stmt, rc == SQLITE_DONE, true);
}

int SQLiteDB::queryInt(const std::string& sql, int nullValue)
{
    SQLiteDBCursor cursor = query(sql);
    if (cursor.isEnd() || cursor.columnCount() < 1)
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Invalid scalar query");
    return cursor.getIntAt(0, nullValue);
}

int64_t SQLiteDB::lastInsertRowId()
{
    checkConnection(mpDb);
    return sqlite3_last_insert_rowid(mpDb);
}

bool SQLiteDB::setUserVersion(int32_t version)
{
    return exec(LogPrint::format("PRAGMA user_version=%i;", version));
}

int32_t SQLiteDB::userVersion()
{
    return queryInt("PRAGMA user_version;", 0);
}

bool SQLiteDB::checkWritable()
{
    checkConnection(mpDb);
    // The engine falls back to reading only when the file cannot be written.
    if (sqlite3_db_readonly(mpDb, "main") == 1) {
        LogPrint::log("SQLiteDB: database is read-only");
        return false;
    }
    // The journal is made at the first changed page: a folder that does not take
    // it only shows then.
    if (!exec("BEGIN IMMEDIATE;")) {
        LogPrint::log("SQLiteDB: database cannot be written");
        return false;
    }
    bool ok = false;
    try {
        ok = setUserVersion(userVersion());
    } catch (const SQLiteDBException&) {
        // Logged by the exception.
    }
    exec("ROLLBACK;");
    if (!ok)
        LogPrint::log("SQLiteDB: database cannot be written");
    return ok;
}
