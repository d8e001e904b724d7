#include "messages/Message.h"

#include "log/LogPrint.h"
#include "messages/MessageStore.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "stores/Contact.h"
#include "stores/ContactData.h"
#include "stores/ContactStore.h"
#include "stores/DeviceStore.h"
#include "stores/GroupStore.h"

#include <exception>
#include <filesystem>

namespace fs = std::filesystem;

using ContentLock = std::lock_guard<std::mutex>;

namespace {
std::atomic<Message::ChangeListener*> gChangeListener{nullptr};

// The transfer record of a content, validated; false when absent or malformed.
bool readTransferRecord(const std::vector<uint8_t>& value, uint64_t& itemId, std::string& fileName, uint64_t& fileSize,
                        std::vector<uint8_t>& key)
{
    std::vector<uint8_t> record = value;
    TaggedFieldStream s(&record);
    if (!s.validateFields())
        return false;
    itemId = s.readFieldUInt64(TransferRecordTag::ITEM_ID);
    fileName = s.readFieldString(TransferRecordTag::FILE_NAME);
    fileSize = s.readFieldUInt64(TransferRecordTag::FILE_SIZE);
    s.readFieldBytes(TransferRecordTag::KEY, key);
    return true;
}

// Takes the record's file into an item not yet stored, then stores it; an item
// already stored keeps what it has. The key is taken when takeKey is set.
void takeTransferRecord(TransferItem* item, bool takeKey, const std::vector<uint8_t>& key, const std::string& fileName,
                        uint64_t fileSize, const std::string& path)
{
    if (takeKey)
        item->setKey(key);
    if (item->getRowId() == -1) {
        item->setFileName(fileName);
        if (!path.empty())
            item->setFileLocation(path);
        item->setFileSize(fileSize);
        item->setState(item->isFileAvailable(false) ? TransferState::SEND_WAITING : TransferState::RECV_WAITING, false);
        item->store();
    } else if (item->getFileName() != fileName) {
        LogPrint::log("Message:addTransferItem: file title does not match!");
    }
}
} // namespace

void Message::setChangeListener(ChangeListener* listener)
{
    gChangeListener.store(listener);
}

Message::ChangeListener* Message::changeListener()
{
    return gChangeListener.load();
}

Message::Message() = default;

Message::~Message() = default;

bool Message::isInbound() const
{
    uint32_t state = getState();
    return state == MessageState::RECEIVED || state == MessageState::READ;
}

uint64_t Message::getReceivedId() const
{
    switch (mRange) {
    case MessageRange::OWN_ACCOUNT:
        return 0;
    case MessageRange::OWN_DEVICE:
        return mClientId;
    case MessageRange::CONTACT:
        return mUserId;
    case MessageRange::GROUP:
        return mGroupId;
    default:
        LogPrint::log("\nMessage::getReceivedId() unknown Range %i !", int(mRange));
        return 0;
    }
}

std::string Message::getSenderName() const
{
    if (mUserId != 0)
        if (Contact* contact = findContactByUserId(mUserId))
            return contact->getDisplayName();
    if (mClientId != 0)
        if (Device* device = findDevice(mClientId))
            return device->getName();
    if (mGroupId != 0)
        if (Group* group = findGroup(mGroupId)) {
            if (Group::MemberPtr member = group->findMemberByUserId(mUserId))
                return member->getAddress();
        }
    return std::string();
}

void Message::setState(uint32_t state, bool store, bool notify)
{
    if (mState.exchange(state) == state)
        return;
    if (store)
        this->store(false);
    if (notify)
        if (ChangeListener* listener = changeListener())
            listener->onMessageStateChanged(this);
}

void Message::setStateWrittenLater(uint32_t state, bool notify)
{
    if (mState.exchange(state) == state)
        return;
    getMessageStore()->storeLater(this);
    if (notify)
        if (ChangeListener* listener = changeListener())
            listener->onMessageStateChanged(this);
}

bool Message::store(bool withContent)
{
    return getMessageStore()->store(this, withContent);
}

