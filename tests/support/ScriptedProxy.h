#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// A stand-in proxy on 127.0.0.1 for one connection that plays a script: it
// reads what the client sends (a number of bytes, or up to a terminator),
// writes its answers piece by piece with pauses between (so that the client
// sees them in separate reads), and then echoes or closes. Plain blocking
// sockets, independent of the transports under test.
class ScriptedProxy {
public:
    struct Step {
        enum Kind { READ, READ_UNTIL, WRITE, PAUSE, ECHO, CLOSE } kind;
        size_t count = 0;
        std::string bytes;
    };
    static Step read(size_t n) { return {Step::READ, n, {}}; }
    static Step readUntil(const std::string& terminator) { return {Step::READ_UNTIL, 0, terminator}; }
    static Step write(const std::string& bytes) { return {Step::WRITE, 0, bytes}; }
    static Step pause(size_t millis) { return {Step::PAUSE, millis, {}}; }
    static Step echo() { return {Step::ECHO, 0, {}}; }
    static Step close() { return {Step::CLOSE, 0, {}}; }

    explicit ScriptedProxy(std::vector<Step> script);
    ~ScriptedProxy();
    ScriptedProxy(const ScriptedProxy&) = delete;
    ScriptedProxy& operator=(const ScriptedProxy&) = delete;

    uint16_t port() const { return mPort; }
    // Everything the client sent, in order.
    std::string received();
    bool accepted() const { return mAccepted; }

private:
    void run();
    bool readSome(int fd, std::string& into);

    std::vector<Step> mScript;
    int mListenFd = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mStop{false};
    std::atomic<bool> mAccepted{false};
    std::mutex mMutex;
    std::string mReceived;
    std::thread mThread;
};
