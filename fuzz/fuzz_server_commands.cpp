// The service connection's parser of server commands and server events, fed
// through the packet reader behind the channel cipher: the input is the
// plaintext the service would send; it is enciphered here and handed over in
// chunks, as the transport delivers it.
#include "crypto/StreamCipher.h"
#include "net/CmdPacketQueue.h"
#include "net/TypedCipherTransportStream.h"
#include "service/TivenClientConnection.h"
#include "stores/Profile.h"

#include <QtGlobal>

#include <cstddef>
#include <cstdint>
#include <exception>

namespace {

void quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

class NullCallback : public TivenClientConnection::Callback {
public:
    bool onRegisterStartAck(uint64_t) override { return true; }
    void onRegisterAck() override {}
    void onConnectionStateChanged() override {}
    void onConnectionError(int32_t) override {}
    void onNewClientVersion(int32_t) override {}
    void onJoinUserRequest(uint64_t, const std::vector<uint8_t>&, const std::string&, int32_t, int32_t) override {}
    void onJoinUserResponse(uint64_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&,
                            const std::vector<uint8_t>&) override
    {
    }
    void onClientDetach(bool) override {}
    void onContactRequest(const std::string&, uint64_t, const std::vector<uint8_t>&, const std::string&) override {}
    void onContactRequestAck(const std::string&, uint64_t, const std::vector<uint8_t>&, const std::string&,
                             uint64_t) override
    {
    }
    void onGroupInvitation(uint64_t, const std::string&, int32_t, const std::string&) override {}
    void onGroupInvitationAck(uint64_t, uint64_t, const std::string&, const std::vector<uint8_t>&) override {}
    void onGroupJoin(uint64_t, const std::vector<uint8_t>&, const std::vector<uint8_t>&,
                     const std::vector<uint8_t>&) override
    {
    }
    bool onGroupLeave(uint64_t) override { return true; }
    void onGroupUpdateMembers(uint64_t, const std::vector<Group::MemberPtr>& members) override
    {
        for (auto& m : members)
            (void)m->getAddress();
    }
    void onEventAck(int32_t, uint64_t, int32_t, const std::vector<uint8_t>&) override {}
    void onDeliverMessage(int32_t, uint64_t, uint64_t, uint64_t, uint64_t, bool, const std::vector<uint8_t>&) override
    {
    }
    void onMessageStatus(int32_t, uint64_t, uint64_t, uint8_t) override {}
    void onMessageSent(int32_t, uint64_t, uint64_t, uint64_t, const std::vector<uint8_t>&) override {}
    void onTransferItemStatusRequest(uint64_t, uint64_t, uint8_t) override {}
    void onTransferItemResponse(uint64_t, uint64_t, uint8_t, uint8_t, uint64_t, uint8_t, const NetworkAddress& a,
                                uint16_t) override
    {
        (void)a.toString();
    }
    void onRelayRequest(uint64_t, uint64_t, const NetworkAddress&, uint16_t) override {}
    void onRelayAck(uint64_t, uint16_t, const std::vector<uint8_t>&) override {}
    void onRelayNak(uint64_t, uint8_t) override {}
    void onRegistrationUpdateRequest() override {}
    void onUserClientsUpdate(const std::vector<std::shared_ptr<Device>>& devices) override
    {
        for (auto& d : devices)
            (void)d->getName();
    }
};

class Reader : public CmdPacketQueue::Listener {
public:
    explicit Reader(TivenClientConnection& connection) : mConnection(connection) {}
    bool onCmdReceived(uint32_t id, uint16_t length, TypedBinaryStream* stream) override
    {
        return mConnection.onCommand(id, length, *stream);
    }
    void onCmdQueued() override {}

private:
    TivenClientConnection& mConnection;
};

const std::vector<uint8_t> kKey = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5a, 0x5b,
                                   0x5c, 0x5d, 0x5e, 0x5f, 0x60, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66,
                                   0x67, 0x68, 0x69, 0x6a, 0x6b, 0x6c, 0x6d, 0x6e, 0x6f, 0x70};
const std::vector<uint8_t> kNonce = {1, 2, 3, 4, 5, 6, 7, 8};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static bool once = [] {
        qInstallMessageHandler(quiet);
        return true;
    }();
    (void)once;
    if (size == 0)
        return 0;
    // The first byte picks the chunk size, so that packets are split anywhere.
    size_t chunk = 1 + data[0] % 97;
    std::vector<uint8_t> wire(data + 1, data + size);
    StreamCipher server;
    if (!server.init(CipherSalsa20, kKey, kNonce) || !server.process(wire.data(), wire.size()))
        return 0;

    TivenClientConnection connection;
    NullCallback callback;
    connection.setCallback(&callback);
    TypedCipherTransportStream stream;
    if (!stream.readCipher().init(CipherSalsa20, kKey, kNonce))
        return 0;
    stream.setReadCipherEnabled(true);
    CmdPacketQueue queue(TivenClientConnection::kQueueCapacity);
    Reader reader(connection);
    queue.setListener(&reader, &stream);
    try {
        for (size_t off = 0; off < wire.size(); off += chunk)
            queue.onDataReceived(wire.data() + off, std::min(chunk, wire.size() - off));
    } catch (const char*) {
        // A protocol error: the transport ends this connection.
    } catch (const std::exception&) {
    }
    queue.detachListener();
    return 0;
}