void Message::remove(bool withTransferItem)
{
    if (withTransferItem) {
        TransferItem* item = mpTransferItem.load();
        if (!item) {
            std::vector<uint8_t> value, key;
            uint64_t itemId = 0, fileSize = 0;
            std::string fileName;
            if (readFieldBytes(MessageTag::TRANSFER_ITEM, value) &&
                readTransferRecord(value, itemId, fileName, fileSize, key) && itemId == mItemId)
                item = findTransferItem(itemId);
        }
        if (item)
            getTransferItemStore()->remove(item);
    }
    getMessageStore()->remove(this);
}

std::string Message::getText() const
{
    return readFieldString(MessageTag::TEXT);
}

bool Message::getPreviewImage(std::vector<uint8_t>& out) const
{
    return readFieldBytes(MessageTag::PREVIEW_IMAGE, out) != 0;
}

bool Message::getContactData(ContactData& out) const
{
    std::vector<uint8_t> bytes;
    if (readFieldBytes(MessageTag::CONTACT_DATA, bytes) == 0)
        return false;
    // The card came from a peer: whatever it holds, it must not take the caller down.
    try {
        ContactData card = out;
        if (!card.read(bytes)) {
            LogPrint::log("Message: getContactData: card of message %llu cannot be read", (unsigned long long)mItemId);
            return false;
        }
        out = card;
        return true;
    } catch (const char* e) {
        LogPrint::log("Message: getContactData: card of message %llu cannot be read: %s", (unsigned long long)mItemId,
                      e);
    } catch (const std::exception& e) {
        LogPrint::log("Message: getContactData: card of message %llu cannot be read: %s", (unsigned long long)mItemId,
                      e.what());
    }
    return false;
}

bool Message::getContact(Contact& out) const
{
    if (mType != MessageType::USER_UPDATE_CONTACT)
        return false;
    out.setAddress(readFieldString(MessageTag::ADDRESS));
    out.setUserId(readFieldUInt64(MessageTag::USER_ID));
    out.setTrustLevel(int32_t(readFieldUInt32(MessageTag::TRUST_LEVEL)));
    out.setCreateTime(int64_t(readFieldUInt64(MessageTag::CREATE_TIME)));
    out.setUpdateTime(int64_t(readFieldUInt64(MessageTag::UPDATE_TIME)));
    std::vector<uint8_t> key(32, 0);
    readFieldBytes(MessageTag::SECRET_KEY, key.data(), key.size());
    out.setSecretKey(key);
    key.assign(32, 0);
    readFieldBytes(MessageTag::REMOTE_PUBLIC_KEY, key.data(), key.size());
    out.setRemotePublicKey(key);
    if (hasField(MessageTag::CONTACT_DATA)) {
        ContactData card = out.getContactData();
        getContactData(card);
        out.setContactData(card);
    }
    return true;
}

int32_t Message::getGroupRole() const
{
    return int32_t(int8_t(readFieldUInt8(MessageTag::GROUP_ROLE)));
}

TransferItem* Message::getTransferItem()
{
    if (TransferItem* item = mpTransferItem.load())
        return item;
    std::vector<uint8_t> value;
    if (readFieldBytes(MessageTag::TRANSFER_ITEM, value) == 0)
        return nullptr;
    uint64_t itemId = 0, fileSize = 0;
    std::string fileName;
    std::vector<uint8_t> key;
    if (!readTransferRecord(value, itemId, fileName, fileSize, key)) {
        LogPrint::log("Message: getTransferItem, validateIntegrity failed!");
        return nullptr;
    }
    // The record comes from the sender; it must not reach another message's item.
    if (itemId != mItemId) {
        LogPrint::log("Message: getTransferItem, item id %llu does not belong to message %llu!",
                      (unsigned long long)itemId, (unsigned long long)mItemId);
        return nullptr;
    }
    bool created = false;
    TransferItem* item = getTransferItemStore()->findOrCreate(itemId, false, this, &created);
    if (!item)
        return nullptr;
    takeTransferRecord(item, created, key, fileName, fileSize, std::string());
    mpTransferItem.store(item);
    return item;
}

bool Message::addFile(const std::string& path, const std::string& fileName)
{
    try {
        fs::path p(path);
        std::string name = fileName.empty() ? p.filename().string() : fileName;
        std::error_code ec;
        fs::file_status status = fs::status(p, ec);
        if (ec || !fs::exists(status)) {
            LogPrint::log("Message:addFile: file does not exist");
            return false;
        }
        if (!fs::is_regular_file(status)) {
            LogPrint::log("Message:addFile: is not a regular file");
            return false;
        }
        uintmax_t size = fs::file_size(p);
        addTransferItem(mItemId, name, uint64_t(size), path, true);
        return mpTransferItem.load() != nullptr;
    } catch (const std::exception& e) {
        LogPrint::log("Message:addFile: file exeception %s", e.what());
        return false;
    }
}

