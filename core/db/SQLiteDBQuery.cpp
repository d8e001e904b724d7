#include "db/SQLiteDBQuery.h"

#include "db/SQLiteDBDetail.h"

using namespace sqlitedb_detail;

SQLiteDBQuery::SQLiteDBQuery(sqlite3* db, sqlite3_stmt* stmt) : mpDb(db), mpStmt(stmt)
{
}

SQLiteDBQuery::SQLiteDBQuery(sqlite3* db, sqlite3_stmt* stmt, std::recursive_mutex* writeMutex,
                             std::shared_ptr<SQLiteDBStatementCache> cache)
    : mpDb(db), mpStmt(stmt), mpWriteMutex(writeMutex), mpCache(std::move(cache))
{
}

SQLiteDBQuery::SQLiteDBQuery(SQLiteDBQuery&& other) noexcept
    : mpDb(other.mpDb), mpStmt(other.mpStmt), mpWriteMutex(other.mpWriteMutex), mpCache(std::move(other.mpCache))
{
    other.mpStmt = nullptr;
}

SQLiteDBQuery& SQLiteDBQuery::operator=(SQLiteDBQuery&& other) noexcept
{
    if (this != &other) {
        try {
            finalize();
        } catch (const SQLiteDBException&) {
        }
        mpDb = other.mpDb;
        mpStmt = other.mpStmt;
        mpWriteMutex = other.mpWriteMutex;
        mpCache = std::move(other.mpCache);
        other.mpStmt = nullptr;
    }
    return *this;
}

SQLiteDBQuery::~SQLiteDBQuery()
{
    try {
        finalize();
    } catch (const SQLiteDBException&) {
        // Logged by the exception; a destructor must not throw.
    }
}

void SQLiteDBQuery::checkBind(int rc, const char* what)
{
    if (rc != SQLITE_OK)
        throw SQLiteDBException(rc, what);
}

void SQLiteDBQuery::bindInt(int index, int32_t value)
{
    checkStatement(mpStmt);
    checkBind(sqlite3_bind_int(mpStmt, index, value), "Error binding int param");
}

void SQLiteDBQuery::bindInt64(int index, int64_t value)
{
    checkStatement(mpStmt);
    checkBind(sqlite3_bind_int64(mpStmt, index, sqlite3_int64(value)), "Error binding int param");
}

void SQLiteDBQuery::bindText(int index, const std::string& text)
{
    bindText(index, text.data(), text.size());
}

void SQLiteDBQuery::bindText(int index, const char* text, size_t length)
{
    checkStatement(mpStmt);
    // An empty text stays text, not NULL.
    if (!text || length == 0) {
        text = "";
        length = 0;
    }
    checkBind(sqlite3_bind_text64(mpStmt, index, text, sqlite3_uint64(length), SQLITE_TRANSIENT, SQLITE_UTF8),
              "Error binding string param");
}

void SQLiteDBQuery::bindBlob(int index, const void* data, size_t length)
{
    checkStatement(mpStmt);
    int rc;
    if (!data || length == 0)
        rc = sqlite3_bind_zeroblob(mpStmt, index, 0);
    else
        rc = sqlite3_bind_blob64(mpStmt, index, data, sqlite3_uint64(length), SQLITE_TRANSIENT);
    checkBind(rc, "Error binding blob param");
}

void SQLiteDBQuery::bindBlob(int index, const std::vector<uint8_t>& data)
{
    bindBlob(index, data.data(), data.size());
}

void SQLiteDBQuery::bindNull(int index)
{
    checkStatement(mpStmt);
    checkBind(sqlite3_bind_null(mpStmt, index), "Error binding null param");
}

int SQLiteDBQuery::stepAndReset(int64_t* rowId, int* changes)
{
    checkConnection(mpDb);
    checkStatement(mpStmt);
    std::unique_lock<std::recursive_mutex> writeLock;
    if (mpWriteMutex)
        writeLock = std::unique_lock<std::recursive_mutex>(*mpWriteMutex);
    ConnectionLock lock(mpDb);
    int rc = sqlite3_step(mpStmt);
    SQLiteDB::noteResult(mpDb, mpStmt, rc);
    if (rc == SQLITE_DONE) {
        if (rowId)
            *rowId = sqlite3_last_insert_rowid(mpDb);
        if (changes)
            *changes = sqlite3_changes(mpDb);
        int rrc = sqlite3_reset(mpStmt);
        if (rrc != SQLITE_OK)
            throw SQLiteDBException(rrc, engineMessage(mpDb));
        return rc;
    }
    // The step's own code and message; the reset after it would only repeat or
    // blur them.
    std::string msg = engineMessage(mpDb);
    sqlite3_reset(mpStmt);
    throw SQLiteDBException(rc, msg);
}

bool SQLiteDBQuery::execute()
{
    stepAndReset(nullptr, nullptr);
    return true;
}

int64_t SQLiteDBQuery::executeInsert()
{
    int64_t rowId = -1;
    stepAndReset(&rowId, nullptr);
    return rowId;
}

int SQLiteDBQuery::executeUpdate()
{
    int changes = 0;
    stepAndReset(nullptr, &changes);
    return changes;
}

int SQLiteDBQuery::queryInt()
{
    checkConnection(mpDb);
    checkStatement(mpStmt);
    sqlite3_reset(mpStmt);
    int rc = step(mpDb, mpStmt);
    if (rc != SQLITE_ROW) {
        sqlite3_reset(mpStmt);
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Invalid scalar query");
    }
    int value = sqlite3_column_int(mpStmt, 0);
    sqlite3_reset(mpStmt);
    return value;
}

SQLiteDBCursor SQLiteDBQuery::query()
{
    checkConnection(mpDb);
    checkStatement(mpStmt);
    // A cursor of an earlier call may have left the statement inside its rows.
    sqlite3_reset(mpStmt);
    // A failed step resets the statement, which stays with this query.
    int rc = step(mpDb, mpStmt);
    return SQLiteDBCursor(mpDb, mpStmt, rc == SQLITE_DONE, false);
}

void SQLiteDBQuery::finalize()
{
    if (!mpStmt)
        return;
    sqlite3_stmt* stmt = mpStmt;
    mpStmt = nullptr;
    if (mpCache) {
        std::shared_ptr<SQLiteDBStatementCache> cache = std::move(mpCache);
        sqlite3_reset(stmt);
        sqlite3_clear_bindings(stmt);
        cache->give(stmt);
        return;
    }
    finalizeStatement(mpDb, stmt);
}
