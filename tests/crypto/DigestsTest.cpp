#include <sodium.h>

#include <cstring>

#include "CryptoTestUtil.h"
#include "crypto/ContactColor.h"
#include "crypto/Crypto.h"
#include "crypto/Md5.h"
#include "crypto/StreamCipher.h"

namespace {

std::vector<uint8_t> bytesOf(const std::string& s)
{
    return std::vector<uint8_t>(s.begin(), s.end());
}

std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i);
    return v;
}

std::string whirlpoolHex(const std::vector<uint8_t>& data)
{
    uint8_t digest[64];
    Crypto::whirlpool(data.data(), data.size(), digest);
    return toHex(digest, 64);
}

const char* const kIetfText =
    "Any submission to the IETF intended by the Contributor for publication as all or part of an IETF "
    "Internet-Draft or RFC and any statement made within the context of an IETF activity is considered an "
    "\"IETF Contribution\". Such statements include oral statements in IETF sessions, as well as written and "
    "electronic communications made at any time or place, which are addressed to";

const char* const kJabberwocky = "'Twas brillig, and the slithy toves\nDid gyre and gimble in the wabe:\n"
                                 "All mimsy were the borogoves,\nAnd the mome raths outgrabe.";

} // namespace

// ISO/IEC 10118-3 test set (as published with the reference implementation).
TEST(Whirlpool, IsoTestSet)
{
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "19fa61d75522a4669b44e39c1d2e1726c530232130d407f89afee0964997f7a73e83be698b288febcf88e3e03c4f0757"
             "ea8964e59b63d93708b138cc42a66eb3"},
        {"a", "8aca2602792aec6f11a67206531fb7d7f0dff59413145e6973c45001d0087b42d11bc645413aeff63a42391a39145a59"
              "1a92200d560195e53b478584fdae231a"},
        {"abc", "4e2448a4c6f486bb16b6562c73b4020bf3043e3a731bce721ae1b303d97e6d4c7181eebdb6c57e277d0e34957114cb"
                "d6c797fc9d95d8b582d225292076d4eef5"},
        {"message digest", "378c84a4126e2dc6e56dcc7458377aac838d00032230f53ce1f5700c0ffb4d3b8421557659ef55c106b4"
                           "b52ac5a4aaa692ed920052838f3362e86dbd37a8903e"},
        {"abcdefghijklmnopqrstuvwxyz", "f1d754662636ffe92c82ebb9212a484a8d38631ead4238f5442ee13b8054e41b08bf2a92"
                                       "51c30b6a0b8aae86177ab4a6f68f673e7207865d5d9819a3dba4eb3b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
         "dc37e008cf9ee69bf11f00ed9aba26901dd7c28cdec066cc6af42e40f82f3a1e08eba26629129d8fb7cb57211b9281a6"
         "5517cc879d7b962142c65f5a7af01467"},
        {std::string("1234567890") + "1234567890" + "1234567890" + "1234567890" + "1234567890" + "1234567890" +
             "1234567890" + "1234567890",
         "466ef18babb0154d25b9d38a6414f5c08784372bccb204d6549c4afadb6014294d5bd8df2a6c44e538cd047b2681a51a"
         "2c60481e88c5a20b2c2a80cf3a9a083b"},
        {"abcdbcdecdefdefgefghfghighijhijk", "2a987ea40f917061f5d6f0a0e4644f488a7a5a52deee656207c562f988e95c69"
                                             "16bdc8031bc5be1b7b947639fe050b56939baaa0adff9ae6745b7b181c3be3fd"},
        {std::string(1000000, 'a'), "0c99005beb57eff50a7cf005560ddf5d29057fd86b20bfd62deca0f1ccea4af51fc15490ed"
                                    "dc47af32bb2b66c34ff9ad8c6008ad677f77126953b226e4ed8b01"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        EXPECT_EQ(whirlpoolHex(bytesOf(c.input)), c.digest);
    }
}

