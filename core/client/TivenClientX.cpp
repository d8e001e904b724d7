#include "client/TivenClientX.h"

#include "client/ClientTimings.h"
#include "config/BuildSettings.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/MessageTables.h"
#include "messages/TransferItem.h"
#include "service/ServiceSettings.h"
#include "stores/Contact.h"
#include "stores/GroupStore.h"

#include <algorithm>

TivenClientX::TivenClientX() = default;

TivenClientX::~TivenClientX()
{
    shutdown();
}

bool TivenClientX::init(uint64_t serviceId, TivenClient::Callback* callback, const std::string& databasePath,
                        const std::string& transfersDir)
{
    if (!BuildSettings::load()) {
        LogPrint::log("TivenClientX::init: configuration not usable: %s", BuildSettings::loadError());
        return false;
    }
    if (!ServiceSettings::isServiceId(serviceId)) {
        LogPrint::log("TivenClientX::init: undefined ServiceId");
        return false;
    }
    std::string keyHex = ServiceSettings::servicePublicKeyHex(serviceId);
    if (keyHex.empty()) {
        LogPrint::log("TivenClientX::init: no usable service key for ServiceId %llu",
                      static_cast<unsigned long long>(serviceId));
        return false;
    }
    mDatabaseDamaged = false;
    if (!openDatabase(databasePath)) {
        noteDamage(databasePath);
        return false;
    }
    if (!mDatabase.loadCaches(&mProfile, mProfileReadHook)) {
        // A damaged file is left exactly as it is: no connection, no new
        // account over it, no message refused for a contact that was not read.
        LogPrint::log("TivenClientX: init failed ... could not read Database");
        close();
        noteDamage(databasePath);
        return false;
    }
    mDatabase.connection().setFullObserver([this](bool full) {
        if (TivenClient::Callback* cb = this->callback())
            cb->onStorageFull(full);
    });
    mShutDown = false;
    return TivenClient::init(serviceId, keyHex, callback, transfersDir);
}

bool TivenClientX::openDatabase(const std::string& path)
{
    MessageTables::plugInto(mDatabase, &mMessageStore, &mTransferItemStore);
    MessageStoreDB::Timing timing;
    timing.laterWriteDelayMs = ClientTimings::get().messages.laterWriteDelayMs;
    mMessageStore.setTiming(timing);
    if (!mDatabase.open(path)) {
        LogPrint::log("TivenClientX: init failed ... could not open Database");
        return false;
    }
    return true;
}

void TivenClientX::noteDamage(const std::string& path)
{
    mDatabaseDamaged = SQLiteDB::checkFile(path) == SQLiteDB::FileCheck::Damaged;
    if (mDatabaseDamaged)
        LogPrint::log("TivenClientX: the database file %s is damaged", path);
}

void TivenClientX::close()
{
    mMessageStore.waitForWrites();
    mDatabase.close();
}

void TivenClientX::shutdown()
{
    if (mShutDown)
        return;
    mShutDown = true;
    mWatchdog.stop();
    TivenClient::shutdown();
    close();
}

void TivenClientX::startServices(int32_t networkKind, bool allowLocalTransfer, const ProxySettings* proxy)
{
    if (!isInitialised()) {
        LogPrint::log("TivenClientX: startServices: client not initialised, nothing started");
        return;
    }
    if (!mWatchdog.start(this, networkKind, allowLocalTransfer, proxy))
        mWatchdog.restartIfNeeded();
    if (mServicesStarted.exchange(true))
        return;
    std::vector<Message*> queued;
    mMessageStore.loadQueued(queued);
    for (Message* message : queued)
        queueMessage(message);
    std::vector<TransferItem*> downloads;
    mTransferItemStore.loadUnfinishedDownloads(downloads);
    for (TransferItem* item : downloads)
        mTransferQueue.queueRecvItem(item);
    std::vector<TransferItem*> uploads;
    mTransferItemStore.loadUnfinishedUploads(uploads);
    int stagger = ClientTimings::get().services.uploadStaggerMs;
    int delay = 0;
    for (TransferItem* item : uploads) {
        if (!item->hasKey())
            continue;
        mTransferQueue.queueSendItem(item, delay);
        delay += stagger;
    }
}

