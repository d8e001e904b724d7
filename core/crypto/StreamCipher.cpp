#include "crypto/StreamCipher.h"

#include <algorithm>
#include <atomic>
#include <cstring>

#include "crypto/Crypto.h"
#include "crypto/RandomPool.h"
#include "log/LogPrint.h"

namespace {

// "expand 32-byte k"
constexpr uint32_t kSigma[4] = {0x61707865, 0x3320646e, 0x79622d32, 0x6b206574};

inline uint32_t loadLe32(const uint8_t* p)
{
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

inline void storeLe32(uint8_t* p, uint32_t v)
{
    p[0] = uint8_t(v);
    p[1] = uint8_t(v >> 8);
    p[2] = uint8_t(v >> 16);
    p[3] = uint8_t(v >> 24);
}

typedef uint32_t V4 __attribute__((vector_size(16)));
typedef uint16_t V4h __attribute__((vector_size(16)));
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
#define ORV_CIPHER_AVX2 1
typedef uint32_t V8 __attribute__((vector_size(32)));
typedef uint8_t V8b __attribute__((vector_size(32)));
#endif

// ChaCha's rotations by 16 and 8 bits move whole bytes: on vectors they are
// shuffles (one instruction with AVX2 instead of two shifts and an or).
inline void rotl16(uint32_t& x)
{
    x = (x << 16) | (x >> 16);
}

inline void rotl8(uint32_t& x)
{
    x = (x << 8) | (x >> 24);
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// SSE2 has no byte shuffle, but swaps the 16-bit halves of words in one go.
inline __attribute__((always_inline)) void rotl16(V4& x)
{
    x = V4(__builtin_shufflevector(V4h(x), V4h(x), 1, 0, 3, 2, 5, 4, 7, 6));
}
#else
inline __attribute__((always_inline)) void rotl16(V4& x)
{
    x = (x << 16) | (x >> 16);
}
#endif

inline __attribute__((always_inline)) void rotl8(V4& x)
{
    x = (x << 8) | (x >> 24);
}

#ifdef ORV_CIPHER_AVX2
inline __attribute__((always_inline)) void rotl16(V8& x)
{
    x = V8(__builtin_shufflevector(V8b(x), V8b(x), 2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 18, 19, 16,
                                      17, 22, 23, 20, 21, 26, 27, 24, 25, 30, 31, 28, 29));
}

inline __attribute__((always_inline)) void rotl8(V8& x)
{
    x = V8(__builtin_shufflevector(V8b(x), V8b(x), 3, 0, 1, 2, 7, 4, 5, 6, 11, 8, 9, 10, 15, 12, 13, 14, 19, 16, 17,
                                      18, 23, 20, 21, 22, 27, 24, 25, 26, 31, 28, 29, 30));
}
#endif

// The rounds are written once for plain words and for vectors of words (one
// lane per block), so they stay macros rather than functions returning vectors.
#define ORV_ROTL(x, n) (((x) << (n)) | ((x) >> (32 - (n))))

#define ORV_CHACHA_QR(a, b, c, d) \
    a += b;                       \
    d ^= a;                       \
    rotl16(d);                    \
    c += d;                       \
    b ^= c;                       \
    b = ORV_ROTL(b, 12);          \
    a += b;                       \
    d ^= a;                       \
    rotl8(d);                     \
    c += d;                       \
    b ^= c;                       \
    b = ORV_ROTL(b, 7);

#define ORV_SALSA_QR(a, b, c, d) \
    b ^= ORV_ROTL(a + d, 7);     \
    c ^= ORV_ROTL(b + a, 9);     \
    d ^= ORV_ROTL(c + b, 13);    \
    a ^= ORV_ROTL(d + c, 18);

#define ORV_SALSA_ROWS(x)                      \
    ORV_SALSA_QR(x[0], x[1], x[2], x[3])       \
    ORV_SALSA_QR(x[5], x[6], x[7], x[4])       \
    ORV_SALSA_QR(x[10], x[11], x[8], x[9])     \
    ORV_SALSA_QR(x[15], x[12], x[13], x[14])

template <bool kChaCha, typename W>
inline __attribute__((always_inline)) void doubleRounds(W* x, int count = 10)
{
    for (int i = 0; i < count; ++i) {
        if (kChaCha) {
            ORV_CHACHA_QR(x[0], x[4], x[8], x[12])
            ORV_CHACHA_QR(x[1], x[5], x[9], x[13])
            ORV_CHACHA_QR(x[2], x[6], x[10], x[14])
            ORV_CHACHA_QR(x[3], x[7], x[11], x[15])
            ORV_CHACHA_QR(x[0], x[5], x[10], x[15])
            ORV_CHACHA_QR(x[1], x[6], x[11], x[12])
            ORV_CHACHA_QR(x[2], x[7], x[8], x[13])
            ORV_CHACHA_QR(x[3], x[4], x[9], x[14])
        } else {
            ORV_SALSA_QR(x[0], x[4], x[8], x[12])
            ORV_SALSA_QR(x[5], x[9], x[13], x[1])
            ORV_SALSA_QR(x[10], x[14], x[2], x[6])
            ORV_SALSA_QR(x[15], x[3], x[7], x[11])
            ORV_SALSA_ROWS(x)
        }
    }
}

// Most of Salsa20's first column round does not depend on the block counter
// (words 8 and 9): two of its quarter-rounds, the first step of a third and the
// rotated sums the counter words are XORed with. A wide run does that part once
// and each group only the rest, about a thirtieth of its rounds fewer.
template <typename V>
struct SalsaStart {
    V x[16]; // the state after the counter-free steps; words 8 and 9 unused
    V key8, key9;
};

template <typename V>
inline __attribute__((always_inline)) void salsaStart(SalsaStart<V>& start, const V* s)
{
    V* x = start.x;
    for (int i = 0; i < 16; ++i)
        x[i] = s[i];
    x[4] ^= ORV_ROTL(x[0] + x[12], 7);
    ORV_SALSA_QR(x[10], x[14], x[2], x[6])
    ORV_SALSA_QR(x[15], x[3], x[7], x[11])
    start.key8 = ORV_ROTL(x[4] + x[0], 9);
    start.key9 = ORV_ROTL(x[5] + x[1], 7);
}

// The rounds of a group begun from start with the given counter words.
template <typename V>
inline __attribute__((always_inline)) void salsaRoundsFrom(V* x, const SalsaStart<V>& start, const V& low,
                                                           const V& high)
{
    for (int i = 0; i < 16; ++i)
        x[i] = start.x[i];
    x[8] = low ^ start.key8;
    x[12] ^= ORV_ROTL(x[8] + x[4], 13);
    x[0] ^= ORV_ROTL(x[12] + x[8], 18);
    x[9] = high ^ start.key9;
    x[13] ^= ORV_ROTL(x[9] + x[5], 9);
    x[1] ^= ORV_ROTL(x[13] + x[9], 13);
    x[5] ^= ORV_ROTL(x[1] + x[13], 18);
    ORV_SALSA_ROWS(x)
    doubleRounds<false>(x, 9);
}

inline int counterIndex(bool chacha)
{
    return chacha ? 12 : 8;
}

inline void addToCounter(uint32_t* st, int ci, uint64_t n)
{
    uint64_t c = (uint64_t(st[ci]) | (uint64_t(st[ci + 1]) << 32)) + n;
    st[ci] = uint32_t(c);
    st[ci + 1] = uint32_t(c >> 32);
}

// One keystream block of the state's counter; the counter advances by one.
template <bool kChaCha>
void coreBlock(uint32_t* st, uint8_t out[64])
{
    uint32_t x[16];
    std::memcpy(x, st, sizeof(x));
    doubleRounds<kChaCha>(x);
    for (int i = 0; i < 16; ++i)
        storeLe32(out + 4 * i, x[i] + st[i]);
    addToCounter(st, counterIndex(kChaCha), 1);
    Crypto::secureWipe(x, sizeof(x));
}

// out = keystream XOR in, for one vector's worth of bytes. Vectors go by
// reference: by value they would change the calling convention of the
// functions built without AVX.
template <typename V>
inline __attribute__((always_inline)) void xorStore(uint8_t* out, const V& keystream, const uint8_t* in)
{
    V v;
    std::memcpy(&v, in, sizeof(v));
    v ^= keystream;
    std::memcpy(out, &v, sizeof(v));
}

#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
// Four words of four blocks, one block per lane, turned so that each vector holds
// the four words of one block.
#define ORV_TRANSPOSE4(a, b, c, d)                               \
    do {                                                         \
        const V4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5); \
        const V4 t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7); \
        const V4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5); \
        const V4 t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7); \
        a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);         \
        b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);         \
        c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);         \
        d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);         \
    } while (0)

