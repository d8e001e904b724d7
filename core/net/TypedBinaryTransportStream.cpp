#include "net/TypedBinaryTransportStream.h"

#include "net/TransportClientBase.h"

#include <algorithm>
#include <chrono>
#include <cstring>

TypedBinaryTransportStream::TypedBinaryTransportStream() = default;

TypedBinaryTransportStream::~TypedBinaryTransportStream()
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (mpTransport) {
        ++mWakeups;
        mCondition.notify_all();
        mpTransport = nullptr;
    }
}

void TypedBinaryTransportStream::attach(TransportClientBase* pTransport)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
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
    takeLocked(static_cast<uint8_t*>(buffer), std::min(size_t(n), mCount));
    mBytesRead += uint64_t(n);
    return true;
}

bool TypedBinaryTransportStream::takeBuffered(uint8_t* pOut, size_t n)
{
    takeLocked(pOut, std::min(n, mCount));
    mBytesRead += uint64_t(n);
    return true;
}

bool TypedBinaryTransportStream::write(const void* buffer, int32_t n)
{
    std::lock_guard<std::recursive_mutex> lock(mMutex);
    if (!mpTransport || n < 0)
        return false;
    return mpTransport->send(buffer, size_t(n));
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
    mpTransport = nullptr;
}

void TypedBinaryTransportStream::putLocked(const uint8_t* pData, size_t n)
{
    if (n == 0)
        return;
    if (mCount + n > mRing.size()) {
        std::vector<uint8_t> grown(std::max({mRing.size() * 2, mCount + n, size_t(4096)}));
        const size_t count = mCount;
        takeLocked(grown.data(), count);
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
    if (n == 0)
        return;
    const size_t size = mRing.size();
    const size_t first = std::min(n, size - mHead);
    std::memcpy(pOut, mRing.data() + mHead, first);
    if (n > first)
        std::memcpy(pOut + first, mRing.data(), n - first);
    mHead = (mHead + n) % size;
    mCount -= n;
    if (mCount == 0)
        mHead = 0;
}
