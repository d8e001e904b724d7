#include "client/TivenClient.h"

#include "client/ClientTimings.h"
#include "client/Event.h"
#include "client/EventBuilder.h"
#include "client/EventStore.h"
#include "log/LogPrint.h"
#include "messages/MessageFactory.h"
#include "messages/MessageStore.h"
#include "messages/TransferItem.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"
#include "stores/ServerTime.h"
#include "streams/TypedBinaryMemoryStream.h"

namespace {
constexpr int32_t kTrustRemoved = -100;
// How far ahead of its arrival a received message may be dated: beyond that
// its sender would keep its conversation on top of every newer one.
constexpr uint64_t kMaxCreateTimeAheadMs = 24ull * 60 * 60 * 1000;

bool isSystemType(uint32_t type)
{
    return type == MessageType::CONTACT_DATA || type == MessageType::USER_UPDATE_CONTACT ||
           type == MessageType::USER_UPDATE_PROFILE || type == MessageType::USER_UPDATE_GROUP ||
           type == MessageType::GROUP_DESCRIPTION;
}
} // namespace

// ---- Senders ----

namespace {
// Making and queueing a message write its row once, in one transaction that
// the caller does not wait for; the message's event leaves when the row is on
// disk.
class SendBatch {
public:
    SendBatch() : mStore(getMessageStore()) { mStore->beginBatch(); }
    ~SendBatch() { mStore->endBatch(false); }

private:
    MessageStore* mStore;
};
} // namespace

template <typename Target>
Message* TivenClient::sendTextTo(uint32_t range, Target target, const std::string& text)
{
    SendBatch batch;
    Message* message = createNewTextMessage(range, MessageEntity(target), text);
    if (message)
        queueMessage(message);
    return message;
}

template <typename Target>
Message* TivenClient::sendFileTo(uint32_t range, Target target, const std::string& text, const std::string& path,
                                 const std::string& fileName)
{
    SendBatch batch;
    Message* message = createNewFileMessage(range, MessageEntity(target), text, path, fileName);
    if (message)
        queueMessage(message);
    return message;
}

template <typename Target>
Message* TivenClient::sendImageTo(uint32_t range, Target target, const std::string& text, const std::string& path,
                                  const std::string& fileName, const std::vector<uint8_t>& preview)
{
    SendBatch batch;
    Message* message = createNewImageMessage(range, MessageEntity(target), text, path, fileName, preview);
    if (message)
        queueMessage(message);
    return message;
}

template <typename Target>
Message* TivenClient::sendContactForwardTo(uint32_t range, Target target, const std::string& text,
                                           const Contact* forwarded)
{
    SendBatch batch;
    Message* message = createNewContactForwardMessage(range, MessageEntity(target), text, forwarded);
    if (message)
        queueMessage(message);
    return message;
}

Message* TivenClient::sendText(Contact* contact, const std::string& text)
{
    return sendTextTo(MessageRange::CONTACT, contact, text);
}

Message* TivenClient::sendText(Device* device, const std::string& text)
{
    return sendTextTo(MessageRange::OWN_DEVICE, device, text);
}

Message* TivenClient::sendText(Group* group, const std::string& text)
{
    return sendTextTo(MessageRange::GROUP, group, text);
}

Message* TivenClient::sendFile(Contact* contact, const std::string& text, const std::string& path,
                               const std::string& fileName)
{
    return sendFileTo(MessageRange::CONTACT, contact, text, path, fileName);
}

Message* TivenClient::sendFile(Device* device, const std::string& text, const std::string& path,
                               const std::string& fileName)
{
    return sendFileTo(MessageRange::OWN_DEVICE, device, text, path, fileName);
}

Message* TivenClient::sendFile(Group* group, const std::string& text, const std::string& path,
                               const std::string& fileName)
{
    return sendFileTo(MessageRange::GROUP, group, text, path, fileName);
}

Message* TivenClient::sendImage(Contact* contact, const std::string& text, const std::string& path,
                                const std::string& fileName, const std::vector<uint8_t>& preview)
{
    return sendImageTo(MessageRange::CONTACT, contact, text, path, fileName, preview);
}

