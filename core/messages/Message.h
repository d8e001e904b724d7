#pragma once

#include "messages/MessageTypes.h"
#include "streams/NonCopyable.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Contact;
class ContactData;
class MessageStore;
class Profile;
class TransferItem;

// One message of a conversation, outgoing or incoming. Once stored, the message
// store's cache owns it for the rest of the run; everybody else holds plain
// pointers. The content is a tagged-field record; every field read and write
// goes through the content lock.
class Message : public NonCopyable {
public:
    class ChangeListener {
    public:
        virtual ~ChangeListener() = default;
        virtual void onMessageStateChanged(Message* message) = 0;
    };
    // The one process-wide listener; null clears it.
    static void setChangeListener(ChangeListener* listener);
    static ChangeListener* changeListener();

    Message();
    ~Message();

    uint32_t getType() const { return mType; }
    void setType(uint32_t type) { mType = type; }
    uint32_t getRange() const { return mRange; }
    void setRange(uint32_t range) { mRange = range; }
    // Fixed once the message is in a store: the store finds it by this id.
    uint64_t getItemId() const { return mItemId; }
    void setItemId(uint64_t id) { mItemId = id; }
    uint64_t getClientId() const { return mClientId; }
    void setClientId(uint64_t id) { mClientId = id; }
    uint64_t getUserId() const { return mUserId; }
    void setUserId(uint64_t id) { mUserId = id; }
    uint64_t getGroupId() const { return mGroupId; }
    void setGroupId(uint64_t id) { mGroupId = id; }
    int64_t getRowId() const { return mRowId; }
    void setRowId(int64_t rowId) { mRowId = rowId; }
    uint64_t getCreateTime() const { return mCreateTime; }
    void setCreateTime(uint64_t t) { mCreateTime = t; }
    uint64_t getTransferTime() const { return mTransferTime; }
    void setTransferTime(uint64_t t) { mTransferTime = t; }
    uint32_t getState() const { return mState.load(); }

    // Set when the message was taken out of its store (or its account was reset):
    // such a record is never written to the database again.
    bool isRemoved() const { return mRemoved.load(); }
    void setRemoved(bool removed) { mRemoved.store(removed); }

    // State RECEIVED or READ.
    bool isInbound() const;
    // The partner's id by range: 0, the client id, the user id or the group id.
    uint64_t getReceivedId() const;
    std::string getSenderName() const;

    // Nothing when the state is the current one; otherwise sets it, stores the
    // message without content when store is set, and tells the listener when
    // notify is set.
    void setState(uint32_t state, bool store, bool notify);
    // The same, stored without content, but the row takes no commit of its own
    // (MessageStore::storeLater).
    void setStateWrittenLater(uint32_t state, bool notify);
    // Through the process-wide message store. withContent false writes only the
    // state and the times of a stored message.
    bool store(bool withContent);
    // Takes the message (and, when asked, its transfer item) out of the stores and
    // their tables. The record stays allocated.
    void remove(bool withTransferItem);

    // Content accessors.
    std::string getText() const;
    bool getPreviewImage(std::vector<uint8_t>& out) const;
    // Parses the carried card; false when it is absent or cannot be parsed (the
    // card is then left as it was).
    bool getContactData(ContactData& out) const;
    // Type USER_UPDATE_CONTACT only: the contact record it carries.
    bool getContact(Contact& out) const;
    // The own role of a group update. The role travels as its low 8 bits; it is
    // read back signed, so that -100 (left) does not become 156.
    int32_t getGroupRole() const;
    // The attached item; made from the content's transfer record on first use.
    TransferItem* getTransferItem();
    // Attaches a local file as an outgoing transfer item.
    bool addFile(const std::string& path, const std::string& fileName = std::string());
    // Finds or makes the transfer item, remembers it and writes the transfer record
    // into the content. key is the received item key (empty for none); it is used
    // only for a new incoming item.
    void addTransferItem(uint64_t itemId, const std::string& fileName, uint64_t fileSize, const std::string& path,
                         bool outbound, const std::vector<uint8_t>& key = std::vector<uint8_t>());

