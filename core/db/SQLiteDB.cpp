#include "db/SQLiteDB.h"

#include "db/SQLiteDBDetail.h"
#include "log/LogPrint.h"

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <unistd.h>
#include <unordered_map>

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

// The open connections, so that a step's result reaches the wrapper object
// that owns the connection.
std::mutex gConnectionsMutex;
std::unordered_map<sqlite3*, SQLiteDB*>& connections()
{
    static std::unordered_map<sqlite3*, SQLiteDB*> map;
    return map;
}

void forget(sqlite3* db)
{
    std::lock_guard<std::mutex> lock(gConnectionsMutex);
    connections().erase(db);
}

} // namespace

void SQLiteDB::noteResult(sqlite3* db, sqlite3_stmt* stmt, int rc)
{
    const bool full = (rc & 0xFF) == SQLITE_FULL;
    const bool wrote = rc == SQLITE_DONE && stmt && !sqlite3_stmt_readonly(stmt);
    if (!full && !wrote)
        return;
    SQLiteDB* owner = nullptr;
    {
        std::lock_guard<std::mutex> lock(gConnectionsMutex);
        auto it = connections().find(db);
        if (it != connections().end())
            owner = it->second;
    }
    if (owner)
        owner->setFull(full);
}

void SQLiteDB::setFull(bool full)
{
    if (mFull.exchange(full) == full)
        return;
    if (full)
        LogPrint::log("SQLiteDB: the disk is full, nothing more can be stored");
    else
        LogPrint::log("SQLiteDB: storing again");
    if (mFullObserver)
        mFullObserver(full);
}

SQLiteDB::FileCheck SQLiteDB::checkFile(const std::string& path)
{
    sqlite3* db = nullptr;
    int rc = sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    FileCheck result = FileCheck::Unreadable;
    if (rc == SQLITE_OK) {
        sqlite3_stmt* stmt = nullptr;
        rc = sqlite3_prepare_v2(db, "PRAGMA quick_check;", -1, &stmt, nullptr);
        if (rc == SQLITE_OK) {
            bool sound = true;
            int rows = 0;
            while ((rc = sqlite3_step(stmt)) == SQLITE_ROW) {
                const unsigned char* text = sqlite3_column_text(stmt, 0);
                sound = sound && text && std::strcmp(reinterpret_cast<const char*>(text), "ok") == 0;
                ++rows;
            }
            if (rc == SQLITE_DONE)
                result = sound && rows == 1 ? FileCheck::Sound : FileCheck::Damaged;
        }
        sqlite3_finalize(stmt);
    }
    if ((rc & 0xFF) == SQLITE_CORRUPT || (rc & 0xFF) == SQLITE_NOTADB)
        result = FileCheck::Damaged;
    sqlite3_close_v2(db);
    return result;
}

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
    int rc =
        sqlite3_open_v2(path.c_str(), &db, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX, nullptr);
    if (rc != SQLITE_OK) {
        LogPrint::log("SQLiteDB: open failed: %s", db ? sqlite3_errmsg(db) : sqlite3_errstr(rc));
        // The engine hands out a handle even when it fails.
        sqlite3_close_v2(db);
        return false;
    }
    mpDb = db;
    {
        std::lock_guard<std::mutex> lock(gConnectionsMutex);
        connections()[mpDb] = this;
    }
    mFull = false;
    mpCache = std::make_shared<SQLiteDBStatementCache>(mpDb);
    mCommits = 0;
    sqlite3_commit_hook(
        mpDb,
        [](void* counter) {
            ++*static_cast<std::atomic<uint64_t>*>(counter);
            return 0;
        },
        &mCommits);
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
            LogPrint::log("SQLiteDB: database version %i is newer than %i, opened unchanged", current, targetVersion);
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
    // Idle statements of the cache would keep the connection busy. A failed
    // close leaves the cache empty; it fills again on use.
    if (mpCache)
        mpCache->close();
    if (sqlite3_close(mpDb) != SQLITE_OK) {
        mpCache = std::make_shared<SQLiteDBStatementCache>(mpDb);
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Unable to close database");
    }
    mpCache.reset();
    forget(mpDb);
    mpDb = nullptr;
}

void SQLiteDB::closeQuietly() noexcept
{
    if (!mpDb)
        return;
    if (mpCache) {
        mpCache->close();
        mpCache.reset();
    }
    // Any transaction still open is rolled back; statements still alive keep the
    // connection until they are finalised.
    sqlite3_close_v2(mpDb);
    forget(mpDb);
    mpDb = nullptr;
}

bool SQLiteDB::exec(const std::string& sql)
{
    checkConnection(mpDb);
    std::lock_guard<std::recursive_mutex> writeLock(mWriteMutex);
    ConnectionLock lock(mpDb);
    char* error = nullptr;
    int rc = sqlite3_exec(mpDb, sql.c_str(), nullptr, nullptr, &error);
    // The statements inside are not seen one by one: a failure, or a
    // commit that went through, tells whether the disk took the writes.
    if (rc != SQLITE_OK)
        noteResult(mpDb, nullptr, rc);
    else if (sql.compare(0, 6, "COMMIT") == 0)
        setFull(false);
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
    return SQLiteDBQuery(mpDb, prepareStatement(sql), &mWriteMutex);
}

SQLiteDBQuery SQLiteDB::prepareCached(const std::string& sql)
{
    checkConnection(mpDb);
    if (sqlite3_stmt* stmt = mpCache->take(sql)) {
        if (mPrepareObserver)
            mPrepareObserver(sql);
        return SQLiteDBQuery(mpDb, stmt, &mWriteMutex, mpCache);
    }
    sqlite3_stmt* stmt = prepareStatement(sql);
    mpCache->adopt(stmt, sql);
    return SQLiteDBQuery(mpDb, stmt, &mWriteMutex, mpCache);
}

SQLiteDB::Transaction::Transaction(SQLiteDB& db) : mDb(db), mLock(db.mWriteMutex)
{
    mDepth = mDb.mTransactionDepth;
    checkConnection(mDb.mpDb);
    // Inside a transaction begun some other way, this one nests as a savepoint.
    if (mDepth == 0 && !sqlite3_get_autocommit(mDb.mpDb))
        mDepth = 1;
    mOpen = mDb.exec(mDepth == 0 ? "BEGIN;" : LogPrint::format("SAVEPOINT nested_%i;", mDepth));
    if (mOpen)
        ++mDb.mTransactionDepth;
}

SQLiteDB::Transaction::~Transaction()
{
    if (mOpen)
        end(false);
}

bool SQLiteDB::Transaction::commit()
{
    if (!mOpen)
        return false;
    end(true);
    return !mOpen && mCommitted;
}

void SQLiteDB::Transaction::end(bool commit)
{
    mOpen = false;
    --mDb.mTransactionDepth;
    if (!mDb.isOpen())
        return;
    try {
        if (mDepth == 0) {
            mCommitted = commit && mDb.exec("COMMIT;");
            // A failed COMMIT may leave the transaction open.
            if (!mCommitted && !sqlite3_get_autocommit(mDb.mpDb))
                mDb.exec("ROLLBACK;");
        } else {
            std::string name = LogPrint::format("nested_%i", mDepth);
            if (!commit)
                mDb.exec("ROLLBACK TO " + name + ";");
            mCommitted = mDb.exec("RELEASE " + name + ";") && commit;
        }
    } catch (const SQLiteDBException&) {
        mCommitted = false;
    }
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
