#pragma once

#include "streams/NonCopyable.h"

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

class Contact;
class Group;
class Message;

// States of a transfer item; 0 to 6 outgoing, 16 to 21 incoming. There is no 5.
struct TransferState {
    static constexpr int32_t NONE = -1;
    static constexpr int32_t SEND_WAITING = 0;
    static constexpr int32_t SEND_CONNECTING = 1;
    static constexpr int32_t SEND_ACTIVE = 2;
    static constexpr int32_t SEND_SUCCESS = 3;
    static constexpr int32_t SEND_PAUSED = 4;
    static constexpr int32_t SEND_ERROR = 6;
    static constexpr int32_t RECV_WAITING = 16;
    static constexpr int32_t RECV_CONNECTING = 17;
    static constexpr int32_t RECV_ACTIVE = 18;
    static constexpr int32_t RECV_SUCCESS = 19;
    static constexpr int32_t RECV_PAUSED = 20;
    static constexpr int32_t RECV_ERROR = 21;

    static bool isInbound(int32_t state) { return state >= RECV_WAITING && state <= RECV_ERROR; }
    static const char* name(int32_t state);
};

// Queue priorities of a transfer item.
struct TransferPriority {
    static constexpr int32_t PAUSED = 0;
    static constexpr int32_t AUTOMATIC = 50;
    static constexpr int32_t USER = 80;
};

// One file that travels apart from its message, outgoing or incoming. Owned by
// the transfer item store's cache once there; others hold plain pointers. The
// transfer threads, the service thread and the GUI share an item: scalars are
// atomic, name, location and key are guarded by the item's lock and handed out
// as copies. No store is called under it.
class TransferItem : public NonCopyable {
public:
    static constexpr size_t kKeySize = 32;
    static constexpr const char* kDocumentRootPlaceholder = "$DOCUMENT_ROOT$";

    TransferItem();

    uint64_t getItemId() const { return mItemId.load(); }
    void setItemId(uint64_t id) { mItemId.store(id); }
    uint64_t getOwnerUserId() const { return mOwnerUserId.load(); }
    void setOwnerUserId(uint64_t id) { mOwnerUserId.store(id); }
    uint64_t getMessageId() const { return mMessageId.load(); }
    void setMessageId(uint64_t id) { mMessageId.store(id); }
    uint64_t getReceiverId() const { return mReceiverId.load(); }
    void setReceiverId(uint64_t id) { mReceiverId.store(id); }
    uint32_t getRange() const { return mRange.load(); }
    void setRange(uint32_t range) { mRange.store(range); }
    int64_t getRowId() const { return mRowId.load(); }
    void setRowId(int64_t rowId) { mRowId.store(rowId); }
    std::string getFileName() const;
    void setFileName(const std::string& name);
    int32_t getState() const { return mState.load(); }
    int32_t getQueuePriority() const { return mQueuePriority.load(); }
    int32_t getQueueRetries() const { return mQueueRetries.load(); }
    uint64_t getCreateTime() const { return mCreateTime.load(); }
    void setCreateTime(uint64_t t) { mCreateTime.store(t); }
    uint64_t getTransferTime() const { return mTransferTime.load(); }
    void setTransferTime(uint64_t t) { mTransferTime.store(t); }
    void setFileSize(uint64_t size) { mFileSize.store(size); }
    // 32 bytes, or empty for none. A key of another length, or all zero, is none.
    std::vector<uint8_t> getKey() const;
    void setKey(const std::vector<uint8_t>& key);
    bool hasKey() const;
    // Remembers the carrying message (not owned).
    void setMessage(Message* message) { mpMessage.store(message); }

    // Set when the item was taken out of its store: it is never written again.
    bool isRemoved() const { return mRemoved.load(); }
    void setRemoved(bool removed) { mRemoved.store(removed); }

    bool isInbound() const { return TransferState::isInbound(getState()); }
    Contact* getContact() const;
    Group* getGroup() const;
    Message* getMessage();

    void setState(int32_t state, bool store);
    // 80 resumes a paused download, 0 pauses a waiting one.
    void setQueuePriority(int32_t priority, bool store);
    void setQueueRetries(int32_t count, bool store);
    bool store();

    // The location as stored, or with the document root put back when expand is set.
    std::string getFileLocation(bool expand) const;
    // Stores a path under the document root with the placeholder in its place.
    void setFileLocation(const std::string& path);
    // The size; read from the file when forced, or while it is 0 on an item that is
    // not inbound.
    uint64_t getFileSize(bool force);
    bool isFileAvailable(bool checkSize) const;
    // Repairs an item that a run left connecting or active; does not store.
    // False when it changed the state.
    bool checkActiveTransfer();

private:
    mutable std::mutex mMutex;
    std::atomic<uint64_t> mItemId{0};
    std::atomic<uint64_t> mOwnerUserId{0};
    std::atomic<uint64_t> mMessageId{0};
    std::atomic<uint64_t> mReceiverId{0};
    std::atomic<uint32_t> mRange{0};
    std::atomic<int64_t> mRowId{-1};
    std::string mFileName;
    std::atomic<int32_t> mState{TransferState::NONE};
    std::atomic<int32_t> mQueuePriority{TransferPriority::AUTOMATIC};
    std::atomic<int32_t> mQueueRetries{0};
    std::atomic<uint64_t> mTransferTime{0};
    std::atomic<uint64_t> mCreateTime{0};
    std::atomic<uint64_t> mFileSize{0};
    std::string mFileLocation;
    std::vector<uint8_t> mKey;
    std::atomic<Message*> mpMessage{nullptr};
    std::atomic<bool> mRemoved{false};
};

// The folder that stored locations are relative to; empty until set.
void setTransferDocumentRoot(const std::string& path);
std::string getTransferDocumentRoot();
