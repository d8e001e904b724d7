#include <sodium.h>

#include "CryptoTestUtil.h"
#include "crypto/Crypto.h"

namespace {

struct ScalarMultVector {
    const char* source;
    const char* scalar;
    const char* u;
    const char* out;
};

const ScalarMultVector kRfc7748Vectors[] = {
    {"RFC 7748 section 5.2, first vector", "a546e36bf0527c9d3b16154b82465edd62144c0ac1fc5a18506a2244ba449ac4",
     "e6db6867583030db3594c1a424b15f7c726624ec26b3353b10a903a6d0ab1c4c",
     "c3da55379de9c6908e94ea4df28d084f32eccf03491c71f754b4075577a28552"},
    {"RFC 7748 section 5.2, second vector (u with its top bit set)",
     "4b66e9d4d1b4673c5ad22691957d6af5c11b6421e0ea01d42ca4169e7918ba0d",
     "e5210f12786811d3f4b7959d0538ae2c31dbe7106fc03c3efc4cd549c715a493",
     "95cbde9476e8907d7aade45cb4b873f88b595a68799fa152e6f8f7647aac7957"},
};

std::vector<uint8_t> x25519(const std::vector<uint8_t>& k, const std::vector<uint8_t>& u)
{
    std::vector<uint8_t> out(32);
    Crypto::x25519(out.data(), k.data(), u.data());
    return out;
}

} // namespace

TEST(X25519, Rfc7748ScalarMultiplication)
{
    for (const auto& v : kRfc7748Vectors) {
        SCOPED_TRACE(v.source);
        EXPECT_EQ(toHex(x25519(hex(v.scalar), hex(v.u))), v.out);
    }
}

// RFC 7748 section 5.2: k = u = 9, then k, u = X25519(k, u), k. The 1,000,000
// iteration value is left out for time.
TEST(X25519, Rfc7748Iterations)
{
    std::vector<uint8_t> k(32, 0), u(32, 0);
    k[0] = u[0] = 9;
    for (int i = 1; i <= 1000; ++i) {
        std::vector<uint8_t> next = x25519(k, u);
        u = k;
        k = next;
        if (i == 1) {
            EXPECT_EQ(toHex(k), "422c8e7a6227d7bca1350b3e2bb7279f7897b87bb6854b783c60e80311ae3079");
        }
    }
    EXPECT_EQ(toHex(k), "684cf59ba83309552800ef566f2f4d3c1c3887c49360e3875f2eb94d99532c51");
}

// RFC 7748 section 6.1.
TEST(X25519, Rfc7748DiffieHellman)
{
    const auto alicePrivate = hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    const auto bobPrivate = hex("5dab087e624a8a4b79e17f8b83800ee66f3bb1292618b6fd1c2f8b27ff88e0eb");
    std::vector<uint8_t> alicePublic, bobPublic, aliceShared, bobShared;
    Crypto::derivePublicKey(alicePrivate, alicePublic);
    Crypto::derivePublicKey(bobPrivate, bobPublic);
    EXPECT_EQ(toHex(alicePublic), "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    EXPECT_EQ(toHex(bobPublic), "de9edb7d7b7dc1b4d35b61c2ece435373f8343c85b78674dadfc7e146f882b4f");
    ASSERT_TRUE(Crypto::deriveSharedKey(alicePrivate, bobPublic, aliceShared));
    ASSERT_TRUE(Crypto::deriveSharedKey(bobPrivate, alicePublic, bobShared));
    EXPECT_EQ(toHex(aliceShared), "4a5d9d5ba4ce2de1728e3bf480350f25e07e21c947d19e3376f09b3c1e161742");
    EXPECT_TRUE(Crypto::keysEqual(aliceShared, bobShared));
}

TEST(X25519, MissingKeysLeaveTheOutputAlone)
{
    std::vector<uint8_t> zero, key, other, peer;
    Crypto::newKey(zero);
    Crypto::randomizeKey(key);
    Crypto::randomizeKey(other);
    Crypto::derivePublicKey(other, peer);
    std::vector<uint8_t> out = hex("0102030405060708091011121314151617181920212223242526272829303132");
    const std::vector<uint8_t> before = out;

    EXPECT_FALSE(Crypto::deriveSharedKey(key, zero, out));
    EXPECT_EQ(out, before);
    EXPECT_FALSE(Crypto::deriveSharedKey(zero, peer, out));
    EXPECT_EQ(out, before);
    EXPECT_FALSE(Crypto::deriveSharedKey(key, std::vector<uint8_t>(31, 1), out));
    EXPECT_EQ(out, before);
}

// Points of small order, after "Which points to reject" on cr.yp.to/ecdh.html,
// with the top bit set where X25519 ignores it: each makes the result zero for
// every private key.
TEST(X25519, SmallOrderPeerKeysAreRejected)
{
    const char* points[] = {
        "0100000000000000000000000000000000000000000000000000000000000000",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b800",
        "5f9c95bca3508c24b1d0b1559c83ef5b04445cc4581c8e86d8224eddd09f1157",
        "ecffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "edffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "eeffffffffffffffffffffffffffffffffffffffffffffffffffffffffffff7f",
        "0000000000000000000000000000000000000000000000000000000000000080",
        "0100000000000000000000000000000000000000000000000000000000000080",
        "e0eb7a7c3b41b8ae1656e3faf19fc46ada098deb9c32b1fd866205165f49b880",
    };
    std::vector<uint8_t> key;
    Crypto::randomizeKey(key);
    for (const char* p : points) {
        SCOPED_TRACE(p);
        const auto peer = hex(p);
        uint8_t sodiumOut[32];
        ASSERT_NE(crypto_scalarmult(sodiumOut, key.data(), peer.data()), 0) << "libsodium accepts it";
        EXPECT_EQ(toHex(x25519(key, peer)), std::string(64, '0'));
        std::vector<uint8_t> out(32, 0xAA);
        EXPECT_FALSE(Crypto::deriveSharedKey(key, peer, out));
        EXPECT_EQ(out, std::vector<uint8_t>(32, 0xAA));
    }
}

TEST(X25519, ClampingBitsDoNotMatter)
{
    std::vector<uint8_t> key, clamped, public1, public2;
    Crypto::randomizeKey(key);
    key[0] |= 7;
    key[31] = uint8_t(key[31] | 0x80) & uint8_t(~0x40);
    clamped = key;
    clamped[0] &= 248;
    clamped[31] = uint8_t((clamped[31] & 63) | 64);
    const std::vector<uint8_t> original = key;
    Crypto::derivePublicKey(key, public1);
    Crypto::derivePublicKey(clamped, public2);
    EXPECT_EQ(public1, public2);
    EXPECT_EQ(key, original) << "the caller's key is clamped on a copy";
}

TEST(X25519, KeyHelpers)
{
    std::vector<uint8_t> key = {1, 2, 3};
    Crypto::newKey(key);
    EXPECT_EQ(key, std::vector<uint8_t>(32, 0));
    EXPECT_TRUE(Crypto::isZeroKey(key));

    key[0] = 0xAB;
    key[1] = 0x01;
    std::string text;
    Crypto::keyToHex(key, text);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.substr(0, 4), "ab01");
    EXPECT_FALSE(Crypto::isZeroKey(key));

    std::vector<uint8_t> copy;
    Crypto::copyKey(copy, key.data());
    EXPECT_TRUE(Crypto::keysEqual(copy, key));
    copy[31] ^= 1;
    EXPECT_FALSE(Crypto::keysEqual(copy, key));

    Crypto::wipeKey(key);
    EXPECT_TRUE(Crypto::isZeroKey(key));
    EXPECT_EQ(key.size(), 32u);

    Crypto::randomizeKey(key);
    EXPECT_FALSE(Crypto::isZeroKey(key));
    EXPECT_TRUE(Crypto::isZeroKey(std::vector<uint8_t>(16, 1))) << "a vector that is no key counts as none";
}

