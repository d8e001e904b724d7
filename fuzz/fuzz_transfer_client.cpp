// What a peer's local server or the file store can send to the client end of
// a transfer connection. The harness is the server, on a real loopback TCP
// connection: it reads the client's key packet, answers with its own and then
// enciphers the fuzzer's bytes with the server's channel cipher, so that they
// reach the client's packet handling (authentication answers, item
// responses, upload answers with their offsets and lengths, file data) as
// plaintext. With bit 2 of the first byte the bytes go out as they are,
// before any key is agreed, and reach the client's key packet reader.
// Bits 0-1 choose a download from a peer, a download from the store or an
// upload to the store.
#include "FuzzSupport.h"
#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "messages/TransferItem.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Profile.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferProtocol.h"
#include "util/NetworkAddress.h"

#include <boost/filesystem.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kFileSize = 3000;
constexpr uint64_t kPeerUser = 0x1234567812345678ULL;

class NoCallback : public TransferClient::Callback {
public:
    void onTransferDisconnected(int) override {}
    void onTransferItemChange(TransferItem*) override {}
    void onTransferItemProgress(TransferItem*, float, int) override {}
    void onTransferItemFinished(TransferItem*) override {}
    bool requestFileLocation(TransferItem*, std::string&) override { return false; }
};

struct World {
    Profile profile;
    int listener = -1;
    uint16_t port = 0;
    std::string folder; // transfers folder: temporary files of downloads
    std::string downloads; // where finished downloads go
    std::string uploadFile; // the file an upload sends
    std::vector<uint8_t> serverSecret, serverPublic;
    std::vector<uint8_t> serverHalf = std::vector<uint8_t>(TransferProtocol::kNonceHalfSize, 0x33);
    NoCallback callback;
};

World& world()
{
    static World* w = [] {
        World* w = new World();
        w->profile.setClientId(0x0102030405060708ULL);
        w->profile.setUserId(0x0A0B0C0D0E0F1011ULL);
        w->profile.newTivenClientSecretKey();
        w->profile.newClientSecretKey();
        std::vector<uint8_t> s, pub;
        Crypto::newKey(s);
        Crypto::randomizeKey(s);
        Crypto::derivePublicKey(s, pub);
        w->profile.setTivenServerPublicKey(pub);

        // The peer as a trusted contact, so that a peer download has its key.
        std::vector<uint8_t> a, b, pubA;
        Crypto::newKey(a);
        Crypto::newKey(b);
        Crypto::randomizeKey(a);
        Crypto::randomizeKey(b);
        Crypto::derivePublicKey(a, pubA);
        Contact* c = new Contact();
        c->setAddress("orv*peer");
        c->setUserId(kPeerUser);
        c->setSecretKey(b);
        c->setRemotePublicKey(pubA);
        c->setTrustLevel(50);
        getContactStore()->add(c);

        Crypto::newKey(w->serverSecret);
        Crypto::randomizeKey(w->serverSecret);
        Crypto::derivePublicKey(w->serverSecret, w->serverPublic);

        std::string dir = fuzzTempDir("orv-fuzz-client");
        w->folder = dir + "/transfers";
        w->downloads = dir + "/downloads";
        w->uploadFile = dir + "/upload.bin";
        boost::filesystem::create_directories(w->folder);
        boost::filesystem::create_directories(w->downloads);
        FILE* f = std::fopen(w->uploadFile.c_str(), "wb");
        std::vector<uint8_t> bytes(kFileSize, 0x5A);
        std::fwrite(bytes.data(), 1, bytes.size(), f);
        std::fclose(f);

        w->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (w->listener < 0 || ::bind(w->listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(w->listener, 4) != 0 || ::getsockname(w->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();
        w->port = ntohs(addr.sin_port);
        return w;
    }();
    return *w;
}

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

bool readExactly(int fd, uint8_t* out, size_t n)
{
    size_t got = 0;
    while (got < n) {
        if (!waitFor(fd, POLLIN, 5000))
            return false;
        ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

void sendAll(int fd, const std::vector<uint8_t>& bytes)
{
    size_t sent = 0;
    while (sent < bytes.size()) {
        ssize_t r = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (r <= 0)
            return;
        sent += size_t(r);
    }
}

void clearFolder(const std::string& folder)
{
    boost::system::error_code ec;
    for (boost::filesystem::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec))
        boost::filesystem::remove_all(it->path(), ec);
}

} // namespace

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    World& w = world();
    const int mode = data[0] & 3;
    const bool raw = (data[0] & 4) != 0;
    const bool store = mode != 0;
    const bool upload = mode == 3;

    TransferItem item;
    item.setItemId(0x1111222233334444ULL);
    item.setMessageId(item.getItemId());
    item.setRange(3);
    item.setOwnerUserId(upload ? 0 : kPeerUser);
    item.setReceiverId(upload ? kPeerUser : 0);
    item.setFileSize(kFileSize);
    item.setFileLocation(upload ? w.uploadFile : w.downloads + "/received.bin");
    item.setFileName("received.bin");
    item.setKey(std::vector<uint8_t>(32, 0x77));
    item.setState(upload ? TransferState::SEND_WAITING : TransferState::RECV_WAITING, false);

    {
        TransferClient client(&w.callback, w.folder);
        bool started = store
                           ? client.connectServer("127.0.0.1", nullptr, w.port, &w.profile, &item, upload)
                           : client.connectPeer(NetworkAddress::fromString("127.0.0.1"), w.port, &w.profile, 0, &item);
        if (!started || !waitFor(w.listener, POLLIN, 5000))
            return 0;
        int fd = ::accept4(w.listener, nullptr, nullptr, SOCK_CLOEXEC);
        if (fd < 0)
            return 0;
        uint8_t connect[6 + TransferProtocol::kKeyPacketSize];
        if (readExactly(fd, connect, sizeof(connect))) {
            std::vector<uint8_t> wire;
            if (raw) {
                wire.assign(data + 1, data + size);
            } else {
                std::vector<uint8_t> clientPublic(connect + 6, connect + 38);
                std::vector<uint8_t> clientHalf(connect + 38, connect + 50);
                std::vector<uint8_t> channelKey;
                StreamCipher write;
                if (Crypto::deriveSharedKey(w.serverSecret, clientPublic, channelKey) &&
                    write.init(CipherXSalsa20, channelKey, TransferProtocol::channelNonce(w.serverHalf, clientHalf))) {
                    const uint32_t cmd = TransferProtocol::CMD_PLEASE_AUTHENTICATE;
                    wire = {uint8_t(cmd >> 24),
                            uint8_t(cmd >> 16),
                            uint8_t(cmd >> 8),
                            uint8_t(cmd),
                            0,
                            uint8_t(TransferProtocol::kKeyPacketSize)};
                    wire.insert(wire.end(), w.serverPublic.begin(), w.serverPublic.end());
                    wire.insert(wire.end(), w.serverHalf.begin(), w.serverHalf.end());
                    std::vector<uint8_t> plain(data + 1, data + size);
                    if (write.process(plain.data(), plain.size()))
                        wire.insert(wire.end(), plain.begin(), plain.end());
                }
            }
            sendAll(fd, wire);
        }
        // The end of what the server says; the client answers by closing, and
        // whatever it sends until then is read and dropped.
        ::shutdown(fd, SHUT_WR);
        uint8_t sink[65536];
        while (waitFor(fd, POLLIN, 5000) && ::recv(fd, sink, sizeof(sink), 0) > 0) {
        }
        ::close(fd);
    }
    clearFolder(w.folder);
    clearFolder(w.downloads);
    return 0;
}
