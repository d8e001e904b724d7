#include "messages/TransferItem.h"

#include "crypto/Crypto.h"
#include "log/LogPrint.h"
#include "messages/Message.h"
#include "messages/MessageStore.h"
#include "messages/MessageTypes.h"
#include "messages/TransferItemStore.h"
#include "stores/ContactStore.h"
#include "stores/GroupStore.h"

#include <filesystem>
#include <mutex>

namespace fs = std::filesystem;

namespace {
std::mutex gRootMutex;
std::string gDocumentRoot;
} // namespace

void setTransferDocumentRoot(const std::string& path)
{
    std::lock_guard<std::mutex> g(gRootMutex);
    gDocumentRoot = path;
}

std::string getTransferDocumentRoot()
{
    std::lock_guard<std::mutex> g(gRootMutex);
    return gDocumentRoot;
}

const char* TransferState::name(int32_t state)
{
    switch (state) {
    case SEND_WAITING:
        return "SEND_WAITING";
    case SEND_CONNECTING:
        return "SEND_CONNECTING";
    case SEND_ACTIVE:
        return "SEND_ACTIVE";
    case SEND_SUCCESS:
        return "SEND_SUCCESS";
    case SEND_PAUSED:
        return "SEND_PAUSED";
    case SEND_ERROR:
        return "SEND_ERROR";
    case RECV_WAITING:
        return "RECV_WAITING";
    case RECV_CONNECTING:
        return "RECV_CONNECTING";
    case RECV_ACTIVE:
        return "RECV_ACTIVE";
    case RECV_SUCCESS:
        return "RECV_SUCCESS";
    case RECV_PAUSED:
        return "RECV_PAUSED";
    case RECV_ERROR:
        return "RECV_ERROR";
    default:
        return "NONE";
    }
}

TransferItem::TransferItem() = default;

using Guard = std::lock_guard<std::mutex>;

std::string TransferItem::getFileName() const
{
    Guard g(mMutex);
    return mFileName;
}

void TransferItem::setFileName(const std::string& name)
{
    Guard g(mMutex);
    mFileName = name;
}

std::vector<uint8_t> TransferItem::getKey() const
{
    Guard g(mMutex);
    return mKey;
}

bool TransferItem::hasKey() const
{
    Guard g(mMutex);
    return !mKey.empty();
}

void TransferItem::setKey(const std::vector<uint8_t>& key)
{
    // An all-zero key would encipher nothing; it stands for no key.
    bool none = key.size() != kKeySize || Crypto::isZeroKey(key);
    Guard g(mMutex);
    if (none)
        mKey.clear();
    else
        mKey = key;
}

Contact* TransferItem::getContact() const
{
    if (getRange() != MessageRange::CONTACT)
        return nullptr;
    if (uint64_t receiver = getReceiverId())
        return findContactByUserId(receiver);
    if (uint64_t owner = getOwnerUserId())
        return findContactByUserId(owner);
    return nullptr;
}

Group* TransferItem::getGroup() const
{
    uint64_t receiver = getReceiverId();
    if (getRange() != MessageRange::GROUP || receiver == 0)
        return nullptr;
    return findGroup(receiver);
}

Message* TransferItem::getMessage()
{
    Message* message = mpMessage.load();
    uint64_t messageId = getMessageId();
    if (message || messageId == 0)
        return message;
    message = findMessage(messageId);
    if (message)
        mpMessage.store(message);
    return message;
}

void TransferItem::setState(int32_t state, bool store)
{
    mState.store(state);
    if (store)
        this->store();
}

void TransferItem::setQueuePriority(int32_t priority, bool store)
{
    mQueuePriority.store(priority);
    // Only the state the priority applies to changes, even if another thread
    // moves the item meanwhile.
    int32_t expected = TransferState::RECV_PAUSED;
    if (priority == TransferPriority::USER)
        mState.compare_exchange_strong(expected, TransferState::RECV_WAITING);
    expected = TransferState::RECV_WAITING;
    if (priority == TransferPriority::PAUSED)
        mState.compare_exchange_strong(expected, TransferState::RECV_PAUSED);
    if (store)
        this->store();
}

void TransferItem::setQueueRetries(int32_t count, bool store)
{
    mQueueRetries.store(count);
    if (store)
        this->store();
}

bool TransferItem::store()
{
    return getTransferItemStore()->store(this);
}

std::string TransferItem::getFileLocation(bool expand) const
{
    std::string root = getTransferDocumentRoot();
    std::string location;
    {
        Guard g(mMutex);
        location = mFileLocation;
    }
    if (!expand || root.empty())
        return location;
    size_t at = location.find(kDocumentRootPlaceholder);
    if (at != std::string::npos)
        location.replace(at, std::char_traits<char>::length(kDocumentRootPlaceholder), root);
    return location;
}

void TransferItem::setFileLocation(const std::string& path)
{
    std::string root = getTransferDocumentRoot();
    std::string location = !root.empty() && path.compare(0, root.size(), root) == 0
                               ? kDocumentRootPlaceholder + path.substr(root.size())
                               : path;
    Guard g(mMutex);
    mFileLocation.swap(location);
}

uint64_t TransferItem::getFileSize(bool force)
{
    if (force || (mFileSize.load() == 0 && !isInbound())) {
        std::string location = getFileLocation(true);
        std::error_code ec;
        uintmax_t size = location.empty() ? uintmax_t(-1) : fs::file_size(fs::path(location), ec);
        if (location.empty() || ec || size == uintmax_t(-1))
            LogPrint::log("TransferItem: missing file: %s", location);
        else
            mFileSize.store(uint64_t(size));
    }
    return mFileSize.load();
}

bool TransferItem::isFileAvailable(bool checkSize) const
{
    try {
        std::string location = getFileLocation(true);
        if (location.empty())
            return false;
        std::error_code ec;
        fs::file_status status = fs::status(fs::path(location), ec);
        if (ec || !fs::exists(status))
            return false;
        if (checkSize) {
            uintmax_t size = fs::file_size(fs::path(location), ec);
            if (ec || uint64_t(size) != mFileSize.load())
                return false;
        }
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool TransferItem::checkActiveTransfer()
{
    int32_t state = mState.load();
    if (state == TransferState::RECV_CONNECTING || state == TransferState::RECV_ACTIVE) {
        mState.store(TransferState::RECV_WAITING);
        return false;
    }
    if (state == TransferState::SEND_CONNECTING || state == TransferState::SEND_ACTIVE) {
        Message* message = getMessage();
        bool inboundMessage = message && message->isInbound();
        if (mTransferTime.load() != 0)
            mState.store(inboundMessage ? TransferState::RECV_SUCCESS : TransferState::SEND_SUCCESS);
        else
            mState.store(isFileAvailable(false) && !inboundMessage ? TransferState::SEND_WAITING
                                                                   : TransferState::RECV_WAITING);
        return false;
    }
    return true;
}
