#include "crypto/RandomPool.h"

#include <cstring>
#include <mutex>

#include "crypto/Crypto.h"
#include "crypto/PlatformRandom.h"
#include "log/LogPrint.h"
#include "util/Clock.h"

namespace {
// Constant-initialised, so that the pool can be used during static set-up.
RandomPool* spPool = nullptr;

std::mutex& poolMutex()
{
    static std::mutex mutex;
    return mutex;
}
} // namespace

RandomPool::RandomPool()
{
    std::memset(mPool, 0, sizeof(mPool));
    std::memset(mDigest, 0, sizeof(mDigest));
}

RandomPool::~RandomPool()
{
    Crypto::secureWipe(mPool, sizeof(mPool));
    Crypto::secureWipe(mDigest, sizeof(mDigest));
    mStirCount = 0;
    mRingIndex = 0;
}

// Called with the mutex held: the pool, created and seeded when missing.
RandomPool* RandomPool::lockedPool()
{
    if (!spPool) {
        spPool = new RandomPool();
        spPool->seed();
    }
    return spPool;
}

void RandomPool::seed()
{
    int failures = 0;
    for (int i = 0; i < 26; ++i) {
        unsigned int value = 0;
        if (PlatformRandom::randS(&value) != 0)
            ++failures;
        mix(value, 4);
    }
    if (failures > 0)
        LogPrint::log("RandomPool: init: system random source failed %d times!", failures);
    mix(uint64_t(Clock::elapsedMicros()), 8);
    for (int i = 0; i < 6; ++i)
        stirLocked();
    mix(uint64_t(Clock::currentTimeMillis()), 8);
}

void RandomPool::mix(uint64_t value, int bytes)
{
    uint8_t* ring = mPool + kStateSize;
    for (int i = 0; i < bytes; ++i) {
        ring[mRingIndex % kRingSize] ^= uint8_t(value >> (8 * i));
        ++mRingIndex;
    }
}

void RandomPool::stirLocked()
{
    if (mStirCount % 7 == 0)
        mix(uint64_t(Clock::elapsedMicros()), 3);
    ++mStirCount;
    Crypto::whirlpool(mPool, sizeof(mPool), mDigest);
    std::memcpy(mPool, mDigest, kStateSize);
}

void RandomPool::generateLocked(uint8_t* buffer, size_t n)
{
    for (size_t i = 0; i < n; ++i) {
        if (i % 16 == 0)
            stirLocked();
        buffer[i] = mPool[i % 16];
    }
}

void RandomPool::init()
{
    std::lock_guard<std::mutex> lock(poolMutex());
    lockedPool();
}

void RandomPool::destroy()
{
    std::lock_guard<std::mutex> lock(poolMutex());
    delete spPool;
    spPool = nullptr;
}

void RandomPool::addEntropy(uint64_t value)
{
    std::lock_guard<std::mutex> lock(poolMutex());
    lockedPool()->mix(value, 8);
}

void RandomPool::stir()
{
    std::lock_guard<std::mutex> lock(poolMutex());
    lockedPool()->stirLocked();
}

void RandomPool::generate(void* buffer, size_t n)
{
    if (n == 0)
        return;
    std::lock_guard<std::mutex> lock(poolMutex());
    lockedPool()->generateLocked(static_cast<uint8_t*>(buffer), n);
}

void RandomPool::randomBytes(void* buffer, size_t n)
{
    generate(buffer, n);
}

void RandomPool::randomize(std::vector<uint8_t>& bytes)
{
    generate(bytes.data(), bytes.size());
}

uint64_t RandomPool::randomUInt64()
{
    std::lock_guard<std::mutex> lock(poolMutex());
    RandomPool* pool = lockedPool();
    pool->stirLocked();
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | pool->mPool[i];
    return v;
}

uint32_t RandomPool::randomUInt32()
{
    std::lock_guard<std::mutex> lock(poolMutex());
    RandomPool* pool = lockedPool();
    pool->stirLocked();
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | pool->mPool[i];
    return v;
}

bool RandomPool::exists()
{
    std::lock_guard<std::mutex> lock(poolMutex());
    return spPool != nullptr;
}

uint32_t RandomPool::stirCount()
{
    std::lock_guard<std::mutex> lock(poolMutex());
    return spPool ? spPool->mStirCount : 0;
}

uint32_t RandomPool::ringIndex()
{
    std::lock_guard<std::mutex> lock(poolMutex());
    return spPool ? spPool->mRingIndex : 0;
}
