#include "transfer/TransferReadAhead.h"

#include "net/CmdPacketStream.h"
#include "transfer/TransferProtocol.h"

#include "streams/TypedBinaryStream.h"

#include <algorithm>
#include <cstring>

TransferReadAhead::~TransferReadAhead()
{
    stop();
}

void TransferReadAhead::start(TypedBinaryStream* file, uint64_t length)
{
    stop();
    mBlocks.assign(kBlocks, std::vector<uint8_t>(kBlockSize));
    mFilled = 0;
    mConsumed = 0;
    mFailed = false;
    mStop = false;
    mAvailable = 0;
    mOffset = 0;
    mLeft = length;
    mThread = std::thread([this, file, length] { run(file, length); });
}

void TransferReadAhead::stop()
{
    if (!mThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mChanged.notify_all();
    mThread.join();
    mBlocks.clear();
}

void TransferReadAhead::run(TypedBinaryStream* file, uint64_t length)
{
    uint64_t next = 0;
    while (length > 0) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mStop && next - mConsumed == kBlocks) {
                mFillerWaits = true;
                mChanged.wait(lock, [&] { return mStop || next - mConsumed < kBlocks; });
                mFillerWaits = false;
            }
            if (mStop)
                return;
        }
        const size_t n = size_t(std::min<uint64_t>(kBlockSize, length));
        // The reader does not touch this block until it is counted as filled.
        const bool ok = file->read(mBlocks[next % kBlocks].data(), int32_t(n));
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (ok)
                mFilled = ++next;
            else
                mFailed = true;
            wake = mReaderWaits;
        }
        if (wake)
            mChanged.notify_all();
        if (!ok)
            return;
        length -= n;
    }
}

bool TransferReadAhead::waitForBlock()
{
    if (mAvailable > 0)
        return true;
    std::unique_lock<std::mutex> lock(mMutex);
    if (mFilled == mConsumed && !mFailed) {
        mReaderWaits = true;
        mChanged.wait(lock, [&] { return mFilled > mConsumed || mFailed; });
        mReaderWaits = false;
    }
    if (mFilled == mConsumed)
        return false;
    mAvailable = mFilled - mConsumed;
    return true;
}

void TransferReadAhead::consume(size_t n)
{
    mLeft -= n;
    mOffset += n;
    if (mOffset < kBlockSize)
        return;
    mOffset = 0;
    --mAvailable;
    bool wake;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mConsumed;
        wake = mFillerWaits;
    }
    if (wake)
        mChanged.notify_all();
}

bool TransferReadAhead::read(uint8_t* out, size_t n)
{
    if (!mThread.joinable() || n > mLeft)
        return false;
    while (n > 0) {
        if (!waitForBlock())
            return false;
        const std::vector<uint8_t>& block = mBlocks[mConsumed % kBlocks];
        const size_t take = std::min(n, kBlockSize - mOffset);
        std::memcpy(out, block.data() + mOffset, take);
        out += take;
        n -= take;
        consume(take);
    }
    return true;
}

const uint8_t* TransferReadAhead::peek(size_t n)
{
    if (!mThread.joinable() || n == 0 || n > mLeft || n > kBlockSize - mOffset || !waitForBlock())
        return nullptr;
    return mBlocks[mConsumed % kBlocks].data() + mOffset;
}

bool sendDataPacket(TransferReadAhead& reader, CmdPacketStream& framer, uint32_t n)
{
    if (const uint8_t* bytes = reader.peek(n)) {
        (void)framer.sendCmd(TransferProtocol::CMD_ITEM_DATA, bytes, n);
        reader.consume(n);
        return true;
    }
    framer.beginCmd(TransferProtocol::CMD_ITEM_DATA);
    uint8_t* payload = framer.reserve(n);
    if (!payload || !reader.read(payload, n))
        return false;
    framer.endCmd();
    return true;
}
