#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "streams/NonCopyable.h"

// The one source of random keys, nonces and ids in the process: a Whirlpool-based
// generator over a 64-byte state and a 40-byte entropy ring, seeded from the
// system's random source and the steady clock.
//
// All operations are static and work on the one process-wide pool under its own
// mutex, each whole operation at a time. The client creates the pool with init()
// before it draws, but any operation also creates and seeds it on first use, so
// code that runs earlier (static set-up, tests) never finds it missing.
class RandomPool : public NonCopyable {
public:
    static constexpr size_t kStateSize = 64;
    static constexpr size_t kRingSize = 40;

    // Creates and seeds the pool when it does not exist; otherwise nothing.
    static void init();
    // Wipes and frees the pool; the next use seeds a new one.
    static void destroy();
    // Mixes the value's 8 bytes into the ring, least significant first.
    static void addEntropy(uint64_t value);
    // One step of the generator.
    static void stir();
    // n output bytes, one stir for every 16 begun.
    static void generate(void* buffer, size_t n);
    static void randomBytes(void* buffer, size_t n);
    static void randomize(std::vector<uint8_t>& bytes);
    static uint64_t randomUInt64();
    static uint32_t randomUInt32();

    // For tests: whether the pool exists, and its counters (0 when it does not).
    static bool exists();
    static uint32_t stirCount();
    static uint32_t ringIndex();

private:
    RandomPool();
    ~RandomPool();

    static RandomPool* lockedPool();
    void seed();
    void mix(uint64_t value, int bytes);
    void stirLocked();
    void generateLocked(uint8_t* buffer, size_t n);

    // The state and the ring lie next to each other: a stir hashes both at once.
    uint8_t mPool[kStateSize + kRingSize];
    uint32_t mStirCount = 0;
    uint32_t mRingIndex = 0;
    uint8_t mDigest[64];
};
