#include "net/CmdPacketQueue.h"

#include "log/LogPrint.h"
#include "net/CmdPacketDetail.h"
#include "net/TypedBinaryTransportStream.h"
#include "net/TypedCipherTransportStream.h"

#include <chrono>
#include <cstring>

static_assert(CmdPacketQueue::kHeaderSize == CmdPacketDetail::kHeaderSize, "one frame header");

CmdPacketQueue::CmdPacketQueue(int capacity) : mCapacity(capacity < 1 ? 1 : capacity)
{
    mSlots.resize(size_t(mCapacity));
    for (Slot& s : mSlots)
        s.payload.reserve(kSlotReserve);
}

void CmdPacketQueue::setListener(Listener* pListener, TypedBinaryTransportStream* pStream)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpListener = pListener;
    mpStream = pStream;
    mpCipherStream = nullptr;
}

void CmdPacketQueue::setListener(Listener* pListener, TypedCipherTransportStream* pStream)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpListener = pListener;
    mpStream = pStream;
    mpCipherStream = pStream;
}

void CmdPacketQueue::detachListener()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpListener = nullptr;
    mpStream = nullptr;
    mpCipherStream = nullptr;
}

bool CmdPacketQueue::setReceiveCipher(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mpCipherStream || !mpCipherStream->readCipher().init(CipherSalsa20, key, nonce))
        return false;
    mpCipherStream->setReadCipherEnabled(true);
    return true;
}

bool CmdPacketQueue::setSendCipher(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mpCipherStream || !mpCipherStream->writeCipher().init(CipherSalsa20, key, nonce))
        return false;
    mpCipherStream->setWriteCipherEnabled(true);
    return true;
}

void CmdPacketQueue::clear()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mHead = mTail;
    mCmdIn = 0;
    mLengthIn = 0;
    mHeaderState = 0;
    if (mRoomWaiters > 0)
        mRoom.notify_all();
}

TypedBinaryStream* CmdPacketQueue::beginCmd(uint32_t cmd)
{
    mMutex.lock();
    if (isFullLocked()) {
        LogPrint::log("PacketCmdQueue - QUEUE FULL!");
        mMutex.unlock();
        return nullptr;
    }
    Slot& slot = mSlots[size_t(mTail)];
    slot.payload.clear();
    slot.cmd = cmd;
    mBuilder.attach(&slot.payload, true);
    mBuilding = true;
    return &mBuilder;
}

bool CmdPacketQueue::endCmd()
{
    return finishCmd(true);
}

void CmdPacketQueue::abortCmd()
{
    finishCmd(false);
}

bool CmdPacketQueue::finishCmd(bool keep)
{
    // Taken once more here so that a call without beginCmd releases nothing it
    // does not hold; the lock of beginCmd is released on every path below.
    std::unique_lock<std::recursive_mutex> lock(mMutex);
    if (!mBuilding) {
        LogPrint::log("CmdPacketQueue: endCmd() without beginCmd!");
        return false;
    }
    std::unique_lock<std::recursive_mutex> builderLock(mMutex, std::adopt_lock);
    mBuilding = false;
    mBuilder.close();
    if (!keep)
        return false;
    if (isFullLocked()) {
        LogPrint::log("PacketCmdQueue - QUEUE FULL!");
        return false;
    }
    const size_t size = mSlots[size_t(mTail)].payload.size();
    if (size > kMaxPayload) {
        LogPrint::log("CmdPacketQueue: endCmd() payload of %zu bytes does not fit the frame, dropped!", size);
        return false;
    }
    mTail = (mTail + 1) % mCapacity;
    Listener* pListener = mpListener;
    builderLock.unlock();
    lock.unlock();
    if (pListener)
        pListener->onCmdQueued();
    return true;
}

bool CmdPacketQueue::isEmpty()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mHead == mTail;
}

int CmdPacketQueue::count()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return (mTail - mHead + mCapacity) % mCapacity;
}

bool CmdPacketQueue::waitForRoom(int timeoutMs)
{
    std::unique_lock<std::recursive_mutex> lock(mMutex);
    ++mRoomWaiters;
    bool room = mRoom.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                               [this] { return !isFullLocked(); });
    --mRoomWaiters;
    return room;
}

uint32_t CmdPacketQueue::headCmd()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mSlots[size_t(mHead)].cmd;
}

size_t CmdPacketQueue::headSize()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mHead == mTail ? 0 : kHeaderSize + mSlots[size_t(mHead)].payload.size();
}

bool CmdPacketQueue::sendNext()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mHead == mTail || !mpStream)
        return false;
    Slot& slot = mSlots[size_t(mHead)];
    const int32_t size = int32_t(slot.payload.size());
    bool ok = mpStream->writeUInt32BE(slot.cmd) && mpStream->writeUInt16BE(uint16_t(size)) &&
              mpStream->write(slot.payload.data(), size);
    mHead = (mHead + 1) % mCapacity;
    if (mRoomWaiters > 0)
        mRoom.notify_all();
    if (!ok)
        LogPrint::log("CmdPacketQueue: sendNext() write failed, packet dropped!");
    return ok;
}

namespace {

// A received payload as the listener reads it. A read past its end that the
// bytes buffered behind it could have served counts as reading past the
// payload (as when the listener read the stream itself); one that nothing
// could serve just fails, as reads at the end of a stream do.
class ReceivedPayload : public TypedBinaryMemoryStream {
public:
    ReceivedPayload(std::vector<uint8_t>* data, TypedBinaryTransportStream* pStream)
        : TypedBinaryMemoryStream(data, false), mpStream(pStream)
    {
    }
    bool canRead(int32_t n) override
    {
        if (TypedBinaryMemoryStream::canRead(n))
            return true;
        if (n > 0 && mpStream && uint64_t(remaining()) + mpStream->available() >= uint64_t(n))
            mOverRead = true;
        return mOverRead;
    }
    bool read(void* buffer, int32_t n) override
    {
        if (TypedBinaryMemoryStream::read(buffer, n))
            return true;
        if (!mOverRead || n <= 0)
            return false;
        std::memset(buffer, 0, size_t(n));
        return true;
    }
    bool write(const void*, int32_t) override { return false; }
    bool overRead() const { return mOverRead; }

private:
    TypedBinaryTransportStream* mpStream;
    bool mOverRead = false;
};

} // namespace

bool CmdPacketQueue::takePacketLocked()
{
    if (!CmdPacketDetail::takeHeader(mpStream, mCmdIn, mLengthIn, mHeaderState))
        return false;
    mPayloadIn.resize(mLengthIn);
    {
        auto lock = mpStream->lockBuffer();
        mpStream->takeBuffered(mPayloadIn.data(), mLengthIn);
    }
    mHeaderState = 0;
    return true;
}

void CmdPacketQueue::onDataReceived(const uint8_t* pData, size_t count)
{
    std::unique_lock<std::recursive_mutex> lock(mMutex);
    if (!mpStream)
        return;
    mpStream->append(pData, count);
    while (mpStream && takePacketLocked()) {
        Listener* pListener = mpListener;
        TypedBinaryTransportStream* pStream = mpStream;
        const uint32_t cmd = mCmdIn;
        const uint16_t length = mLengthIn;
        lock.unlock();
        ReceivedPayload payload(&mPayloadIn, pStream);
        if (pListener)
            pListener->onCmdReceived(cmd, length, &payload);
        if (payload.overRead())
            throw kReadOverPacket;
        if (payload.readPos() < int64_t(length))
            LogPrint::log("CmdPacketQueue: left over bytes in packet, adjusting.");
        lock.lock();
    }
}