inline __attribute__((always_inline)) void xorOut4(V4* x, const uint8_t* in, uint8_t* out)
{
    for (int q = 0; q < 4; ++q)
        ORV_TRANSPOSE4(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
    for (int j = 0; j < 4; ++j) {
        for (int q = 0; q < 4; ++q) {
            const int at = 64 * j + 16 * q;
            xorStore(out + at, x[4 * q + j], in + at);
        }
    }
}

#ifdef ORV_CIPHER_AVX2
// The same in each 128-bit half: afterwards the low half of a holds block 0's
// four words and its high half block 4's, b blocks 1 and 5, and so on.
#define ORV_TRANSPOSE8(a, b, c, d)                                               \
    do {                                                                         \
        const V8 t0 = __builtin_shufflevector(a, b, 0, 8, 1, 9, 4, 12, 5, 13);   \
        const V8 t1 = __builtin_shufflevector(a, b, 2, 10, 3, 11, 6, 14, 7, 15); \
        const V8 t2 = __builtin_shufflevector(c, d, 0, 8, 1, 9, 4, 12, 5, 13);   \
        const V8 t3 = __builtin_shufflevector(c, d, 2, 10, 3, 11, 6, 14, 7, 15); \
        a = __builtin_shufflevector(t0, t2, 0, 1, 8, 9, 4, 5, 12, 13);           \
        b = __builtin_shufflevector(t0, t2, 2, 3, 10, 11, 6, 7, 14, 15);         \
        c = __builtin_shufflevector(t1, t3, 0, 1, 8, 9, 4, 5, 12, 13);           \
        d = __builtin_shufflevector(t1, t3, 2, 3, 10, 11, 6, 7, 14, 15);         \
    } while (0)

inline __attribute__((always_inline)) void xorOut8(V8* x, const uint8_t* in, uint8_t* out)
{
    for (int q = 0; q < 4; ++q)
        ORV_TRANSPOSE8(x[4 * q], x[4 * q + 1], x[4 * q + 2], x[4 * q + 3]);
    for (int j = 0; j < 4; ++j) {
        // Words 0-7 and 8-15 of block j (low halves) and of block j + 4 (high halves).
        const V8 lo0 = __builtin_shufflevector(x[j], x[4 + j], 0, 1, 2, 3, 8, 9, 10, 11);
        const V8 lo1 = __builtin_shufflevector(x[8 + j], x[12 + j], 0, 1, 2, 3, 8, 9, 10, 11);
        const V8 hi0 = __builtin_shufflevector(x[j], x[4 + j], 4, 5, 6, 7, 12, 13, 14, 15);
        const V8 hi1 = __builtin_shufflevector(x[8 + j], x[12 + j], 4, 5, 6, 7, 12, 13, 14, 15);
        xorStore(out + 64 * j, lo0, in + 64 * j);
        xorStore(out + 64 * j + 32, lo1, in + 64 * j + 32);
        xorStore(out + 64 * (j + 4), hi0, in + 64 * (j + 4));
        xorStore(out + 64 * (j + 4) + 32, hi1, in + 64 * (j + 4) + 32);
    }
}
#endif
#endif

// A group's rounds done: adds the state, XORs the keystream into the group's
// bytes and moves on to the next group.
template <bool kChaCha, typename V, int kLanes>
inline __attribute__((always_inline)) void finishGroup(V* x, const V* s, V& low, V& high, const uint8_t*& in,
                                                       uint8_t*& out)
{
    const int ci = counterIndex(kChaCha);
    for (int i = 0; i < 16; ++i)
        x[i] += s[i];
    x[ci] += low - s[ci];
    x[ci + 1] += high - s[ci + 1];
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
    if constexpr (kLanes == 4) {
        xorOut4(x, in, out);
    } else {
#ifdef ORV_CIPHER_AVX2
        xorOut8(x, in, out);
#endif
    }
#else
    uint32_t ks[16][kLanes];
    std::memcpy(ks, x, sizeof(ks));
    for (int j = 0; j < kLanes; ++j) {
        for (int i = 0; i < 16; ++i)
            storeLe32(out + 64 * j + 4 * i, ks[i][j] ^ loadLe32(in + 64 * j + 4 * i));
    }
    Crypto::secureWipe(ks, sizeof(ks));
#endif
    in += 64 * kLanes;
    out += 64 * kLanes;
    const V next = low + kLanes;
    high -= V(next < low);
    low = next;
}

// Runs of kLanes blocks at once, each lane of a vector holding the same word of
// its own block: out = in XOR keystream of the blocks counter ..
// counter + kLanes * groups - 1. The broadcast state and the lanes' counters are
// made once per run, not once per group: the per-group setup used to cost as
// much as a tenth of the rounds.
template <bool kChaCha, typename V, int kLanes>
inline __attribute__((always_inline)) void wideRun(uint32_t* st, const uint8_t* in, uint8_t* out, size_t groups)
{
    // Short calls have no whole group: nothing to set up or wipe.
    if (groups == 0)
        return;
    const int ci = counterIndex(kChaCha);
    // The broadcast state and the group's words side by side, wiped in one go.
    V words[32];
    V* s = words;
    V* x = words + 16;
    for (int i = 0; i < 16; ++i)
        s[i] = V{} + st[i];
    V lane;
    for (int j = 0; j < kLanes; ++j)
        lane[j] = uint32_t(j);
    // The 64-bit counters of the lanes, low and high words; a lane whose low word
    // wrapped carries into its high word.
    V low = s[ci] + lane;
    V high = s[ci + 1] - V(low < lane);
    bool done = false;
    if constexpr (!kChaCha) {
        // A single group, as for the rest of a call, gains nothing by the start.
        if (groups > 1) {
            SalsaStart<V> start;
            salsaStart(start, s);
            for (size_t g = 0; g < groups; ++g) {
                salsaRoundsFrom(x, start, low, high);
                finishGroup<kChaCha, V, kLanes>(x, s, low, high, in, out);
            }
            Crypto::secureWipe(&start, sizeof(start));
            done = true;
        }
    }
    if (!done) {
        for (size_t g = 0; g < groups; ++g) {
            for (int i = 0; i < 16; ++i)
                x[i] = s[i];
            x[ci] = low;
            x[ci + 1] = high;
            doubleRounds<kChaCha>(x);
            finishGroup<kChaCha, V, kLanes>(x, s, low, high, in, out);
        }
    }
    addToCounter(st, ci, uint64_t(kLanes) * groups);
    Crypto::secureWipe(words, sizeof(words));
}

template <bool kChaCha>
void xorBlocks4(uint32_t* st, const uint8_t* in, uint8_t* out, size_t groups)
{
    wideRun<kChaCha, V4, 4>(st, in, out, groups);
}

#ifdef ORV_CIPHER_AVX2
template <bool kChaCha>
__attribute__((target("avx2"))) void xorBlocks8(uint32_t* st, const uint8_t* in, uint8_t* out, size_t groups)
{
    wideRun<kChaCha, V8, 8>(st, in, out, groups);
}

bool haveAvx2()
{
    // Explicit init: a cipher may run from a static constructor before the
    // runtime's own feature detection has.
    static const bool have = (__builtin_cpu_init(), __builtin_cpu_supports("avx2"));
    return have;
}
#endif

StreamCipher::Path bestPath()
{
#ifdef ORV_CIPHER_AVX2
    if (haveAvx2())
        return StreamCipher::PathLanes8;
#endif
    return StreamCipher::PathLanes4;
}

// -1: the best the processor has.
std::atomic<int> gForcedPath{-1};

StreamCipher::Path currentPath()
{
    const int forced = gForcedPath.load(std::memory_order_relaxed);
    return forced < 0 ? bestPath() : StreamCipher::Path(forced);
}

// out = in XOR ks for n bytes; in may be out.
inline void xorBytes(uint8_t* out, const uint8_t* in, const uint8_t* ks, size_t n)
{
    size_t i = 0;
    for (; i + 16 <= n; i += 16) {
        V4 k;
        std::memcpy(&k, ks + i, sizeof(k));
        xorStore(out + i, k, in + i);
    }
    for (; i < n; ++i)
        out[i] = uint8_t(in[i] ^ ks[i]);
}

// One block at a time, for processors without vectors (and as the reference
// the wide paths are tested against).
template <bool kChaCha>
void xorStreamPortable(uint32_t* st, const uint8_t* in, uint8_t* out, size_t n, uint8_t* last)
{
    uint8_t ks[64];
    while (n > 0) {
        coreBlock<kChaCha>(st, ks);
        const size_t take = std::min<size_t>(n, 64);
        xorBytes(out, in, ks, take);
        if (take < 64 && last)
            std::memcpy(last, ks, 64);
        in += take;
        out += take;
        n -= take;
    }
    Crypto::secureWipe(ks, sizeof(ks));
}

// out = in XOR the keystream of n bytes from the state's counter on; the counter
// advances by one block per 64 bytes begun. When the last block is partial its
// keystream is left in last, if given. Whole groups go straight through the wide
// path; a rest of two blocks or more is taken from one more group made into a
// stack buffer, since a wide group costs less than two single blocks.
template <bool kChaCha>
void xorStream(uint32_t* st, const uint8_t* in, uint8_t* out, size_t n, uint8_t* last)
{
    const StreamCipher::Path path = currentPath();
    if (path == StreamCipher::PathPortable) {
        xorStreamPortable<kChaCha>(st, in, out, n, last);
        return;
    }
    size_t lanes = 4;
#ifdef ORV_CIPHER_AVX2
    if (path == StreamCipher::PathLanes8) {
        lanes = 8;
        const size_t groups = n / 512;
        xorBlocks8<kChaCha>(st, in, out, groups);
        in += groups * 512;
        out += groups * 512;
        n -= groups * 512;
        // Four whole blocks fit the narrow group exactly and need no buffer.
        if (n == 256) {
            xorBlocks4<kChaCha>(st, in, out, 1);
            return;
        }
    }
#endif
    if (lanes == 4) {
        const size_t groups = n / 256;
        xorBlocks4<kChaCha>(st, in, out, groups);
        in += groups * 256;
        out += groups * 256;
        n -= groups * 256;
    }
    if (n == 0)
        return;
    const size_t blocks = (n + 63) / 64;
    alignas(32) uint8_t ks[512];
    size_t made = 64;
    if (blocks == 1) {
        coreBlock<kChaCha>(st, ks);
    } else {
        const int ci = counterIndex(kChaCha);
        const uint32_t low = st[ci], high = st[ci + 1];
        made = 64 * lanes;
        std::memset(ks, 0, made);
#ifdef ORV_CIPHER_AVX2
        if (lanes == 8)
            xorBlocks8<kChaCha>(st, ks, ks, 1);
        else
#endif
            xorBlocks4<kChaCha>(st, ks, ks, 1);
        // Only the blocks used count: the next call goes on from there.
        st[ci] = low;
        st[ci + 1] = high;
        addToCounter(st, ci, blocks);
    }
    xorBytes(out, in, ks, n);
    if (last && n % 64 != 0)
        std::memcpy(last, ks + 64 * (blocks - 1), 64);
    Crypto::secureWipe(ks, made);
}

void xorStreamOf(CipherType type, uint32_t* st, const uint8_t* in, uint8_t* out, size_t n, uint8_t* last)
{
    if (type == CipherChaCha20 || type == CipherChaCha20Ietf)
        xorStream<true>(st, in, out, n, last);
    else
        xorStream<false>(st, in, out, n, last);
}

void keyWords(uint32_t* st, const uint8_t* key)
{
    for (int i = 0; i < 4; ++i) {
        st[1 + i] = loadLe32(key + 4 * i);
        st[11 + i] = loadLe32(key + 16 + 4 * i);
    }
    st[0] = kSigma[0];
    st[5] = kSigma[1];
    st[10] = kSigma[2];
    st[15] = kSigma[3];
}

// HSalsa20: the Salsa20 rounds over key and 16 nonce bytes, without the final
// addition; words 0, 5, 10, 15, 6, 7, 8, 9 form the subkey.
void hsalsa20(uint8_t subkey[32], const uint8_t key[32], const uint8_t nonce[16])
{
    uint32_t x[16];
    keyWords(x, key);
    for (int i = 0; i < 4; ++i)
        x[6 + i] = loadLe32(nonce + 4 * i);
    doubleRounds<false>(x);
    const int words[8] = {0, 5, 10, 15, 6, 7, 8, 9};
    for (int i = 0; i < 8; ++i)
        storeLe32(subkey + 4 * i, x[words[i]]);
    Crypto::secureWipe(x, sizeof(x));
}

bool allZero(const uint8_t* p, size_t n)
{
    uint8_t acc = 0;
    for (size_t i = 0; i < n; ++i)
        acc |= p[i];
    return acc == 0;
}

} // namespace

