#pragma once

#include "crypto/TypedCipherFileStream.h"
#include "net/CmdPacketStream.h"
#include "net/TransportClientTCP.h"
#include "net/TypedCipherTransportStream.h"
#include "transfer/TransferReadAhead.h"
#include "transfer/TransferTimings.h"
#include "transfer/TransferWriteBehind.h"
#include "util/NetworkAddress.h"

#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

class Profile;
class TransferItem;
struct ProxySettings;

enum TransferDisconnectReason : int {
    DISCONNECT_NONE = 0,
    DISCONNECT_FINISHED = 1,
    DISCONNECT_CONNECT_FAILED = 2,
    DISCONNECT_TIMEOUT = 3,
    DISCONNECT_AUTH_REFUSED = 4,
    DISCONNECT_PROTOCOL_ERROR = 5,
    DISCONNECT_SETUP_FAILED = 6,
    DISCONNECT_ITEM_REFUSED = 7,
    DISCONNECT_UPLOAD_REFUSED = 8,
    DISCONNECT_UPLOAD_REJECTED = 9,
};

// The client end of one transfer connection for one item: a download from
// another client's local server, a download from the file store, or an upload
// to the file store. Used for one attempt; its operations whose names begin
// with "on" run on the transport's own thread.
class TransferClient : public TransportClientBase::Session, public CmdPacketStream::Listener {
public:
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void onTransferDisconnected(int reason) = 0;
        virtual void onTransferItemChange(TransferItem* item) = 0;
        virtual void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) = 0;
        virtual void onTransferItemFinished(TransferItem* item) = 0;
        virtual bool requestFileLocation(TransferItem* item, std::string& path) = 0;
    };

    TransferClient(Callback* owner, const std::string& transfersFolder);
    ~TransferClient() override;

    // Download from a peer's local server, always without a proxy.
    bool connectPeer(const NetworkAddress& address, uint16_t port, Profile* profile, uint64_t peerClientId,
                     TransferItem* item);
    // Download from or upload to the file store.
    bool connectServer(const std::string& host, ProxySettings* proxy, uint16_t port, Profile* profile,
                       TransferItem* item, bool upload);
    // Closes the channel and the transport and deletes the transport. Never
    // called on the transport's own thread.
    void disconnect();
    bool isConnected();
    int getDisconnectReason() const { return mDisconnectReason; }

    static std::string storeServerHost();
    static uint16_t storeServerPort();
    // The temporary file of a download: <folder>/<item id as 16 hex digits>.transfer
    std::string tempFilePath() const;

    // TransportClientBase::Session
    void onConnected(TransportClientBase* transport) override;
    void onConnectFailed() override;
    void onDisconnected() override;
    void onDataReceived(TransportClientBase* transport, const uint8_t* data, size_t count) override;
    void onDataSent(TransportClientBase* transport, size_t count) override;
    void onWatchdogTimer() override;

    // CmdPacketStream::Listener
    void onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* pStream) override;
    void onCmdSent(uint32_t cmd, uint16_t size) override;

private:
    enum State { STATE_IDLE = 0, STATE_CONNECTING = 1, STATE_CONNECTED = 2, STATE_AUTHENTICATED = 3 };

    bool startTransport(const NetworkAddress* address, const std::string& host, uint16_t port, ProxySettings* proxy);
    void closeWithReason(int reason);
    void sendConnect();
    void onPleaseAuthenticate(uint16_t length, TypedBinaryStream& stream);
    bool setupFileCipher(bool forWriting);
    bool startRecvFile();
    bool startSendFile();
    void onRecvData(uint16_t length, TypedBinaryStream& stream);
    void onSendResponse(uint16_t length, TypedBinaryStream& stream);
    bool finalizeRecvFile();
    bool writeStaged();
    void closeFile();
    void markSendComplete();
    void sendNextChunk();
    void fillSendWindow();
    void reportProgress(const char* logFormat);
    uint64_t ownerUserId() const;

    Callback* mpOwner;
    TransportClientTCP* mpTransport = nullptr;
    TypedCipherTransportStream mChannel;
    CmdPacketStream mFramer;
    std::vector<uint8_t> mOwnPrivateKey;
    std::vector<uint8_t> mPeerPublicKey;
    std::vector<uint8_t> mOwnNonceHalf;
    std::vector<uint8_t> mPeerNonceHalf;
    int mAuthRange = 0;
    uint64_t mAuthIds[3] = {0, 0, 0};
    std::vector<uint8_t> mRangeKey;
    bool mUpload = false;
    TransferItem* mpItem = nullptr;
    bool mFileEncryption = false;
    TypedCipherFileStream mFile;
    // While data moves, one of these holds mFile on a thread of its own.
    TransferReadAhead mReader;
    TransferWriteBehind mWriter;
    bool mFileOpen = false;
    // Received data not yet written to the file.
    std::vector<uint8_t> mChunk;
    size_t mStaged = 0;
    uint64_t mBytesMoved = 0;
    uint64_t mBytesRemaining = 0;
    uint64_t mFileSize = 0;
    int mChunksInFlight = 0;
    bool mPeer = true;
    std::atomic<int64_t> mLastActivity{0};
    int64_t mLastProgress = 0;
    int64_t mStartTime = 0;
    std::string mTransfersFolder;
    Profile* mpProfile = nullptr;
    std::atomic<int> mState{STATE_IDLE};
    std::atomic<int> mDisconnectReason{DISCONNECT_NONE};
    bool mClosing = false;
    bool mKeysExchanged = false;
    TransferTimings::Client mTimings;
};
