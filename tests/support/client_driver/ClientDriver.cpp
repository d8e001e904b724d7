#include "ClientDriver.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace {
bool startsWith(const std::string& s, const std::string& prefix)
{
    return s.compare(0, prefix.size(), prefix) == 0;
}
} // namespace

ClientDriver::ClientDriver(const std::string& name, const std::string& logPath) : mName(name), mLogPath(logPath)
{
}

ClientDriver::~ClientDriver()
{
    if (mPid > 0)
        kill(SIGKILL);
    if (mReader.joinable())
        mReader.join();
}

std::string ClientDriver::driverPath()
{
    return ORV_CLIENT_DRIVER_PATH;
}

bool ClientDriver::start(const std::string& configPath)
{
    if (mReader.joinable())
        mReader.join();
    int toChild[2], fromChild[2];
    if (pipe2(toChild, O_CLOEXEC) != 0)
        return false;
    if (pipe2(fromChild, O_CLOEXEC) != 0) {
        close(toChild[0]);
        close(toChild[1]);
        return false;
    }
    int logFd = open(mLogPath.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, toChild[0], 0);
    posix_spawn_file_actions_adddup2(&actions, fromChild[1], 1);
    if (logFd >= 0)
        posix_spawn_file_actions_adddup2(&actions, logFd, 2);
    // The test's own sockets (the test service's listener above all, which the
    // I/O library opens without close-on-exec) must not live on in the driver.
    posix_spawn_file_actions_addclosefrom_np(&actions, 3);

    std::vector<std::string> env;
    for (char** e = environ; *e; e++)
        if (!startsWith(*e, "ORV_CONFIG="))
            env.push_back(*e);
    env.push_back("ORV_CONFIG=" + configPath);
    env.push_back("QT_QPA_PLATFORM=offscreen");
    std::vector<char*> envp;
    for (auto& s : env)
        envp.push_back(&s[0]);
    envp.push_back(nullptr);
    std::string path = driverPath();
    std::vector<char*> argv{&path[0], nullptr};
    pid_t pid = -1;
    int rc = posix_spawn(&pid, path.c_str(), &actions, nullptr, argv.data(), envp.data());
    posix_spawn_file_actions_destroy(&actions);
    close(toChild[0]);
    close(fromChild[1]);
    if (logFd >= 0)
        close(logFd);
    if (rc != 0) {
        close(toChild[1]);
        close(fromChild[0]);
        return false;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPid = pid;
        mIn = toChild[1];
        mOut = fromChild[0];
        mEof = false;
        mReady = false;
        mAnswers.clear();
        mExitStatus = -1;
    }
    mReader = std::thread(&ClientDriver::readLoop, this);
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::seconds(30), [this] { return mReady || mEof; }) && mReady;
}

void ClientDriver::readLoop()
{
    std::string buffer;
    char chunk[65536];
    for (;;) {
        ssize_t n = read(mOut, chunk, sizeof(chunk));
        if (n <= 0)
            break;
        buffer.append(chunk, size_t(n));
        size_t pos;
        std::vector<std::string> lines;
        while ((pos = buffer.find('\n')) != std::string::npos) {
            lines.push_back(buffer.substr(0, pos));
            buffer.erase(0, pos + 1);
        }
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto& line : lines) {
            if (line == "READY")
                mReady = true;
            else if (startsWith(line, "EV "))
                mEvents.push_back(line.substr(3));
            else
                mAnswers.push_back(line);
        }
        mChanged.notify_all();
    }
    std::lock_guard<std::mutex> lock(mMutex);
    mEof = true;
    close(mOut);
    mOut = -1;
    mChanged.notify_all();
}

bool ClientDriver::tryCall(const std::string& command, std::string* answer, int timeoutMs)
{
    std::string id;
    int in;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        id = std::to_string(mNextId++);
        in = mIn;
    }
    if (in < 0)
        throw std::runtime_error(mName + ": driver not running");
    std::string line = id + " " + command + "\n";
    size_t written = 0;
    while (written < line.size()) {
        ssize_t n = write(in, line.data() + written, line.size() - written);
        if (n <= 0)
            throw std::runtime_error(mName + ": driver input closed");
        written += size_t(n);
    }
    std::unique_lock<std::mutex> lock(mMutex);
    std::string okPrefix = "OK " + id, errPrefix = "ERR " + id;
    std::string found;
    auto match = [&] {
        for (auto it = mAnswers.begin(); it != mAnswers.end(); ++it) {
            if (*it == okPrefix || startsWith(*it, okPrefix + " ") || startsWith(*it, errPrefix + " ")) {
                found = *it;
                mAnswers.erase(it);
                return true;
            }
        }
        return mEof;
    };
    if (!mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), match))
        throw std::runtime_error(mName + ": no answer to '" + command + "'");
    if (found.empty())
        throw std::runtime_error(mName + ": driver ended during '" + command + "'");
    bool ok = startsWith(found, "OK ");
    std::string text = found.size() > (ok ? okPrefix : errPrefix).size()
                           ? found.substr((ok ? okPrefix : errPrefix).size() + 1)
                           : std::string();
    if (answer)
        *answer = text;
    return ok;
}