StreamCipher::StreamCipher()
{
    std::memset(mState, 0, sizeof(mState));
    std::memset(mBlock, 0, sizeof(mBlock));
    std::memset(mKeyCopy, 0, sizeof(mKeyCopy));
}

StreamCipher::~StreamCipher()
{
    wipe();
}

void StreamCipher::wipe()
{
    Crypto::secureWipe(mState, sizeof(mState));
    Crypto::secureWipe(mBlock, sizeof(mBlock));
    Crypto::secureWipe(mKeyCopy, sizeof(mKeyCopy));
    mType = CipherNone;
    mPosition = 0;
    mNonceWord13 = 0;
}

void StreamCipher::copyTo(StreamCipher& other) const
{
    if (&other == this)
        return;
    std::memcpy(other.mState, mState, sizeof(mState));
    std::memcpy(other.mBlock, mBlock, sizeof(mBlock));
    std::memcpy(other.mKeyCopy, mKeyCopy, sizeof(mKeyCopy));
    other.mType = mType;
    other.mPosition = mPosition;
    other.mNonceWord13 = mNonceWord13;
}

size_t StreamCipher::nonceLength(CipherType type)
{
    switch (type) {
    case CipherSalsa20:
    case CipherChaCha20:
        return 8;
    case CipherXSalsa20:
        return 24;
    case CipherChaCha20Ietf:
        return 12;
    default:
        return 0;
    }
}

