#pragma once

#include <cstdint>
#include <map>
#include <mutex>
#include <string>

// The settings of the build: service identifiers and keys, host names, ports.
// Each has a built-in default in the component that uses it; a run can replace
// any of them from one configuration file named by the environment variable
// ORV_CONFIG, one "key=value" per line ('#' starts a comment line).
//
// A configuration that was asked for but cannot be used (missing, unreadable,
// not a regular file, too large, or holding a value that cannot serve for its
// key) is an error: the program must not start against the built-in service
// instead. The start checks load().
class BuildSettings {
public:
    static constexpr const char* kEnvironmentVariable = "ORV_CONFIG";
    // A configuration is a few dozen lines; anything longer is not one.
    static constexpr size_t kMaxFileSize = 64 * 1024;

    // Loads the file named by ORV_CONFIG, once. False (and a log line) when
    // that file cannot be used; true without ORV_CONFIG.
    [[nodiscard]] static bool load();
    // Why the last load failed; empty after a successful one.
    static std::string loadError();

    // Why the value cannot serve for the key ("is not a port (1 to 65535)"),
    // empty when it can. Keys of no known form take any value.
    static std::string checkValue(const std::string& key, const std::string& value);
    // Decimal, or hexadecimal after "0x"; a leading zero does not make it octal.
    static bool parseUInt64(const std::string& text, uint64_t& out);

    static std::string value(const std::string& key, const std::string& defaultValue);
    static int64_t intValue(const std::string& key, int64_t defaultValue);

    // Replaces the configuration (tests); an empty path goes back to ORV_CONFIG.
    static bool loadFile(const std::string& path);
    static void set(const std::string& key, const std::string& value);
    static void clear();

private:
    static BuildSettings& instance();
    void ensureLoaded();
    bool parse(const std::string& path);

    std::mutex mMutex;
    bool mLoaded = false;
    std::string mError;
    std::map<std::string, std::string> mValues;
};
