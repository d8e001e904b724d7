#pragma once

#include "log/LogPrint.h"

#include <QtGlobal>

#include <cstdlib>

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
#define ORV_FUZZ_QUIET_LOG                                                                                             \
    extern "C" int LLVMFuzzerInitialize(int*, char***)                                                                 \
    {                                                                                                                  \
        fuzzQuietLog();                                                                                                \
        return 0;                                                                                                      \
    }