Message* TivenClient::sendImage(Device* device, const std::string& text, const std::string& path,
                                const std::string& fileName, const std::vector<uint8_t>& preview)
{
    return sendImageTo(MessageRange::OWN_DEVICE, device, text, path, fileName, preview);
}

Message* TivenClient::sendImage(Group* group, const std::string& text, const std::string& path,
                                const std::string& fileName, const std::vector<uint8_t>& preview)
{
    return sendImageTo(MessageRange::GROUP, group, text, path, fileName, preview);
}

Message* TivenClient::sendContactForward(Contact* contact, const std::string& text, const Contact* forwarded)
{
    return sendContactForwardTo(MessageRange::CONTACT, contact, text, forwarded);
}

Message* TivenClient::sendContactForward(Device* device, const std::string& text, const Contact* forwarded)
{
    return sendContactForwardTo(MessageRange::OWN_DEVICE, device, text, forwarded);
}

Message* TivenClient::sendContactForward(Group* group, const std::string& text, const Contact* forwarded)
{
    return sendContactForwardTo(MessageRange::GROUP, group, text, forwarded);
}

// ---- Outgoing ----

bool TivenClient::checkMessageTarget(Message* message)
{
    switch (message->getRange()) {
    case MessageRange::OWN_ACCOUNT:
        return true;
    case MessageRange::OWN_DEVICE:
        return findDevice(message->getClientId()) != nullptr;
    case MessageRange::CONTACT: {
        Contact* contact = findContactByUserId(message->getUserId());
        return contact && !contact->isRemoved();
    }
    case MessageRange::GROUP: {
        Group* group = findGroup(message->getGroupId());
        return group && !group->isRemoved();
    }
    default:
        return false;
    }
}

void TivenClient::queueMessage(Message* message)
{
    if (!message) {
        LogPrint::log("TivenClient: error enqueuing NULL message");
        return;
    }
    // Told only once the row is on disk, as a received message is: a message
    // the user saw queued survives a crash right after.
    if (!checkMessageTarget(message)) {
        bool changed = message->getState() != MessageState::REJECTED;
        message->setState(MessageState::REJECTED, true, false);
        getMessageStore()->afterCommitOrNot([this, message, changed](bool) { reportQueued(message, changed); });
        return;
    }
    // A message queued again by a start keeps its state: no change to tell.
    bool changed = message->getState() != MessageState::QUEUED;
    message->setState(MessageState::QUEUED, true, false);
    Event* event = EventBuilder::message(message);
    getMessageStore()->afterCommitOrNot([this, event, message, changed](bool written) {
        if (!written) {
            // Not stored, so not sent: the message says so.
            LogPrint::log("TivenClient: message %llu could not be stored", (unsigned long long)message->getItemId());
            event->setState(EventState::EVENT_STATE_FAILED);
            message->setState(MessageState::REJECTED, false, false);
        }
        reportQueued(message, changed || !written);
        if (written)
            pushEvent(event);
    });
}

void TivenClient::reportQueued(Message* message, bool stateChanged)
{
    if (Message::ChangeListener* listener = Message::changeListener())
        if (stateChanged)
            listener->onMessageStateChanged(message);
    if (Callback* cb = callback())
        cb->onSentMessage(message);
}

bool TivenClient::sendMessage(Message* message)
{
    return sendMessageOutcome(message) == SendOutcome::Sent;
}

TivenClient::SendOutcome TivenClient::sendMessageOutcome(Message* message)
{
    SendOutcome outcome = SendOutcome::Failed;
    if (!message) {
        mLastMessageOutcome.store(int(outcome));
        return outcome;
    }
    if (!checkMessageTarget(message)) {
        message->setState(MessageState::REJECTED, true, true);
    } else if (message->getRange() == MessageRange::OWN_ACCOUNT && !hasDevices()) {
        // Nobody to send it to; the message stays as it is.
    } else {
        std::vector<uint8_t> body;
        if (!message->encrypt(mProfile, body)) {
            message->setState(MessageState::REJECTED, true, true);
        } else {
            // State and time first: the service's status may arrive before the
            // send call returns, and must not be overwritten by QUEUED then.
            message->setTransferTime(uint64_t(ServerTime::currentTimeMillis()));
            // An unchanged state is not written again: the time goes with the
            // next change.
            uint32_t state = message->getState();
            if (state == MessageState::NONE || state == MessageState::SEND)
                message->setState(MessageState::QUEUED, true, true);
            bool queued = mConnection.sendMessage(uint8_t(message->getRange()), message->getReceivedId(),
                                                  message->getItemId(), message->getCreateTime(), body);
            if (queued) {
                TransferItem* item = message->getTransferItem();
                if (item && item->isFileAvailable(false)) {
                    mConnection.sendTransferItemStatus(mProfile.getUserId(), item->getItemId(), true, true);
                    mTransferQueue.queueSendItem(
                        item, isLocalTransferAllowed() ? ClientTimings::get().services.localUploadDelayMs : 0);
                }
            }
            // A full packet ring (or a connection that just went) delays the
            // message; it is not lost.
            outcome = queued ? SendOutcome::Sent : SendOutcome::Retry;
        }
    }
    mLastMessageOutcome.store(int(outcome));
    return outcome;
}