bool StreamCipher::init(CipherType type, const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce)
{
    wipe();
    if (nonceLength(type) == 0 || key.size() != Crypto::kKeySize) {
        LogPrint::log("StreamCipher: init: type %d with a key of %d bytes refused!", int(type), int(key.size()));
        return false;
    }
    switch (type) {
    case CipherSalsa20:
        keyWords(mState, key.data());
        break;
    case CipherXSalsa20:
        std::memcpy(mKeyCopy, key.data(), sizeof(mKeyCopy));
        break;
    default:
        for (int i = 0; i < 4; ++i)
            mState[i] = kSigma[i];
        for (int i = 0; i < 8; ++i)
            mState[4 + i] = loadLe32(key.data() + 4 * i);
        break;
    }
    mType = type;
    return setNonce(nonce);
}

bool StreamCipher::setNonce(const std::vector<uint8_t>& nonce)
{
    if (mType == CipherNone) {
        LogPrint::log("StreamCipher: setNonce: cipher not initialised!");
        return false;
    }
    if (nonce.size() != nonceLength(mType)) {
        LogPrint::log("StreamCipher: setNonce: nonce of %d bytes for type %d refused!", int(nonce.size()), int(mType));
        wipe();
        return false;
    }
    const uint8_t* n = nonce.data();
    switch (mType) {
    case CipherSalsa20:
        mState[6] = loadLe32(n);
        mState[7] = loadLe32(n + 4);
        mState[8] = 0;
        mState[9] = 0;
        break;
    case CipherXSalsa20: {
        uint8_t subkey[32];
        hsalsa20(subkey, mKeyCopy, n);
        keyWords(mState, subkey);
        Crypto::secureWipe(subkey, sizeof(subkey));
        mState[6] = loadLe32(n + 16);
        mState[7] = loadLe32(n + 20);
        mState[8] = 0;
        mState[9] = 0;
        break;
    }
    case CipherChaCha20:
        mState[12] = 0;
        mState[13] = 0;
        mState[14] = loadLe32(n);
        mState[15] = loadLe32(n + 4);
        break;
    default:
        mState[12] = 0;
        mState[13] = loadLe32(n);
        mState[14] = loadLe32(n + 4);
        mState[15] = loadLe32(n + 8);
        mNonceWord13 = mState[13];
        break;
    }
    Crypto::secureWipe(mBlock, sizeof(mBlock));
    mPosition = 0;
    return true;
}

