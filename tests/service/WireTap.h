#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

// A relay on 127.0.0.1 between a client and a server port that records every
// byte each way, one capture per accepted connection.
class WireTap {
public:
    struct Capture {
        std::vector<uint8_t> up; // client to server
        std::vector<uint8_t> down; // server to client
    };

    explicit WireTap(uint16_t targetPort);
    ~WireTap();
    bool start();
    void stop();
    uint16_t port() const { return mPort; }
    std::vector<Capture> captures() const;

private:
    struct Link;
    void acceptLoop(int listenFd);

    uint16_t mTargetPort;
    uint16_t mPort = 0;
    int mListenFd = -1;
    std::thread mAcceptThread;
    mutable std::mutex mMutex;
    std::vector<std::shared_ptr<Link>> mLinks;
};