// ---- Status of sent messages ----

void TivenClient::onMessageStatus(int32_t range, uint64_t receiverId, uint64_t itemId, uint8_t status)
{
    if (status >= 1) {
        if (Event* event = getEventStore()->find(EventType::EVENT_MESSAGE, itemId))
            if (event->isPending())
                mEventQueue.ackEvent(event, 1);
    }
    Message* message = findMessage(itemId);
    if (!message) {
        LogPrint::log("onMessageStatus: unknown message %llu", (unsigned long long)itemId);
        return;
    }
    if (int32_t(message->getRange()) != range) {
        LogPrint::log("onMessageStatus: message range does not match %llu", (unsigned long long)itemId);
        return;
    }
    switch (range) {
    case MessageRange::OWN_ACCOUNT:
        break;
    case MessageRange::OWN_DEVICE:
        if (receiverId != message->getClientId()) {
            LogPrint::log("onMessageStatus with invalid Device %llu!", (unsigned long long)receiverId);
            return;
        }
        break;
    case MessageRange::CONTACT:
        if (receiverId != message->getUserId()) {
            LogPrint::log("onMessageStatus with invalid Contact %llu!", (unsigned long long)receiverId);
            return;
        }
        break;
    case MessageRange::GROUP:
        if (receiverId != mProfile.getUserId()) {
            LogPrint::log("onMessageStatus: unexpected receiverId%llu!", (unsigned long long)receiverId);
            return;
        }
        break;
    default:
        LogPrint::log("onMessageStatus with unknown range %i!", range);
        return;
    }
    // Accepted and delivered take no commit of their own: nothing is acknowledged
    // for them, and a crash that takes them back leaves a message QUEUED, which
    // is sent again and earns its status again, or one shown as sent. Back to
    // QUEUED and REJECTED are written at once: they decide whether the message
    // is sent again after a restart.
    uint32_t state = message->getState();
    switch (status) {
    case 0:
        if (state == MessageState::SEND)
            message->setState(MessageState::QUEUED, true, true);
        break;
    case 1:
        if (state == MessageState::QUEUED)
            message->setStateWrittenLater(MessageState::SEND, true);
        break;
    case 2:
        message->setState(MessageState::REJECTED, true, true);
        break;
    case 3:
        message->setStateWrittenLater(MessageState::DELIVERED, true);
        break;
    default:
        break;
    }
}

// ---- Incoming ----

bool TivenClient::isAcceptedFromRange(uint32_t type, uint32_t range, const Message* message)
{
    switch (type) {
    case MessageType::USER_UPDATE_CONTACT:
    case MessageType::USER_UPDATE_PROFILE:
    case MessageType::USER_UPDATE_GROUP:
        // Only the own account's devices may change contacts, profile and groups.
        return range == MessageRange::OWN_ACCOUNT || range == MessageRange::OWN_DEVICE;
    case MessageType::CONTACT_DATA:
        return range == MessageRange::CONTACT;
    case MessageType::GROUP_DESCRIPTION:
        return range == MessageRange::GROUP && message->getGroupId() != 0 &&
               message->readFieldUInt64(MessageTag::GROUP_ID) == message->getGroupId();
    default:
        return MessageRange::isValid(range);
    }
}

