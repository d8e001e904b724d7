#include "db/SQLiteDBException.h"

#include "log/LogPrint.h"

namespace {
const char* const kPrimaryNames[] = {
    "SQLITE_OK",       "SQLITE_ERROR",      "SQLITE_INTERNAL", "SQLITE_PERM",      "SQLITE_ABORT", "SQLITE_BUSY",
    "SQLITE_LOCKED",   "SQLITE_NOMEM",      "SQLITE_READONLY", "SQLITE_INTERRUPT", "SQLITE_IOERR", "SQLITE_CORRUPT",
    "SQLITE_NOTFOUND", "SQLITE_FULL",       "SQLITE_CANTOPEN", "SQLITE_PROTOCOL",  "SQLITE_EMPTY", "SQLITE_SCHEMA",
    "SQLITE_TOOBIG",   "SQLITE_CONSTRAINT", "SQLITE_MISMATCH", "SQLITE_MISUSE",    "SQLITE_NOLFS", "SQLITE_AUTH",
    "SQLITE_FORMAT",   "SQLITE_RANGE",
};
} // namespace

SQLiteDBException::SQLiteDBException(int code, const char* detail)
    : SQLiteDBException(code, std::string(detail ? detail : ""))
{
}

SQLiteDBException::SQLiteDBException(int code, const std::string& detail) : mCode(code)
{
    mMessage = errorCodeName(code);
    mMessage += "[" + std::to_string(code) + "]: " + detail;
    LogPrint::log(mMessage);
}

SQLiteDBException::~SQLiteDBException() = default;

const char* SQLiteDBException::errorCodeName(int code)
{
    if (code >= 0 && code < int(sizeof(kPrimaryNames) / sizeof(kPrimaryNames[0])))
        return kPrimaryNames[code];
    switch (code) {
    case 100:
        return "SQLITE_ROW";
    case 101:
        return "SQLITE_DONE";
    case kWrapperError:
        return "SQLiteDBException::CPPSQLITE_ERROR";
    default:
        return "UNKNOWN_ERROR";
    }
}
