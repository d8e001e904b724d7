// The configuration file behind ORV_CONFIG and the service settings read from
// it. The input is the file: it loads only when every value in it can be used
// (a refusal names the file), every setting read from it must come out as that
// value or, when absent, the built-in one, and decimal identifiers read as
// decimal.
#include "FuzzSupport.h"
#include "config/BuildSettings.h"
#include "service/ServiceSettings.h"
#include "util/StringUtils.h"

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include <unistd.h>

namespace {

void check(bool ok)
{
    if (!ok)
        __builtin_trap();
}

const std::string& configPath()
{
    static std::string path = fuzzTempDir("orv-fuzz-config") + "/orv.conf";
    return path;
}

// The decimal number a text of digits names, when it fits and is not 0.
bool decimal(const std::string& text, uint64_t& out)
{
    if (text.empty() || text.size() > 20)
        return false;
    for (char c : text)
        if (c < '0' || c > '9')
            return false;
    unsigned __int128 v = 0;
    for (char c : text)
        v = v * 10 + unsigned(c - '0');
    if (v == 0 || v > UINT64_MAX)
        return false;
    out = uint64_t(v);
    return true;
}

} // namespace

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string& path = configPath();
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f)
        return 0;
    std::fwrite(data, 1, size, f);
    std::fclose(f);
    bool loaded = BuildSettings::loadFile(path);
    if (size > BuildSettings::kMaxFileSize)
        check(!loaded);
    else if (!loaded)
        check(BuildSettings::loadError().find(" in " + path + ": ") != std::string::npos);
    if (loaded) {
        // What was loaded is used as it stands, never replaced by a default.
        for (const char* key : {ServiceSettings::kServicePort, ServiceSettings::kFileStorePort}) {
            std::string text = BuildSettings::value(key, "");
            check(BuildSettings::checkValue(key, text).empty() || text.empty());
            if (!text.empty())
                check(std::to_string(key == ServiceSettings::kServicePort ? ServiceSettings::servicePort()
                                                                          : ServiceSettings::fileStorePort()) ==
                      text.substr(text.find_first_not_of('0') == std::string::npos ? text.size() - 1
                                                                                   : text.find_first_not_of('0')));
        }
    }

    for (int i = 0; i < 2; ++i) {
        uint64_t id = ServiceSettings::serviceId(i);
        check(id != 0);
        uint64_t expected;
        std::string text =
            BuildSettings::value(i == 0 ? ServiceSettings::kServiceId1 : ServiceSettings::kServiceId2, "");
        if (decimal(text, expected))
            check(id == expected);
        std::string key = ServiceSettings::servicePublicKeyHex(id);
        check(key.empty() || (key.size() == 64 && isHexText(key) && toLowerCase(key) == key));
        (void)ServiceSettings::serviceHost(i);
    }
    check(ServiceSettings::servicePort() != 0);
    check(ServiceSettings::fileStorePort() != 0);
    (void)ServiceSettings::connectCheckText();
    (void)ServiceSettings::registerStartCheckText();
    (void)ServiceSettings::registerCheckText();
    (void)ServiceSettings::isServiceId(ServiceSettings::serviceId(0) + 1);
    return 0;
}
