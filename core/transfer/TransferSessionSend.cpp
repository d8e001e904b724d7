#include "transfer/TransferSessionSend.h"

#include "log/LogPrint.h"
#include "messages/TransferItem.h"

TransferSessionSend::TransferSessionSend() : mTimings(TransferTimings::get().sessions)
{
}

TransferSessionSend::~TransferSessionSend()
{
    if (mpClient)
        mpClient->disconnect();
}

void TransferSessionSend::setup(Profile* profile, const std::string& transfersFolder)
{
    mpProfile = profile;
    mTransfersFolder = transfersFolder;
    mTimings = TransferTimings::get().sessions;
}

bool TransferSessionSend::start(Callback* callback, TransferItem* item, ProxySettings* proxy)
{
    LogPrint::log("TransferSessionSend: Start Session...");
    if (mState != STATE_OFFLINE || !item)
        return false;
    mpCallback = callback;
    mpItem = item;
    mReported = false;
    mState = STATE_RUNNING;
    mpClient.reset(new TransferClient(this, mTransfersFolder));
    if (!mpClient->connectServer(TransferClient::storeServerHost(), proxy, TransferClient::storeServerPort(), mpProfile,
                                 item, true)) {
        if (mpCallback)
            mpCallback->onSendFailed(item, 1);
        endSession();
        return false;
    }
    return true;
}

void TransferSessionSend::onTransferDisconnected(int reason)
{
    // The client's report and the tick's check of a silently lost connection
    // must not both count the same failure.
    if (mReported.exchange(true))
        return;
    LogPrint::log("TransferSessionSend: onTransferDisconnected");
    if (mpItem && reason != DISCONNECT_FINISHED && mpCallback)
        mpCallback->onSendFailed(mpItem, 1);
    mState = STATE_ENDED;
    if (mpCallback)
        mpCallback->signalTransferSendSession();
}

int TransferSessionSend::tick()
{
    if (mState == STATE_ENDED) {
        endSession();
        return mTimings.sendEndTickMs;
    }
    if (mState == STATE_RUNNING && mpClient && !mpClient->isConnected()) {
        onTransferDisconnected(mpClient->getDisconnectReason());
        return mTimings.sendEndTickMs;
    }
    return mTimings.sendTickMs;
}

void TransferSessionSend::endSession()
{
    LogPrint::log("TransferSessionSend: ... End Session");
    if (mpClient) {
        mpClient->disconnect();
        mpClient.reset();
    }
    mState = STATE_OFFLINE;
    mpItem = nullptr;
}

void TransferSessionSend::onTransferItemChange(TransferItem* item)
{
    if (mpCallback)
        mpCallback->onTransferItemChange(item);
}

void TransferSessionSend::onTransferItemProgress(TransferItem* item, float fraction, int bytesPerSecond)
{
    if (mpCallback)
        mpCallback->onTransferItemProgress(item, fraction, bytesPerSecond);
}

void TransferSessionSend::onTransferItemFinished(TransferItem* item)
{
    if (mpCallback)
        mpCallback->onSendItemFinished(item);
}

bool TransferSessionSend::requestFileLocation(TransferItem*, std::string&)
{
    return false;
}
