#include "config/BuildSettings.h"

#include "log/LogPrint.h"

#include <cstdlib>
#include <fstream>

BuildSettings& BuildSettings::instance()
{
    static BuildSettings settings;
    return settings;
}

void BuildSettings::parse(const std::string& path)
{
    std::ifstream in(path);
    if (!in) {
        LogPrint::log("BuildSettings: cannot read %s", path);
        return;
    }
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.empty() || line[0] == '#')
            continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) {
            LogPrint::log("BuildSettings: ignoring line without '=' in %s", path);
            continue;
        }
        auto trim = [](std::string s) {
            size_t b = s.find_first_not_of(" \t");
            size_t e = s.find_last_not_of(" \t");
            return b == std::string::npos ? std::string() : s.substr(b, e - b + 1);
        };
        mValues[trim(line.substr(0, eq))] = trim(line.substr(eq + 1));
    }
}

void BuildSettings::ensureLoaded()
{
    if (mLoaded)
        return;
    mLoaded = true;
    const char* path = std::getenv(kEnvironmentVariable);
    if (path && *path)
        parse(path);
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

void BuildSettings::loadFile(const std::string& path)
{
    BuildSettings& s = instance();
    std::lock_guard<std::mutex> lock(s.mMutex);
    s.mValues.clear();
    s.mLoaded = true;
    if (path.empty()) {
        s.mLoaded = false;
        s.ensureLoaded();
    } else {
        s.parse(path);
    }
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
}
