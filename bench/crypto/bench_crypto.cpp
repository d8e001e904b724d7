// Our primitives beside libsodium's same functions, in one run, with the ratio
// of our throughput to theirs printed at the end.

#include "MedianRates.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"

namespace {

const std::vector<uint8_t> kKey(32, 0x42);
const size_t kSizes[] = {64, 4096, 65536};
// Call lengths for calls that start inside a block.
const size_t kUnalignedSizes[] = {100, 4096};

struct CipherInfo {
    const char* name;
    CipherType type;
};
const CipherInfo kCiphers[] = {{"salsa20", CipherSalsa20},
                               {"xsalsa20", CipherXSalsa20},
                               {"chacha20", CipherChaCha20},
                               {"chacha20-ietf", CipherChaCha20Ietf}};

void oursCipher(benchmark::State& state, CipherType type, size_t size)
{
    std::vector<uint8_t> nonce(StreamCipher::nonceLength(type), 1);
    StreamCipher cipher;
    if (!cipher.init(type, kKey, nonce)) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<uint8_t> buffer(size, 0);
    for (auto _ : state) {
        if (!cipher.process(buffer.data(), buffer.size()))
            state.SkipWithError("process failed");
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Calls that start 17 bytes into a block, as reads of a stream that began with an
// odd-sized header do: each call has a head, whole blocks and a partial tail.
void oursCipherUnaligned(benchmark::State& state, CipherType type, size_t size)
{
    std::vector<uint8_t> nonce(StreamCipher::nonceLength(type), 1);
    StreamCipher cipher;
    if (!cipher.init(type, kKey, nonce) || !cipher.seek(17)) {
        state.SkipWithError("init failed");
        return;
    }
    std::vector<uint8_t> buffer(size, 0);
    for (auto _ : state) {
        if (!cipher.process(buffer.data(), buffer.size()))
            state.SkipWithError("process failed");
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// Each call continues the keystream at the next block, as a running stream would.
void sodiumCipher(benchmark::State& state, CipherType type, size_t size)
{
    std::vector<uint8_t> nonce(StreamCipher::nonceLength(type), 1);
    std::vector<uint8_t> buffer(size, 0);
    uint64_t block = 0;
    const uint64_t step = (size + 63) / 64;
    for (auto _ : state) {
        switch (type) {
        case CipherSalsa20:
            crypto_stream_salsa20_xor_ic(buffer.data(), buffer.data(), size, nonce.data(), block, kKey.data());
            break;
        case CipherXSalsa20:
            crypto_stream_xsalsa20_xor_ic(buffer.data(), buffer.data(), size, nonce.data(), block, kKey.data());
            break;
        case CipherChaCha20:
            crypto_stream_chacha20_xor_ic(buffer.data(), buffer.data(), size, nonce.data(), block, kKey.data());
            break;
        default:
            crypto_stream_chacha20_ietf_xor_ic(buffer.data(), buffer.data(), size, nonce.data(), uint32_t(block),
                                               kKey.data());
            break;
        }
        block += step;
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void oursX25519(benchmark::State& state)
{
    uint8_t out[32], k[32], u[32] = {9};
    for (int i = 0; i < 32; ++i)
        k[i] = uint8_t(i * 13 + 5);
    for (auto _ : state) {
        Crypto::x25519(out, k, u);
        u[0] = uint8_t(out[0] | 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void sodiumX25519(benchmark::State& state)
{
    uint8_t out[32], k[32], u[32] = {9};
    for (int i = 0; i < 32; ++i)
        k[i] = uint8_t(i * 13 + 5);
    for (auto _ : state) {
        if (crypto_scalarmult(out, k, u) != 0)
            state.SkipWithError("scalarmult failed");
        u[0] = uint8_t(out[0] | 1);
        benchmark::DoNotOptimize(out);
    }
    state.SetItemsProcessed(int64_t(state.iterations()));
}

void oursPoly1305(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> data(size, 0x5A);
    uint8_t tag[16];
    for (auto _ : state) {
        Crypto::poly1305(tag, data.data(), data.size(), kKey.data());
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void sodiumPoly1305(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> data(size, 0x5A);
    uint8_t tag[16];
    for (auto _ : state) {
        crypto_onetimeauth_poly1305(tag, data.data(), data.size(), kKey.data());
        benchmark::DoNotOptimize(tag);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

void oursWhirlpool(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> data(size, 0x5A);
    uint8_t digest[64];
    for (auto _ : state) {
        Crypto::whirlpool(data.data(), data.size(), digest);
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

// libsodium has no Whirlpool; its 512-bit hash stands beside ours as a yardstick.
void sodiumSha512(benchmark::State& state, size_t size)
{
    std::vector<uint8_t> data(size, 0x5A);
    uint8_t digest[64];
    for (auto _ : state) {
        crypto_hash_sha512(digest, data.data(), data.size());
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(size));
}

std::string pairName(const std::string& what, const std::string& who, size_t size)
{
    return what + "/" + who + (size ? "/" + std::to_string(size) : std::string());
}

} // namespace

int main(int argc, char** argv)
{
    if (sodium_init() < 0)
        return 1;
    struct Pair {
        std::string ours;
        std::string theirs;
        std::string label;
        double target; // 0: none
    };
    std::vector<Pair> pairs;

    for (const auto& c : kCiphers) {
        for (size_t size : kSizes) {
            const std::string ours = pairName(c.name, "ours", size), theirs = pairName(c.name, "sodium", size);
            benchmark::RegisterBenchmark(ours.c_str(), oursCipher, c.type, size);
            benchmark::RegisterBenchmark(theirs.c_str(), sodiumCipher, c.type, size);
            pairs.push_back(
                {ours, theirs, std::string(c.name) + " " + std::to_string(size) + " B", size == 65536 ? 1.05 : 0});
        }
        for (size_t size : kUnalignedSizes) {
            const std::string ours = pairName(c.name, "ours-at17", size), theirs = pairName(c.name, "sodium", size);
            benchmark::RegisterBenchmark(ours.c_str(), oursCipherUnaligned, c.type, size);
            if (std::find(std::begin(kSizes), std::end(kSizes), size) == std::end(kSizes))
                benchmark::RegisterBenchmark(theirs.c_str(), sodiumCipher, c.type, size);
            pairs.push_back({ours, theirs, std::string(c.name) + " " + std::to_string(size) + " B at +17", 0});
        }
    }
    benchmark::RegisterBenchmark("x25519/ours", oursX25519);
    benchmark::RegisterBenchmark("x25519/sodium", sodiumX25519);
    pairs.push_back({"x25519/ours", "x25519/sodium", "x25519 per operation", 0.9});
    for (size_t size : kSizes) {
        const std::string ours = pairName("poly1305", "ours", size), theirs = pairName("poly1305", "sodium", size);
        benchmark::RegisterBenchmark(ours.c_str(), oursPoly1305, size);
        benchmark::RegisterBenchmark(theirs.c_str(), sodiumPoly1305, size);
        pairs.push_back({ours, theirs, "poly1305 " + std::to_string(size) + " B", size == 65536 ? 0.9 : 0});
    }
    for (size_t size : kSizes) {
        const std::string ours = pairName("whirlpool", "ours", size), theirs = pairName("sha512", "sodium", size);
        benchmark::RegisterBenchmark(ours.c_str(), oursWhirlpool, size);
        benchmark::RegisterBenchmark(theirs.c_str(), sodiumSha512, size);
        pairs.push_back({ours, theirs, "whirlpool vs sha512 " + std::to_string(size) + " B", 0});
    }

    initializeRepeated(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();

    std::printf("\nours / libsodium throughput (libsodium has no Whirlpool: SHA-512 shown as a yardstick)\n");
    for (const auto& p : pairs) {
        auto a = reporter.rates.find(p.ours), b = reporter.rates.find(p.theirs);
        if (a == reporter.rates.end() || b == reporter.rates.end() || b->second <= 0)
            continue;
        const double ratio = a->second / b->second;
        if (p.target > 0)
            std::printf("  %-28s %6.2f   (target >= %.2f: %s)\n", p.label.c_str(), ratio, p.target,
                        ratio >= p.target ? "met" : "MISSED");
        else
            std::printf("  %-28s %6.2f\n", p.label.c_str(), ratio);
    }
    return 0;
}