void TivenClient::onDeliverMessage(int32_t range, uint64_t groupId, uint64_t senderId, uint64_t itemId,
                                   uint64_t createTime, bool readFlag, const std::vector<uint8_t>& body)
{
    if (findMessage(itemId)) {
        LogPrint::log("onDeliveMessage: message already received %llu", (unsigned long long)senderId);
        ackDelivery(range, senderId, itemId, true);
        return;
    }
    uint64_t clientId = 0, userId = 0, group = 0;
    switch (range) {
    case MessageRange::OWN_ACCOUNT:
    case MessageRange::OWN_DEVICE:
        clientId = senderId;
        break;
    case MessageRange::CONTACT:
        userId = senderId;
        break;
    case MessageRange::GROUP:
        userId = senderId;
        group = groupId;
        break;
    default:
        break;
    }
    bool created = false;
    Message* message =
        MessageRange::isValid(uint32_t(range))
            ? Message::decrypt(readFlag ? MessageState::READ : MessageState::RECEIVED, mProfile, uint32_t(range),
                               clientId, userId, group, itemId, createTime, body, &created)
            : nullptr;
    if (!message) {
        ackDelivery(range, senderId, itemId, false);
        return;
    }
    if (!created) {
        // Stored by a delivery that overtook this one.
        ackDelivery(range, senderId, itemId, true);
        return;
    }
    if (!isAcceptedFromRange(message->getType(), uint32_t(range), message)) {
        LogPrint::log("onDeliverMessage: %s from range %i dropped %llu", MessageType::name(message->getType()), range,
                      (unsigned long long)itemId);
        delete message;
        ackDelivery(range, senderId, itemId, true);
        return;
    }
    const uint64_t receiveTime = uint64_t(ServerTime::currentTimeMillis());
    message->setTransferTime(receiveTime);
    if (message->getCreateTime() > receiveTime + kMaxCreateTimeAheadMs) {
        LogPrint::log("onDeliverMessage: create time %llu of %llu is more than a day ahead, stored as %llu",
                      (unsigned long long)message->getCreateTime(), (unsigned long long)itemId,
                      (unsigned long long)receiveTime);
        message->setCreateTime(receiveTime);
    }
    // Within a received chunk the row is written with the chunk's others, and
    // the acknowledgement waits for that commit.
    if (!message->store(true)) {
        // Not acknowledged: the service delivers it again.
        LogPrint::log("onDeliverMessage: message could not be stored %llu", (unsigned long long)itemId);
        if (!getMessageStore()->isCached(message))
            delete message;
        return;
    }
    // Told once the row is written: whoever is told reads the store (the
    // latest message of the conversation, its unread count) and must find it.
    getMessageStore()->afterCommit([this, message] {
        if (Callback* cb = callback())
            cb->onReceivedMessage(message);
    });
    queueTransferDownload(message);
    applyDeliveredMessage(message);
    ackDelivery(range, senderId, itemId, true);
    if (isSystemType(message->getType()))
        setMessageRead(message);
}

void TivenClient::queueTransferDownload(Message* message)
{
    TransferItem* item = message->getTransferItem();
    if (item && item->isInbound())
        mTransferQueue.queueRecvItem(item);
}

void TivenClient::applyDeliveredMessage(Message* message)
{
    Callback* cb = callback();
    switch (message->getType()) {
    case MessageType::CONTACT_DATA: {
        Contact* contact = findContactByUserId(message->getUserId());
        if (!contact)
            break;
        ContactData card = contact->getContactData();
        if (message->getContactData(card)) {
            contact->setContactData(card);
            contact->store();
            if (cb)
                cb->onContactUpdate(contact);
        }
        break;
    }
    case MessageType::USER_UPDATE_PROFILE: {
        ContactData card = mProfile.getContactData();
        if (message->getContactData(card)) {
            mProfile.setContactData(card);
            mProfile.store();
            if (cb)
                cb->onProfileUpdate();
        }
        break;
    }
    case MessageType::USER_UPDATE_CONTACT:
        applyContactSync(message);
        break;
    case MessageType::USER_UPDATE_GROUP:
        applyGroupSync(message);
        break;
    case MessageType::GROUP_DESCRIPTION:
        applyGroupDescription(message);
        break;
    default:
        break;
    }
}