int StreamCipher::counterWord() const
{
    return (mType == CipherChaCha20 || mType == CipherChaCha20Ietf) ? 12 : 8;
}

void StreamCipher::setCounter(uint64_t block)
{
    const int ci = counterWord();
    mState[ci] = uint32_t(block);
    if (mType == CipherChaCha20Ietf) {
        // Word 13 is the first nonce word; running on past 2^32 blocks carries into
        // it, and a seek lands where running on would have.
        mState[13] = mNonceWord13 + uint32_t(block >> 32);
    } else {
        mState[ci + 1] = uint32_t(block >> 32);
    }
}

void StreamCipher::refill()
{
    if (counterWord() == 12)
        coreBlock<true>(mState, mBlock);
    else
        coreBlock<false>(mState, mBlock);
}

bool StreamCipher::process(void* buffer, size_t n)
{
    return process(buffer, buffer, n);
}

bool StreamCipher::process(const void* input, void* output, size_t n)
{
    if (mType == CipherNone) {
        LogPrint::log("StreamCipher: process: cipher not initialised!");
        return false;
    }
    if (n == 0)
        return true;
    if (!input || !output)
        return false;
    const uint8_t* in = static_cast<const uint8_t*>(input);
    uint8_t* p = static_cast<uint8_t*>(output);
    // Inside a block the current block already holds its keystream.
    const size_t offset = size_t(mPosition & 63);
    if (offset != 0) {
        const size_t take = std::min(n, 64 - offset);
        xorBytes(p, in, mBlock + offset, take);
        in += take;
        p += take;
        n -= take;
        mPosition += take;
    }
    if (n > 0) {
        xorStreamOf(mType, mState, in, p, n, mBlock);
        mPosition += n;
    }
    return true;
}

