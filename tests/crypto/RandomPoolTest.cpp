#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include <gtest/gtest.h>

#include "crypto/RandomPool.h"

namespace {

// 26 values of 4 bytes and the 8-byte clock before the six stirs, the 3 clock
// bytes of the first stir (count 0), the 8-byte wall clock after them.
constexpr uint32_t kRingIndexAfterInit = 26 * 4 + 8 + 3 + 8;

class RandomPoolTest : public ::testing::Test {
protected:
    void SetUp() override { RandomPool::destroy(); }
    void TearDown() override { RandomPool::destroy(); }
};

} // namespace

TEST_F(RandomPoolTest, InitSeedsWithSixStirs)
{
    EXPECT_FALSE(RandomPool::exists());
    RandomPool::init();
    EXPECT_TRUE(RandomPool::exists());
    EXPECT_EQ(RandomPool::stirCount(), 6u);
    EXPECT_EQ(RandomPool::ringIndex(), kRingIndexAfterInit);

    // The seventh stir (count 6) mixes in no clock reading, the next (count 7) does.
    RandomPool::stir();
    EXPECT_EQ(RandomPool::stirCount(), 7u);
    EXPECT_EQ(RandomPool::ringIndex(), kRingIndexAfterInit);
    RandomPool::stir();
    EXPECT_EQ(RandomPool::stirCount(), 8u);
    EXPECT_EQ(RandomPool::ringIndex(), kRingIndexAfterInit + 3);
}

TEST_F(RandomPoolTest, StirsPerRequest)
{
    RandomPool::init();
    struct Case {
        size_t bytes;
        uint32_t stirs;
    } cases[] = {{0, 0}, {1, 1}, {16, 1}, {17, 2}, {32, 2}, {33, 3}, {100, 7}};
    std::vector<uint8_t> buffer(100);
    for (const auto& c : cases) {
        const uint32_t before = RandomPool::stirCount();
        RandomPool::generate(buffer.data(), c.bytes);
        EXPECT_EQ(RandomPool::stirCount() - before, c.stirs) << c.bytes << " bytes";
    }
    uint32_t before = RandomPool::stirCount();
    (void)RandomPool::randomUInt64();
    (void)RandomPool::randomUInt32();
    EXPECT_EQ(RandomPool::stirCount() - before, 2u);

    before = RandomPool::ringIndex();
    RandomPool::addEntropy(0x0102030405060708ull);
    EXPECT_EQ(RandomPool::ringIndex() - before, 8u);
}

TEST_F(RandomPoolTest, SecondInitLeavesThePoolAlone)
{
    RandomPool::init();
    std::vector<uint8_t> buffer(40);
    RandomPool::randomize(buffer);
    const uint32_t stirs = RandomPool::stirCount(), ring = RandomPool::ringIndex();
    RandomPool::init();
    EXPECT_EQ(RandomPool::stirCount(), stirs);
    EXPECT_EQ(RandomPool::ringIndex(), ring);
}

// Nothing has created the pool yet: the first draw creates and seeds it.
TEST_F(RandomPoolTest, FirstUseCreatesThePool)
{
    ASSERT_FALSE(RandomPool::exists());
    (void)RandomPool::randomUInt32();
    EXPECT_TRUE(RandomPool::exists());
    EXPECT_EQ(RandomPool::stirCount(), 7u);
    RandomPool::destroy();
    EXPECT_FALSE(RandomPool::exists());
    EXPECT_EQ(RandomPool::stirCount(), 0u);
    uint8_t b[20];
    RandomPool::randomBytes(b, sizeof(b));
    EXPECT_EQ(RandomPool::stirCount(), 8u);
}

// A smoke test of the output's statistics, with bounds far outside chance.
TEST_F(RandomPoolTest, OutputLooksUniform)
{
    std::vector<uint8_t> data(1 << 18);
    RandomPool::generate(data.data(), data.size());

    uint64_t counts[256] = {};
    uint64_t ones = 0;
    for (uint8_t b : data) {
        ++counts[b];
        ones += uint64_t(__builtin_popcount(b));
    }
    const double expected = double(data.size()) / 256;
    double chi2 = 0;
    for (uint64_t c : counts)
        chi2 += (double(c) - expected) * (double(c) - expected) / expected;
    // 255 degrees of freedom: mean 255, deviation about 22.6.
    EXPECT_LT(chi2, 255 + 8 * 22.6);
    EXPECT_GT(chi2, 255 - 8 * 22.6);
    const double bits = double(data.size()) * 8;
    EXPECT_LT(std::fabs(double(ones) - bits / 2), 8 * std::sqrt(bits) / 2);

    // No 16-byte output block repeats.
    std::vector<std::string> blocks;
    for (size_t i = 0; i < data.size(); i += 16)
        blocks.emplace_back(reinterpret_cast<const char*>(&data[i]), 16);
    std::sort(blocks.begin(), blocks.end());
    EXPECT_EQ(std::adjacent_find(blocks.begin(), blocks.end()), blocks.end());

    // The lowest bit of a 32-bit value chooses between the two service hosts.
    int low = 0;
    for (int i = 0; i < 20000; ++i)
        low += int(RandomPool::randomUInt32() & 1);
    EXPECT_LT(std::abs(low - 10000), 8 * 71);
}

TEST_F(RandomPoolTest, ThreadsNeverShareAState)
{
    RandomPool::init();
    constexpr int kThreads = 8;
    constexpr int kDraws = 4000;
    const uint32_t before = RandomPool::stirCount();
    std::vector<std::vector<uint64_t>> drawn(kThreads);
    std::atomic<bool> go{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            while (!go)
                std::this_thread::yield();
            for (int i = 0; i < kDraws; ++i) {
                if (i % 4 == 3) {
                    uint64_t pair[2];
                    RandomPool::generate(pair, sizeof(pair)); // one stir
                    drawn[t].push_back(pair[0]);
                    drawn[t].push_back(pair[1]);
                } else {
                    drawn[t].push_back(RandomPool::randomUInt64());
                }
            }
        });
    }
    go = true;
    for (auto& th : threads)
        th.join();
    std::vector<uint64_t> all;
    for (const auto& d : drawn)
        all.insert(all.end(), d.begin(), d.end());
    std::sort(all.begin(), all.end());
    EXPECT_EQ(std::adjacent_find(all.begin(), all.end()), all.end()) << "two draws came from one state";
    EXPECT_EQ(RandomPool::stirCount() - before, uint32_t(kThreads * kDraws)) << "a stir was lost";
}