void TivenClient::applyContactSync(Message* message)
{
    Contact received;
    if (!message->getContact(received)) {
        LogPrint::log("onDeliverMessage: received USER_UPDATE_CONTACT ... failed reading contact!");
        return;
    }
    LogPrint::log("onDeliverMessage: received USER_UPDATE_CONTACT for %s", received.getAddress());
    if (received.getAddress().empty() || received.getAddress() == mProfile.getAddress()) {
        LogPrint::log("onDeliverMessage: USER_UPDATE_CONTACT without a usable address, ignored");
        return;
    }
    if (received.getTrustLevel() == kTrustRemoved) {
        if (Contact* contact = findContactByAddress(received.getAddress())) {
            LogPrint::log("Deleting Contact %s", received.getAddress());
            removeContact(contact);
        }
        return;
    }
    Contact* contact = getOrCreateContact(received.getAddress());
    if (!contact)
        return;
    if (contact->getCreateTime() != 0 &&
        (received.getCreateTime() == 0 || received.getCreateTime() > contact->getCreateTime())) {
        LogPrint::log("Ignoring USER_UPDATE_CONTACT CreateTime is not matching");
        return;
    }
    contact->setUserId(received.getUserId());
    contact->setTrustLevel(received.getTrustLevel());
    contact->setRemotePublicKey(received.getRemotePublicKey());
    contact->setSecretKey(received.getSecretKey());
    contact->setCreateTime(received.getCreateTime());
    contact->setUpdateTime(received.getUpdateTime());
    contact->setContactData(received.getContactData());
    contact->store();
    if (Callback* cb = callback())
        cb->onContactUpdate(contact);
}

void TivenClient::applyGroupSync(Message* message)
{
    LogPrint::log("onDeliverMessage: received USER_UPDATE_GROUP");
    uint64_t groupId = message->readFieldUInt64(MessageTag::GROUP_ID);
    if (groupId == 0) {
        LogPrint::log("Update Group: GroupId 0!");
        return;
    }
    Group* group = getOrCreateGroup(groupId);
    if (!group)
        return;
    group->setName(message->readFieldString(MessageTag::GROUP_NAME));
    if (message->hasField(MessageTag::GROUP_TYPE))
        group->setGroupType(message->readFieldUInt8(MessageTag::GROUP_TYPE));
    std::vector<uint8_t> bytes;
    message->readFieldBytes(MessageTag::GROUP_IMAGE, bytes);
    group->setImage(bytes);
    std::vector<uint8_t> key(32, 0);
    if (message->readFieldBytes(MessageTag::GROUP_SECRET_KEY, key.data(), key.size()) > 0)
        group->setGroupSecretKey(key);
    std::fill(key.begin(), key.end(), 0);
    if (message->readFieldBytes(MessageTag::MEMBER_SECRET_KEY, key.data(), key.size()) > 0)
        group->setMemberSecretKey(key);
    std::fill(key.begin(), key.end(), 0);
    group->setRole(message->getGroupRole());

    std::vector<uint8_t> list;
    if (message->readFieldBytes(MessageTag::MEMBER_LIST, list) > 0) {
        try {
            TypedBinaryMemoryStream in(&list, false);
            uint16_t count = in.readUInt16BE();
            for (uint16_t i = 0; i < count && in.remaining() >= 2; i++) {
                uint16_t length = in.readUInt16BE();
                if (in.remaining() < length)
                    break;
                std::vector<uint8_t> record(length);
                in.readBytes(record.data(), int32_t(length));
                Group::Member parsed;
                TypedBinaryMemoryStream recordStream(&record, false);
                if (!parsed.read(recordStream) || parsed.getAddress().empty())
                    continue;
                Group::MemberPtr member = group->getOrAddMember(parsed.getAddress());
                member->setUserId(parsed.getUserId());
                member->setRole(parsed.getRole());
                member->setPublicKey(parsed.getPublicKey());
            }
        } catch (const char* e) {
            LogPrint::log("Update Group: member list unreadable: %s", e);
        }
    }
    group->store();
    if (Callback* cb = callback())
        cb->onGroupUpdate(group);
}

