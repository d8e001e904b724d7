#include <cstring>

#include "crypto/Crypto.h"

// Whirlpool of ISO/IEC 10118-3 (the final version of the algorithm). The eight
// round tables combine the S-box with the rows of the circulant matrix
// cir(1, 1, 4, 1, 8, 5, 2, 9) over GF(2^8) mod x^8 + x^4 + x^3 + x^2 + 1; they
// and the round constants are computed at compile time from the S-box's three
// 4-bit mini-boxes.

namespace {

constexpr int kRounds = 10;

struct Tables {
    uint64_t c[8][256] = {};
    uint64_t rc[kRounds + 1] = {};

    static constexpr uint8_t gfMul(uint8_t a, uint8_t b)
    {
        uint8_t p = 0;
        for (int i = 0; i < 8; ++i) {
            if (b & 1)
                p = uint8_t(p ^ a);
            const bool high = (a & 0x80) != 0;
            a = uint8_t(a << 1);
            if (high)
                a = uint8_t(a ^ 0x1D);
            b = uint8_t(b >> 1);
        }
        return p;
    }

    constexpr Tables()
    {
        const uint8_t e[16] = {0x1, 0xB, 0x9, 0xC, 0xD, 0x6, 0xF, 0x3, 0xE, 0x8, 0x7, 0x4, 0xA, 0x2, 0x5, 0x0};
        const uint8_t r[16] = {0x7, 0xC, 0xB, 0xD, 0xE, 0x4, 0x9, 0xF, 0x6, 0x3, 0x8, 0xA, 0x2, 0x5, 0x1, 0x0};
        uint8_t einv[16] = {};
        for (int i = 0; i < 16; ++i)
            einv[e[i]] = uint8_t(i);
        uint8_t sbox[256] = {};
        for (int u = 0; u < 256; ++u) {
            const uint8_t a = e[u >> 4];
            const uint8_t b = einv[u & 15];
            const uint8_t m = r[a ^ b];
            sbox[u] = uint8_t((e[a ^ m] << 4) | einv[b ^ m]);
        }
        const uint8_t row[8] = {1, 1, 4, 1, 8, 5, 2, 9};
        for (int x = 0; x < 256; ++x) {
            uint64_t v = 0;
            for (int j = 0; j < 8; ++j)
                v = (v << 8) | gfMul(sbox[x], row[j]);
            for (int t = 0; t < 8; ++t)
                c[t][x] = t == 0 ? v : ((v >> (8 * t)) | (v << (64 - 8 * t)));
        }
        for (int round = 1; round <= kRounds; ++round) {
            uint64_t v = 0;
            for (int j = 0; j < 8; ++j)
                v = (v << 8) | sbox[8 * (round - 1) + j];
            rc[round] = v;
        }
    }
};

constexpr Tables kTables;

inline uint64_t loadBe64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

inline void storeBe64(uint8_t* p, uint64_t v)
{
    for (int i = 7; i >= 0; --i) {
        p[i] = uint8_t(v);
        v >>= 8;
    }
}

inline void roundFunction(uint64_t out[8], const uint64_t in[8])
{
    const auto& c = kTables.c;
    for (int i = 0; i < 8; ++i) {
        out[i] = c[0][uint8_t(in[i] >> 56)] ^ c[1][uint8_t(in[(i + 7) & 7] >> 48)] ^
                 c[2][uint8_t(in[(i + 6) & 7] >> 40)] ^ c[3][uint8_t(in[(i + 5) & 7] >> 32)] ^
                 c[4][uint8_t(in[(i + 4) & 7] >> 24)] ^ c[5][uint8_t(in[(i + 3) & 7] >> 16)] ^
                 c[6][uint8_t(in[(i + 2) & 7] >> 8)] ^ c[7][uint8_t(in[(i + 1) & 7])];
    }
}

struct Context {
    uint64_t hash[8] = {};
    uint8_t buffer[64] = {};
};

// Miyaguchi-Preneel: hash ^= W_hash(block) ^ block.
void compress(Context& ctx, const uint8_t block[64])
{
    uint64_t m[8], k[8], s[8], t[8];
    for (int i = 0; i < 8; ++i) {
        m[i] = loadBe64(block + 8 * i);
        k[i] = ctx.hash[i];
        s[i] = m[i] ^ k[i];
    }
    for (int round = 1; round <= kRounds; ++round) {
        roundFunction(t, k);
        t[0] ^= kTables.rc[round];
        std::memcpy(k, t, sizeof(k));
        roundFunction(t, s);
        for (int i = 0; i < 8; ++i)
            s[i] = t[i] ^ k[i];
    }
    for (int i = 0; i < 8; ++i)
        ctx.hash[i] ^= s[i] ^ m[i];
    Crypto::secureWipe(m, sizeof(m));
    Crypto::secureWipe(k, sizeof(k));
    Crypto::secureWipe(s, sizeof(s));
    Crypto::secureWipe(t, sizeof(t));
}

} // namespace

void Crypto::whirlpool(const void* data, size_t length, uint8_t digest[64])
{
    Context ctx;
    const uint8_t* p = static_cast<const uint8_t*>(data);
    size_t left = length;
    for (; left >= 64; left -= 64, p += 64)
        compress(ctx, p);
    if (left > 0)
        std::memcpy(ctx.buffer, p, left);
    ctx.buffer[left++] = 0x80;
    // The length takes the last 32 bytes of the final block.
    if (left > 32) {
        std::memset(ctx.buffer + left, 0, 64 - left);
        compress(ctx, ctx.buffer);
        left = 0;
    }
    std::memset(ctx.buffer + left, 0, 64 - left);
    const uint64_t bits = uint64_t(length) << 3;
    const uint64_t bitsHigh = uint64_t(length) >> 61;
    storeBe64(ctx.buffer + 48, bitsHigh);
    storeBe64(ctx.buffer + 56, bits);
    compress(ctx, ctx.buffer);
    for (int i = 0; i < 8; ++i)
        storeBe64(digest + 8 * i, ctx.hash[i]);
    secureWipe(&ctx, sizeof(ctx));
}
