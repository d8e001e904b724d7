#include <cstring>

#include "crypto/Crypto.h"

#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#include <immintrin.h>
#define ORV_POLY1305_AVX2 1
#endif

// Poly1305 of RFC 8439 in three limbs of 44, 44 and 42 bits with 128-bit
// products; the final reduction and the choice between h and h - p are done by
// masks, not branches. Long messages go first through four interleaved
// accumulators in five 26-bit limbs (AVX2 where the processor has it), each
// multiplied by r^4 per step, so that four blocks cost one step of latency.

namespace {

typedef unsigned __int128 u128;

constexpr uint64_t kMask44 = 0xFFFFFFFFFFF;
constexpr uint64_t kMask42 = 0x3FFFFFFFFFF;

inline uint64_t loadLe64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

inline void storeLe64(uint8_t* p, uint64_t v)
{
    for (int i = 0; i < 8; ++i)
        p[i] = uint8_t(v >> (8 * i));
}

struct State {
    uint64_t r[3];
    uint64_t h[3];
    uint64_t pad[2];
};

// hibit is 2^128 for a full block and 0 for the padded last one (whose 1 byte is
// already in the data).
inline __attribute__((always_inline)) void blocks(State& st, const uint8_t* m, size_t n, uint64_t hibit)
{
    const uint64_t r0 = st.r[0], r1 = st.r[1], r2 = st.r[2];
    const uint64_t s1 = r1 * (5 << 2), s2 = r2 * (5 << 2);
    uint64_t h0 = st.h[0], h1 = st.h[1], h2 = st.h[2];
    for (; n >= 16; n -= 16, m += 16) {
        const uint64_t t0 = loadLe64(m), t1 = loadLe64(m + 8);
        h0 += t0 & kMask44;
        h1 += ((t0 >> 44) | (t1 << 20)) & kMask44;
        h2 += ((t1 >> 24) & kMask42) | hibit;

        u128 d0 = u128(h0) * r0 + u128(h1) * s2 + u128(h2) * s1;
        u128 d1 = u128(h0) * r1 + u128(h1) * r0 + u128(h2) * s2;
        u128 d2 = u128(h0) * r2 + u128(h1) * r1 + u128(h2) * r0;

        uint64_t c = uint64_t(d0 >> 44);
        h0 = uint64_t(d0) & kMask44;
        d1 += c;
        c = uint64_t(d1 >> 44);
        h1 = uint64_t(d1) & kMask44;
        d2 += c;
        c = uint64_t(d2 >> 42);
        h2 = uint64_t(d2) & kMask42;
        h0 += c * 5;
        c = h0 >> 44;
        h0 &= kMask44;
        h1 += c;
    }
    st.h[0] = h0;
    st.h[1] = h1;
    st.h[2] = h2;
}

#ifdef ORV_POLY1305_AVX2
constexpr uint64_t kMask26 = 0x3FFFFFF;

// a * b mod p in 26-bit limbs, carried so that every limb is below 2^26 + 2^6.
void mul26(uint64_t out[5], const uint64_t a[5], const uint64_t b[5])
{
    const uint64_t s1 = b[1] * 5, s2 = b[2] * 5, s3 = b[3] * 5, s4 = b[4] * 5;
    uint64_t d[5];
    d[0] = a[0] * b[0] + a[1] * s4 + a[2] * s3 + a[3] * s2 + a[4] * s1;
    d[1] = a[0] * b[1] + a[1] * b[0] + a[2] * s4 + a[3] * s3 + a[4] * s2;
    d[2] = a[0] * b[2] + a[1] * b[1] + a[2] * b[0] + a[3] * s4 + a[4] * s3;
    d[3] = a[0] * b[3] + a[1] * b[2] + a[2] * b[1] + a[3] * b[0] + a[4] * s4;
    d[4] = a[0] * b[4] + a[1] * b[3] + a[2] * b[2] + a[3] * b[1] + a[4] * b[0];
    uint64_t c = 0;
    for (int i = 0; i < 5; ++i) {
        d[i] += c;
        c = d[i] >> 26;
        d[i] &= kMask26;
    }
    d[0] += c * 5;
    d[1] += d[0] >> 26;
    d[0] &= kMask26;
    std::memcpy(out, d, sizeof(d));
}

bool haveAvx2()
{
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return have;
}

struct Vec5 {
    __m256i v[5];
};

// One 64-byte group: block j's five limbs go to lane 0, 2, 1, 3 for j = 0..3
// (the order the in-lane unpacking gives).
__attribute__((target("avx2"))) inline void loadGroup(Vec5& m, const uint8_t* p)
{
    const __m256i mask = _mm256_set1_epi64x(int64_t(kMask26));
    const __m256i a = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
    const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32));
    const __m256i lo = _mm256_unpacklo_epi64(a, b), hi = _mm256_unpackhi_epi64(a, b);
    m.v[0] = _mm256_and_si256(lo, mask);
    m.v[1] = _mm256_and_si256(_mm256_srli_epi64(lo, 26), mask);
    m.v[2] = _mm256_and_si256(_mm256_or_si256(_mm256_srli_epi64(lo, 52), _mm256_slli_epi64(hi, 12)), mask);
    m.v[3] = _mm256_and_si256(_mm256_srli_epi64(hi, 14), mask);
    m.v[4] = _mm256_or_si256(_mm256_srli_epi64(hi, 40), _mm256_set1_epi64x(1 << 24));
}

