#pragma once

#include "net/CmdPacketStream.h"
#include "net/TransportClientTCP.h"
#include "net/TransportServerTCP.h"
#include "net/TypedCipherTransportStream.h"
#include "streams/TypedBinaryFileStream.h"
#include "transfer/TransferReadAhead.h"
#include "transfer/TransferTimings.h"
#include "util/NetworkAddress.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

class Profile;
class TransferItem;

// The small TCP server on the own local network address from which other
// clients on the same network download the files this client sent them. It
// speaks the server side of the transfer protocol, for downloads only.
class TransferLocalServer : public TransportServerTCP::Callback {
public:
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) = 0;
        virtual void onTransferItemChange(TransferItem* item) = 0;
    };

    // One accepted connection; all of its operations run on the server thread.
    class Session : public TransportClientBase::Session, public CmdPacketStream::Listener {
    public:
        explicit Session(TransferLocalServer* server);
        ~Session() override;

        void onConnected(TransportClientBase* transport) override;
        void onConnectFailed() override;
        void onDisconnected() override;
        void onDataReceived(TransportClientBase* transport, const uint8_t* data, size_t count) override;
        void onDataSent(TransportClientBase* transport, size_t count) override;
        void onWatchdogTimer() override;

        void onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* pStream) override;
        void onCmdSent(uint32_t cmd, uint16_t size) override;

    private:
        void close();
        void sendNak();
        void sendPleaseAuthenticate();
        void onConnect(uint16_t length, TypedBinaryStream& stream);
        void onAuthenticate(uint16_t length, TypedBinaryStream& stream);
        void onRecvRequest(uint16_t length, TypedBinaryStream& stream);
        void onRecvSuccess();
        bool peerAuthorized(int range, uint64_t id1, uint64_t id2, uint64_t id3) const;
        bool itemInScope(TransferItem* item) const;
        void sendNextChunk();
        void fillSendWindow();

        TransportClientBase* mpTransport = nullptr;
        TypedCipherTransportStream mChannel;
        CmdPacketStream mFramer;
        std::vector<uint8_t> mPeerPublicKey;
        std::vector<uint8_t> mOwnPrivateKey;
        std::vector<uint8_t> mPeerNonceHalf;
        std::vector<uint8_t> mOwnNonceHalf;
        TransferLocalServer* mpServer;
        int mAuthRange = 0;
        uint64_t mAuthIds[3] = {0, 0, 0};
        bool mKeysExchanged = false;
        bool mClosing = false;
        TypedBinaryFileStream mFile;
        TransferReadAhead mReader; // holds mFile while the data goes out
        bool mFileOpen = false;
        TransferItem* mpItem = nullptr;
        uint64_t mBytesRemaining = 0;
        uint64_t mBytesSent = 0;
        int mChunksInFlight = 0;
        int64_t mLastActivity = 0;
        int64_t mLastProgress = 0;
        int64_t mStartTime = 0;
        TransferTimings::LocalServer mTimings;
    };

    TransferLocalServer();
    ~TransferLocalServer();

    void start(Callback* callback, const NetworkAddress& localAddress, Profile* profile);
    void stop();
    bool isRunning();
    uint16_t localPort();

    TransportClientBase::Session* onNewConnection(const std::shared_ptr<boost::asio::ip::tcp::socket>& socket) override;

    // For tests: the TCP server while running, else null.
    TransportServerTCP* getTransportServer()
    {
        std::lock_guard<std::recursive_mutex> lock(mMutex);
        return mpServer.get();
    }

    Profile* getProfile() const { return mpProfile; }
    Callback* getCallback() const { return mpCallback; }

private:
    std::atomic<bool> mRunning{false};
    std::unique_ptr<TransportServerTCP> mpServer;
    std::atomic<Profile*> mpProfile{nullptr};
    std::atomic<Callback*> mpCallback{nullptr};
    uint16_t mPort = 0;
    std::recursive_mutex mMutex;
};
