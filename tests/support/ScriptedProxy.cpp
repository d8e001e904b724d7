#include "ScriptedProxy.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <stdexcept>

ScriptedProxy::ScriptedProxy(std::vector<Step> script) : mScript(std::move(script))
{
    mListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in sa{};
    sa.sin_family = AF_INET;
    sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(sa);
    if (mListenFd < 0 || ::bind(mListenFd, reinterpret_cast<sockaddr*>(&sa), sizeof(sa)) != 0 ||
        ::listen(mListenFd, 4) != 0 || ::getsockname(mListenFd, reinterpret_cast<sockaddr*>(&sa), &len) != 0)
        throw std::runtime_error("ScriptedProxy: cannot listen");
    mPort = ntohs(sa.sin_port);
    mThread = std::thread(&ScriptedProxy::run, this);
}

ScriptedProxy::~ScriptedProxy()
{
    mStop = true;
    mThread.join();
    ::close(mListenFd);
}

std::string ScriptedProxy::received()
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mReceived;
}

// Waits for bytes in slices so that the destructor is never kept waiting.
bool ScriptedProxy::readSome(int fd, std::string& into)
{
    while (!mStop) {
        pollfd p{fd, POLLIN, 0};
        int r = ::poll(&p, 1, 20);
        if (r < 0)
            return false;
        if (r == 0)
            continue;
        char buf[4096];
        ssize_t n = ::recv(fd, buf, sizeof(buf), 0);
        if (n <= 0)
            return false;
        into.append(buf, size_t(n));
        std::lock_guard<std::mutex> lock(mMutex);
        mReceived.append(buf, size_t(n));
        return true;
    }
    return false;
}

void ScriptedProxy::run()
{
    int fd = -1;
    while (!mStop && fd < 0) {
        pollfd p{mListenFd, POLLIN, 0};
        if (::poll(&p, 1, 20) > 0)
            fd = ::accept(mListenFd, nullptr, nullptr);
    }
    if (fd < 0)
        return;
    mAccepted = true;
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
    std::string pending; // read but not yet matched by a step
    bool ok = true;
    for (const Step& step : mScript) {
        if (!ok || mStop)
            break;
        switch (step.kind) {
        case Step::READ:
            while (ok && pending.size() < step.count)
                ok = readSome(fd, pending);
            if (ok)
                pending.erase(0, step.count);
            break;
        case Step::READ_UNTIL: {
            size_t at;
            while (ok && (at = pending.find(step.bytes)) == std::string::npos)
                ok = readSome(fd, pending);
            if (ok)
                pending.erase(0, at + step.bytes.size());
            break;
        }
        case Step::WRITE:
            ok = ::send(fd, step.bytes.data(), step.bytes.size(), MSG_NOSIGNAL) == ssize_t(step.bytes.size());
            break;
        case Step::PAUSE:
            std::this_thread::sleep_for(std::chrono::milliseconds(step.count));
            break;
        case Step::ECHO:
            if (!pending.empty())
                ok = ::send(fd, pending.data(), pending.size(), MSG_NOSIGNAL) == ssize_t(pending.size());
            while (ok) {
                std::string chunk;
                ok = readSome(fd, chunk) &&
                     ::send(fd, chunk.data(), chunk.size(), MSG_NOSIGNAL) == ssize_t(chunk.size());
            }
            break;
        case Step::CLOSE:
            ok = false;
            break;
        }
    }
    // Without an explicit end the connection stays open until destruction.
    while (ok && !mStop)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ::close(fd);
}
