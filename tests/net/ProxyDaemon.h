#pragma once

#include <sys/types.h>

#include <cstdint>
#include <string>
#include <vector>

// A proxy server from the system (squid, tinyproxy, microsocks, danted) run in
// the foreground for one test, in its own process group, with its output in a
// file of the test's folder. Stopped (the whole group) when the object goes.
class ProxyDaemon {
public:
    ProxyDaemon(std::vector<std::string> argv, const std::string& logPath);
    ~ProxyDaemon();
    ProxyDaemon(const ProxyDaemon&) = delete;
    ProxyDaemon& operator=(const ProxyDaemon&) = delete;

    // True once something accepts connections on 127.0.0.1:port; false when the
    // process ended or the time ran out.
    bool waitListening(uint16_t port, int millis);
    std::string output() const;

    // The first of /usr/sbin/<name>, /usr/bin/<name> that exists, or "".
    static std::string find(const std::string& name);
    // A loopback port that was free a moment ago.
    static uint16_t freePort();

private:
    pid_t mPid = -1;
    std::string mLogPath;
};