void TivenClientX::stopServices()
{
    mWatchdog.stop();
}

void TivenClientX::forceDisconnect()
{
    mWatchdog.forceDisconnect();
}

void TivenClientX::restartConnection()
{
    mWatchdog.restartIfNeeded();
}

void TivenClientX::onNetworkConfigurationChanged(bool online)
{
    if (mWatchdog.getState() == ConnectionWatchDog::OFFLINE && online)
        mWatchdog.restartIfNeeded();
    else
        mWatchdog.resetBackoff();
}

void TivenClientX::onConnectionStateChanged()
{
    TivenClient::onConnectionStateChanged();
    mWatchdog.checkOnline();
}

void TivenClientX::onConnectionError(int32_t errorCode)
{
    LogPrint::log("TivenClientX: onConnectionError");
    mWatchdog.forceDisconnect();
    TivenClient::onConnectionError(errorCode);
}

bool TivenClientX::sendMessage(Message* message)
{
    bool sent = TivenClient::sendMessage(message);
    mWatchdog.kick();
    return sent;
}

bool TivenClientX::sendRegistrationUpdate(const std::string& clientName, int32_t clientType, int32_t clientOs,
                                          const std::vector<uint8_t>* extraData, bool flag)
{
    bool queued = TivenClient::sendRegistrationUpdate(clientName, clientType, clientOs, extraData, flag);
    mProfile.store();
    return queued;
}

void TivenClientX::removeContact(Contact* contact)
{
    deleteMessagesOfContact(contact);
    TivenClient::removeContact(contact);
}

void TivenClientX::leaveGroup(uint64_t groupId)
{
    if (Group* group = findGroup(groupId))
        deleteMessagesOfGroup(group);
    TivenClient::leaveGroup(groupId);
}

void TivenClientX::resetAccount()
{
    TivenClient::resetAccount();
    // Every table dropped and made anew in one transaction, the reset profile as
    // its one row: a failure leaves the database as it was.
    mDatabase.resetAccount(&mProfile);
}

// One statement marks the conversation read, on the read thread: the window
// never waits for the disk or for the packet ring. Each message still gets its
// own receipt, as peers expect.
void TivenClientX::markConversationRead(uint32_t range, uint64_t peerId)
{
    postReadWork([this, range, peerId] {
        std::vector<MessageStoreDB::ReadMark> marked;
        mMessageStore.markConversationRead(range, peerId, marked, true);
        for (const MessageStoreDB::ReadMark& m : marked)
            queueReadReceipt(ReadReceipt{m.range, m.senderId, m.itemId});
    });
}

void TivenClientX::markContactMessagesRead(Contact* contact)
{
    if (contact)
        markConversationRead(MessageRange::CONTACT, contact->getUserId());
}

void TivenClientX::markDeviceMessagesRead(Device* device)
{
    if (device)
        markConversationRead(MessageRange::OWN_DEVICE, device->getClientId());
}

void TivenClientX::markGroupMessagesRead(Group* group)
{
    if (group)
        markConversationRead(MessageRange::GROUP, group->getGroupId());
}

void TivenClientX::deleteMessage(Message* message, bool withTransferItem)
{
    if (message)
        message->remove(withTransferItem);
}

void TivenClientX::deleteMessagesOfContact(Contact* contact)
{
    if (contact)
        mMessageStore.deleteMessagesForUser(contact->getUserId());
}

void TivenClientX::deleteMessagesOfGroup(Group* group)
{
    if (group)
        mMessageStore.deleteMessagesForGroup(group->getGroupId());
}
