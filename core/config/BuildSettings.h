#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The settings of the build: service identifiers and keys, host names, ports.
// Each has a built-in default in the component that uses it; a run can replace
// any of them from one configuration file named by the environment variable
// ORV_CONFIG, one "key=value" per line ('#' starts a comment line).
class BuildSettings {
public:
    static constexpr const char* kEnvironmentVariable = "ORV_CONFIG";

    static std::string value(const std::string& key, const std::string& defaultValue);
    static int64_t intValue(const std::string& key, int64_t defaultValue);

    // Replaces the configuration (tests); an empty path goes back to ORV_CONFIG.
    static void loadFile(const std::string& path);
    static void set(const std::string& key, const std::string& value);
    static void clear();

private:
    static BuildSettings& instance();
    void ensureLoaded();
    void parse(const std::string& path);

    std::mutex mMutex;
    bool mLoaded = false;
    std::map<std::string, std::string> mValues;
};
