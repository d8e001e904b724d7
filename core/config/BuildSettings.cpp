#include "config/BuildSettings.h"

#include "log/LogPrint.h"

#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

BuildSettings& BuildSettings::instance()
{
    static BuildSettings settings;
    return settings;
}

namespace {

// The whole file, at most BuildSettings::kMaxFileSize bytes. False with the
// reason in `error` for anything that is not a readable regular file of that size.
bool readConfigFile(const std::string& path, std::string& text, std::string& error)
{
    // Without O_NONBLOCK opening a FIFO would wait for a writer.
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) {
        error = LogPrint::format("cannot read %s: %s", path, std::strerror(errno));
        return false;
    }
    struct stat st {};
    bool ok = true;
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        error = LogPrint::format("%s is not a regular file", path);
        ok = false;
    }
    text.clear();
    char buffer[4096];
    while (ok) {
        ssize_t n = ::read(fd, buffer, sizeof(buffer));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            error = LogPrint::format("cannot read %s: %s", path, std::strerror(errno));
            ok = false;
        } else if (n == 0) {
            break;
        } else if (text.size() + size_t(n) > BuildSettings::kMaxFileSize) {
            error = LogPrint::format("%s is larger than %u bytes", path, unsigned(BuildSettings::kMaxFileSize));
            ok = false;
        } else {
            text.append(buffer, size_t(n));
        }
    }
    ::close(fd);
    if (!ok)
        text.clear();
    return ok;
}

std::string trim(const std::string& s)
{
    size_t b = s.find_first_not_of(" \t");
    size_t e = s.find_last_not_of(" \t");
    return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
}

bool isHexKey(const std::string& v)
{
    if (v.size() != 64)
        return false;
    for (char c : v)
        if (!std::isxdigit(static_cast<unsigned char>(c)))
            return false;
    return true;
}

bool isHostText(const std::string& v)
{
    if (v.empty())
        return false;
    for (char c : v) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u <= 0x20 || u == 0x7F)
            return false;
    }
    return true;
}

bool startsWith(const std::string& s, const char* prefix)
{
    return s.compare(0, std::strlen(prefix), prefix) == 0;
}

} // namespace

bool BuildSettings::parseUInt64(const std::string& text, uint64_t& out)
{
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    size_t start = hex ? 2 : 0;
    if (text.size() <= start)
        return false;
    uint64_t base = hex ? 16 : 10;
    uint64_t v = 0;
    for (size_t i = start; i < text.size(); ++i) {
        char c = text[i];
        uint64_t digit;
        if (c >= '0' && c <= '9')
            digit = uint64_t(c - '0');
        else if (hex && c >= 'a' && c <= 'f')
            digit = uint64_t(c - 'a' + 10);
        else if (hex && c >= 'A' && c <= 'F')
            digit = uint64_t(c - 'A' + 10);
        else
            return false;
        if (v > (UINT64_MAX - digit) / base)
            return false;
        v = v * base + digit;
    }
    out = v;
    return true;
}

std::string BuildSettings::checkValue(const std::string& key, const std::string& value)
{
    // The keys whose values have a form; the others are texts of any kind.
    if (key == "service.port" || key == "filestore.port") {
        bool digits = !value.empty() && value.size() <= 5 && value.find_first_not_of("0123456789") == std::string::npos;
        if (!digits || std::atoi(value.c_str()) < 1 || std::atoi(value.c_str()) > 65535)
            return "is not a port (1 to 65535)";
    } else if (key == "service.id1" || key == "service.id2") {
        uint64_t id = 0;
        if (!parseUInt64(value, id) || id == 0)
            return "is not a service identifier (decimal, or hexadecimal after 0x, not 0)";
    } else if (startsWith(key, "service.key.")) {
        if (!isHexKey(value))
            return "is not a 32-byte key (64 hexadecimal digits)";
    } else if (key == "update.key") {
        if (!value.empty() && !isHexKey(value))
            return "is not a 32-byte key (64 hexadecimal digits)";
    } else if (key == "service.host1" || key == "service.host2" || key == "filestore.host" || key == "web.host") {
        if (!isHostText(value))
            return "is not a host name";
    } else if (key == "web.scheme") {
        if (value != "https" && value != "http")
            return "is not a scheme (https or http)";
    } else if (startsWith(key, "service.check.")) {
        if (value.empty())
            return "is empty";
    }
    return std::string();
}

bool BuildSettings::parse(const std::string& path)
{
    std::string text;
    if (!readConfigFile(path, text, mError)) {
        LogPrint::log("BuildSettings: %s", mError);
        return false;
    }
    mError.clear();
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        std::string line = text.substr(pos, nl == std::string::npos ? std::string::npos : nl - pos);
        pos = nl == std::string::npos ? text.size() : nl + 1;
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            LogPrint::log("BuildSettings: ignoring line without '=' in %s", path);
            continue;
        }
        mValues[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
    // A value the program cannot use stops the start as an unusable file does:
    // a fall-back to the built-in value would start against another service.
    for (const auto& entry : mValues) {
        std::string reason = checkValue(entry.first, entry.second);
        if (reason.empty())
            continue;
        mError = LogPrint::format("%s in %s: \"%s\" %s", entry.first, path, entry.second, reason);
        LogPrint::log("BuildSettings: %s", mError);
        mValues.clear();
        return false;
    }
    return true;
}

void BuildSettings::ensureLoaded()
{
    if (mLoaded)
        return;
    mLoaded = true;
    mError.clear();
    const char* path = std::getenv(kEnvironmentVariable);
    if (path && *path)
        parse(path);
}

bool BuildSettings::load()
{
    BuildSettings& s = instance();
    std::lock_guard<std::mutex> lock(s.mMutex);
    s.ensureLoaded();
    return s.mError.empty();
}

std::string BuildSettings::loadError()
{
    BuildSettings& s = instance();
    std::lock_guard<std::mutex> lock(s.mMutex);
    return s.mError;
}

std::string BuildSettings::value(const std::string& key, const std::string& defaultValue)
{
    BuildSettings& s = instance();
    std::lock_guard<std::mutex> lock(s.mMutex);
    s.ensureLoaded();
    auto it = s.mValues.find(key);
    return it == s.mValues.end() ? defaultValue : it->second;
}

int64_t BuildSettings::intValue(const std::string& key, int64_t defaultValue)
{
    std::string v = value(key, std::string());
    if (v.empty())
        return defaultValue;
    char* end = nullptr;
    long long n = std::strtoll(v.c_str(), &end, 10);
    if (!end || *end != '\0') {
        LogPrint::log("BuildSettings: %s is not a number", key);
        return defaultValue;
    }
    return n;
}

bool BuildSettings::loadFile(const std::string& path)
{
    BuildSettings& s = instance();
    std::lock_guard<std::mutex> lock(s.mMutex);
    s.mValues.clear();
    s.mLoaded = true;
    s.mError.clear();
    if (path.empty()) {
        s.mLoaded = false;
        s.ensureLoaded();
    } else {
        s.parse(path);
    }
    return s.mError.empty();
}

void BuildSettings::set(const std::string& key, const std::string& value)
{
    BuildSettings& s = instance();
    std::lock_guard<std::mutex> lock(s.mMutex);
    s.ensureLoaded();
    s.mValues[key] = value;
}

void BuildSettings::clear()
{
    BuildSettings& s = instance();
    std::lock_guard<std::mutex> lock(s.mMutex);
    s.mValues.clear();
    s.mLoaded = true;
    s.mError.clear();
}
