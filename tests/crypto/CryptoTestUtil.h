#pragma once

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "util/StringUtils.h"

inline std::vector<uint8_t> hex(const std::string& text)
{
    return hexToBytes(text);
}

inline std::string toHex(const uint8_t* p, size_t n)
{
    return bytesToHex(p, n);
}

inline std::string toHex(const std::vector<uint8_t>& v)
{
    return bytesToHex(v);
}

// The random generator of randomised cases. Its seed is printed and recorded;
// ORV_TEST_SEED=<seed> replays a failing run.
class SeededRandom {
public:
    SeededRandom() : mSeed(pickSeed()), mRng(mSeed)
    {
        std::printf("[   SEED   ] %llu (ORV_TEST_SEED=%llu replays)\n", (unsigned long long)mSeed,
                    (unsigned long long)mSeed);
        ::testing::Test::RecordProperty("seed", std::to_string(mSeed));
    }

    uint64_t seed() const { return mSeed; }
    uint64_t next() { return mRng(); }
    // Uniform in [0, n).
    uint64_t below(uint64_t n) { return std::uniform_int_distribution<uint64_t>(0, n - 1)(mRng); }
    std::vector<uint8_t> bytes(size_t n)
    {
        std::vector<uint8_t> v(n);
        for (auto& b : v)
            b = uint8_t(mRng());
        return v;
    }

private:
    static uint64_t pickSeed()
    {
        if (const char* env = std::getenv("ORV_TEST_SEED"))
            return std::strtoull(env, nullptr, 0);
        std::random_device device;
        return (uint64_t(device()) << 32) ^ device();
    }

    uint64_t mSeed;
    std::mt19937_64 mRng;
};
