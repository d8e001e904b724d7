#include <cstring>

#include "crypto/Crypto.h"

// Field arithmetic modulo p = 2^255 - 19 in five 51-bit limbs with 128-bit
// products. Limbs are kept below 2^54 between operations; every product and sum
// below stays under 2^117, so nothing overflows. No branch and no memory index
// depends on the values.

namespace {

typedef unsigned __int128 u128;
typedef uint64_t Fe[5];

constexpr uint64_t kMask51 = (uint64_t(1) << 51) - 1;

uint64_t load64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

void store64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

void feFromBytes(Fe h, const uint8_t s[32])
{
    h[0] = load64(s) & kMask51;
    h[1] = (load64(s + 6) >> 3) & kMask51;
    h[2] = (load64(s + 12) >> 6) & kMask51;
    h[3] = (load64(s + 19) >> 1) & kMask51;
    h[4] = (load64(s + 24) >> 12) & kMask51; // bit 255 is ignored
}

void feCopy(Fe h, const Fe f)
{
    for (int i = 0; i < 5; ++i)
        h[i] = f[i];
}

void feAdd(Fe h, const Fe f, const Fe g)
{
    for (int i = 0; i < 5; ++i)
        h[i] = f[i] + g[i];
}

// f - g + 4p, so that no limb goes negative for g below 2^53.
void feSub(Fe h, const Fe f, const Fe g)
{
    h[0] = f[0] + 0x1FFFFFFFFFFFB4 - g[0];
    h[1] = f[1] + 0x1FFFFFFFFFFFFC - g[1];
    h[2] = f[2] + 0x1FFFFFFFFFFFFC - g[2];
    h[3] = f[3] + 0x1FFFFFFFFFFFFC - g[3];
    h[4] = f[4] + 0x1FFFFFFFFFFFFC - g[4];
}

inline void feCarry(Fe h, u128 r0, u128 r1, u128 r2, u128 r3, u128 r4)
{
    r1 += r0 >> 51;
    r2 += r1 >> 51;
    r3 += r2 >> 51;
    r4 += r3 >> 51;
    const u128 low = u128(uint64_t(r0) & kMask51) + (r4 >> 51) * 19;
    h[0] = uint64_t(low) & kMask51;
    h[1] = (uint64_t(r1) & kMask51) + uint64_t(low >> 51);
    h[2] = uint64_t(r2) & kMask51;
    h[3] = uint64_t(r3) & kMask51;
    h[4] = uint64_t(r4) & kMask51;
}

void feMul(Fe h, const Fe f, const Fe g)
{
    const uint64_t f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3], f4 = f[4];
    const uint64_t g0 = g[0], g1 = g[1], g2 = g[2], g3 = g[3], g4 = g[4];
    const uint64_t g1_19 = 19 * g1, g2_19 = 19 * g2, g3_19 = 19 * g3, g4_19 = 19 * g4;
    u128 r0 = u128(f0) * g0 + u128(f1) * g4_19 + u128(f2) * g3_19 + u128(f3) * g2_19 + u128(f4) * g1_19;
    u128 r1 = u128(f0) * g1 + u128(f1) * g0 + u128(f2) * g4_19 + u128(f3) * g3_19 + u128(f4) * g2_19;
    u128 r2 = u128(f0) * g2 + u128(f1) * g1 + u128(f2) * g0 + u128(f3) * g4_19 + u128(f4) * g3_19;
    u128 r3 = u128(f0) * g3 + u128(f1) * g2 + u128(f2) * g1 + u128(f3) * g0 + u128(f4) * g4_19;
    u128 r4 = u128(f0) * g4 + u128(f1) * g3 + u128(f2) * g2 + u128(f3) * g1 + u128(f4) * g0;
    feCarry(h, r0, r1, r2, r3, r4);
}

void feSq(Fe h, const Fe f)
{
    const uint64_t f0 = f[0], f1 = f[1], f2 = f[2], f3 = f[3], f4 = f[4];
    const uint64_t f0_2 = 2 * f0, f1_2 = 2 * f1, f2_2 = 2 * f2;
    const uint64_t f3_19 = 19 * f3, f4_19 = 19 * f4;
    u128 r0 = u128(f0) * f0 + u128(f1_2) * f4_19 + u128(f2_2) * f3_19;
    u128 r1 = u128(f0_2) * f1 + u128(f2_2) * f4_19 + u128(f3) * f3_19;
    u128 r2 = u128(f0_2) * f2 + u128(f1) * f1 + u128(2 * f3) * f4_19;
    u128 r3 = u128(f0_2) * f3 + u128(f1_2) * f2 + u128(f4) * f4_19;
    u128 r4 = u128(f0_2) * f4 + u128(f1_2) * f3 + u128(f2) * f2;
    feCarry(h, r0, r1, r2, r3, r4);
}

void feSqN(Fe h, const Fe f, int n)
{
    feSq(h, f);
    for (int i = 1; i < n; ++i)
        feSq(h, h);
}

