// What the service can send to the client, from the first answer of the
// connect handshake on. The harness is the service, on a real loopback TCP
// connection to a whole client (its callbacks are the client's own handlers,
// with stores and queues): it reads the client's connect nonce with the
// service's secret key, then sends the fuzzer's packets enciphered as the
// service would. When it sends a nonce acknowledgement it reads the client's
// connect packet under that nonce and switches to the client's next nonce,
// so that the input crosses from the first key to the channel key exactly
// where the client does. With the high bit of the first byte the client
// registers instead: the service reads the register start in the clear, and
// follows the client to the registration key and then to the new channel key
// (a register-start acknowledgement whose key is all zeros carries the
// service's own key). The rest of the first byte sets how many bytes go per
// write.
#include "FuzzSupport.h"
#include "client/TivenClient.h"
#include "config/BuildSettings.h"
#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "service/ServiceCommand.h"
#include "service/ServiceSettings.h"
#include "stores/Profile.h"
#include "util/StringUtils.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

constexpr uint64_t kServiceId = 16;

class NoCallback : public TivenClient::Callback {
public:
    void onRegisterSuccess(bool) override {}
    void onConnectionStateChanged() override { ++stateChanges; }
    void onConnectionError(int32_t) override {}
    void onConnectionIdle() override {}
    void onNewClientVersionAvailable(int32_t) override {}
    void onClientInfoRequest() override {}
    void onDeviceJoinRequest(Device*) override {}
    void onDeviceJoinSuccess(bool) override {}
    void onDeviceUpdate(Device*) override {}
    void onDeviceDetach(bool) override {}
    void onProfileUpdate() override {}
    void onContactRequest(Contact*) override {}
    void onContactRequestAck(Contact*) override {}
    void onContactUpdate(Contact*) override {}
    void onGroupCreated(Group*) override {}
    void onGroupInvitationCreated(Group*, const GroupInvitationToken&) override {}
    void onGroupInvitation(const std::string&, const std::string&, uint64_t, const std::string&) override {}
    void onGroupInvitationInvalid(const std::string&, int32_t) override {}
    void onGroupUpdate(Group*) override {}
    void onReceivedMessage(Message*) override {}
    void onSentMessage(Message*) override {}
    void onMessageStatusChange(Message*) override {}
    void onTransferItemChange(TransferItem*) override {}
    void onTransferItemFinished(TransferItem*) override {}
    void onTransferItemProgress(TransferItem*, float, int32_t) override {}
    bool getTransferFilePath(TransferItem*, std::string&) override { return false; }

    std::atomic<int> stateChanges{0};
};

struct World {
    TivenClient client;
    NoCallback callback;
    std::vector<uint8_t> serviceSecret, servicePublic;
    int listener = -1;
};