// libsodium's crypto_scalarmult as oracle on random scalars and u-coordinates,
// non-canonical ones (u >= p, top bit set) included.
TEST(X25519, MatchesLibsodiumOnRandomInputs)
{
    ASSERT_GE(sodium_init(), 0);
    SeededRandom rng;
    for (int i = 0; i < 200; ++i) {
        std::vector<uint8_t> k = rng.bytes(32), u = rng.bytes(32);
        if (i % 10 == 1) {
            // p <= u < 2^255 and its image with the top bit set
            u.assign(32, 0xFF);
            u[0] = uint8_t(0xED + rng.below(0x13));
            u[31] = rng.below(2) ? 0x7F : 0xFF;
        }
        SCOPED_TRACE("k=" + toHex(k) + " u=" + toHex(u));
        uint8_t expected[32];
        if (crypto_scalarmult(expected, k.data(), u.data()) != 0)
            std::fill(expected, expected + 32, 0);
        EXPECT_EQ(toHex(x25519(k, u)), toHex(expected, 32));

        uint8_t expectedPublic[32];
        ASSERT_EQ(crypto_scalarmult_base(expectedPublic, k.data()), 0);
        std::vector<uint8_t> pub;
        Crypto::derivePublicKey(k, pub);
        EXPECT_EQ(toHex(pub), toHex(expectedPublic, 32));
    }
}

// The processor-specific field arithmetic (where this machine has it) and the
// portable one give the same results, on random inputs and on u-coordinates
// at the edges of the field (0, 1, p - 1, p, p + 1, 2^255 - 1 and with the top
// bit set), with scalars of all ones and all zeros.
TEST(X25519, FastAndPortablePathsAgree)
{
    SeededRandom rng;
    std::vector<std::vector<uint8_t>> us;
    for (uint8_t low : {0x00, 0x01, 0xEC, 0xED, 0xEE, 0xFF}) {
        std::vector<uint8_t> u(32, low <= 0x01 ? 0x00 : 0xFF);
        u[0] = low;
        if (low > 0x01)
            u[31] = 0x7F;
        us.push_back(u);
        u[31] |= 0x80;
        us.push_back(u);
    }
    for (int i = 0; i < 100; ++i)
        us.push_back(rng.bytes(32));
    for (size_t i = 0; i < us.size(); ++i) {
        std::vector<uint8_t> k =
            i % 7 == 3 ? std::vector<uint8_t>(32, 0xFF) : (i % 7 == 4 ? std::vector<uint8_t>(32, 0) : rng.bytes(32));
        SCOPED_TRACE("k=" + toHex(k) + " u=" + toHex(us[i]));
        uint8_t portable[32];
        Crypto::x25519Portable(portable, k.data(), us[i].data());
        EXPECT_EQ(toHex(x25519(k, us[i])), toHex(portable, 32));
    }
    for (const auto& v : kRfc7748Vectors) {
        uint8_t portable[32];
        Crypto::x25519Portable(portable, hex(v.scalar).data(), hex(v.u).data());
        EXPECT_EQ(toHex(portable, 32), v.out);
    }
}