    // The field readers of the tagged-field record, under the content lock.
    uint8_t readFieldUInt8(uint8_t tag) const;
    uint32_t readFieldUInt32(uint8_t tag) const;
    uint64_t readFieldUInt64(uint8_t tag) const;
    std::string readFieldString(uint8_t tag) const;
    uint16_t readFieldBytes(uint8_t tag, std::vector<uint8_t>& out) const;
    uint16_t readFieldBytes(uint8_t tag, void* buffer, size_t size) const;
    uint16_t findField(uint8_t tag) const;
    bool hasField(uint8_t tag) const { return findField(tag) != 0; }
    bool validateFields() const;

    // Field writers, appending to the content under the content lock. False when
    // the value cannot be expressed (more than 65535 bytes).
    bool writeFieldUInt8(uint8_t tag, uint8_t value);
    bool writeFieldUInt32(uint8_t tag, uint32_t value);
    bool writeFieldUInt64(uint8_t tag, uint64_t value);
    bool writeFieldString(uint8_t tag, const std::string& value);
    bool writeFieldBytes(uint8_t tag, const std::vector<uint8_t>& value);

    std::vector<uint8_t> getContent() const;
    void setContent(const std::vector<uint8_t>& content);
    size_t getContentSize() const;

    // The enciphered body (version 4) of this message.
    bool encrypt(const Profile& profile, std::vector<uint8_t>& out) const;
    // Reads a body from a peer. Never throws: a body that cannot be read is logged
    // and refused (null). A message already in the store is read into in place and
    // returned (created false); it is left unchanged when the body is refused. A
    // new record (created true) belongs to the caller until a store takes it.
    static Message* decrypt(uint32_t state, const Profile& profile, uint32_t range, uint64_t clientId, uint64_t userId,
                            uint64_t groupId, uint64_t itemId, uint64_t createTime, const std::vector<uint8_t>& body,
                            bool* created = nullptr);
    static Message* decrypt(uint32_t state, const Profile& profile, uint32_t range, uint64_t clientId, uint64_t userId,
                            uint64_t groupId, uint64_t itemId, uint64_t createTime, const uint8_t* body, size_t size,
                            bool* created = nullptr);
    // The stored form: 16-bit content length and content; version 4 only.
    bool writeMessageData(TypedBinaryStream& stream, int32_t version) const;
    // Reads the stored form of any version (for versions 1 to 3 the layout of the
    // message's type). The content is replaced only when the whole form reads;
    // otherwise false, logged, and the message is left as it was. Never throws.
    bool readMessageData(TypedBinaryStream& stream, int32_t version);

    // The shared key of a conversation (X25519 of one own private key and the
    // partner's public key); false, logged, when a key is missing.
    static bool deriveSharedKey(const Profile& profile, uint32_t range, uint64_t clientId, uint64_t userId,
                                uint64_t groupId, std::vector<uint8_t>& key);
    // The 8-byte nonce of a body: the item id, most significant byte first.
    static std::vector<uint8_t> makeNonce(uint64_t itemId);

private:
    bool readLegacyData(TypedBinaryStream& stream, int32_t version);

    // The service thread, the event queue and the GUI share a record.
    std::atomic<uint32_t> mType{0};
    std::atomic<uint32_t> mRange{0};
    std::atomic<uint64_t> mItemId{0};
    std::atomic<uint64_t> mClientId{0};
    std::atomic<uint64_t> mUserId{0};
    std::atomic<uint64_t> mGroupId{0};
    std::atomic<int64_t> mRowId{-1};
    std::atomic<uint64_t> mCreateTime{0};
    std::atomic<uint64_t> mTransferTime{0};
    std::atomic<uint32_t> mState{0};
    std::atomic<bool> mRemoved{false};

    mutable std::mutex mContentMutex;
    mutable TaggedFieldStream mContent;
    std::atomic<TransferItem*> mpTransferItem{nullptr};
};