World& world()
{
    static World* w = [] {
        World* w = new World();
        w->listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof(addr);
        if (w->listener < 0 || ::bind(w->listener, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 ||
            ::listen(w->listener, 4) != 0 || ::getsockname(w->listener, reinterpret_cast<sockaddr*>(&addr), &len) != 0)
            std::abort();

        // Fixed, so that an input means the same in every run.
        w->serviceSecret.assign(32, 0x42);
        Crypto::derivePublicKey(w->serviceSecret, w->servicePublic);
        BuildSettings::clear();
        BuildSettings::set(ServiceSettings::kServiceId1, std::to_string(kServiceId));
        BuildSettings::set(ServiceSettings::keySettingName(kServiceId), bytesToHex(w->servicePublic));
        BuildSettings::set(ServiceSettings::kServicePort, std::to_string(ntohs(addr.sin_port)));

        w->client.init(kServiceId, bytesToHex(w->servicePublic), &w->callback, fuzzTempDir("orv-fuzz-service"));
        // A registered device: the account's key pair is the service's own here.
        Profile& p = w->client.profile();
        p.setClientId(0x0102030405060708ULL);
        p.setUserId(0x1112131415161718ULL);
        p.setAddress("orv*fuzz");
        p.newTivenClientSecretKey();
        p.newClientSecretKey();
        p.newUserSecretKey();
        p.setTivenServerPublicKey(w->servicePublic);
        return w;
    }();
    return *w;
}

bool waitFor(int fd, short events, int timeoutMs)
{
    pollfd p{fd, events, 0};
    return ::poll(&p, 1, timeoutMs) > 0;
}

bool readExactly(int fd, uint8_t* out, size_t n, int timeoutMs)
{
    size_t got = 0;
    while (got < n) {
        if (!waitFor(fd, POLLIN, timeoutMs))
            return false;
        ssize_t r = ::recv(fd, out + got, n - got, 0);
        if (r <= 0)
            return false;
        got += size_t(r);
    }
    return true;
}

bool sendAll(int fd, const uint8_t* p, size_t n, size_t chunk)
{
    size_t sent = 0;
    while (sent < n) {
        ssize_t r = ::send(fd, p + sent, std::min(chunk, n - sent), MSG_NOSIGNAL);
        if (r <= 0)
            return false;
        sent += size_t(r);
    }
    return true;
}

// The service's side of the first handshake packet: the nonce the client will
// read under, from the part sealed to the service's key.
bool readConnectNonce(World& w, int fd, std::vector<uint8_t>& nonce2)
{
    uint8_t packet[6 + 67];
    if (!readExactly(fd, packet, sizeof(packet), 5000))
        return false;
    std::vector<uint8_t> ephemeral(packet + 15, packet + 47), nonce1(packet + 47, packet + 55);
    std::vector<uint8_t> key1;
    StreamCipher cipher;
    if (!Crypto::deriveSharedKey(w.serviceSecret, ephemeral, key1) || !cipher.init(CipherSalsa20, key1, nonce1) ||
        !cipher.process(packet + 55, 18))
        return false;
    nonce2.assign(packet + 65, packet + 73);
    return true;
}

// The register start, in the clear: the key and nonce the client reads under.
bool readRegisterStart(World& w, int fd, std::vector<uint8_t>& key, std::vector<uint8_t>& nonce)
{
    uint8_t packet[6 + 49];
    if (!readExactly(fd, packet, sizeof(packet), 5000))
        return false;
    std::vector<uint8_t> ephemeral(packet + 15, packet + 47);
    nonce.assign(packet + 47, packet + 55);
    return Crypto::deriveSharedKey(w.serviceSecret, ephemeral, key);
}

// The client's register packet, under the registration key: the service
// client key it carries makes the channel key of everything after it.
bool readRegister(World& w, int fd, const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce,
                  std::vector<uint8_t>& channelKey)
{
    StreamCipher read;
    uint8_t header[6];
    if (!read.init(CipherSalsa20, key, nonce) || !readExactly(fd, header, sizeof(header), 1000) ||
        !read.process(header, sizeof(header)))
        return false;
    std::vector<uint8_t> payload(size_t(header[4]) << 8 | header[5]);
    if (payload.size() < 42 || !readExactly(fd, payload.data(), payload.size(), 1000) ||
        !read.process(payload.data(), payload.size()))
        return false;
    std::vector<uint8_t> servicePublic(payload.begin() + 10, payload.begin() + 42);
    return Crypto::deriveSharedKey(w.serviceSecret, servicePublic, channelKey);
}

} // namespace

