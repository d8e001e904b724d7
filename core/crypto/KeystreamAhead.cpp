#include "crypto/KeystreamAhead.h"

#include <algorithm>
#include <cstring>

#include "crypto/Crypto.h"

namespace {
// The keystream is the cipher applied to zeros; reading these costs less than
// clearing each segment first.
const uint8_t kZeros[KeystreamAhead::kSegmentSize] = {};

typedef uint64_t V2 __attribute__((vector_size(16)));

// One vector at a time through its own variable: loads into an array of
// vectors left copies of them on the stack, and the XOR ran at a fraction of
// the memory's speed.
void xorTail(uint8_t* out, const uint8_t* in, const uint8_t* ks, size_t i, size_t n)
{
    for (; i + 16 <= n; i += 16) {
        V2 a, b;
        std::memcpy(&a, in + i, 16);
        std::memcpy(&b, ks + i, 16);
        a ^= b;
        std::memcpy(out + i, &a, 16);
    }
    for (; i + 8 <= n; i += 8) {
        uint64_t a, b;
        std::memcpy(&a, in + i, 8);
        std::memcpy(&b, ks + i, 8);
        a ^= b;
        std::memcpy(out + i, &a, 8);
    }
    for (; i < n; ++i)
        out[i] = uint8_t(in[i] ^ ks[i]);
}

void xorPortable(uint8_t* out, const uint8_t* in, const uint8_t* ks, size_t n)
{
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        V2 a0, a1, a2, a3, b0, b1, b2, b3;
        std::memcpy(&a0, in + i, 16);
        std::memcpy(&a1, in + i + 16, 16);
        std::memcpy(&a2, in + i + 32, 16);
        std::memcpy(&a3, in + i + 48, 16);
        std::memcpy(&b0, ks + i, 16);
        std::memcpy(&b1, ks + i + 16, 16);
        std::memcpy(&b2, ks + i + 32, 16);
        std::memcpy(&b3, ks + i + 48, 16);
        a0 ^= b0;
        a1 ^= b1;
        a2 ^= b2;
        a3 ^= b3;
        std::memcpy(out + i, &a0, 16);
        std::memcpy(out + i + 16, &a1, 16);
        std::memcpy(out + i + 32, &a2, 16);
        std::memcpy(out + i + 48, &a3, 16);
    }
    xorTail(out, in, ks, i, n);
}

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORV_KEYSTREAM_AVX2 1
typedef uint64_t V4 __attribute__((vector_size(32)));

__attribute__((target("avx2"))) void xorAvx2(uint8_t* out, const uint8_t* in, const uint8_t* ks, size_t n)
{
    size_t i = 0;
    for (; i + 64 <= n; i += 64) {
        V4 a0, a1, b0, b1;
        std::memcpy(&a0, in + i, 32);
        std::memcpy(&a1, in + i + 32, 32);
        std::memcpy(&b0, ks + i, 32);
        std::memcpy(&b1, ks + i + 32, 32);
        a0 ^= b0;
        a1 ^= b1;
        std::memcpy(out + i, &a0, 32);
        std::memcpy(out + i + 32, &a1, 32);
    }
    xorTail(out, in, ks, i, n);
}

#endif

// out = in XOR ks for n bytes (out may be in). AVX2 where the cipher makes
// its blocks with it (which tests can switch off).
void xorInto(uint8_t* out, const uint8_t* in, const uint8_t* ks, size_t n)
{
#ifdef ORV_KEYSTREAM_AVX2
    if (n >= 64 && StreamCipher::path() == StreamCipher::PathLanes8) {
        xorAvx2(out, in, ks, n);
        return;
    }
#endif
    xorPortable(out, in, ks, n);
}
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
    cipher.copyTo(mOwn);
    for (StreamCipher& own : mCiphers)
        cipher.copyTo(own);
    mRing.assign(kSegments * kSegmentSize, 0);
    if (!mMade)
        mMade.reset(new std::atomic<uint64_t>[kSegments]);
    for (size_t i = 0; i < kSegments; ++i)
        mMade[i].store(0, std::memory_order_relaxed);
    mConsumed = 0;
    mStop = false;
    for (uint64_t& waiting : mWaitingFor)
        waiting = UINT64_MAX;
    mWakeSent = false;
    mPosition = position;
    mOffset = size_t(position - mStart);
    mRunning = true;
    for (size_t i = 0; i < kThreads; ++i)
        mThreads[i] = std::thread([this, i] { produce(i); });
    return true;
}

void KeystreamAhead::stop()
{
    if (!mRunning)
        return;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mChanged.notify_all();
    for (std::thread& thread : mThreads)
        thread.join();
    mRunning = false;
    for (StreamCipher& own : mCiphers)
        own.wipe();
    mOwn.wipe();
    Crypto::secureWipe(mRing.data(), mRing.size());
    mRing.clear();
}

void KeystreamAhead::produce(size_t thread)
{
    StreamCipher& cipher = mCiphers[thread];
    // Segment 0 is the one process starts in.
    uint64_t next = thread == 0 ? kThreads : thread;
    uint64_t at = UINT64_MAX; // the segment the cipher stands at
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mMutex);
            for (;;) {
                // Process has reached this one (making it itself): go on
                // beyond the segment it is in, with this thread's next.
                if (next <= mConsumed)
                    next += (mConsumed - next) / kThreads * kThreads + kThreads;
                if (mStop || next - mConsumed < kSegments)
                    break;
                mWaitingFor[thread] = next;
                mWakeSent = false;
                mChanged.wait(lock);
                mWaitingFor[thread] = UINT64_MAX;
            }
            if (mStop)
                return;
        }
        if (at != next && !cipher.seek(mStart + next * kSegmentSize))
            return;
        // process does not read this slot until it is marked with this segment.
        const size_t slot = size_t(next % kSegments);
        if (!cipher.process(kZeros, mRing.data() + slot * kSegmentSize, kSegmentSize))
            return;
        mMade[slot].store(next + 1, std::memory_order_release);
        at = next + 1;
        next += kThreads;
    }
}

bool KeystreamAhead::process(void* buffer, size_t n)
{
    return process(buffer, buffer, n);
}

bool KeystreamAhead::process(const void* input, void* output, size_t n)
{
    if (!mRunning)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* p = static_cast<uint8_t*>(output);
    uint64_t segment = (mPosition - mStart) / kSegmentSize;
    while (n > 0) {
        const size_t take = std::min(n, kSegmentSize - mOffset);
        const size_t slot = size_t(segment % kSegments);
        if (mMade[slot].load(std::memory_order_acquire) != segment + 1) {
            if ((mOwn.position() != mPosition && !mOwn.seek(mPosition)) || !mOwn.process(in, p, take))
                return false;
        } else {
            xorInto(p, in, mRing.data() + slot * kSegmentSize + mOffset, take);
        }
        in += take;
        p += take;
        n -= take;
        mPosition += take;
        mOffset += take;
        if (mOffset == kSegmentSize) {
            mOffset = 0;
            ++segment;
            bool wake;
            {
                std::lock_guard<std::mutex> lock(mMutex);
                mConsumed = segment;
                wake = false;
                if (!mWakeSent) {
                    for (uint64_t waiting : mWaitingFor)
                        wake = wake || (waiting != UINT64_MAX && mConsumed + kSegments - kWakeWhenFree >= waiting);
                    mWakeSent = wake;
                }
            }
            if (wake)
                mChanged.notify_all();
        }
    }
    return true;
}