void TivenClient::applyGroupDescription(Message* message)
{
    LogPrint::log("onDeliverMessage: received GROUP_DESCRIPTION");
    uint64_t groupId = message->readFieldUInt64(MessageTag::GROUP_ID);
    if (groupId == 0) {
        LogPrint::log("Update Group Description: GroupId 0!");
        return;
    }
    Group* group = findGroup(groupId);
    if (!group) {
        LogPrint::log("Update Group Description: Group not found!");
        return;
    }
    if (!group->mayUpdateDescription(message->getUserId())) {
        LogPrint::log("Update Group Description: Sender has no permission!");
        return;
    }
    std::string name = message->readFieldString(MessageTag::GROUP_NAME);
    if (!name.empty())
        group->setName(name);
    std::vector<uint8_t> image;
    message->readFieldBytes(MessageTag::GROUP_IMAGE, image);
    group->setImage(image);
    LogPrint::log("Update Group Image Size %zu", image.size());
    if (message->hasField(MessageTag::GROUP_TYPE)) {
        Group::MemberPtr sender = group->findMemberByUserId(message->getUserId());
        if (sender && sender->getRole() >= 70)
            group->setGroupType(message->readFieldUInt8(MessageTag::GROUP_TYPE));
    }
    group->store();
    if (Callback* cb = callback())
        cb->onGroupUpdate(group);
}

void TivenClient::onMessageSent(int32_t range, uint64_t targetId, uint64_t itemId, uint64_t createTime,
                                const std::vector<uint8_t>& body)
{
    if (!MessageRange::isValid(uint32_t(range))) {
        LogPrint::log("onMessageSent to unknown range %i !", range);
        return;
    }
    if (findMessage(itemId)) {
        LogPrint::log("onMessageSent: message copy already received %llu", (unsigned long long)targetId);
        return;
    }
    uint64_t clientId = 0, userId = 0, groupId = 0;
    if (range == int32_t(MessageRange::CONTACT))
        userId = targetId;
    else if (range == int32_t(MessageRange::GROUP))
        groupId = targetId;
    else
        clientId = targetId;
    // The other device has sent it already: stored as QUEUED it would be sent a
    // second time from here by the next start of services.
    bool created = false;
    Message* message = Message::decrypt(MessageState::SEND, mProfile, uint32_t(range), clientId, userId, groupId,
                                        itemId, createTime, body, &created);
    if (!message || !created)
        return;
    message->setTransferTime(uint64_t(ServerTime::currentTimeMillis()));
    if (!message->store(true)) {
        LogPrint::log("onMessageSent: message copy could not be stored %llu", (unsigned long long)itemId);
        if (!getMessageStore()->isCached(message))
            delete message;
        return;
    }
    if (Callback* cb = callback())
        cb->onSentMessage(message);
    queueTransferDownload(message);
}

void TivenClient::setMessageRead(Message* message)
{
    if (!message)
        return;
    if (!message->isInbound()) {
        LogPrint::log("setMessageRead: error message is outbound!");
        return;
    }
    message->setState(MessageState::READ, true, true);
    getMessageStore()->afterCommit([this, message] { sendReadReceipt(message); });
}

void TivenClient::sendReadReceipt(Message* message)
{
    switch (message->getRange()) {
    case MessageRange::OWN_ACCOUNT:
    case MessageRange::OWN_DEVICE:
        queueReadReceipt(ReadReceipt{message->getRange(), message->getClientId(), message->getItemId()});
        break;
    case MessageRange::CONTACT:
    case MessageRange::GROUP:
        queueReadReceipt(ReadReceipt{message->getRange(), message->getUserId(), message->getItemId()});
        break;
    default:
        LogPrint::log("setMessageRead: unknown message range!");
        break;
    }
}

// ---- The read thread ----

namespace {
// How long one wait for room in the packet ring lasts before the connection is
// looked at again.
constexpr int kRingRoomWaitMs = 500;
// Sends of one receipt that fail with room in the ring (a connection going
// away between the checks) before it is given up.
constexpr int kReceiptAttempts = 3;
} // namespace

void TivenClient::queueReadReceipt(const ReadReceipt& receipt)
{
    std::lock_guard<std::mutex> lock(mReadMutex);
    if (mReadClosed)
        return;
    mReadReceipts.push_back(receipt);
    if (!mReadThread.joinable())
        mReadThread = std::thread(&TivenClient::runReadThread, this);
    mReadSignal.notify_all();
}

