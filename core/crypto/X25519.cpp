#include <cstring>

#include "crypto/Crypto.h"

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#endif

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

void feMulSmall(Fe h, const Fe f, uint64_t k)
{
    feCarry(h, u128(f[0]) * k, u128(f[1]) * k, u128(f[2]) * k, u128(f[3]) * k, u128(f[4]) * k);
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

struct Field51 {
    typedef uint64_t Fe[5];
    static void fromBytes(Fe h, const uint8_t s[32]) { feFromBytes(h, s); }
    static void toBytes(uint8_t s[32], const Fe h) { feToBytes(s, h); }
    static void one(Fe h)
    {
        h[0] = 1;
        h[1] = h[2] = h[3] = h[4] = 0;
    }
    static void zero(Fe h) { h[0] = h[1] = h[2] = h[3] = h[4] = 0; }
    static void copy(Fe h, const Fe f) { feCopy(h, f); }
    static void add(Fe h, const Fe f, const Fe g) { feAdd(h, f, g); }
    static void sub(Fe h, const Fe f, const Fe g) { feSub(h, f, g); }
    static void mul(Fe h, const Fe f, const Fe g) { feMul(h, f, g); }
    static void sq(Fe h, const Fe f) { feSq(h, f); }
    // h = g + 121665 f
    static void mulAdd121665(Fe h, const Fe f, const Fe g)
    {
        Fe t;
        feMulSmall(t, f, 121665);
        feAdd(h, g, t);
    }
    static void cswap(Fe f, Fe g, uint64_t bit) { feCswap(f, g, bit); }
};

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORV_X25519_MULX 1

// Four 64-bit limbs, a value below 2^256 that is only congruent modulo p
// between operations; 2^256 = 38 (mod p) folds the high half of a product.
// The product takes MULX with the two carry chains of ADCX and ADOX, which
// processors from 2014 on have (checked at run time).
struct Field64 {
    typedef uint64_t Fe[4];

    static void fromBytes(Fe h, const uint8_t s[32])
    {
        h[0] = load64(s);
        h[1] = load64(s + 8);
        h[2] = load64(s + 16);
        h[3] = load64(s + 24) & 0x7FFFFFFFFFFFFFFF; // bit 255 is ignored
    }

    static void toBytes(uint8_t s[32], const Fe f)
    {
        // Below 2^255 + 19 after folding bit 255; then h - p replaces h
        // exactly when h + 19 reaches 2^255.
        uint64_t t[4], u[4];
        unsigned char c;
        const uint64_t top = f[3] >> 63;
        c = _addcarry_u64(0, f[0], 19 * top, reinterpret_cast<unsigned long long*>(&t[0]));
        c = _addcarry_u64(c, f[1], 0, reinterpret_cast<unsigned long long*>(&t[1]));
        c = _addcarry_u64(c, f[2], 0, reinterpret_cast<unsigned long long*>(&t[2]));
        _addcarry_u64(c, f[3] & 0x7FFFFFFFFFFFFFFF, 0, reinterpret_cast<unsigned long long*>(&t[3]));
        c = _addcarry_u64(0, t[0], 19, reinterpret_cast<unsigned long long*>(&u[0]));
        c = _addcarry_u64(c, t[1], 0, reinterpret_cast<unsigned long long*>(&u[1]));
        c = _addcarry_u64(c, t[2], 0, reinterpret_cast<unsigned long long*>(&u[2]));
        _addcarry_u64(c, t[3], 0, reinterpret_cast<unsigned long long*>(&u[3]));
        const uint64_t useU = 0 - (u[3] >> 63);
        u[3] &= 0x7FFFFFFFFFFFFFFF;
        for (int i = 0; i < 4; ++i)
            store64(s + 8 * i, (t[i] & ~useU) | (u[i] & useU));
    }

    static void one(Fe h)
    {
        h[0] = 1;
        h[1] = h[2] = h[3] = 0;
    }
    static void zero(Fe h) { h[0] = h[1] = h[2] = h[3] = 0; }
    static void copy(Fe h, const Fe f)
    {
        for (int i = 0; i < 4; ++i)
            h[i] = f[i];
    }

    // A carry out of the sum is 2^256 = 38; a second one can only follow
    // when the low word is small, so the last fold cannot carry.
    static void add(Fe h, const Fe f, const Fe g)
    {
        __asm__("movq 0(%[f]), %%r8\n\t"
                "addq 0(%[g]), %%r8\n\t"
                "movq 8(%[f]), %%r9\n\t"
                "adcq 8(%[g]), %%r9\n\t"
                "movq 16(%[f]), %%r10\n\t"
                "adcq 16(%[g]), %%r10\n\t"
                "movq 24(%[f]), %%r11\n\t"
                "adcq 24(%[g]), %%r11\n\t"
                "sbbq %%rax, %%rax\n\t"
                "andq $38, %%rax\n\t"
                "addq %%rax, %%r8\n\t"
                "adcq $0, %%r9\n\t"
                "adcq $0, %%r10\n\t"
                "adcq $0, %%r11\n\t"
                "sbbq %%rax, %%rax\n\t"
                "andq $38, %%rax\n\t"
                "addq %%rax, %%r8\n\t"
                "movq %%r8, 0(%[h])\n\t"
                "movq %%r9, 8(%[h])\n\t"
                "movq %%r10, 16(%[h])\n\t"
                "movq %%r11, 24(%[h])\n\t"
                :
                : [h] "r"(h), [f] "r"(f), [g] "r"(g)
                : "rax", "r8", "r9", "r10", "r11", "cc", "memory");
    }

    // A borrow is -2^256 = -38, and likewise at most twice.
    static void sub(Fe h, const Fe f, const Fe g)
    {
        __asm__("movq 0(%[f]), %%r8\n\t"
                "subq 0(%[g]), %%r8\n\t"
                "movq 8(%[f]), %%r9\n\t"
                "sbbq 8(%[g]), %%r9\n\t"
                "movq 16(%[f]), %%r10\n\t"
                "sbbq 16(%[g]), %%r10\n\t"
                "movq 24(%[f]), %%r11\n\t"
                "sbbq 24(%[g]), %%r11\n\t"
                "sbbq %%rax, %%rax\n\t"
                "andq $38, %%rax\n\t"
                "subq %%rax, %%r8\n\t"
                "sbbq $0, %%r9\n\t"
                "sbbq $0, %%r10\n\t"
                "sbbq $0, %%r11\n\t"
                "sbbq %%rax, %%rax\n\t"
                "andq $38, %%rax\n\t"
                "subq %%rax, %%r8\n\t"
                "movq %%r8, 0(%[h])\n\t"
                "movq %%r9, 8(%[h])\n\t"
                "movq %%r10, 16(%[h])\n\t"
                "movq %%r11, 24(%[h])\n\t"
                :
                : [h] "r"(h), [f] "r"(f), [g] "r"(g)
                : "rax", "r8", "r9", "r10", "r11", "cc", "memory");
    }

    static void mul(Fe h, const Fe f, const Fe g)
    {
        uint64_t t[4];
        // Rows of f[i] * g with the low halves on the OF chain and the high
        // halves on the CF chain; t[0..3] are final as soon as their row is
        // done, the high half stays in r12..r15 for the fold.
        __asm__("movq 0(%[f]), %%rdx\n\t"
                "xorl %%eax, %%eax\n\t"
                "mulxq 0(%[g]), %%r8, %%r9\n\t"
                "movq %%r8, 0(%[t])\n\t"
                "mulxq 8(%[g]), %%r8, %%r10\n\t"
                "adcxq %%r8, %%r9\n\t"
                "mulxq 16(%[g]), %%r8, %%r11\n\t"
                "adcxq %%r8, %%r10\n\t"
                "mulxq 24(%[g]), %%r8, %%r12\n\t"
                "adcxq %%r8, %%r11\n\t"
                "adcxq %%rax, %%r12\n\t"

                "movq 8(%[f]), %%rdx\n\t"
                "xorl %%eax, %%eax\n\t"
                "mulxq 0(%[g]), %%r8, %%r13\n\t"
                "adoxq %%r8, %%r9\n\t"
                "adcxq %%r13, %%r10\n\t"
                "movq %%r9, 8(%[t])\n\t"
                "mulxq 8(%[g]), %%r8, %%r13\n\t"
                "adoxq %%r8, %%r10\n\t"
                "adcxq %%r13, %%r11\n\t"
                "mulxq 16(%[g]), %%r8, %%r13\n\t"
                "adoxq %%r8, %%r11\n\t"
                "adcxq %%r13, %%r12\n\t"
                "mulxq 24(%[g]), %%r8, %%r13\n\t"
                "adoxq %%r8, %%r12\n\t"
                "adcxq %%rax, %%r13\n\t"
                "adoxq %%rax, %%r13\n\t"

                "movq 16(%[f]), %%rdx\n\t"
                "xorl %%eax, %%eax\n\t"
                "mulxq 0(%[g]), %%r8, %%r9\n\t"
                "adoxq %%r8, %%r10\n\t"
                "adcxq %%r9, %%r11\n\t"
                "movq %%r10, 16(%[t])\n\t"
                "mulxq 8(%[g]), %%r8, %%r9\n\t"
                "adoxq %%r8, %%r11\n\t"
                "adcxq %%r9, %%r12\n\t"
                "mulxq 16(%[g]), %%r8, %%r9\n\t"
                "adoxq %%r8, %%r12\n\t"
                "adcxq %%r9, %%r13\n\t"
                "mulxq 24(%[g]), %%r8, %%r14\n\t"
                "adoxq %%r8, %%r13\n\t"
                "adcxq %%rax, %%r14\n\t"
                "adoxq %%rax, %%r14\n\t"

                "movq 24(%[f]), %%rdx\n\t"
                "xorl %%eax, %%eax\n\t"
                "mulxq 0(%[g]), %%r8, %%r9\n\t"
                "adoxq %%r8, %%r11\n\t"
                "adcxq %%r9, %%r12\n\t"
                "movq %%r11, 24(%[t])\n\t"
                "mulxq 8(%[g]), %%r8, %%r9\n\t"
                "adoxq %%r8, %%r12\n\t"
                "adcxq %%r9, %%r13\n\t"
                "mulxq 16(%[g]), %%r8, %%r9\n\t"
                "adoxq %%r8, %%r13\n\t"
                "adcxq %%r9, %%r14\n\t"
                "mulxq 24(%[g]), %%r8, %%r15\n\t"
                "adoxq %%r8, %%r14\n\t"
                "adcxq %%rax, %%r15\n\t"
                "adoxq %%rax, %%r15\n\t"

                // t + 38 * (r12..r15): the low halves of 38 * r on the CF
                // chain with t, the high halves on the OF chain.
                "movl $38, %%edx\n\t"
                "xorl %%eax, %%eax\n\t"
                "mulxq %%r12, %%r8, %%r9\n\t"
                "adcxq 0(%[t]), %%r8\n\t"
                "mulxq %%r13, %%r10, %%r11\n\t"
                "adoxq %%r9, %%r10\n\t"
                "adcxq 8(%[t]), %%r10\n\t"
                "mulxq %%r14, %%r9, %%r12\n\t"
                "adoxq %%r11, %%r9\n\t"
                "adcxq 16(%[t]), %%r9\n\t"
                "mulxq %%r15, %%r11, %%r13\n\t"
                "adoxq %%r12, %%r11\n\t"
                "adcxq 24(%[t]), %%r11\n\t"
                "adoxq %%rax, %%r13\n\t"
                "adcxq %%rax, %%r13\n\t"
                // The word above 2^256 (at most 38) folds once more, and a
                // carry from that fold once again into a small low word.
                "imulq $38, %%r13, %%r13\n\t"
                "addq %%r13, %%r8\n\t"
                "adcq %%rax, %%r10\n\t"
                "adcq %%rax, %%r9\n\t"
                "adcq %%rax, %%r11\n\t"
                "sbbq %%r13, %%r13\n\t"
                "andq $38, %%r13\n\t"
                "addq %%r13, %%r8\n\t"
                "movq %%r8, 0(%[h])\n\t"
                "movq %%r10, 8(%[h])\n\t"
                "movq %%r9, 16(%[h])\n\t"
                "movq %%r11, 24(%[h])\n\t"
                :
                : [h] "r"(h), [f] "r"(f), [g] "r"(g), [t] "r"(t)
                : "rax", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
    }

    // The cross products once and doubled, then the squares on the diagonal.
    static void sq(Fe h, const Fe f)
    {
        __asm__("movq 0(%[f]), %%rdx\n\t"
                "xorl %%eax, %%eax\n\t"
                "mulxq 8(%[f]), %%r9, %%r10\n\t"
                "mulxq 16(%[f]), %%r8, %%r11\n\t"
                "adcxq %%r8, %%r10\n\t"
                "mulxq 24(%[f]), %%r8, %%r12\n\t"
                "adcxq %%r8, %%r11\n\t"
                "movq 8(%[f]), %%rdx\n\t"
                "mulxq 16(%[f]), %%r8, %%r13\n\t"
                "adoxq %%r8, %%r11\n\t"
                "adcxq %%r13, %%r12\n\t"
                "mulxq 24(%[f]), %%r8, %%r13\n\t"
                "adoxq %%r8, %%r12\n\t"
                "adcxq %%rax, %%r13\n\t"
                "movq 16(%[f]), %%rdx\n\t"
                "mulxq 24(%[f]), %%r8, %%r14\n\t"
                "adoxq %%r8, %%r13\n\t"
                "adcxq %%rax, %%r14\n\t"
                "adoxq %%rax, %%r14\n\t"

                "xorl %%r15d, %%r15d\n\t"
                "addq %%r9, %%r9\n\t"
                "adcq %%r10, %%r10\n\t"
                "adcq %%r11, %%r11\n\t"
                "adcq %%r12, %%r12\n\t"
                "adcq %%r13, %%r13\n\t"
                "adcq %%r14, %%r14\n\t"
                "adcq %%r15, %%r15\n\t"

                "movq 0(%[f]), %%rdx\n\t"
                "mulxq %%rdx, %%r8, %%rax\n\t"
                "addq %%rax, %%r9\n\t"
                "movq 8(%[f]), %%rdx\n\t"
                "mulxq %%rdx, %%rax, %%rdx\n\t"
                "adcq %%rax, %%r10\n\t"
                "adcq %%rdx, %%r11\n\t"
                "movq 16(%[f]), %%rdx\n\t"
                "mulxq %%rdx, %%rax, %%rdx\n\t"
                "adcq %%rax, %%r12\n\t"
                "adcq %%rdx, %%r13\n\t"
                "movq 24(%[f]), %%rdx\n\t"
                "mulxq %%rdx, %%rax, %%rdx\n\t"
                "adcq %%rax, %%r14\n\t"
                "adcq %%rdx, %%r15\n\t"
                // f is read in full: h (which may be f) holds the low half
                // for the fold.
                "movq %%r8, 0(%[h])\n\t"
                "movq %%r9, 8(%[h])\n\t"
                "movq %%r10, 16(%[h])\n\t"
                "movq %%r11, 24(%[h])\n\t"
                // h + 38 * (r12..r15): the low halves of 38 * r on the CF
                // chain with t, the high halves on the OF chain.
                "movl $38, %%edx\n\t"
                "xorl %%eax, %%eax\n\t"
                "mulxq %%r12, %%r8, %%r9\n\t"
                "adcxq 0(%[h]), %%r8\n\t"
                "mulxq %%r13, %%r10, %%r11\n\t"
                "adoxq %%r9, %%r10\n\t"
                "adcxq 8(%[h]), %%r10\n\t"
                "mulxq %%r14, %%r9, %%r12\n\t"
                "adoxq %%r11, %%r9\n\t"
                "adcxq 16(%[h]), %%r9\n\t"
                "mulxq %%r15, %%r11, %%r13\n\t"
                "adoxq %%r12, %%r11\n\t"
                "adcxq 24(%[h]), %%r11\n\t"
                "adoxq %%rax, %%r13\n\t"
                "adcxq %%rax, %%r13\n\t"
                // The word above 2^256 (at most 38) folds once more, and a
                // carry from that fold once again into a small low word.
                "imulq $38, %%r13, %%r13\n\t"
                "addq %%r13, %%r8\n\t"
                "adcq %%rax, %%r10\n\t"
                "adcq %%rax, %%r9\n\t"
                "adcq %%rax, %%r11\n\t"
                "sbbq %%r13, %%r13\n\t"
                "andq $38, %%r13\n\t"
                "addq %%r13, %%r8\n\t"
                "movq %%r8, 0(%[h])\n\t"
                "movq %%r10, 8(%[h])\n\t"
                "movq %%r9, 16(%[h])\n\t"
                "movq %%r11, 24(%[h])\n\t"
                :
                : [h] "r"(h), [f] "r"(f)
                : "rax", "rdx", "r8", "r9", "r10", "r11", "r12", "r13", "r14", "r15", "cc", "memory");
    }

    // h = g + 121665 f, with one fold of the word above 2^256.
    static void mulAdd121665(Fe h, const Fe f, const Fe g)
    {
        typedef unsigned __int128 u128;
        u128 c = u128(f[0]) * 121665 + g[0];
        const uint64_t r0 = uint64_t(c);
        c = (c >> 64) + u128(f[1]) * 121665 + g[1];
        const unsigned long long r1 = uint64_t(c);
        c = (c >> 64) + u128(f[2]) * 121665 + g[2];
        const unsigned long long r2 = uint64_t(c);
        c = (c >> 64) + u128(f[3]) * 121665 + g[3];
        const unsigned long long r3 = uint64_t(c);
        const uint64_t top = uint64_t(c >> 64);
        unsigned long long o0, o1, o2, o3;
        unsigned char k = _addcarry_u64(0, r0, top * 38, &o0);
        k = _addcarry_u64(k, r1, 0, &o1);
        k = _addcarry_u64(k, r2, 0, &o2);
        k = _addcarry_u64(k, r3, 0, &o3);
        h[0] = o0 + (38 & (0 - uint64_t(k)));
        h[1] = o1;
        h[2] = o2;
        h[3] = o3;
    }

    static void cswap(Fe f, Fe g, uint64_t bit)
    {
        const uint64_t mask = 0 - bit;
        for (int i = 0; i < 4; ++i) {
            uint64_t x = mask & (f[i] ^ g[i]);
            // In a general register: a vector load of limbs just stored one
            // by one would wait for the stores to drain.
            __asm__("" : "+r"(x));
            f[i] ^= x;
            g[i] ^= x;
        }
    }
};

bool haveMulx()
{
    // CPUID leaf 7: EBX bit 8 is BMI2 (MULX), bit 19 ADX.
    static const bool have = [] {
        unsigned a = 0, b = 0, c = 0, d = 0;
        return __get_cpuid_count(7, 0, &a, &b, &c, &d) != 0 && (b & (1u << 8)) != 0 && (b & (1u << 19)) != 0;
    }();
    return have;
}
#endif

template <class F>
void sqN(typename F::Fe h, const typename F::Fe f, int n)
{
    F::sq(h, f);
    for (int i = 1; i < n; ++i)
        F::sq(h, h);
}

// z^(p-2), the inverse by Fermat, with a fixed chain of squarings and products.
template <class F>
void invert(typename F::Fe out, const typename F::Fe z)
{
    typename F::Fe z2, z9, z11, z2_5_0, z2_10_0, z2_20_0, z2_50_0, z2_100_0, t;
    F::sq(z2, z);
    sqN<F>(t, z2, 2);
    F::mul(z9, t, z);
    F::mul(z11, z9, z2);
    F::sq(t, z11);
    F::mul(z2_5_0, t, z9);
    sqN<F>(t, z2_5_0, 5);
    F::mul(z2_10_0, t, z2_5_0);
    sqN<F>(t, z2_10_0, 10);
    F::mul(z2_20_0, t, z2_10_0);
    sqN<F>(t, z2_20_0, 20);
    F::mul(t, t, z2_20_0);
    sqN<F>(t, t, 10);
    F::mul(z2_50_0, t, z2_10_0);
    sqN<F>(t, z2_50_0, 50);
    F::mul(z2_100_0, t, z2_50_0);
    sqN<F>(t, z2_100_0, 100);
    F::mul(t, t, z2_100_0);
    sqN<F>(t, t, 50);
    F::mul(t, t, z2_50_0);
    sqN<F>(t, t, 5);
    F::mul(out, t, z11);
    Crypto::secureWipe(t, sizeof(t));
}

// The Montgomery ladder of RFC 7748 on a clamped scalar. Bit 255 of a clamped
// scalar is always 0, so the ladder starts at bit 254.
template <class F>
void ladder(uint8_t out[32], const uint8_t k[32], const uint8_t u[32])
{
    typename F::Fe x1, x2, z2, x3, z3;
    typename F::Fe a, aa, b, bb, e, c, d, da, cb, t;
    F::fromBytes(x1, u);
    F::one(x2);
    F::zero(z2);
    F::copy(x3, x1);
    F::one(z3);

    uint64_t swap = 0;
    for (int pos = 254; pos >= 0; --pos) {
        const uint64_t bit = (k[pos >> 3] >> (pos & 7)) & 1;
        swap ^= bit;
        F::cswap(x2, x3, swap);
        F::cswap(z2, z3, swap);
        swap = bit;

        // Independent products side by side, so that the processor can
        // overlap them.
        F::add(a, x2, z2);
        F::sub(b, x2, z2);
        F::add(c, x3, z3);
        F::sub(d, x3, z3);
        F::sq(aa, a);
        F::sq(bb, b);
        F::mul(da, d, a);
        F::mul(cb, c, b);
        F::sub(e, aa, bb);
        F::add(x3, da, cb);
        F::sub(t, da, cb);
        F::mul(x2, aa, bb);
        F::sq(x3, x3);
        F::sq(t, t);
        F::mulAdd121665(a, e, aa);
        F::mul(z3, x1, t);
        F::mul(z2, e, a);
    }
    F::cswap(x2, x3, swap);
    F::cswap(z2, z3, swap);

    invert<F>(z2, z2);
    F::mul(x2, x2, z2);
    F::toBytes(out, x2);

    Crypto::secureWipe(x2, sizeof(x2));
    Crypto::secureWipe(z2, sizeof(z2));
    Crypto::secureWipe(x3, sizeof(x3));
    Crypto::secureWipe(z3, sizeof(z3));
    Crypto::secureWipe(a, sizeof(a));
    Crypto::secureWipe(aa, sizeof(aa));
    Crypto::secureWipe(b, sizeof(b));
    Crypto::secureWipe(bb, sizeof(bb));
    Crypto::secureWipe(e, sizeof(e));
    Crypto::secureWipe(c, sizeof(c));
    Crypto::secureWipe(d, sizeof(d));
    Crypto::secureWipe(da, sizeof(da));
    Crypto::secureWipe(cb, sizeof(cb));
    Crypto::secureWipe(t, sizeof(t));
}

void clampScalar(uint8_t k[32], const uint8_t scalar[32])
{
    std::memcpy(k, scalar, 32);
    k[0] &= 248;
    k[31] &= 63;
    k[31] |= 64;
}

} // namespace

void Crypto::x25519(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    uint8_t k[32];
    clampScalar(k, scalar);
#ifdef ORV_X25519_MULX
    if (haveMulx())
        ladder<Field64>(out, k, u);
    else
#endif
        ladder<Field51>(out, k, u);
    Crypto::secureWipe(k, sizeof(k));
}

void Crypto::x25519Portable(uint8_t out[32], const uint8_t scalar[32], const uint8_t u[32])
{
    uint8_t k[32];
    clampScalar(k, scalar);
    ladder<Field51>(out, k, u);
    Crypto::secureWipe(k, sizeof(k));
}
