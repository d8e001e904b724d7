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
    mStart = position - position % 512;
    cipher.copyTo(mCipher);
    cipher.copyTo(mOwn);
    if (!mCipher.seek(mStart))
        return false;
    mRing.assign(kSegments * kSegmentSize, 0);
    mProduced = 0;
    mConsumed = 0;
    mStop = false;
    mProducerWaits = false;
    mPosition = position;
    mAvailable = 0;
    mOffset = size_t(position - mStart);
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
    mOwn.wipe();
    Crypto::secureWipe(mRing.data(), mRing.size());
    mRing.clear();
}

void KeystreamAhead::produce()
{
    uint64_t next = 0;
    for (;;) {
        bool skipped = false;
        {
            std::unique_lock<std::mutex> lock(mMutex);
            for (;;) {
                if (next < mConsumed) {
                    next = mConsumed;
                    skipped = true;
                }
                if (mStop || next - mConsumed < kSegments)
                    break;
                mProducerWaits = true;
                mChanged.wait(lock, [&] { return mStop || next - mConsumed <= kSegments / 2; });
                mProducerWaits = false;
            }
            if (mStop)
                return;
        }
        if (skipped && !mCipher.seek(mStart + next * kSegmentSize))
            return;
        // process does not read this segment until it is counted as made.
        uint8_t* segment = mRing.data() + (next % kSegments) * kSegmentSize;
        if (!mCipher.process(kZeros, segment, kSegmentSize))
            return;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // Made by process itself meanwhile: this one is dropped.
            if (next >= mConsumed)
                mProduced = next + 1;
        }
        ++next;
    }
}

bool KeystreamAhead::process(void* buffer, size_t n)
{
    if (!mThread.joinable())
        return false;
    uint8_t* p = static_cast<uint8_t*>(buffer);
    while (n > 0) {
        const size_t take = std::min(n, kSegmentSize - mOffset);
        if (mAvailable == 0) {
            std::lock_guard<std::mutex> lock(mMutex);
            mAvailable = mProduced > mConsumed ? mProduced - mConsumed : 0;
        }
        if (mAvailable == 0) {
            if ((mOwn.position() != mPosition && !mOwn.seek(mPosition)) || !mOwn.process(p, take))
                return false;
        } else {
            const uint8_t* ks = mRing.data() + (mConsumed % kSegments) * kSegmentSize + mOffset;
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
        }
        p += take;
        n -= take;
        mPosition += take;
        mOffset += take;
        if (mOffset == kSegmentSize) {
            mOffset = 0;
            if (mAvailable > 0)
                --mAvailable;
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                ++mConsumed;
                wake = mProducerWaits && (mProduced > mConsumed ? mProduced - mConsumed : 0) <= kSegments / 2;
            }
            if (wake)
                mChanged.notify_all();
        }
    }
    return true;
}
