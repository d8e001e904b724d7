#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "util/NetworkAddress.h"

#include <cstring>
#include <iostream>

// The desktop program grows here; for now it runs the start-up diagnostics of
// the core library and exits.
int main(int argc, char** argv)
{
    for (int i = 1; i + 1 < argc; ++i)
        if (std::strcmp(argv[i], "-log") == 0)
            LogPrint::openLogFileWithBanner(argv[i + 1]);
    LogPrint::log("Orv %s", ORV_VERSION);
    if (!BuildSettings::load()) {
        LogPrint::log("Orv: cannot start: %s", BuildSettings::loadError());
        return 1;
    }
    for (uint32_t a : NetworkUtils::getLocalIpV4Addresses())
        std::cout << NetworkUtils::ipv4ToString(a) << "\n";
    return 0;
}
