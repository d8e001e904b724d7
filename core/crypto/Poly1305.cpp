#include <cstring>

#include "crypto/Crypto.h"

// Poly1305 of RFC 8439 in three limbs of 44, 44 and 42 bits with 128-bit
// products; the final reduction and the choice between h and h - p are done by
// masks, not branches.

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
void blocks(State& st, const uint8_t* m, size_t n, uint64_t hibit)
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

} // namespace

void Crypto::poly1305(uint8_t tag[16], const void* data, uint64_t length, const uint8_t key[32])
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
    blocks(st, m, full, uint64_t(1) << 40);
    const size_t tail = size_t(length - full);
    if (tail > 0) {
        uint8_t last[16] = {};
        std::memcpy(last, m + full, tail);
        last[tail] = 1;
        blocks(st, last, 16, 0);
        secureWipe(last, sizeof(last));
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
    secureWipe(&st, sizeof(st));
}
