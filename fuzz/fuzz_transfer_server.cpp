// What a peer can send to the local transfer server. The harness plays the
// peer: it makes the key exchange itself (optionally followed by a valid
// authentication as a trusted contact), then enciphers the fuzzer's bytes with
// the peer's channel cipher, so that they reach the server's packet handling
// as plaintext packets. The session runs over an in-memory transport.
#include "FuzzSupport.h"
#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "net/TransportClientBase.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Profile.h"
#include "transfer/TransferLocalServer.h"
#include "transfer/TransferProtocol.h"
#include "util/NetworkAddress.h"

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <string>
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
    bool send(const void* data, size_t count) override
    {
        if (closed)
            return false;
        const uint8_t* p = static_cast<const uint8_t*>(data);
        out.insert(out.end(), p, p + count);
        pendingSends.push_back(count);
        return true;
    }

    bool closed = false;
    std::vector<uint8_t> out;
    std::deque<size_t> pendingSends;
};

struct World {
    Profile profile;
    std::vector<uint8_t> peerSecret; // the contact's key pair as the peer holds it
    std::vector<uint8_t> peerRemote;
    uint64_t peerUser = 0x1234567812345678ULL;
    uint64_t itemId = 0x0102030405060708ULL;
    // The peer's keys stay the same across inputs: X25519 dominates a run.
    std::vector<uint8_t> ephemeral;
    std::vector<uint8_t> ephemeralPublic;
    std::vector<uint8_t> rangeKey;
    TransferLocalServer server;
};

class NoCallback : public TransferLocalServer::Callback {
public:
    void onTransferItemProgress(TransferItem*, float, int) override {}
    void onTransferItemChange(TransferItem*) override {}
};

World& world()
{
    static World* w = [] {
        World* w = new World();
        w->profile.setUserId(0x0A0B0C0D0E0F1011ULL);
        w->profile.newClientSecretKey();
        std::vector<uint8_t> a, b, pubA, pubB;
        Crypto::newKey(a);
        Crypto::newKey(b);
        Crypto::randomizeKey(a);
        Crypto::randomizeKey(b);
        Crypto::derivePublicKey(a, pubA);
        Crypto::derivePublicKey(b, pubB);
        Contact* c = new Contact();
        c->setAddress("orv*fuzz");
        c->setUserId(w->peerUser);
        c->setSecretKey(b);
        c->setRemotePublicKey(pubA);
        c->setTrustLevel(50);
        getContactStore()->add(c);
        w->peerSecret = a;
        w->peerRemote = pubB;
        Crypto::newKey(w->ephemeral);
        Crypto::randomizeKey(w->ephemeral);
        Crypto::derivePublicKey(w->ephemeral, w->ephemeralPublic);
        if (!Crypto::deriveSharedKey(a, pubB, w->rangeKey))
            std::abort();

        std::string path = fuzzTempDir("orv-fuzz-server") + "/offered.bin";
        if (FILE* f = std::fopen(path.c_str(), "wb")) {
            std::vector<uint8_t> bytes(10000, 0x5A);
            std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        TransferItem* item = getTransferItemStore()->create(w->itemId, true);
        item->setRange(3);
        item->setReceiverId(w->peerUser);
        item->setFileLocation(path);
        item->setFileSize(10000);
        item->setState(TransferState::SEND_SUCCESS, false);
        static NoCallback none;
        w->server.start(&none, NetworkAddress::fromString("127.0.0.1"), &w->profile);
        return w;
    }();
    return *w;
}

void packet(std::vector<uint8_t>& out, uint32_t cmd, const std::vector<uint8_t>& payload)
{
    out.push_back(uint8_t(cmd >> 24));
    out.push_back(uint8_t(cmd >> 16));
    out.push_back(uint8_t(cmd >> 8));
    out.push_back(uint8_t(cmd));
    out.push_back(uint8_t(payload.size() >> 8));
    out.push_back(uint8_t(payload.size()));
    out.insert(out.end(), payload.begin(), payload.end());
}

// Hands the server the bytes, then reports its sends as written out until it
// has nothing more to send.
void deliver(TransferLocalServer::Session& session, MemoryTransport& transport, const uint8_t* data, size_t n)
{
    session.onDataReceived(&transport, data, n);
    for (int rounds = 0; rounds < 64 && !transport.pendingSends.empty(); ++rounds) {
        size_t count = transport.pendingSends.front();
        transport.pendingSends.pop_front();
        session.onDataSent(&transport, count);
    }
}

} // namespace

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    World& w = world();
    MemoryTransport transport;
    TransferLocalServer::Session session(&w.server);
    session.onConnected(&transport);

    // The peer's half of the key exchange.
    std::vector<uint8_t> half;
    const std::vector<uint8_t>& ephemeral = w.ephemeral;
    const std::vector<uint8_t>& ephemeralPublic = w.ephemeralPublic;
    StreamCipher::makeNonce(CipherXSalsa20, half, true);
    half.resize(TransferProtocol::kNonceHalfSize);
    std::vector<uint8_t> connect(ephemeralPublic);
    connect.insert(connect.end(), half.begin(), half.end());
    std::vector<uint8_t> wire;
    packet(wire, TransferProtocol::CMD_CONNECT, connect);
    deliver(session, transport, wire.data(), wire.size());
    if (transport.out.size() < 6 + TransferProtocol::kKeyPacketSize)
        return 0;
    std::vector<uint8_t> serverPublic(transport.out.begin() + 6, transport.out.begin() + 38);
    std::vector<uint8_t> serverHalf(transport.out.begin() + 38, transport.out.begin() + 50);
    std::vector<uint8_t> channelKey;
    if (!Crypto::deriveSharedKey(ephemeral, serverPublic, channelKey))
        return 0;
    StreamCipher write;
    if (!write.init(CipherXSalsa20, channelKey, TransferProtocol::channelNonce(half, serverHalf)))
        return 0;

    std::vector<uint8_t> plain;
    size_t start = 0;
    if (size > 0 && (data[0] & 1)) {
        // A valid authentication as the trusted contact, so that item requests count.
        uint8_t bytes[TransferProtocol::kAuthBytesSize];
        TransferProtocol::authBytes(AUTH_CONTACT, 1, w.peerUser, 0, bytes);
        std::vector<uint8_t> tag;
        if (TransferProtocol::authTag(w.rangeKey, serverHalf, bytes, tag)) {
            std::vector<uint8_t> auth(bytes, bytes + sizeof(bytes));
            auth.insert(auth.end(), tag.begin(), tag.end());
            packet(plain, TransferProtocol::CMD_AUTHENTICATE, auth);
        }
        start = 1;
    }
    plain.insert(plain.end(), data + start, data + size);
    if (!write.process(plain.data(), plain.size()))
        return 0;

    // In pieces of varying size, so that packets split anywhere.
    size_t pos = 0;
    size_t step = 1;
    while (pos < plain.size() && !transport.closed) {
        size_t n = std::min(plain.size() - pos, step);
        deliver(session, transport, plain.data() + pos, n);
        pos += n;
        step = step * 3 % 257 + 1;
    }
    session.onDisconnected();
    return 0;
}