ORV_FUZZ_QUIET_LOG

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    World& w = world();
    const size_t chunk = 1 + (data[0] & 0x7F) % 97;
    const bool registering = (data[0] & 0x80) != 0;
    const int changesBefore = w.callback.stateChanges;
    TivenClientConnection& connection = w.client.connection();
    // A registration in an earlier input replaced the account's key and ids.
    Profile& profile = w.client.profile();
    profile.setTivenServerPublicKey(w.servicePublic);
    profile.setClientId(0x0102030405060708ULL);
    profile.setUserId(0x1112131415161718ULL);
    profile.setAddress("orv*fuzz");
    bool started = connection.start(&w.client.profile(), "127.0.0.1", nullptr) &&
                   (registering ? connection.sendRegisterStart(kServiceId, w.servicePublic)
                                : connection.sendConnectNonce(kServiceId, w.servicePublic));
    if (!started || !waitFor(w.listener, POLLIN, 5000)) {
        connection.stop();
        return 0;
    }
    int fd = ::accept4(w.listener, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) {
        connection.stop();
        return 0;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));

    std::vector<uint8_t> key, nonce;
    StreamCipher send;
    bool ready = registering ? readRegisterStart(w, fd, key, nonce)
                             : w.client.profile().getServerSharedKey(key) && readConnectNonce(w, fd, nonce);
    if (ready && send.init(CipherSalsa20, key, nonce)) {
        // Packet by packet, as the service writes them.
        size_t pos = 1;
        bool open = true;
        bool answered = false; // the one handshake answer the client sends
        while (open && pos < size) {
            size_t n = size - pos;
            uint32_t cmd = 0;
            bool whole = false;
            if (n >= 6) {
                cmd = uint32_t(data[pos]) << 24 | uint32_t(data[pos + 1]) << 16 | uint32_t(data[pos + 2]) << 8 |
                      data[pos + 3];
                size_t declared = 6 + (size_t(data[pos + 4]) << 8 | data[pos + 5]);
                whole = n >= declared;
                n = std::min(n, declared);
            }
            std::vector<uint8_t> packet(data + pos, data + pos + n);
            pos += n;
            // Only the first whole acknowledgement of the handshake makes the client answer.
            bool nonceAck = !registering && cmd == ServiceCommand::CMD_SERVER_CONNECT_NONCE_ACK && n >= 14;
            bool startAck = registering && cmd == ServiceCommand::CMD_SERVER_REGISTER_START_ACK && n >= 46;
            bool expectAnswer = whole && !answered && (nonceAck || startAck);
            if (startAck && std::all_of(packet.begin() + 14, packet.begin() + 46, [](uint8_t b) { return b == 0; }))
                std::copy(w.servicePublic.begin(), w.servicePublic.end(), packet.begin() + 14);
            std::vector<uint8_t> serverNonce;
            if (nonceAck)
                serverNonce.assign(packet.begin() + 6, packet.begin() + 14);
            // The client answers a register start only when it shows the check text.
            bool ownKey = startAck && std::equal(w.servicePublic.begin(), w.servicePublic.end(), packet.begin() + 14) &&
                          n >= 48 &&
                          std::string(packet.begin() + 48, packet.end())
                                  .compare(0, std::string::npos, ServiceSettings::registerStartCheckText()) == 0;
            if (startAck && !ownKey)
                expectAnswer = false;
            open = send.process(packet.data(), packet.size()) && sendAll(fd, packet.data(), packet.size(), chunk);
            if (!open || !expectAnswer)
                continue;
            answered = true;
            if (nonceAck) {
                // The client's connect packet comes under the nonce just sent;
                // its first field is the nonce of everything the service sends next.
                uint8_t answer[6 + 18];
                StreamCipher read;
                if (readExactly(fd, answer, sizeof(answer), 1000) && read.init(CipherSalsa20, key, serverNonce) &&
                    read.process(answer, sizeof(answer)))
                    open = send.init(CipherSalsa20, key, std::vector<uint8_t>(answer + 6, answer + 14));
            } else if (ownKey) {
                // The registration key is the one of the register start, since
                // the acknowledgement carried the service's own key.
                std::vector<uint8_t> channelKey;
                if (readRegister(w, fd, key, nonce, channelKey))
                    open = send.init(CipherSalsa20, channelKey, nonce);
            }
        }
    }
    // The end of what the service says. What the client sends until it closes
    // is read and dropped; a transport that gave up keeps its socket until it
    // is stopped, so the wait also ends when the client reports its end.
    ::shutdown(fd, SHUT_WR);
    uint8_t sink[65536];
    for (int waited = 0; waited < 5000; waited += 10) {
        if (waitFor(fd, POLLIN, 10)) {
            if (::recv(fd, sink, sizeof(sink), 0) <= 0)
                break;
        } else if (w.callback.stateChanges != changesBefore && !connection.isConnected()) {
            break;
        }
    }
    connection.stop();
    ::close(fd);
    return 0;
}
