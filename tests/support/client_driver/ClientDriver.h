#pragma once

#include <sys/types.h>

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The test's side of the headless client driver: spawns one driver process
// (one real client with its own database), sends it command lines and collects
// its answers and its callback reports ("EV ..." lines).
class ClientDriver {
public:
    // name labels the driver's log (stderr goes to logPath).
    ClientDriver(const std::string& name, const std::string& logPath);
    ~ClientDriver();
    ClientDriver(const ClientDriver&) = delete;
    ClientDriver& operator=(const ClientDriver&) = delete;

    // Starts the driver with ORV_CONFIG pointing at configPath; waits for READY.
    bool start(const std::string& configPath);
    // Sends a command; the answer's text after "OK <id>", or throws
    // std::runtime_error on ERR, time-out or a dead driver.
    std::string call(const std::string& command, int timeoutMs = 15000);
    // As call, but answers false on ERR instead of throwing.
    bool tryCall(const std::string& command, std::string* answer = nullptr, int timeoutMs = 15000);

    // Number of reports so far; waits look at reports from a mark on.
    size_t mark();
    // The first report from index `from` on that contains every one of the words,
    // waiting up to timeoutMs; empty when none came.
    std::string waitEvent(const std::vector<std::string>& words, int timeoutMs, size_t from = 0);
    std::vector<std::string> events();
    // Polls call(command) until the predicate holds on its answer.
    bool waitUntil(const std::string& command, const std::function<bool(const std::string&)>& predicate, int timeoutMs);

    // Ends the process: kill with the signal and reap it.
    void kill(int signal);
    // Asks the driver to shut the client down and quit; reaps the process.
    bool quit(int timeoutMs = 20000);
    bool isRunning();
    pid_t pid() const { return mPid; }
    int exitStatus() const { return mExitStatus; }

    // CPU seconds (user + system) and peak resident memory in KiB of the process.
    bool resourceUse(double& cpuSeconds, long& peakKb);

    // "key=value" fields of an answer or report line.
    static std::string field(const std::string& line, const std::string& key);
    static uint64_t numField(const std::string& line, const std::string& key);
    static std::string hex(const std::string& text);
    static std::string unhex(const std::string& text);

    static std::string driverPath();

private:
    void readLoop();
    void reap(bool block);

    std::string mName;
    std::string mLogPath;
    pid_t mPid = -1;
    int mIn = -1;
    int mOut = -1;
    int mExitStatus = -1;
    std::thread mReader;
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<std::string> mEvents;
    std::vector<std::string> mAnswers;
    bool mEof = false;
    bool mReady = false;
    uint64_t mNextId = 1;
};