// h = h * r lane by lane (s = 5 r), partly carried: limbs end below 2^26 + 2^10.
__attribute__((target("avx2"))) inline void mulLanes(Vec5& h, const Vec5& r, const Vec5& s)
{
    const __m256i h0 = h.v[0], h1 = h.v[1], h2 = h.v[2], h3 = h.v[3], h4 = h.v[4];
#define ORV_MUL(x, y) _mm256_mul_epu32(x, y)
    __m256i d0 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(ORV_MUL(h0, r.v[0]), ORV_MUL(h1, s.v[4])),
                                                   _mm256_add_epi64(ORV_MUL(h2, s.v[3]), ORV_MUL(h3, s.v[2]))),
                                  ORV_MUL(h4, s.v[1]));
    __m256i d1 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(ORV_MUL(h0, r.v[1]), ORV_MUL(h1, r.v[0])),
                                                   _mm256_add_epi64(ORV_MUL(h2, s.v[4]), ORV_MUL(h3, s.v[3]))),
                                  ORV_MUL(h4, s.v[2]));
    __m256i d2 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(ORV_MUL(h0, r.v[2]), ORV_MUL(h1, r.v[1])),
                                                   _mm256_add_epi64(ORV_MUL(h2, r.v[0]), ORV_MUL(h3, s.v[4]))),
                                  ORV_MUL(h4, s.v[3]));
    __m256i d3 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(ORV_MUL(h0, r.v[3]), ORV_MUL(h1, r.v[2])),
                                                   _mm256_add_epi64(ORV_MUL(h2, r.v[1]), ORV_MUL(h3, r.v[0]))),
                                  ORV_MUL(h4, s.v[4]));
    __m256i d4 = _mm256_add_epi64(_mm256_add_epi64(_mm256_add_epi64(ORV_MUL(h0, r.v[4]), ORV_MUL(h1, r.v[3])),
                                                   _mm256_add_epi64(ORV_MUL(h2, r.v[2]), ORV_MUL(h3, r.v[1]))),
                                  ORV_MUL(h4, r.v[0]));