// The padding boundaries (32 bytes left for the length) on the bytes 00 01 02 ...;
// generated with OpenSSL 3.0 (legacy provider, "openssl dgst -whirlpool").
TEST(Whirlpool, PaddingBoundaries)
{
    struct Case {
        size_t length;
        const char* digest;
    } cases[] = {
        {31, "58bee92be003ccc34f9ce8c0b323c6baf1297460baab4998cb3b52d2bbaa24d1b06cb597eb2e609a008572ff93710e3a"
             "7f42ac53e3ff09d4733757eaca41e20c"},
        {32, "888aeb1be2becb28598556a128afea037d0689c8d13d9894f1416b2c48b2551cb2fda321a26cc4d7e1c87332d7a3c18f"
             "fb455c92c0e7aaf829fa40b8a28bb656"},
        {33, "19099b4e8abf225dc7bd1c1dc6d52f54e8fb7e4eae0ab19293c686e6fd2828221a1153bba4c143795d1a718585d9255b"
             "6dc911c0eda5e0042a10565aa5d6d8e7"},
        {55, "a385fe66f8c852638f5be44503b680298ebbf27dbd9f20b1a0447215c0e2c1078926002113a71c78148d5019fb22c813"
             "2dd05356c78a1a8d8e4eec5a6442dba9"},
        {56, "218336585a419e9877cb63387c5e759fc93f0fe1a7ba717b8be9b2302393e0d14def2f749d138692d0a0296f1c792b56"
             "7f40037dd2b8787f1f47ff363cf34f37"},
        {63, "37bf321f66ace827b66ecaa651ccfcad30ab627e717aa4fe441279c4fa48555cb7784b0af25a73b86375be71a1e3fdde"
             "c661e0eb8115e0bb2b9a7ff81dc75df9"},
        {64, "5c3c6f524c8ae1e7a4f76b84977b1560e78eb568e2fd8d72699ad79186481bd42b53ab39a0b741d9c098a4ecb01f3ecc"
             "f3844cf1b73a9355ee5d496a2a1fb5b3"},
        {65, "85a19923268414de6a10a2cdef7917d7aa01e68df9d028cbab5c5236faefced836bde9cf90d8a214013056202a1bae5c"
             "b73606078c5572d8fe85c36002c92d70"},
        {96, "8bbccfc8815786add9f108f4381a2b084179002ae940add4c42aa2550c353cd0351c2f7f1bd544d8f268fa332b0e8038"
             "38318a39079e9d93269a01eaf9cac967"},
        {127, "3c9a7f387b7104df19cf264b0b5821b2e46e44adc79262546e98ffa113eb3d45799eac78cca4643c937fcc3c1d249a21"
              "2facb34c63d45eec81069095d7cdce7b"},
        {128, "803a3b37c89e84fbbec75bee3d00dd728ffc4246b5a5e989dc8dc2cd0f7937966ab78c79e1d4648ee6eb40f3d70491cb"
              "46b8ab42e155672e2ab8374fcf70dd79"},
        {1000, "62dd61784eb3cd7c89a7fb443908903797957d877d9df5d4c85862670c4673b038e735c5688572684e1548574aead5a7"
               "67c90b25b62ca5e8270d9649f59e9a8a"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.length);
        EXPECT_EQ(whirlpoolHex(counting(c.length)), c.digest);
        uint8_t digest[64];
        const auto data = counting(c.length);
        Crypto::whirlpoolDigest(digest, data.data(), data.size());
        EXPECT_EQ(toHex(digest, 64), c.digest);
    }
    uint8_t block[64];
    std::memset(block, 0xFF, sizeof(block));
    Crypto::zero64(block);
    EXPECT_EQ(toHex(block, 64), std::string(128, '0'));
}

