#pragma once

#include "transfer/TransferClient.h"
#include "transfer/TransferTimings.h"

#include <atomic>
#include <memory>
#include <string>

class Profile;
class TransferItem;
struct ProxySettings;

// Drives one attempt to upload one file to the file store.
class TransferSessionSend : public TransferClient::Callback {
public:
    enum State { STATE_OFFLINE = 0, STATE_RUNNING = 1, STATE_ENDED = 4 };

    class Callback {
    public:
        virtual ~Callback() = default;
        virtual void onSendFailed(TransferItem* item, int retryReason) = 0;
        virtual void onTransferItemChange(TransferItem* item) = 0;
        virtual void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) = 0;
        virtual void onSendItemFinished(TransferItem* item) = 0;
        virtual void signalTransferSendSession() = 0;
    };

    TransferSessionSend();
    ~TransferSessionSend() override;

    void setup(Profile* profile, const std::string& transfersFolder);
    bool start(Callback* callback, TransferItem* item, ProxySettings* proxy);
    int tick();
    bool isOffline() const { return mState == STATE_OFFLINE; }
    int getState() const { return mState; }
    TransferItem* getItem() const { return mpItem; }

    // TransferClient::Callback
    void onTransferDisconnected(int reason) override;
    void onTransferItemChange(TransferItem* item) override;
    void onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond) override;
    void onTransferItemFinished(TransferItem* item) override;
    bool requestFileLocation(TransferItem* item, std::string& path) override;

private:
    void endSession();

    std::atomic<int> mState{STATE_OFFLINE};
    Callback* mpCallback = nullptr;
    std::unique_ptr<TransferClient> mpClient;
    Profile* mpProfile = nullptr;
    TransferItem* mpItem = nullptr;
    std::string mTransfersFolder;
    std::atomic<bool> mReported{false};
    TransferTimings::Sessions mTimings;
};
