#pragma once

#include "db/SQLiteDBCursor.h"

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class SQLiteDBStatementCache;
struct sqlite3;
struct sqlite3_stmt;

// A prepared statement with its binds (1-based parameter indexes). Every value
// from outside goes in through a bind, never into the SQL text. Texts and blobs
// are bound with their length and copied by the engine.
class SQLiteDBQuery {
public:
    SQLiteDBQuery() = default;
    SQLiteDBQuery(sqlite3* db, sqlite3_stmt* stmt);
    // Writes take the connection's write lock; a statement of the connection's
    // cache is handed back there by finalize().
    SQLiteDBQuery(sqlite3* db, sqlite3_stmt* stmt, std::recursive_mutex* writeMutex,
                  std::shared_ptr<SQLiteDBStatementCache> cache = nullptr);
    SQLiteDBQuery(SQLiteDBQuery&& other) noexcept;
    SQLiteDBQuery& operator=(SQLiteDBQuery&& other) noexcept;
    SQLiteDBQuery(const SQLiteDBQuery&) = delete;
    SQLiteDBQuery& operator=(const SQLiteDBQuery&) = delete;
    virtual ~SQLiteDBQuery();

    void bindInt(int index, int32_t value);
    void bindInt64(int index, int64_t value);
    void bindText(int index, const std::string& text);
    void bindText(int index, const char* text, size_t length);
    void bindBlob(int index, const void* data, size_t length);
    void bindBlob(int index, const std::vector<uint8_t>& data);
    void bindNull(int index);

    // Steps once and resets; true, or SQLiteDBException (a statement that yields
    // a row raises too).
    bool execute();
    // execute() for an insert: the row id of the new row, read before any other
    // thread's statement can run on the connection.
    int64_t executeInsert();
    // execute() for an update or delete: the number of rows it changed.
    int executeUpdate();
    // Column 0 of the first row as a 32-bit integer; no row raises.
    int queryInt();
    // A cursor on this query's statement, which stays with the query.
    SQLiteDBCursor query();

    void finalize();

private:
    int stepAndReset(int64_t* rowId, int* changes);
    void checkBind(int rc, const char* what);

    sqlite3* mpDb = nullptr;
    sqlite3_stmt* mpStmt = nullptr;
    std::recursive_mutex* mpWriteMutex = nullptr;
    std::shared_ptr<SQLiteDBStatementCache> mpCache;
};