#undef ORV_MUL
    const __m256i mask = _mm256_set1_epi64x(int64_t(kMask26));
    __m256i c;
    c = _mm256_srli_epi64(d0, 26);
    d0 = _mm256_and_si256(d0, mask);
    d1 = _mm256_add_epi64(d1, c);
    c = _mm256_srli_epi64(d3, 26);
    d3 = _mm256_and_si256(d3, mask);
    d4 = _mm256_add_epi64(d4, c);
    c = _mm256_srli_epi64(d1, 26);
    d1 = _mm256_and_si256(d1, mask);
    d2 = _mm256_add_epi64(d2, c);
    c = _mm256_srli_epi64(d4, 26);
    d4 = _mm256_and_si256(d4, mask);
    d0 = _mm256_add_epi64(d0, _mm256_add_epi64(c, _mm256_slli_epi64(c, 2)));
    c = _mm256_srli_epi64(d2, 26);
    d2 = _mm256_and_si256(d2, mask);
    d3 = _mm256_add_epi64(d3, c);
    c = _mm256_srli_epi64(d0, 26);
    d0 = _mm256_and_si256(d0, mask);
    d1 = _mm256_add_epi64(d1, c);
    c = _mm256_srli_epi64(d3, 26);
    d3 = _mm256_and_si256(d3, mask);
    d4 = _mm256_add_epi64(d4, c);
    h.v[0] = d0;
    h.v[1] = d1;
    h.v[2] = d2;
    h.v[3] = d3;
    h.v[4] = d4;
}

// Takes the first 'groups' 64-byte groups (at least two) of a message whose
// accumulator is still zero and leaves their polynomial in h, for r in limbs
// of 44, 44 and 42 bits.
__attribute__((target("avx2"), noinline)) void groupsAvx2(uint64_t h[3], const uint64_t r[3], const uint8_t* m,
                                                          size_t groups)
{
    uint64_t r1[5], r2[5], r3[5], r4[5];
    const uint64_t k0 = r[0] | (r[1] << 44), k1 = (r[1] >> 20) | (r[2] << 24);
    r1[0] = k0 & kMask26;
    r1[1] = (k0 >> 26) & kMask26;
    r1[2] = ((k0 >> 52) | (k1 << 12)) & kMask26;
    r1[3] = (k1 >> 14) & kMask26;
    r1[4] = k1 >> 40;
    mul26(r2, r1, r1);
    mul26(r3, r2, r1);
    mul26(r4, r2, r2);

    Vec5 rStep, sStep, rLast, sLast;
    for (int i = 0; i < 5; ++i) {
        rStep.v[i] = _mm256_set1_epi64x(int64_t(r4[i]));
        sStep.v[i] = _mm256_set1_epi64x(int64_t(r4[i] * 5));
        // Lanes hold blocks 0, 2, 1, 3 of a group: the last group's blocks
        // take r^4, r^2, r^3 and r.
        rLast.v[i] = _mm256_set_epi64x(int64_t(r1[i]), int64_t(r3[i]), int64_t(r2[i]), int64_t(r4[i]));
        sLast.v[i] = _mm256_set_epi64x(int64_t(r1[i] * 5), int64_t(r3[i] * 5), int64_t(r2[i] * 5), int64_t(r4[i] * 5));
    }

    Vec5 acc, t;
    loadGroup(acc, m);
    for (size_t g = 1; g < groups; ++g) {
        mulLanes(acc, rStep, sStep);
        loadGroup(t, m + 64 * g);
        for (int i = 0; i < 5; ++i)
            acc.v[i] = _mm256_add_epi64(acc.v[i], t.v[i]);
    }
    mulLanes(acc, rLast, sLast);

    uint64_t lanes[5][4], l[5];
    for (int i = 0; i < 5; ++i) {
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(lanes[i]), acc.v[i]);
        l[i] = lanes[i][0] + lanes[i][1] + lanes[i][2] + lanes[i][3];
    }
    uint64_t c = 0;
    for (int i = 0; i < 5; ++i) {
        l[i] += c;
        c = l[i] >> 26;
        l[i] &= kMask26;
    }
    l[0] += c * 5;
    l[1] += l[0] >> 26;
    l[0] &= kMask26;
    uint64_t x = l[0] + (l[1] << 26);
    h[0] = x & kMask44;
    x = (x >> 44) + (l[2] << 8) + (l[3] << 34);
    h[1] = x & kMask44;
    h[2] = (x >> 44) + (l[4] << 16);

    Crypto::secureWipe(r1, sizeof(r1));
    Crypto::secureWipe(r2, sizeof(r2));
    Crypto::secureWipe(r3, sizeof(r3));
    Crypto::secureWipe(r4, sizeof(r4));
    Crypto::secureWipe(lanes, sizeof(lanes));
    Crypto::secureWipe(l, sizeof(l));
    Crypto::secureWipe(&rStep, sizeof(rStep));
    Crypto::secureWipe(&sStep, sizeof(sStep));
    Crypto::secureWipe(&rLast, sizeof(rLast));
    Crypto::secureWipe(&sLast, sizeof(sLast));
}

