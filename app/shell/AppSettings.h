#pragma once

#include <cstdint>
#include <string>

// The user's preferences: one process-wide store in the platform's native
// settings format (an ini file under the user's configuration folder on Linux).
// Every operation may be called from any thread. Keys and string values are
// UTF-8.
namespace AppSettings {

// The names are stored as they stand; "mimizeToTray" is spelt as existing
// installations have it.
constexpr const char kAutoStart[] = "autoStart";
constexpr const char kAutoAcceptContact[] = "autoAcceptContact";
constexpr const char kAutoAcceptTeam[] = "autoAcceptTeam";
constexpr const char kMinimizeToTray[] = "mimizeToTray";
constexpr const char kShowNotifications[] = "showNotifications";
constexpr const char kTransferLocal[] = "transferLocal";
constexpr const char kSendKey[] = "sendKey";
constexpr const char kTransferDownloadLimit[] = "transferDownloadLimit";
constexpr const char kProxySettings[] = "proxySettings";
constexpr const char kProxyMode[] = "proxyMode";
constexpr const char kProxyAddress[] = "proxyAddress";
constexpr const char kProxyPort[] = "proxyPort";

// "sendKey": which key sends in the composer.
constexpr int kSendKeyCtrlEnter = 0;
constexpr int kSendKeyEnter = 1;

// "transferDownloadLimit", in kilobytes of 1024 bytes.
constexpr int kDownloadLimitDefault = 100000;
constexpr int kDownloadLimitNone = 0;
constexpr int kDownloadLimitUnlimited = -1;
constexpr int kDownloadLimitMaxWritten = 2000000;

// "proxySettings": only this exact value selects the manual proxy.
constexpr const char kProxySettingsManual[] = "manual";
constexpr const char kProxySettingsAuto[] = "auto";
// "proxyMode" values of the manual proxy; anything else means none.
constexpr const char kProxyModeHttp[] = "http";
constexpr const char kProxyModeSocks5[] = "socks5";
constexpr const char kProxyModeOff[] = "off";

// Opens the store and writes the missing defaults; an open store stays as it is.
bool open();
// Writes true for each of the six on/off keys that does not exist yet.
void writeDefaults();
// Writes pending changes and closes the store.
void close();
bool isOpen();

bool contains(const std::string& key);
bool getBool(const std::string& key);
int getInt(const std::string& key, int defaultValue);
std::string getString(const std::string& key, const std::string& defaultValue);
void setBool(const std::string& key, bool value);
void setInt(const std::string& key, int value);
void setString(const std::string& key, const std::string& value);
void sync();

// The automatic-download limit in bytes for the client: "transferDownloadLimit"
// (default 100000) times 1024 when positive, 0 (nothing downloads
// automatically) and negative values (no limit) as they stand.
int64_t transferDownloadLimitBytes();

} // namespace AppSettings
