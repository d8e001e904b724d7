#include "crypto/KeystreamAhead.h"

#include <algorithm>
#include <cstring>

#include "crypto/Crypto.h"

namespace {
// The keystream is the cipher applied to zeros; reading these costs less than
// clearing each segment first.
const uint8_t kZeros[KeystreamAhead::kSegmentSize] = {};
} // namespace

KeystreamAhead::KeystreamAhead() = default;

KeystreamAhead::~KeystreamAhead()
{
    stop();
}

bool KeystreamAhead::start(const StreamCipher& cipher)
{
    stop();
    if (!cipher.isInitialised())
        return false;
    // Segments start on a multiple of 512 bytes, so that the cipher makes
    // them in whole groups of blocks; the first one is entered at the offset
    // of the cipher's position.
    const uint64_t position = cipher.position();
    const uint64_t start = position - position % 512;
    cipher.copyTo(mCipher);
    if (!mCipher.seek(start))
        return false;
    mRing.assign(kSegments * kSegmentSize, 0);
    mProduced = 0;
    mConsumed = 0;
    mStop = false;
    mPosition = position;
    mAvailable = 0;
    mOffset = size_t(position - start);
    mThread = std::thread([this] { produce(); });
    return true;
}

void KeystreamAhead::stop()
{
    if (!mThread.joinable())
        return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mChanged.notify_all();
    mThread.join();
    mCipher.wipe();
    Crypto::secureWipe(mRing.data(), mRing.size());
    mRing.clear();
}

void KeystreamAhead::produce()
{
    uint64_t next = 0;
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            if (!mStop && next - mConsumed == kSegments) {
                mProducerWaits = true;
                mChanged.wait(lock, [&] { return mStop || next - mConsumed <= kSegments / 2; });
                mProducerWaits = false;
            }
            if (mStop)
                return;
        }
        // The consumer does not touch this segment until it is counted as made.
        uint8_t* segment = mRing.data() + (next % kSegments) * kSegmentSize;
        if (!mCipher.process(kZeros, segment, kSegmentSize))
            return;
        bool wake;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mProduced = ++next;
            wake = mConsumerWaits;
        }
        if (wake)
            mChanged.notify_all();
    }
}

bool KeystreamAhead::process(void* buffer, size_t n)
{
    if (!mThread.joinable())
        return false;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        if (mAvailable == 0) {
            std::unique_lock<std::mutex> lock(mMutex);
            if (mProduced == mConsumed) {
                mConsumerWaits = true;
                mChanged.wait(lock, [&] { return mProduced > mConsumed; });
                mConsumerWaits = false;
            }
            mAvailable = mProduced - mConsumed;
        }
        const uint8_t* ks = mRing.data() + (mConsumed % kSegments) * kSegmentSize + mOffset;
        const size_t take = std::min(n, kSegmentSize - mOffset);
        size_t i = 0;
        for (; i + 8 <= take; i += 8) {
            uint64_t a, b;
            std::memcpy(&a, p + i, 8);
            std::memcpy(&b, ks + i, 8);
            a ^= b;
            std::memcpy(p + i, &a, 8);
        }
        for (; i < take; ++i)
            p[i] = uint8_t(p[i] ^ ks[i]);
        p += take;
        n -= take;
        mPosition += take;
        mOffset += take;
        if (mOffset == kSegmentSize) {
            mOffset = 0;
            --mAvailable;
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                ++mConsumed;
                wake = mProducerWaits && mProduced - mConsumed <= kSegments / 2;
            }
            if (wake)
                mChanged.notify_all();
        }
    }
    return true;
}
