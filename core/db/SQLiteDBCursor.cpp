#include "db/SQLiteDBCursor.h"

#include "db/SQLiteDBDetail.h"
#include "log/LogPrint.h"

#include <cstring>
#include <utility>

using namespace sqlitedb_detail;

SQLiteDBCursor::SQLiteDBCursor(sqlite3* db, sqlite3_stmt* stmt, bool end, bool ownsStatement)
    : mpDb(db), mpStmt(stmt), mEnd(end), mColumnCount(stmt ? sqlite3_column_count(stmt) : 0),
      mOwnsStatement(ownsStatement)
{
}

SQLiteDBCursor::SQLiteDBCursor(SQLiteDBCursor&& other) noexcept
    : mpDb(other.mpDb), mpStmt(other.mpStmt), mEnd(other.mEnd), mColumnCount(other.mColumnCount),
      mOwnsStatement(other.mOwnsStatement), mColumnNames(std::move(other.mColumnNames)),
      mColumnNamed(std::move(other.mColumnNamed))
{
    other.mpStmt = nullptr;
    other.mOwnsStatement = false;
    other.mEnd = true;
}

SQLiteDBCursor& SQLiteDBCursor::operator=(SQLiteDBCursor&& other) noexcept
{
    if (this != &other) {
        release();
        mpDb = other.mpDb;
        mpStmt = other.mpStmt;
        mEnd = other.mEnd;
        mColumnCount = other.mColumnCount;
        mOwnsStatement = other.mOwnsStatement;
        mColumnNames = std::move(other.mColumnNames);
        mColumnNamed = std::move(other.mColumnNamed);
        other.mpStmt = nullptr;
        other.mOwnsStatement = false;
        other.mEnd = true;
    }
    return *this;
}

SQLiteDBCursor::~SQLiteDBCursor()
{
    release();
}

void SQLiteDBCursor::release() noexcept
{
    try {
        finalize();
    } catch (const SQLiteDBException&) {
        // Already logged by the exception; a destructor must not throw.
    }
}

bool SQLiteDBCursor::isEnd() const
{
    checkStatement(mpStmt);
    return mEnd;
}

void SQLiteDBCursor::next()
{
    checkStatement(mpStmt);
    ConnectionLock lock(mpDb);
    int rc = sqlite3_step(mpStmt);
    SQLiteDB::noteResult(mpDb, mpStmt, rc);
    if (rc == SQLITE_DONE) {
        mEnd = true;
    } else if (rc == SQLITE_ROW) {
        mEnd = false;
    } else {
        std::string msg = engineMessage(mpDb);
        if (mOwnsStatement) {
            sqlite3_finalize(mpStmt);
            mpStmt = nullptr;
            mOwnsStatement = false;
        } else {
            // The query that lent the statement still finalises it.
            sqlite3_reset(mpStmt);
        }
        mEnd = true;
        throw SQLiteDBException(rc, msg);
    }
}

void SQLiteDBCursor::checkRow(int index) const
{
    checkStatement(mpStmt);
    if (index < 0 || index >= mColumnCount)
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "Invalid field index requested");
    if (mEnd)
        throw SQLiteDBException(SQLiteDBException::kWrapperError, "No current row");
}

int SQLiteDBCursor::columnType(int index) const
{
    checkRow(index);
    return sqlite3_column_type(mpStmt, index);
}

int SQLiteDBCursor::columnIndex(const std::string& name) const
{
    checkStatement(mpStmt);
    // The names are asked of the engine once per cursor: each ask takes the
    // connection's mutex, and loaders read every column of every row by name.
    if (mColumnNames.empty() && mColumnCount > 0) {
        mColumnNames.reserve(size_t(mColumnCount));
        for (int i = 0; i < mColumnCount; ++i) {
            const char* column = sqlite3_column_name(mpStmt, i);
            mColumnNames.emplace_back(column ? column : "");
            mColumnNamed.push_back(column != nullptr);
        }
    }
    for (int i = 0; i < mColumnCount; ++i) {
        if (mColumnNamed[size_t(i)] && mColumnNames[size_t(i)] == name)
            return i;
    }
    throw SQLiteDBException(SQLiteDBException::kWrapperError, "Invalid field name requested");
}

bool SQLiteDBCursor::isNull(const std::string& name) const
{
    return columnType(columnIndex(name)) == SQLITE_NULL;
}

int32_t SQLiteDBCursor::getInt(const std::string& name, int32_t nullValue) const
{
    return getIntAt(columnIndex(name), nullValue);
}

// The engine reads NULL as 0: with that null value the type need not be asked.
int32_t SQLiteDBCursor::getIntAt(int index, int32_t nullValue) const
{
    checkRow(index);
    if (nullValue != 0 && sqlite3_column_type(mpStmt, index) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int(mpStmt, index);
}

int64_t SQLiteDBCursor::getInt64(const std::string& name, int64_t nullValue) const
{
    return getInt64At(columnIndex(name), nullValue);
}

int64_t SQLiteDBCursor::getInt64At(int index, int64_t nullValue) const
{
    checkRow(index);
    if (nullValue != 0 && sqlite3_column_type(mpStmt, index) == SQLITE_NULL)
        return nullValue;
    return sqlite3_column_int64(mpStmt, index);
}

std::string SQLiteDBCursor::getText(const std::string& name, const std::string& nullValue) const
{
    return getTextAt(columnIndex(name), nullValue);
}

std::string SQLiteDBCursor::getTextAt(int index, const std::string& nullValue) const
{
    if (columnType(index) == SQLITE_NULL)
        return nullValue;
    const unsigned char* text = sqlite3_column_text(mpStmt, index);
    int bytes = sqlite3_column_bytes(mpStmt, index);
    if (!text || bytes <= 0)
        return std::string();
    return std::string(reinterpret_cast<const char*>(text), size_t(bytes));
}

const uint8_t* SQLiteDBCursor::getBlob(int index, int* length) const
{
    checkRow(index);
    const void* data = sqlite3_column_blob(mpStmt, index);
    int bytes = sqlite3_column_bytes(mpStmt, index);
    if (length)
        *length = data ? bytes : 0;
    return static_cast<const uint8_t*>(data);
}

const uint8_t* SQLiteDBCursor::getBlob(const std::string& name, int* length) const
{
    return getBlob(columnIndex(name), length);
}

bool SQLiteDBCursor::getBlob(const std::string& name, std::vector<uint8_t>& out) const
{
    int index = columnIndex(name);
    out.clear();
    if (columnType(index) == SQLITE_NULL)
        return false;
    int length = 0;
    const uint8_t* data = getBlob(index, &length);
    if (data && length > 0)
        out.assign(data, data + length);
    return true;
}

void SQLiteDBCursor::finalize()
{
    if (!mpStmt)
        return;
    if (!mOwnsStatement) {
        mpStmt = nullptr;
        mEnd = true;
        return;
    }
    sqlite3_stmt* stmt = mpStmt;
    mpStmt = nullptr;
    mOwnsStatement = false;
    mEnd = true;
    finalizeStatement(mpDb, stmt);
}