std::string ClientDriver::call(const std::string& command, int timeoutMs)
{
    std::string answer;
    if (!tryCall(command, &answer, timeoutMs))
        throw std::runtime_error(mName + ": '" + command + "' failed: " + answer);
    return answer;
}

size_t ClientDriver::mark()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents.size();
}

std::vector<std::string> ClientDriver::events()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mEvents;
}

std::string ClientDriver::waitEvent(const std::vector<std::string>& words, int timeoutMs, size_t from)
{
    std::unique_lock<std::mutex> lock(mMutex);
    std::string found;
    size_t scanned = from;
    auto match = [&] {
        for (; scanned < mEvents.size(); scanned++) {
            const std::string& e = mEvents[scanned];
            bool all = true;
            for (const std::string& w : words)
                if (e.find(w) == std::string::npos) {
                    all = false;
                    break;
                }
            if (all) {
                found = e;
                return true;
            }
        }
        return mEof;
    };
    mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), match);
    return found;
}

bool ClientDriver::waitUntil(const std::string& command, const std::function<bool(const std::string&)>& predicate,
                             int timeoutMs)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        std::string answer;
        if (tryCall(command, &answer) && predicate(answer))
            return true;
        if (std::chrono::steady_clock::now() >= deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
}

void ClientDriver::reap(bool block)
{
    if (mPid <= 0)
        return;
    int status = 0;
    pid_t r = waitpid(mPid, &status, block ? 0 : WNOHANG);
    if (r == mPid) {
        mExitStatus = status;
        mPid = -1;
    }
}

void ClientDriver::kill(int signal)
{
    if (mPid > 0) {
        ::kill(mPid, signal);
        reap(true);
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIn >= 0) {
            close(mIn);
            mIn = -1;
        }
    }
    if (mReader.joinable())
        mReader.join();
}

bool ClientDriver::quit(int timeoutMs)
{
    if (mPid <= 0)
        return false;
    bool answered = false;
    try {
        answered = tryCall("quit", nullptr, timeoutMs);
    } catch (const std::exception&) {
        answered = false;
    }
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mIn >= 0) {
            close(mIn);
            mIn = -1;
        }
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (mPid > 0 && std::chrono::steady_clock::now() < deadline) {
        reap(false);
        if (mPid > 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (mPid > 0) {
        kill(SIGKILL);
        return false;
    }
    if (mReader.joinable())
        mReader.join();
    return answered && WIFEXITED(mExitStatus) && WEXITSTATUS(mExitStatus) == 0;
}

bool ClientDriver::isRunning()
{
    reap(false);
    return mPid > 0;
}

bool ClientDriver::resourceUse(double& cpuSeconds, long& peakKb)
{
    if (mPid <= 0)
        return false;
    std::ifstream stat("/proc/" + std::to_string(mPid) + "/stat");
    std::string content((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    size_t close = content.rfind(')');
    if (close == std::string::npos)
        return false;
    std::istringstream fields(content.substr(close + 2));
    std::vector<std::string> f;
    std::string token;
    while (fields >> token)
        f.push_back(token);
    // After the name: state is field 3; utime and stime are fields 14 and 15.
    if (f.size() < 13)
        return false;
    long ticks = sysconf(_SC_CLK_TCK);
    cpuSeconds = double(std::stoull(f[11]) + std::stoull(f[12])) / double(ticks);
    std::ifstream status("/proc/" + std::to_string(mPid) + "/status");
    std::string line;
    peakKb = 0;
    while (std::getline(status, line))
        if (startsWith(line, "VmHWM:"))
            peakKb = std::stol(line.substr(6));
    return true;
}

std::string ClientDriver::field(const std::string& line, const std::string& key)
{
    std::string needle = key + "=";
    size_t pos = 0;
    while ((pos = line.find(needle, pos)) != std::string::npos) {
        if (pos == 0 || line[pos - 1] == ' ') {
            size_t start = pos + needle.size();
            size_t end = line.find(' ', start);
            return line.substr(start, end == std::string::npos ? std::string::npos : end - start);
        }
        pos += needle.size();
    }
    return std::string();
}

uint64_t ClientDriver::numField(const std::string& line, const std::string& key)
{
    return std::strtoull(field(line, key).c_str(), nullptr, 10);
}

std::string ClientDriver::hex(const std::string& text)
{
    static const char* digits = "0123456789abcdef";
    std::string out;
    for (unsigned char ch : text) {
        out.push_back(digits[ch >> 4]);
        out.push_back(digits[ch & 15]);
    }
    return out;
}

std::string ClientDriver::unhex(const std::string& text)
{
    std::string out;
    auto value = [](char ch) -> int {
        if (ch >= '0' && ch <= '9')
            return ch - '0';
        if (ch >= 'a' && ch <= 'f')
            return ch - 'a' + 10;
        if (ch >= 'A' && ch <= 'F')
            return ch - 'A' + 10;
        return 0;
    };
    for (size_t i = 0; i + 1 < text.size(); i += 2)
        out.push_back(char(value(text[i]) * 16 + value(text[i + 1])));
    return out;
}