// RFC 1321 appendix A.5 test suite.
TEST(Md5, Rfc1321TestSuite)
{
    struct Case {
        std::string input;
        const char* digest;
    } cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    SeededRandom rng;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        uint8_t digest[16];
        Md5::digest(c.input.data(), c.input.size(), digest);
        EXPECT_EQ(toHex(digest, 16), c.digest);

        // Fed in random pieces.
        Md5 md5;
        size_t at = 0;
        while (at < c.input.size()) {
            size_t n = std::min<size_t>(c.input.size() - at, rng.below(70));
            md5.update(c.input.data() + at, n);
            at += n;
        }
        md5.final(digest);
        EXPECT_EQ(toHex(digest, 16), c.digest);
    }
}

namespace {
struct PolyCase {
    const char* source;
    const char* key;
    std::vector<uint8_t> message;
    const char* tag;
};

std::vector<PolyCase> poly1305Cases()
{
    return {
        {"RFC 8439 section 2.5.2", "85d6be7857556d337f4452fe42d506a80103808afb0db2fd4abff6af4149f51b",
         bytesOf("Cryptographic Forum Research Group"), "a8061dc1305136c6c22b8baf0c0127a9"},
        {"RFC 8439 appendix A.3, #1", "0000000000000000000000000000000000000000000000000000000000000000",
         std::vector<uint8_t>(64, 0), "00000000000000000000000000000000"},
        {"RFC 8439 appendix A.3, #2", "0000000000000000000000000000000036e5f6b5c5e06070f0efca96227a863e",
         bytesOf(kIetfText), "36e5f6b5c5e06070f0efca96227a863e"},
        {"RFC 8439 appendix A.3, #3", "36e5f6b5c5e06070f0efca96227a863e00000000000000000000000000000000",
         bytesOf(kIetfText), "f3477e7cd95417af89a6b8794c310cf0"},
        {"RFC 8439 appendix A.3, #4", "1c9240a5eb55d38af333888604f6b5f0473917c1402b80099dca5cbc207075c0",
         bytesOf(kJabberwocky), "4541669a7eaaee61e708dc7cbcc5eb62"},
        {"RFC 8439 appendix A.3, #5: h reaches p", "0200000000000000000000000000000000000000000000000000000000000000",
         hex("ffffffffffffffffffffffffffffffff"), "03000000000000000000000000000000"},
        {"RFC 8439 appendix A.3, #6: h + s wraps 2^128",
         "02000000000000000000000000000000ffffffffffffffffffffffffffffffff", hex("02000000000000000000000000000000"),
         "03000000000000000000000000000000"},
        {"RFC 8439 appendix A.3, #7: carry over the limbs",
         "0100000000000000000000000000000000000000000000000000000000000000",
         hex("ffffffffffffffffffffffffffffffff"
             "f0ffffffffffffffffffffffffffffff"
             "11000000000000000000000000000000"),
         "05000000000000000000000000000000"},
        {"RFC 8439 appendix A.3, #8: h - p lands on zero",
         "0100000000000000000000000000000000000000000000000000000000000000",
         hex("ffffffffffffffffffffffffffffffff"
             "fbfefefefefefefefefefefefefefefe"
             "01010101010101010101010101010101"),
         "00000000000000000000000000000000"},
        {"RFC 8439 appendix A.3, #9: h just below p",
         "0200000000000000000000000000000000000000000000000000000000000000", hex("fdffffffffffffffffffffffffffffff"),
         "faffffffffffffffffffffffffffffff"},
        {"RFC 8439 appendix A.3, #10: 2^130 - 5 in the product",
         "0100000000000000040000000000000000000000000000000000000000000000",
         hex("e33594d7505e43b90000000000000000"
             "3394d7505e4379cd0100000000000000"
             "00000000000000000000000000000000"
             "01000000000000000000000000000000"),
         "14000000000000005500000000000000"},
        {"RFC 8439 appendix A.3, #11: final reduction",
         "0100000000000000040000000000000000000000000000000000000000000000",
         hex("e33594d7505e43b90000000000000000"
             "3394d7505e4379cd0100000000000000"
             "00000000000000000000000000000000"),
         "13000000000000000000000000000000"},
    };
}
} // namespace