void Message::addTransferItem(uint64_t itemId, const std::string& fileName, uint64_t fileSize, const std::string& path,
                              bool outbound, const std::vector<uint8_t>& key)
{
    bool created = false;
    TransferItem* item = getTransferItemStore()->findOrCreate(itemId, outbound, this, &created);
    if (!item) {
        LogPrint::log("Message: addTransferItem, could not create transfer item!");
        return;
    }
    takeTransferRecord(item, created && !outbound, key, fileName, fileSize, path);
    mpTransferItem.store(item);

    std::vector<uint8_t> record;
    TaggedFieldStream s(&record);
    s.writeFieldUInt64(TransferRecordTag::ITEM_ID, item->getItemId());
    s.writeFieldString(TransferRecordTag::FILE_NAME, item->getFileName());
    s.writeFieldUInt64(TransferRecordTag::FILE_SIZE, item->getFileSize(false));
    if (item->hasKey())
        s.writeFieldBytes(TransferRecordTag::KEY, item->getKey());
    if (!writeFieldBytes(MessageTag::TRANSFER_ITEM, record))
        LogPrint::log("Message: addTransferItem, transfer record too long!");
}

// Locked content access

uint8_t Message::readFieldUInt8(uint8_t tag) const
{
    ContentLock g(mContentMutex);
    return mContent.readFieldUInt8(tag);
}

uint32_t Message::readFieldUInt32(uint8_t tag) const
{
    ContentLock g(mContentMutex);
    return mContent.readFieldUInt32(tag);
}

uint64_t Message::readFieldUInt64(uint8_t tag) const
{
    ContentLock g(mContentMutex);
    return mContent.readFieldUInt64(tag);
}

std::string Message::readFieldString(uint8_t tag) const
{
    ContentLock g(mContentMutex);
    return mContent.readFieldString(tag);
}

uint16_t Message::readFieldBytes(uint8_t tag, std::vector<uint8_t>& out) const
{
    ContentLock g(mContentMutex);
    return mContent.readFieldBytes(tag, out);
}

uint16_t Message::readFieldBytes(uint8_t tag, void* buffer, size_t size) const
{
    ContentLock g(mContentMutex);
    return mContent.readFieldBytes(tag, buffer, size);
}

uint16_t Message::findField(uint8_t tag) const
{
    ContentLock g(mContentMutex);
    return mContent.findField(tag);
}

bool Message::validateFields() const
{
    ContentLock g(mContentMutex);
    return mContent.validateFields();
}

bool Message::writeFieldUInt8(uint8_t tag, uint8_t value)
{
    ContentLock g(mContentMutex);
    return mContent.writeFieldUInt8(tag, value);
}

bool Message::writeFieldUInt32(uint8_t tag, uint32_t value)
{
    ContentLock g(mContentMutex);
    return mContent.writeFieldUInt32(tag, value);
}

bool Message::writeFieldUInt64(uint8_t tag, uint64_t value)
{
    ContentLock g(mContentMutex);
    return mContent.writeFieldUInt64(tag, value);
}

bool Message::writeFieldString(uint8_t tag, const std::string& value)
{
    ContentLock g(mContentMutex);
    return mContent.writeFieldString(tag, value);
}

bool Message::writeFieldBytes(uint8_t tag, const std::vector<uint8_t>& value)
{
    ContentLock g(mContentMutex);
    return mContent.writeFieldBytes(tag, value);
}

std::vector<uint8_t> Message::getContent() const
{
    ContentLock g(mContentMutex);
    return mContent.ownData();
}

void Message::setContent(const std::vector<uint8_t>& content)
{
    ContentLock g(mContentMutex);
    mContent.ownData() = content;
    mContent.setReadPos(0);
    mContent.setWritePos(int64_t(content.size()));
}

size_t Message::getContentSize() const
{
    ContentLock g(mContentMutex);
    return mContent.ownData().size();
}