bool StreamCipher::seek(uint64_t position)
{
    if (mType == CipherNone) {
        LogPrint::log("StreamCipher: seek: cipher not initialised!");
        return false;
    }
    setCounter(position / 64);
    if (position % 64 != 0)
        refill();
    mPosition = position;
    return true;
}

bool StreamCipher::xorDirect(const void* input, void* output, size_t n)
{
    if (mType == CipherNone) {
        LogPrint::log("StreamCipher: xorDirect: cipher not initialised!");
        return false;
    }
    if (n == 0)
        return true;
    if (!input || !output)
        return false;
    xorStreamOf(mType, mState, static_cast<const uint8_t*>(input), static_cast<uint8_t*>(output), n, nullptr);
    return true;
}

StreamCipher::Path StreamCipher::path()
{
    return currentPath();
}

bool StreamCipher::forcePath(Path path)
{
    if (path == PathBest) {
        gForcedPath = -1;
        return true;
    }
    if (path == PathLanes8 && bestPath() != PathLanes8)
        return false;
    gForcedPath = int(path);
    return true;
}

bool StreamCipher::isValidKey(CipherType, const std::vector<uint8_t>& key)
{
    return key.size() == Crypto::kKeySize && !allZero(key.data(), 16);
}

bool StreamCipher::isValidNonce(CipherType type, const std::vector<uint8_t>& nonce)
{
    const size_t length = nonceLength(type);
    return length != 0 && nonce.size() == length && !allZero(nonce.data(), length / 2);
}

void StreamCipher::makeNonce(CipherType type, std::vector<uint8_t>& nonce, bool random)
{
    nonce.assign(nonceLength(type), 0);
    if (random && !nonce.empty())
        RandomPool::randomize(nonce);
}
