#include "WireTap.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

struct WireTap::Link {
    int client = -1;
    int server = -1;
    std::thread upThread;
    std::thread downThread;
    std::mutex mutex;
    Capture capture;
};

namespace {
void pump(int from, int to, std::mutex& mutex, std::vector<uint8_t>& record)
{
    uint8_t buffer[4096];
    for (;;) {
        ssize_t n = ::recv(from, buffer, sizeof(buffer), 0);
        if (n <= 0)
            break;
        {
            std::lock_guard<std::mutex> lock(mutex);
            record.insert(record.end(), buffer, buffer + n);
        }
        ssize_t off = 0;
        while (off < n) {
            ssize_t w = ::send(to, buffer + off, size_t(n - off), MSG_NOSIGNAL);
            if (w <= 0)
                break;
            off += w;
        }
        if (off < n)
            break;
    }
    ::shutdown(to, SHUT_RDWR);
    ::shutdown(from, SHUT_RDWR);
}

sockaddr_in loopback(uint16_t port)
{
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return a;
}
} // namespace

WireTap::WireTap(uint16_t targetPort) : mTargetPort(targetPort)
{
}

WireTap::~WireTap()
{
    stop();
}

bool WireTap::start()
{
    mListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a = loopback(0);
    if (mListenFd < 0 || ::bind(mListenFd, reinterpret_cast<sockaddr*>(&a), sizeof(a)) != 0 ||
        ::listen(mListenFd, 8) != 0)
        return false;
    socklen_t len = sizeof(a);
    ::getsockname(mListenFd, reinterpret_cast<sockaddr*>(&a), &len);
    mPort = ntohs(a.sin_port);
    // The thread gets the socket by value: stop() writes the member.
    int listenFd = mListenFd;
    mAcceptThread = std::thread([this, listenFd] { acceptLoop(listenFd); });
    return true;
}

void WireTap::acceptLoop(int listenFd)
{
    for (;;) {
        int fd = ::accept(listenFd, nullptr, nullptr);
        if (fd < 0)
            return;
        auto link = std::make_shared<Link>();
        link->client = fd;
        link->server = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in target = loopback(mTargetPort);
        if (::connect(link->server, reinterpret_cast<sockaddr*>(&target), sizeof(target)) != 0) {
            ::close(link->server);
            ::close(fd);
            continue;
        }
        Link* l = link.get();
        link->upThread = std::thread([l] { pump(l->client, l->server, l->mutex, l->capture.up); });
        link->downThread = std::thread([l] { pump(l->server, l->client, l->mutex, l->capture.down); });
        std::lock_guard<std::mutex> lock(mMutex);
        mLinks.push_back(link);
    }
}

void WireTap::stop()
{
    // Closed only once the accept loop has ended, so that its number cannot be
    // taken by another socket while the loop still uses it.
    if (mListenFd >= 0)
        ::shutdown(mListenFd, SHUT_RDWR);
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    if (mListenFd >= 0) {
        ::close(mListenFd);
        mListenFd = -1;
    }
    std::lock_guard<std::mutex> lock(mMutex);
    for (auto& link : mLinks) {
        ::shutdown(link->client, SHUT_RDWR);
        ::shutdown(link->server, SHUT_RDWR);
        if (link->upThread.joinable())
            link->upThread.join();
        if (link->downThread.joinable())
            link->downThread.join();
        ::close(link->client);
        ::close(link->server);
        link->client = link->server = -1;
    }
}

std::vector<WireTap::Capture> WireTap::captures() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Capture> out;
    for (auto& link : mLinks) {
        std::lock_guard<std::mutex> l(link->mutex);
        out.push_back(link->capture);
    }
    return out;
}