void TivenClient::postReadWork(std::function<void()> work)
{
    std::lock_guard<std::mutex> lock(mReadMutex);
    if (mReadClosed)
        return;
    mReadWork.push_back(std::move(work));
    if (!mReadThread.joinable())
        mReadThread = std::thread(&TivenClient::runReadThread, this);
    mReadSignal.notify_all();
}

void TivenClient::waitForReadWork()
{
    std::unique_lock<std::mutex> lock(mReadMutex);
    mReadSignal.wait(
        lock, [this] { return !mReadThread.joinable() || (!mReadBusy && mReadWork.empty() && mReadReceipts.empty()); });
}

void TivenClient::runReadThread()
{
    std::unique_lock<std::mutex> lock(mReadMutex);
    for (;;) {
        mReadSignal.wait(lock, [this] { return mReadStop || !mReadWork.empty() || !mReadReceipts.empty(); });
        if (mReadWork.empty() && mReadReceipts.empty())
            return;
        mReadBusy = true;
        while (!mReadWork.empty()) {
            std::function<void()> work = std::move(mReadWork.front());
            mReadWork.pop_front();
            lock.unlock();
            try {
                work();
            } catch (const std::exception& e) {
                LogPrint::log("TivenClient: marking read failed: %s", e.what());
            } catch (...) {
                LogPrint::log("TivenClient: marking read failed");
            }
            lock.lock();
        }
        std::deque<ReadReceipt> receipts;
        receipts.swap(mReadReceipts);
        bool stopping = mReadStop;
        lock.unlock();
        sendReadReceipts(receipts, stopping);
        lock.lock();
        mReadBusy = false;
        mReadSignal.notify_all();
    }
}

void TivenClient::sendReadReceipts(const std::deque<ReadReceipt>& receipts, bool stopping)
{
    size_t unsent = 0;
    for (const ReadReceipt& r : receipts) {
        bool sent = false;
        for (int attempt = 0; !sent && attempt < kReceiptAttempts && mConnection.isConfirmed();) {
            // Room first: a full ring is waited out, not logged and dropped.
            if (!mConnection.waitForSendRoom(stopping ? 0 : kRingRoomWaitMs)) {
                if (stopping)
                    break;
                std::lock_guard<std::mutex> lock(mReadMutex);
                stopping = mReadStop;
                continue;
            }
            sent = mConnection.sendMessageRead(uint8_t(r.range), r.senderId, r.itemId);
            ++attempt;
        }
        if (!sent)
            ++unsent;
    }
    // One line for all of them, however many messages were marked.
    if (unsent > 0)
        LogPrint::log("TivenClientConnection: CMD_CLIENT_MESSAGE_READ not sent for %zu messages, %s", unsent,
                      stopping ? "the client is shutting down" : "the connection is not confirmed");
}

void TivenClient::reopenReadThread()
{
    std::lock_guard<std::mutex> lock(mReadMutex);
    mReadClosed = false;
}

void TivenClient::stopReadThread()
{
    // What was handed on before still runs (the database is open yet); its
    // receipts go out only where the ring has room at once.
    std::thread thread;
    {
        std::lock_guard<std::mutex> lock(mReadMutex);
        mReadStop = true;
        mReadClosed = true;
        thread.swap(mReadThread);
        mReadSignal.notify_all();
    }
    if (thread.joinable())
        thread.join();
    std::lock_guard<std::mutex> lock(mReadMutex);
    mReadStop = false;
    mReadWork.clear();
    mReadReceipts.clear();
    mReadSignal.notify_all();
}

void TivenClient::ackDelivery(int32_t range, uint64_t senderId, uint64_t itemId, bool accepted)
{
    getMessageStore()->afterCommit([this, range, senderId, itemId, accepted] {
        mConnection.sendMessageDelivered(uint8_t(range), senderId, itemId, accepted);
    });
}

void TivenClient::onCommandsBegin()
{
    mpReceiveBatch = getMessageStore();
    mpReceiveBatch->beginBatch();
}

void TivenClient::onCommandsEnd()
{
    MessageStore* store = mpReceiveBatch;
    mpReceiveBatch = nullptr;
    // The chunk's rows are written while the next chunk is read; what waits for
    // them leaves after their commit.
    if (store)
        store->endBatch(false);
}
