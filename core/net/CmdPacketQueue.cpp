#include "net/CmdPacketQueue.h"

#include "log/LogPrint.h"
#include "net/CmdPacketDetail.h"
#include "net/TypedBinaryTransportStream.h"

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
}

void CmdPacketQueue::detachListener()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mpListener = nullptr;
    mpStream = nullptr;
}

void CmdPacketQueue::clear()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mHead = mTail;
    mCmdIn = 0;
    mLengthIn = 0;
    mHeaderState = 0;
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
    if (!ok)
        LogPrint::log("CmdPacketQueue: sendNext() write failed, packet dropped!");
    return ok;
}

void CmdPacketQueue::onDataReceived(const uint8_t* pData, size_t count)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mpStream)
        return;
    mpStream->append(pData, count);
    CmdPacketDetail::parsePackets(mpStream, mpListener, mCmdIn, mLengthIn, mHeaderState, kReadOverPacket,
                                  "CmdPacketQueue");
}
