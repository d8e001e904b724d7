#include "ProxyDaemon.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <sstream>
#include <thread>

ProxyDaemon::ProxyDaemon(std::vector<std::string> argv, const std::string& logPath) : mLogPath(logPath)
{
    std::vector<char*> args;
    for (auto& a : argv)
        args.push_back(&a[0]);
    args.push_back(nullptr);
    const char* log = mLogPath.c_str();
    // Daemons that fork (danted) leave children behind their leader; as their
    // subreaper this process can collect them instead of leaving zombies.
    static const bool subreaper = ::prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)subreaper;
    mPid = ::fork();
    if (mPid == 0) {
        // Only async-signal-safe calls between fork and exec.
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        int fd = ::open(log, O_WRONLY | O_CREAT | O_APPEND, 0666);
        if (fd >= 0) {
            ::dup2(fd, 1);
            ::dup2(fd, 2);
        }
        int in = ::open("/dev/null", O_RDONLY);
        if (in >= 0)
            ::dup2(in, 0);
        ::execv(args[0], args.data());
        ::_exit(127);
    }
}

ProxyDaemon::~ProxyDaemon()
{
    if (mPid <= 0)
        return;
    ::kill(-mPid, SIGTERM);
    ::kill(mPid, SIGTERM);
    bool reaped = false;
    for (int i = 0; i < 500 && !reaped; ++i) {
        reaped = ::waitpid(mPid, nullptr, WNOHANG) == mPid;
        if (!reaped)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ::kill(-mPid, SIGKILL);
    if (!reaped)
        ::waitpid(mPid, nullptr, 0);
    // The rest of the group, once they have ended.
    for (int i = 0; i < 200; ++i) {
        pid_t r = ::waitpid(-mPid, nullptr, WNOHANG);
        if (r < 0)
            break;
        if (r == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
}

bool ProxyDaemon::waitListening(uint16_t port, int millis)
{
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(millis);
    while (std::chrono::steady_clock::now() < deadline) {
        int status;
        if (mPid <= 0 || ::waitpid(mPid, &status, WNOHANG) == mPid) {
            mPid = -1;
            return false;
        }
        int fd = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in sa{};
        sa.sin_family = AF_INET;
        sa.sin_port = htons(port);
        sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) == 0;
        ::close(fd);
        if (ok)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(25));
    }
    return false;
}

std::string ProxyDaemon::output() const
{
    std::ifstream in(mLogPath);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::string ProxyDaemon::find(const std::string& name)
{
    for (const char* dir : {"/usr/sbin/", "/usr/bin/"}) {
        std::string path = dir + name;
        if (::access(path.c_str(), X_OK) == 0)
            return path;
    }
    return {};
}

uint16_t ProxyDaemon::freePort()
{
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    ::bind(fd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa));
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&sa), &len);
    ::close(fd);
    return ntohs(sa.sin_port);
}