TEST(Poly1305, Rfc8439Vectors)
{
    for (const auto& c : poly1305Cases()) {
        SCOPED_TRACE(c.source);
        uint8_t tag[16];
        Crypto::poly1305(tag, c.message.data(), c.message.size(), hex(c.key).data());
        EXPECT_EQ(toHex(tag, 16), c.tag);
    }
}

// libsodium's crypto_onetimeauth_poly1305 as oracle; many cases push the limbs to
// their limits (all-ones messages and keys).
TEST(Poly1305, MatchesLibsodium)
{
    ASSERT_GE(sodium_init(), 0);
    SeededRandom rng;
    for (int i = 0; i < 400; ++i) {
        std::vector<uint8_t> key = rng.bytes(32);
        std::vector<uint8_t> message = rng.bytes(size_t(rng.below(600)));
        if (i % 4 == 1)
            std::fill(message.begin(), message.end(), 0xFF);
        if (i % 8 == 2)
            std::fill(key.begin(), key.end(), 0xFF);
        SCOPED_TRACE("key " + toHex(key) + " length " + std::to_string(message.size()));
        uint8_t expected[16], tag[16];
        crypto_onetimeauth_poly1305(expected, message.data(), message.size(), key.data());
        Crypto::poly1305(tag, message.data(), message.size(), key.data());
        ASSERT_EQ(toHex(tag, 16), toHex(expected, 16));
    }
}

// Every length from 0 to 1024 and some long ones, against libsodium: the long
// messages take the interleaved path and leave every kind of tail (whole
// groups, single blocks, a partial block) to the block-by-block loop.
TEST(Poly1305, MatchesLibsodiumAtEveryLength)
{
    ASSERT_GE(sodium_init(), 0);
    SeededRandom rng;
    std::vector<size_t> lengths;
    for (size_t n = 0; n <= 1024; ++n)
        lengths.push_back(n);
    for (size_t n : {4095, 4096, 4097, 65536, 65536 + 63, 65536 + 65, 1000003})
        lengths.push_back(n);
    const std::vector<uint8_t> longest = rng.bytes(lengths.back());
    for (size_t n : lengths) {
        std::vector<uint8_t> key = rng.bytes(32);
        std::vector<uint8_t> message(longest.begin(), longest.begin() + long(n));
        if (n % 3 == 1)
            std::fill(message.begin(), message.end(), 0xFF);
        if (n % 5 == 2)
            std::fill(key.begin(), key.end(), 0xFF);
        uint8_t expected[16], tag[16];
        crypto_onetimeauth_poly1305(expected, message.data(), message.size(), key.data());
        Crypto::poly1305(tag, message.data(), message.size(), key.data());
        ASSERT_EQ(toHex(tag, 16), toHex(expected, 16)) << "length " << n << " key " << toHex(key);
    }
}

// RFC 8439 section 2.6.2: the one-time key from ChaCha20 block 0.
TEST(ComputeMac, OneTimeKeyOfRfc8439)
{
    const auto key = hex("808182838485868788898a8b8c8d8e8f909192939495969798999a9b9c9d9e9f");
    const auto nonce = hex("000000000001020304050607");
    const char* oneTimeKey = "8ad5a08b905f81cc815040274ab29471a833b637e3fd0da508dbb8e2fdd1a646";

    StreamCipher cipher;
    ASSERT_TRUE(cipher.init(CipherChaCha20Ietf, key, nonce));
    std::vector<uint8_t> block(32, 0);
    ASSERT_TRUE(cipher.process(block.data(), block.size()));
    EXPECT_EQ(toHex(block), oneTimeKey);

    const auto data = bytesOf(kJabberwocky);
    std::vector<uint8_t> tag;
    ASSERT_TRUE(Crypto::computeMac(key, nonce, data.data(), data.size(), tag));
    uint8_t expected[16];
    Crypto::poly1305(expected, data.data(), data.size(), hex(oneTimeKey).data());
    EXPECT_EQ(toHex(tag), toHex(expected, 16));
}

