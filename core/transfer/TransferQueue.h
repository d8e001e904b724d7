#pragma once

#include "transfer/TransferSessionRecv.h"
#include "transfer/TransferSessionSend.h"
#include "transfer/TransferTimings.h"
#include "util/NetworkAddress.h"

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <list>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

class Profile;
class TivenClientConnection;
class TransferItem;
class TransferLocalServer;
struct ProxySettings;

// Schedules every file transfer of the client: a receive list of downloads and
// a send list of uploads, one thread that runs at most one download and one
// upload at a time, retries with growing delays, the download size limits,
// and the sending side of direct transfers.
class TransferQueue : public TransferSessionRecv::Callback, public TransferSessionSend::Callback {
public:
    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void onTransferItemChange(TransferItem* item) = 0;
        virtual void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) = 0;
        virtual void onTransferItemFinished(TransferItem* item) = 0;
        // The destination of a download.
        virtual bool getTransferFilePath(TransferItem* item, std::string& path) = 0;
    };

    // What the queue asks of the client that owns it.
    class ClientInfo {
    public:
        virtual ~ClientInfo() = default;
        // The kind of network the client is on: 0 none, 1 LAN, 2 mobile.
        virtual int getNetworkKind() = 0;
        // The client's local transfer server, or null.
        virtual TransferLocalServer* getLocalServer() = 0;
        // Whether files may travel directly on the local network, in either
        // direction; when not, every file goes through the file store.
        virtual bool isLocalTransferAllowed() = 0;
        // The proxy settings of the service connection (null: direct); the
        // record stays valid for the queue's life.
        virtual ProxySettings* getProxySettings() = 0;
    };

    struct Entry {
        TransferItem* item = nullptr;
        int retryDelay = 0;
        int connectFailures = 0;
        int64_t queuedTime = 0;
        bool isDue(int64_t now) const { return now - queuedTime >= retryDelay; }
        void setRetryDelay(int retryReason, int64_t now, const TransferTimings::Queue& timings);
    };

    TransferQueue();
    ~TransferQueue() override;

    void start(Profile* profile, ClientInfo* client, TivenClientConnection* connection,
               const std::string& transfersFolder, Callback* callback);
    void stop();
    bool isRunning() const { return mRunning; }

    bool queueRecvItem(TransferItem* item);
    bool queueSendItem(TransferItem* item, int delayMs);
    void pauseItem(TransferItem* item);
    bool resumeItem(TransferItem* item);
    void setRecvLimitLAN(int64_t limit);
    void setRecvLimitMobile(int64_t limit);
    int64_t getRecvLimitLAN() const { return mLimRecvLAN; }
    int64_t getRecvLimitMobile() const { return mLimRecvMobile; }

    void onConnected();
    void onTransferItemResponse(uint64_t ownerUserId, uint64_t itemId, uint8_t peerAvailability, uint8_t spare,
                                uint64_t holderClientId, uint8_t store, const NetworkAddress& address, uint16_t port);
    void onRelayAck(uint64_t clientId, uint16_t flags, const std::vector<uint8_t>& connectData);
    void onRelayNak(uint64_t clientId, uint8_t type);
    void onRelayRequestV2(uint64_t requesterUserId, uint64_t requesterClientId, const NetworkAddress& requesterAddress,
                          uint16_t flags);
    void onTransferItemStatusRequest(uint64_t ownerUserId, uint64_t itemId, bool provide);

    bool isItemAvailable(uint64_t ownerUserId, uint64_t itemId);
    bool checkRemoteIsAuthorized(uint64_t userId, uint64_t clientId);
    bool isReceiving() const;

    void wake();
    void wakeRecv();
    void wakeSend();

    // For tests: a copy of an item's entry; false when it has none.
    bool findRecvEntry(TransferItem* item, Entry& out);
    bool findSendEntry(TransferItem* item, Entry& out);
    // The queue's clock: steady milliseconds, far from 0 so that a queued time
    // of 0 always lies in the past.
    static int64_t now();

    // TransferSessionRecv::Callback
    void onSessionFailed(TransferItem* item, int retryReason, bool countAsConnectFailure) override;
    void onTransferItemChange(TransferItem* item) override;
    void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) override;
    void onTransferItemFinished(TransferItem* item) override;
    bool requestFileLocation(TransferItem* item, std::string& path) override;
    void signalTransferRecvSession() override;

    // TransferSessionSend::Callback
    void onSendFailed(TransferItem* item, int retryReason) override;
    void onSendItemFinished(TransferItem* item) override;
    void signalTransferSendSession() override;

private:
    void run();
    int networkKind();
    bool localTransferAllowed();
    void applyDownloadLimits(TransferItem* item);
    bool checkRecvEntry(Entry& entry);
    bool checkSendEntry(Entry& entry);
    bool checkEntryRange(TransferItem* item, bool receive);
    Entry* nextDueRecvEntry(int64_t now);
    Entry* nextDueSendEntry(int64_t now);
    int64_t msUntilNextRecv(int64_t now);
    int64_t msUntilNextSend(int64_t now);
    Entry* findEntry(std::list<Entry>& list, TransferItem* item);
    bool waitFor(int64_t ms);

    std::atomic<int64_t> mLimRecvMobile{-1};
    std::atomic<int64_t> mLimRecvLAN{-1};
    std::thread mThread;
    std::recursive_mutex mMutex;
    std::condition_variable_any mCondition;
    bool mWakeFlag = false;
    int64_t mRecvCheckTime = 0;
    int64_t mSendCheckTime = 0;
    std::atomic<int64_t> mRecvTickTime{0};
    std::atomic<int64_t> mSendTickTime{0};
    std::list<Entry> mRecvList;
    std::list<Entry> mSendList;
    Profile* mpProfile = nullptr;
    ClientInfo* mpClient = nullptr;
    TivenClientConnection* mpConnection = nullptr;
    Callback* mpCallback = nullptr;
    TransferSessionRecv mRecvSession;
    TransferSessionSend mSendSession;
    std::atomic<bool> mRunning{false};
    TransferTimings::Queue mTimings;
};
