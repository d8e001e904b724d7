#pragma once

#include "db/SQLiteDB.h"
#include "log/LogPrint.h"

#include "TempDir.h"

#include <fstream>
#include <string>
#include <vector>

// The log of the test, read back from a log file in the test's folder.
class LogCapture {
public:
    explicit LogCapture(const TempDir& dir) : mPath(dir.file("test.log")) { LogPrint::openLogFile(mPath); }
    ~LogCapture() { LogPrint::closeLogFile(); }

    std::vector<std::string> lines() const
    {
        std::ifstream in(mPath);
        std::vector<std::string> out;
        for (std::string line; std::getline(in, line);)
            out.push_back(line);
        return out;
    }
    bool contains(const std::string& line) const
    {
        for (const std::string& l : lines())
            if (l == line)
                return true;
        return false;
    }
    int count(const std::string& line) const
    {
        int n = 0;
        for (const std::string& l : lines())
            n += l == line;
        return n;
    }

private:
    std::string mPath;
};

inline std::vector<uint8_t> filledKey(uint8_t value)
{
    return std::vector<uint8_t>(32, value);
}

inline int countRows(SQLiteDB& db, const std::string& table)
{
    return db.queryInt("SELECT count(*) FROM " + table + ";", 0);
}

inline bool tableExists(SQLiteDB& db, const std::string& name)
{
    SQLiteDBQuery q = db.prepare("SELECT count(*) FROM sqlite_master WHERE type='table' AND name=?;");
    q.bindText(1, name);
    return q.queryInt() == 1;
}