// Below this the powers of r cost more than the interleaving saves.
constexpr size_t kWideFrom = 256;

#endif

// kWide: the message is long and the processor has AVX2. Two instances, so
// that the short messages' code is compiled as if the other path were not
// there.
template <bool kWide>
void poly1305Of(uint8_t tag[16], const void* data, uint64_t length, const uint8_t key[32])
{
    State st;
    const uint64_t k0 = loadLe64(key), k1 = loadLe64(key + 8);
    // r clamped as the RFC says: r &= 0x0ffffffc0ffffffc0ffffffc0fffffff.
    st.r[0] = k0 & 0xFFC0FFFFFFF;
    st.r[1] = ((k0 >> 44) | (k1 << 20)) & 0xFFFFFC0FFFF;
    st.r[2] = (k1 >> 24) & 0x00FFFFFFC0F;
    st.h[0] = st.h[1] = st.h[2] = 0;
    st.pad[0] = loadLe64(key + 16);
    st.pad[1] = loadLe64(key + 24);

    const uint8_t* m = static_cast<const uint8_t*>(data);
    const size_t full = size_t(length & ~uint64_t(15));
    size_t wide = 0;
#ifdef ORV_POLY1305_AVX2
    if constexpr (kWide) {
        wide = 64 * (full / 64);
        groupsAvx2(st.h, st.r, m, full / 64);
    }
#endif
    blocks(st, m + wide, full - wide, uint64_t(1) << 40);
    const size_t tail = size_t(length - full);
    if (tail > 0) {
        uint8_t last[16] = {};
        std::memcpy(last, m + full, tail);
        last[tail] = 1;
        blocks(st, last, 16, 0);
        Crypto::secureWipe(last, sizeof(last));
    }

    uint64_t h0 = st.h[0], h1 = st.h[1], h2 = st.h[2], c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += c;
    c = h2 >> 42;
    h2 &= kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += c;
    c = h2 >> 42;
    h2 &= kMask42;
    h0 += c * 5;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += c;

    // g = h + 5 - 2^130; keep it when it does not go negative (h >= p).
    uint64_t g0 = h0 + 5;
    c = g0 >> 44;
    g0 &= kMask44;
    uint64_t g1 = h1 + c;
    c = g1 >> 44;
    g1 &= kMask44;
    uint64_t g2 = h2 + c - (uint64_t(1) << 42);
    const uint64_t useG = (g2 >> 63) - 1;
    h0 = (h0 & ~useG) | (g0 & useG);
    h1 = (h1 & ~useG) | (g1 & useG);
    h2 = (h2 & ~useG) | (g2 & useG);

    // tag = (h + s) mod 2^128
    const uint64_t t0 = st.pad[0], t1 = st.pad[1];
    h0 += t0 & kMask44;
    c = h0 >> 44;
    h0 &= kMask44;
    h1 += (((t0 >> 44) | (t1 << 20)) & kMask44) + c;
    c = h1 >> 44;
    h1 &= kMask44;
    h2 += ((t1 >> 24) & kMask42) + c;
    h2 &= kMask42;

    storeLe64(tag, h0 | (h1 << 44));
    storeLe64(tag + 8, (h1 >> 20) | (h2 << 24));
    Crypto::secureWipe(&st, sizeof(st));
}

} // namespace

void Crypto::poly1305(uint8_t tag[16], const void* data, uint64_t length, const uint8_t key[32])
{
#ifdef ORV_POLY1305_AVX2
    if (length >= kWideFrom && haveAvx2()) {
        poly1305Of<true>(tag, data, length, key);
        return;
    }
#endif
    poly1305Of<false>(tag, data, length, key);
}
