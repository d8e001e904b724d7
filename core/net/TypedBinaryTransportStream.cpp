#include "net/TypedBinaryTransportStream.h"

#include "net/TransportClientBase.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <cstring>

TypedBinaryTransportStream::TypedBinaryTransportStream() = default;

TypedBinaryTransportStream::~TypedBinaryTransportStream()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mpTransport) {
        ++mWakeups;
        mCondition.notify_all();
        std::lock_guard<std::mutex> sending(mTransportMutex);
        mpTransport = nullptr;
    }
}

void TypedBinaryTransportStream::attach(TransportClientBase* pTransport)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    std::lock_guard<std::mutex> sending(mTransportMutex);
    mpTransport = pTransport;
}

TransportClientBase* TypedBinaryTransportStream::transport()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mpTransport;
}

void TypedBinaryTransportStream::setMode(Mode mode)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mMode = mode;
}

TypedBinaryTransportStream::Mode TypedBinaryTransportStream::mode()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mMode;
}

void TypedBinaryTransportStream::setTimings(const Timings& timings)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    mTimings = timings;
}

void TypedBinaryTransportStream::append(const uint8_t* pData, size_t n)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    putLocked(pData, n);
    mCondition.notify_all();
}

void TypedBinaryTransportStream::lend(const uint8_t* pData, size_t n)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mLentCount > 0)
        keepLent();
    mpLent = pData;
    mLentCount = n;
    if (n > 0)
        mCondition.notify_all();
}

void TypedBinaryTransportStream::keepLent()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    const uint8_t* p = mpLent;
    const size_t n = mLentCount;
    mpLent = nullptr;
    mLentCount = 0;
    putLocked(p, n);
}

void TypedBinaryTransportStream::wakeWaiters()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    ++mWakeups;
    mCondition.notify_all();
}

uint64_t TypedBinaryTransportStream::bytesRead()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mBytesRead;
}

size_t TypedBinaryTransportStream::available()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return bufferedLocked();
}

bool TypedBinaryTransportStream::canRead(int32_t n)
{
    std::unique_lock<std::recursive_mutex> lock(mMutex);
    if (n < 0)
        return false;
    const size_t wanted = size_t(n);
    if (bufferedLocked() >= wanted)
        return true;
    if (mMode == NON_BLOCKING)
        return false;
    // Waits for all the bytes, not just the next append; wakeWaiters and close
    // end the wait at once.
    const uint64_t wakeups = mWakeups;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::microseconds(mTimings.blockingWaitMicros);
    while (bufferedLocked() < wanted && mWakeups == wakeups && mpTransport && mpTransport->isConnected()) {
        if (mCondition.wait_until(lock, deadline) == std::cv_status::timeout)
            break;
    }
    if (bufferedLocked() >= wanted)
        return true;
    throw kMissingBytes;
}

bool TypedBinaryTransportStream::setReadPos(int64_t)
{
    return false;
}

bool TypedBinaryTransportStream::setWritePos(int64_t)
{
    return false;
}

bool TypedBinaryTransportStream::read(void* buffer, int32_t n)
{
    if (n < 0)
        return false;
    // Outside the lock: a blocking wait must be able to release it fully.
    canRead(n);
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    // This class's take: the enciphering stream deciphers in its own read.
    return TypedBinaryTransportStream::takeBuffered(static_cast<uint8_t*>(buffer), size_t(n));
}

bool TypedBinaryTransportStream::takeBuffered(uint8_t* pOut, size_t n)
{
    takeLocked(pOut, std::min(n, bufferedLocked()));
    mBytesRead += uint64_t(n);
    return true;
}

const uint8_t* TypedBinaryTransportStream::takeLentLocked(size_t n)
{
    if (mCount != 0 || mLentCount < n || !mpLent)
        return nullptr;
    const uint8_t* p = mpLent;
    mpLent += n;
    mLentCount -= n;
    mBytesRead += uint64_t(n);
    return p;
}

bool TypedBinaryTransportStream::copyTaken(const uint8_t* pTaken, uint8_t* pOut, size_t n)
{
    if (n > 0)
        std::memcpy(pOut, pTaken, n);
    return true;
}

bool TypedBinaryTransportStream::write(const void* buffer, int32_t n)
{
    std::lock_guard<std::mutex> lock(mTransportMutex);
    if (!mpTransport || n < 0)
        return false;
    return mpTransport->send(buffer, size_t(n));
}

bool TypedBinaryTransportStream::writeTaking(std::vector<uint8_t>& bytes, size_t count)
{
    std::lock_guard<std::mutex> lock(mTransportMutex);
    if (!mpTransport || count > size_t(INT32_MAX) || count > bytes.size())
        return false;
    return mpTransport->sendTaking(bytes, count);
}

bool TypedBinaryTransportStream::writeFilled(size_t count, const std::function<bool(uint8_t*)>& fill)
{
    std::lock_guard<std::mutex> lock(mTransportMutex);
    if (!mpTransport || count > size_t(INT32_MAX))
        return false;
    return mpTransport->sendFilled(count, fill);
}

bool TypedBinaryTransportStream::writeParts(const uint8_t* head, size_t headCount, const uint8_t* body,
                                            size_t bodyCount)
{
    return writeFilled(headCount + bodyCount, [&](uint8_t* out) {
        if (headCount)
            std::memcpy(out, head, headCount);
        if (bodyCount)
            std::memcpy(out + headCount, body, bodyCount);
        return true;
    });
}

bool TypedBinaryTransportStream::isValid()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    return mpTransport != nullptr;
}

void TypedBinaryTransportStream::close()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    ++mWakeups;
    mCondition.notify_all();
    std::lock_guard<std::mutex> sending(mTransportMutex);
    mpTransport = nullptr;
}

void TypedBinaryTransportStream::putLocked(const uint8_t* pData, size_t n)
{
    if (n == 0)
        return;
    if (mCount + n > mRing.size()) {
        std::vector<uint8_t> grown(std::max({mRing.size() * 2, mCount + n, size_t(4096)}));
        const size_t count = mCount;
        size_t at = 0;
        takeLockedVia(count, [&](const uint8_t* p, size_t k) {
            std::memcpy(grown.data() + at, p, k);
            at += k;
        });
        mRing.swap(grown);
        mHead = 0;
        mCount = count;
    }
    const size_t size = mRing.size();
    const size_t tail = (mHead + mCount) % size;
    const size_t first = std::min(n, size - tail);
    std::memcpy(mRing.data() + tail, pData, first);
    if (n > first)
        std::memcpy(mRing.data(), pData + first, n - first);
    mCount += n;
}

void TypedBinaryTransportStream::takeLocked(uint8_t* pOut, size_t n)
{
    takeLockedVia(n, [&pOut](const uint8_t* p, size_t k) {
        std::memcpy(pOut, p, k);
        pOut += k;
    });
}
