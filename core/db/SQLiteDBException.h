#pragma once

#include <string>

// Every error of the SQLite wrapper. The message is "<code name>[<code>]: <detail>"
// and is logged as one line the moment the exception is made, whether or not
// anybody catches it.
class SQLiteDBException {
public:
    // Errors found by the wrapper itself rather than by the engine.
    static constexpr int kWrapperError = 1000;

    explicit SQLiteDBException(int code, const char* detail = nullptr);
    SQLiteDBException(int code, const std::string& detail);
    SQLiteDBException(const SQLiteDBException&) = default;
    SQLiteDBException& operator=(const SQLiteDBException&) = default;
    virtual ~SQLiteDBException();

    int errorCode() const { return mCode; }
    const std::string& errorMessage() const { return mMessage; }

    // The engine's primary result codes 0..25, 100 and 101 by their standard
    // names, 1000 as the wrapper's own, everything else "UNKNOWN_ERROR".
    static const char* errorCodeName(int code);

private:
    int mCode;
    std::string mMessage;
};
