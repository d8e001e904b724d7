#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct sqlite3;
struct sqlite3_stmt;

// The rows of a result, read by column name. A cursor made by SQLiteDB::query
// owns its statement; one made by SQLiteDBQuery::query borrows the query's.
// Values are read from the current row only; getters raise SQLiteDBException.
class SQLiteDBCursor {
public:
    SQLiteDBCursor() = default;
    SQLiteDBCursor(sqlite3* db, sqlite3_stmt* stmt, bool end, bool ownsStatement);
    SQLiteDBCursor(SQLiteDBCursor&& other) noexcept;
    SQLiteDBCursor& operator=(SQLiteDBCursor&& other) noexcept;
    SQLiteDBCursor(const SQLiteDBCursor&) = delete;
    SQLiteDBCursor& operator=(const SQLiteDBCursor&) = delete;
    virtual ~SQLiteDBCursor();

    bool isEnd() const;
    void next();

    int columnCount() const { return mColumnCount; }
    // The engine's column type of the current row (5 is NULL).
    int columnType(int index) const;
    // The first column whose name equals the given one byte for byte.
    int columnIndex(const std::string& name) const;
    bool isNull(const std::string& name) const;

    int32_t getInt(const std::string& name, int32_t nullValue = 0) const;
    int32_t getIntAt(int index, int32_t nullValue = 0) const;
    int64_t getInt64(const std::string& name, int64_t nullValue = 0) const;
    int64_t getInt64At(int index, int64_t nullValue = 0) const;
    // The whole text, embedded NUL bytes included.
    std::string getText(const std::string& name, const std::string& nullValue = std::string()) const;
    std::string getTextAt(int index, const std::string& nullValue = std::string()) const;
    // Bytes owned by the statement until the next step; null for NULL (and for an
    // empty blob) with the byte count in length.
    const uint8_t* getBlob(int index, int* length) const;
    const uint8_t* getBlob(const std::string& name, int* length) const;
    // Copies the bytes; false with an empty vector for NULL.
    bool getBlob(const std::string& name, std::vector<uint8_t>& out) const;

    void finalize();

private:
    void checkRow(int index) const;
    void release() noexcept;

    sqlite3* mpDb = nullptr;
    sqlite3_stmt* mpStmt = nullptr;
    bool mEnd = true;
    int mColumnCount = 0;
    bool mOwnsStatement = false;
    // Filled by the first columnIndex.
    mutable std::vector<std::string> mColumnNames;
    mutable std::vector<bool> mColumnNamed;
};
