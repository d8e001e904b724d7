#pragma once

#include "log/LogPrint.h"

#include <QtGlobal>

#include <boost/filesystem.hpp>

#include <cstdlib>
#include <string>
#include <vector>

// Every target runs with the log off: most inputs are refused with a log
// line, and writing them would be most of a run's work. ORV_FUZZ_LOG=1 keeps
// it, to follow what one input does.
inline void fuzzQuietLog()
{
    const char* keep = std::getenv("ORV_FUZZ_LOG");
    if (keep && *keep == '1')
        return;
    LogPrint::setSilent(true);
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
}

// Defines the initialiser of a target that needs nothing else.
#define ORV_FUZZ_QUIET_LOG                             \
    extern "C" int LLVMFuzzerInitialize(int*, char***) \
    {                                                  \
        fuzzQuietLog();                                \
        return 0;                                      \
    }

// A fresh folder under /tmp for the files a target needs; removed with its
// contents when the run ends normally.
inline std::string fuzzTempDir(const char* prefix)
{
    struct Folders {
        std::vector<std::string> paths;
        ~Folders()
        {
            for (const std::string& p : paths) {
                boost::system::error_code ec;
                boost::filesystem::remove_all(p, ec);
            }
        }
    };
    static Folders folders;
    std::string pattern = std::string("/tmp/") + prefix + "-XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    if (!mkdtemp(name.data()))
        std::abort();
    folders.paths.emplace_back(name.data());
    return folders.paths.back();
}
