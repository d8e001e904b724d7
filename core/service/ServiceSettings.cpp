#include "service/ServiceSettings.h"

#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "util/StringUtils.h"

#include <cstdint>

namespace {

// Public keys of the two production services; their private keys never leave the service.
constexpr const char* kDefaultServiceKey1 = "49d2b5b8c423c7700e8dcb1b06585c8d611bcbf33b6a60e1c5d587d85ed6e973";
constexpr const char* kDefaultServiceKey2 = "f436b1ccdc28e342deab6eb38f2d0b38221a522b12c75eadfafe50eaaf1f840a";

// Agreed with the service; their lengths (11, 16, 15) are part of the agreement.
constexpr const char* kDefaultConnectCheck = "TivenOrvCon";
constexpr const char* kDefaultRegisterStartCheck = "TivenOrvRegStart";
constexpr const char* kDefaultRegisterCheck = "TivenOrvRegDone";

constexpr const char* kDefaultHost1 = "s1.tiven.brellwick.com";
constexpr const char* kDefaultHost2 = "s2.tiven.brellwick.com";

uint64_t idSetting(const char* key, uint64_t defaultValue)
{
    std::string text = BuildSettings::value(key, std::string());
    if (text.empty())
        return defaultValue;
    uint64_t v = 0;
    if (!BuildSettings::parseUInt64(text, v) || v == 0) {
        LogPrint::log("ServiceSettings: %s is not a service identifier: %s", key, text);
        return defaultValue;
    }
    return v;
}

uint16_t portSetting(const char* key, uint16_t defaultValue)
{
    int64_t v = BuildSettings::intValue(key, defaultValue);
    if (v <= 0 || v > 65535) {
        LogPrint::log("ServiceSettings: %s is not a port", key);
        return defaultValue;
    }
    return uint16_t(v);
}

} // namespace

uint64_t ServiceSettings::serviceId(int index)
{
    return index == 0 ? idSetting(kServiceId1, kDefaultServiceId1) : idSetting(kServiceId2, kDefaultServiceId2);
}

bool ServiceSettings::isServiceId(uint64_t id)
{
    return id != 0 && (id == serviceId(0) || id == serviceId(1));
}

std::string ServiceSettings::keySettingName(uint64_t id)
{
    return std::string(kServiceKeyPrefix) + std::to_string(id);
}

std::string ServiceSettings::servicePublicKeyHex(uint64_t id)
{
    if (!isServiceId(id))
        return std::string();
    // An identifier replaced by the configuration has no built-in key: it must
    // come with its own, never with a production key.
    const char* builtIn = id == kDefaultServiceId1   ? kDefaultServiceKey1
                          : id == kDefaultServiceId2 ? kDefaultServiceKey2
                                                     : "";
    std::string key = BuildSettings::value(keySettingName(id), builtIn);
    if (key.empty()) {
        LogPrint::log("ServiceSettings: %s is missing", keySettingName(id));
        return std::string();
    }
    if (key.size() != 64 || !isHexText(key)) {
        LogPrint::log("ServiceSettings: %s is not a 32-byte key (64 hexadecimal digits, got %u characters)",
                      keySettingName(id), unsigned(key.size()));
        return std::string();
    }
    return toLowerCase(key);
}

std::string ServiceSettings::connectCheckText()
{
    return BuildSettings::value(kConnectCheck, kDefaultConnectCheck);
}

std::string ServiceSettings::registerStartCheckText()
{
    return BuildSettings::value(kRegisterStartCheck, kDefaultRegisterStartCheck);
}

std::string ServiceSettings::registerCheckText()
{
    return BuildSettings::value(kRegisterCheck, kDefaultRegisterCheck);
}

std::string ServiceSettings::serviceHost(int index)
{
    return index == 0 ? BuildSettings::value(kServiceHost1, kDefaultHost1)
                      : BuildSettings::value(kServiceHost2, kDefaultHost2);
}

std::vector<std::string> ServiceSettings::serviceHosts()
{
    return {serviceHost(0), serviceHost(1)};
}

uint16_t ServiceSettings::servicePort()
{
    return portSetting(kServicePort, kDefaultServicePort);
}

uint16_t ServiceSettings::fileStorePort()
{
    return portSetting(kFileStorePort, kDefaultFileStorePort);
}