// The tag is Poly1305 over the data alone (no AEAD padding or lengths), checked
// with libsodium's ChaCha20 and Poly1305.
TEST(ComputeMac, MatchesLibsodiumConstruction)
{
    ASSERT_GE(sodium_init(), 0);
    SeededRandom rng;
    for (int i = 0; i < 100; ++i) {
        const auto key = rng.bytes(32), nonce = rng.bytes(12);
        const auto data = rng.bytes(size_t(rng.below(300)));
        uint8_t oneTimeKey[32], expected[16];
        crypto_stream_chacha20_ietf(oneTimeKey, sizeof(oneTimeKey), nonce.data(), key.data());
        crypto_onetimeauth_poly1305(expected, data.data(), data.size(), oneTimeKey);
        std::vector<uint8_t> tag(3, 9);
        ASSERT_TRUE(Crypto::computeMac(key, nonce, data.data(), data.size(), tag));
        ASSERT_EQ(toHex(tag), toHex(expected, 16));
    }
}

TEST(ComputeMac, EmptyDataAndBadArguments)
{
    const auto key = hex("000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f");
    const auto nonce = hex("000000000000004a00000000");
    std::vector<uint8_t> tag1, tag2, tag3;
    ASSERT_TRUE(Crypto::computeMac(key, nonce, nullptr, 0, tag1));
    ASSERT_TRUE(Crypto::computeMac(key, nonce, "", 0, tag2));
    EXPECT_EQ(tag1.size(), 16u);
    EXPECT_EQ(tag1, tag2);
    auto otherNonce = nonce;
    otherNonce[11] ^= 1;
    ASSERT_TRUE(Crypto::computeMac(key, otherNonce, nullptr, 0, tag3));
    EXPECT_NE(tag1, tag3);

    std::vector<uint8_t> bad;
    EXPECT_FALSE(Crypto::computeMac(std::vector<uint8_t>(31, 1), nonce, "x", 1, bad));
    EXPECT_EQ(bad, std::vector<uint8_t>(16, 0));
    EXPECT_FALSE(Crypto::computeMac(key, std::vector<uint8_t>(8, 1), "x", 1, bad));
}

TEST(ConstantTimeEqual, Cases)
{
    std::vector<uint8_t> a = counting(16), lastDiffers = counting(16);
    lastDiffers[15] ^= 0x80;
    EXPECT_TRUE(Crypto::constantTimeEqual(a, counting(16)));
    EXPECT_FALSE(Crypto::constantTimeEqual(a, lastDiffers));
    EXPECT_FALSE(Crypto::constantTimeEqual(a, counting(15)));
    EXPECT_TRUE(Crypto::constantTimeEqual({}, {}));
    EXPECT_FALSE(Crypto::constantTimeEqual({}, {0}));
}

// The index is MD5's first byte mod 24; the digests are those of RFC 1321's suite.
TEST(ContactColor, FromTheMd5Digest)
{
    struct Case {
        const char* name;
        uint32_t light;
        uint32_t dark;
    } cases[] = {
        {"", 0xF0E0C5, 0xD6921D}, // d4 = 212 -> 20
        {"abc", 0xEEEDFF, 0x494C96}, // 90 = 144 -> 0
        {"a", 0xEDFFF0, 0x43BF3A}, // 0c = 12 -> 12
        {"message digest", 0xEDFFFF, 0x3ABFBF}, // f9 = 249 -> 9
        {"abcdefghijklmnopqrstuvwxyz", 0xC6DFFD, 0x6D99CD}, // c3 = 195 -> 3
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(getContactColor(c.name, true), c.light);
        EXPECT_EQ(getContactColor(c.name, false), c.dark);
    }
}
