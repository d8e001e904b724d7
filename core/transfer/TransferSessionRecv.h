#pragma once

#include "transfer/TransferClient.h"
#include "transfer/TransferTimings.h"
#include "util/NetworkAddress.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class Profile;
class TivenClientConnection;
class TransferItem;
struct ProxySettings;

enum TransferSessionState : int {
    STATE_OFFLINE = 0,
    STATE_TRANSFER_ITEM_REQUEST = 1,
    STATE_DISCONNECTING = 10,
    STATE_RELAY_REQUEST = 12,
    STATE_RECEIVING_LOCAL = 13,
    STATE_RECEIVING_STORE = 14,
};

// Drives one attempt to download one file: asks the service where the file
// can be had, then fetches it directly from the sender's local server (through
// the service's relay commands) or from the file store.
class TransferSessionRecv : public TransferClient::Callback {
public:
    class Callback {
    public:
        virtual ~Callback() = default;
        // retryReason: 0 the base delay, 2 a fixed longer one, 1 a growing one.
        virtual void onSessionFailed(TransferItem* item, int retryReason, bool countAsConnectFailure) = 0;
        virtual void onTransferItemChange(TransferItem* item) = 0;
        virtual void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) = 0;
        virtual void onTransferItemFinished(TransferItem* item) = 0;
        virtual bool requestFileLocation(TransferItem* item, std::string& path) = 0;
        virtual void signalTransferRecvSession() = 0;
    };

    TransferSessionRecv();
    ~TransferSessionRecv() override;

    void setup(Profile* profile, TivenClientConnection* connection, ProxySettings* proxy,
               const std::string& transfersFolder, Callback* callback);
    void start(uint64_t ownerUserId, TransferItem* item, uint64_t peerClientId, bool tryLocal);
    int tick();
    void abort();
    bool isActive() const;
    bool isOffline() const { return mState == STATE_OFFLINE; }
    int getState() const { return mState; }
    TransferItem* getItem() const { return mpItem; }

    void onTransferItemResponse(uint64_t ownerUserId, uint64_t itemId, uint8_t peerAvailability, uint8_t spare,
                                uint64_t holderClientId, uint8_t store, const NetworkAddress& address, uint16_t port);
    void onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData);
    void onRelayNak(uint64_t clientId, uint8_t type);

    // TransferClient::Callback
    void onTransferDisconnected(int reason) override;
    void onTransferItemChange(TransferItem* item) override;
    void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) override;
    void onTransferItemFinished(TransferItem* item) override;
    bool requestFileLocation(TransferItem* item, std::string& path) override;

    static const char* stateName(int state, bool active);

private:
    void failItem(int retryReason, bool count);
    // Ends the session under the lock; the transfer client is handed back so
    // that the caller deletes it after the lock is released (its transport
    // thread may be reporting through locks of its own).
    std::unique_ptr<TransferClient> endSessionLocked(int retryReason, bool count);
    bool beginTransfer(uint64_t holderClientId, bool local, bool store, const NetworkAddress& address, uint16_t port);
    static void dispose(std::unique_ptr<TransferClient> client);

    std::atomic<int> mState{STATE_OFFLINE};
    std::atomic<bool> mActive{false};
    int mTickInterval = 3000;
    int mRelayCountdown = 0;
    bool mTryLocal = false;
    TivenClientConnection* mpConnection = nullptr;
    ProxySettings* mpProxy = nullptr;
    Callback* mpCallback = nullptr;
    std::unique_ptr<TransferClient> mpClient;
    Profile* mpProfile = nullptr;
    std::string mTransfersFolder;
    mutable std::recursive_mutex mMutex;
    uint64_t mPeerClientId = 0;
    uint64_t mOwnerUserId = 0;
    TransferItem* mpItem = nullptr;
    TransferTimings::Sessions mTimings;
};