void feMulSmall(Fe h, const Fe f, uint64_t k)
{
    feCarry(h, u128(f[0]) * k, u128(f[1]) * k, u128(f[2]) * k, u128(f[3]) * k, u128(f[4]) * k);
}

// z^(p-2), the inverse by Fermat, with a fixed chain of squarings and products.
void feInvert(Fe out, const Fe z)
{
    Fe z2, z9, z11, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0, t;
    feSq(z2, z);
    feSqN(t, z2, 2);
    feMul(z9, t, z);
    feMul(z11, z9, z2);
    feSq(t, z11);
    feMul(z2_5_0, t, z9);
    feSqN(t, z2_5_0, 5);
    feMul(z2_10_0, t, z2_5_0);
    feSqN(t, z2_10_0, 10);
    feMul(z2_20_0, t, z2_10_0);
    feSqN(t, z2_20_0, 20);
    feMul(t, t, z2_20_0);
    feSqN(t, t, 10);
    feMul(z2_50_0, t, z2_10_0);
    feSqN(t, z2_50_0, 50);
    feMul(z2_100_0, t, z2_50_0);
    feSqN(t, z2_100_0, 100);
    feMul(t, t, z2_100_0);
    feSqN(t, t, 50);
    feMul(t, t, z2_50_0);
    feSqN(t, t, 5);
    feMul(out, t, z11);
}

// Fully reduced modulo p, little-endian.
void feToBytes(uint8_t s[32], const Fe h)
{
    uint64_t t[5] = {h[0], h[1], h[2], h[3], h[4]};
    for (int pass = 0; pass < 2; ++pass) {
        for (int i = 0; i < 4; ++i) {
            t[i + 1] += t[i] >> 51;
            t[i] &= kMask51;
        }
        t[0] += 19 * (t[4] >> 51);
        t[4] &= kMask51;
    }
    // Now t < 2^255; q = 1 exactly when t >= p.
    uint64_t q = (t[0] + 19) >> 51;
    for (int i = 1; i < 5; ++i)
        q = (t[i] + q) >> 51;
    t[0] += 19 * q;
    for (int i = 0; i < 4; ++i) {
        t[i + 1] += t[i] >> 51;
        t[i] &= kMask51;
    }
    t[4] &= kMask51;
    store64(s, t[0] | (t[1] << 51));
    store64(s + 8, (t[1] >> 13) | (t[2] << 38));
    store64(s + 16, (t[2] >> 26) | (t[3] << 25));
    store64(s + 24, (t[3] >> 39) | (t[4] << 12));
}

void feCswap(Fe f, Fe g, uint64_t bit)
{
    const uint64_t mask = 0 - bit;
    for (int i = 0; i < 5; ++i) {
        uint64_t x = mask & (f[i] ^ g[i]);
        f[i] ^= x;
        g[i] ^= x;
    }
}

} // namespace

void Crypto::x25519(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    uint8_t k[32];
    std::memcpy(k, scalar, 32);
    k[0] &= 248;
    k[31] &= 63;
    k[31] |= 64;

    Fe x1, x2 = {1}, z2 = {0}, x3, z3 = {1};
    Fe a, aa, b, bb, e, c, d, da, cb, t;
    feFromBytes(x1, u);
    feCopy(x3, x1);

    uint64_t swap = 0;
    for (int pos = 255; pos >= 0; --pos) {
        const uint64_t bit = (k[pos >> 3] >> (pos & 7)) & 1;
        swap ^= bit;
        feCswap(x2, x3, swap);
        feCswap(z2, z3, swap);
        swap = bit;

        feAdd(a, x2, z2);
        feSq(aa, a);
        feSub(b, x2, z2);
        feSq(bb, b);
        feSub(e, aa, bb);
        feAdd(c, x3, z3);
        feSub(d, x3, z3);
        feMul(da, d, a);
        feMul(cb, c, b);
        feAdd(t, da, cb);
        feSq(x3, t);
        feSub(t, da, cb);
        feSq(t, t);
        feMul(z3, x1, t);
        feMul(x2, aa, bb);
        feMulSmall(t, e, 121665);
        feAdd(t, aa, t);
        feMul(z2, e, t);
    }
    feCswap(x2, x3, swap);
    feCswap(z2, z3, swap);

    feInvert(z2, z2);
    feMul(x2, x2, z2);
    feToBytes(out, x2);

    Crypto::secureWipe(k, sizeof(k));
    Crypto::secureWipe(x2, sizeof(x2));
    Crypto::secureWipe(z2, sizeof(z2));
    Crypto::secureWipe(x3, sizeof(x3));
    Crypto::secureWipe(z3, sizeof(z3));
    Crypto::secureWipe(aa, sizeof(aa));
    Crypto::secureWipe(bb, sizeof(bb));
    Crypto::secureWipe(e, sizeof(e));
    Crypto::secureWipe(da, sizeof(da));
    Crypto::secureWipe(cb, sizeof(cb));
    Crypto::secureWipe(t, sizeof(t));
}
