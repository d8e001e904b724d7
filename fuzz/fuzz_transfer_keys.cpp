// What a peer can send to the local transfer server before any key is agreed:
// the input is the plaintext stream from the first byte on, so key packets of
// the wrong length, low-order and all-zero keys, repeated connects and
// commands before the connect all arrive as the server's reader sees them.
// The first byte chooses how the stream is cut into reads.
#include "FuzzSupport.h"
#include "net/TransportClientBase.h"
#include "stores/Profile.h"
#include "transfer/TransferLocalServer.h"
#include "transfer/TransferProtocol.h"
#include "util/NetworkAddress.h"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

namespace {

class MemoryTransport : public TransportClientBase {
public:
    uint16_t getLocalPort() override { return 0; }
    std::string getLocalAddress() override { return "127.0.0.1"; }
    bool connect(const NetworkAddress&, uint16_t) override { return false; }
    void close() override { closed = true; }
    bool isConnected() override { return !closed; }
    bool startWatchdog(uint32_t) override { return true; }
    bool send(const void*, size_t count) override
    {
        if (closed)
            return false;
        pendingSends.push_back(count);
        return true;
    }

    bool closed = false;
    std::deque<size_t> pendingSends;
};

class NoCallback : public TransferLocalServer::Callback {
public:
    void onTransferItemProgress(TransferItem*, float, int) override {}
    void onTransferItemChange(TransferItem*) override {}
};

TransferLocalServer& server()
{
    static TransferLocalServer* s = [] {
        static Profile profile;
        profile.setUserId(0x0A0B0C0D0E0F1011ULL);
        profile.newClientSecretKey();
        static NoCallback none;
        auto* srv = new TransferLocalServer();
        srv->start(&none, NetworkAddress::fromString("127.0.0.1"), &profile);
        return srv;
    }();
    return *s;
}

} // namespace

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    MemoryTransport transport;
    TransferLocalServer::Session session(&server());
    session.onConnected(&transport);
    uint32_t x = data[0] | 1u;
    size_t pos = 1;
    // A closed session still gets what the transport had already read.
    while (pos < size) {
        x = x * 1103515245u + 12345u;
        size_t n = std::min<size_t>(size - pos, data[0] == 0 ? size : 1 + (x >> 16) % 64);
        session.onDataReceived(&transport, data + pos, n);
        pos += n;
        for (int rounds = 0; rounds < 8 && !transport.pendingSends.empty(); ++rounds) {
            size_t count = transport.pendingSends.front();
            transport.pendingSends.pop_front();
            session.onDataSent(&transport, count);
        }
    }
    session.onWatchdogTimer();
    session.onDisconnected();
    return 0;
}
