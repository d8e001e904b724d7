#include <sodium.h>

#include "CryptoTestUtil.h"
#include "crypto/StreamCipher.h"

namespace {

const CipherType kAllTypes[] = {CipherSalsa20, CipherXSalsa20, CipherChaCha20, CipherChaCha20Ietf};

std::vector<uint8_t> counting(size_t n, uint8_t first = 0)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(first + i);
    return v;
}

// The keystream from position 0 on, processed in one call.
std::vector<uint8_t> keystream(CipherType type, const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce,
                               size_t n)
{
    StreamCipher cipher;
    EXPECT_TRUE(cipher.init(type, key, nonce));
    std::vector<uint8_t> out(n, 0);
    EXPECT_TRUE(cipher.process(out.data(), out.size()));
    return out;
}

struct KnownAnswer {
    const char* source;
    CipherType type;
    const char* key;
    const char* nonce;
    uint64_t position; // keystream position of the first byte
    const char* plaintext; // empty: zeros, so the output is the keystream
    const char* expected;
};

const KnownAnswer kKnownAnswers[] = {
    {"eSTREAM Salsa20/20 256-bit key, set 1, vector 0, stream[0..63]", CipherSalsa20,
     "8000000000000000000000000000000000000000000000000000000000000000", "0000000000000000", 0, "",
     "e3be8fdd8beca2e3ea8ef9475b29a6e7003951e1097a5c38d23b7a5fad9f6844"
     "b22c97559e2723c7cbbd3fe4fc8d9a0744652a83e72a9c461876af4d7ef1a117"},
    {"eSTREAM Salsa20/20 256-bit key, set 1, vector 0, stream[192..255]", CipherSalsa20,
     "8000000000000000000000000000000000000000000000000000000000000000", "0000000000000000", 192, "",
     "57be81f47b17d9ae7c4ff15429a73e10acf250ed3a90a93c711308a74c6216a9"
     "ed84cd126da7f28e8abf8bb63517e1ca98e712f4fb2e1a6aed9fdc73291faa17"},
    {"NaCl secretbox test (tests/secretbox.c): XSalsa20 part, keystream from byte 32", CipherXSalsa20,
     "1b27556473e985d462cd51197a9a46c76009549eac6474f206c4ee0844f68389",
     "69696ee955b62b73cd62bda875fc73d68219e0036b7a0b37", 32,
     "be075fc53c81f2d5cf141316ebeb0c7b5228c52a4c62cbd44b66849b64244ffce5ecbaaf33bd751a1ac728d45e6c6129"
     "6cdc3c01233561f41db66cce314adb310e3be8250c46f06dceea3a7fa1348057e2f6556ad6b1318a024a838f21af1fde"
     "048977eb48f59ffd4924ca1c60902e52f0a089bc76897040e082f937763848645e0705",
     "8e993b9f48681273c29650ba32fc76ce48332ea7164d96a4476fb8c531a1186ac0dfc17c98dce87b4da7f011ec48c972"
     "71d2c20f9b928fe2270d6fb863d51738b48eeee314a7cc8ab932164548e526ae90224368517acfeabd6bb3732bc0e9da"
     "99832b61ca01b6de56244a9e88d5f9b37973f622a43d14a6599b1f654cb45a74e355a5"},
    {"draft-agl-tls-chacha20poly1305-04 section 7, TC1", CipherChaCha20,
     "0000000000000000000000000000000000000000000000000000000000000000", "0000000000000000", 0, "",
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
     "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
    {"draft-agl-tls-chacha20poly1305-04 section 7, TC2", CipherChaCha20,
     "0000000000000000000000000000000000000000000000000000000000000001", "0000000000000000", 0, "",
     "4540f05a9f1fb296d7736e7b208e3c96eb4fe1834688d2604f450952ed432d41"
     "bbe2a0b6ea7566d2a5d1e7e20d42af2c53d792b1c43fea817e9ad275ae546963"},
    {"draft-agl-tls-chacha20poly1305-04 section 7, TC3", CipherChaCha20,
     "0000000000000000000000000000000000000000000000000000000000000000", "0000000000000001", 0, "",
     "de9cba7bf3d69ef5e786dc63973f653a0b49e015adbff7134fcb7df137821031"
     "e85a050278a7084527214f73efc7fa5b5277062eb7a0433e445f41e3"},
    {"draft-agl-tls-chacha20poly1305-04 section 7, TC4", CipherChaCha20,
     "0000000000000000000000000000000000000000000000000000000000000000", "0100000000000000", 0, "",
     "ef3fdfd6c61578fbf5cf35bd3dd33b8009631634d21e42ac33960bd138e50d32"
     "111e4caf237ee53ca8ad6426194a88545ddc497a0b466e7d6bbdb0041b2f586b"},
    {"draft-agl-tls-chacha20poly1305-04 section 7, TC5", CipherChaCha20,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "0001020304050607", 0, "",
     "f798a189f195e66982105ffb640bb7757f579da31602fc93ec01ac56f85ac3c134a4547b733b46413042c94400491769"
     "05d3be59ea1c53f15916155c2be8241a38008b9a26bc35941e2444177c8ade6689de95264986d95889fb60e84629c9bd"
     "9a5acb1cc118be563eb9b3a4a472f82e09a7e778492b562ef7130e88dfe031c79db9d4f7c7a899151b9a475032b63fc3"
     "85245fe054e3dd5a97a5f576fe064025d3ce042c566ab2c507b138db853e3d6959660996546cc9c4a6eafdc777c040d7"
     "0eaf46f76dad3979e5c5360c3317166a1c894c94a371876a94df7628fe4eaaf2ccb27d5aaae0ad7ad0f9d4b6ad3b5409"
     "8746d4524d38407a6deb3ab78fab78c9"},
    {"RFC 8439 section 2.3.2, block function at counter 1", CipherChaCha20Ietf,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "000000090000004a00000000", 64, "",
     "10f1e7e4d13b5915500fdd1fa32071c4c7d1f4c733c068030422aa9ac3d46c4e"
     "d2826446079faa0914c2d705d98b02a2b5129cd1de164eb9cbd083e8a2503c4e"},
    {"RFC 8439 section 2.4.2, encryption from counter 1", CipherChaCha20Ietf,
     "000102030405060708090a0b0c0d0e0f101112131415161718191a1b1c1d1e1f", "000000000000004a00000000", 64,
     "4c616469657320616e642047656e746c656d656e206f662074686520636c617373206f66202739393a20496620492063"
     "6f756c64206f6666657220796f75206f6e6c79206f6e652074697020666f7220746865206675747572652c2073756e73"
     "637265656e20776f756c642062652069742e",
     "6e2e359a2568f98041ba0728dd0d6981e97e7aec1d4360c20a27afccfd9fae0bf91b65c5524733ab8f593dabcd62b357"
     "1639d624e65152ab8f530c359f0861d807ca0dbf500d6a6156a38e088a22b65e52bc514d16ccf806818ce91ab7793736"
     "5af90bbf74a35be6b40b8eedf2785e42874d"},
    {"RFC 8439 appendix A.1, test vector 1", CipherChaCha20Ietf,
     "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", 0, "",
     "76b8e0ada0f13d90405d6ae55386bd28bdd219b8a08ded1aa836efcc8b770dc7"
     "da41597c5157488d7724e03fb8d84a376a43b8f41518a11cc387b669b2ee6586"},
    {"RFC 8439 appendix A.1, test vector 2", CipherChaCha20Ietf,
     "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", 64, "",
     "9f07e7be5551387a98ba977c732d080dcb0f29a048e3656912c6533e32ee7aed"
     "29b721769ce64e43d57133b074d839d531ed1f28510afb45ace10a1f4b794d6f"},
    {"RFC 8439 appendix A.1, test vector 3", CipherChaCha20Ietf,
     "0000000000000000000000000000000000000000000000000000000000000001", "000000000000000000000000", 64, "",
     "3aeb5224ecf849929b9d828db1ced4dd832025e8018b8160b82284f3c949aa5a"
     "8eca00bbb4a73bdad192b5c42f73f2fd4e273644c8b36125a64addeb006c13a0"},
    {"RFC 8439 appendix A.1, test vector 4", CipherChaCha20Ietf,
     "00ff000000000000000000000000000000000000000000000000000000000000", "000000000000000000000000", 128, "",
     "72d54dfbf12ec44b362692df94137f328fea8da73990265ec1bbbea1ae9af0ca"
     "13b25aa26cb4a648cb9b9d1be65b2c0924a66c54d545ec1b7374f4872e99f096"},
    {"RFC 8439 appendix A.1, test vector 5", CipherChaCha20Ietf,
     "0000000000000000000000000000000000000000000000000000000000000000", "000000000000000000000002", 0, "",
     "c2c64d378cd536374ae204b9ef933fcd1a8b2288b3dfa49672ab765b54ee27c7"
     "8a970e0e955c14f3a88e741b97c286f75f8fc299e8148362fa198a39531bed6d"},
};

} // namespace

static void publishedVectorsHold()
{
    for (const auto& v : kKnownAnswers) {
        SCOPED_TRACE(v.source);
        const auto expected = hex(v.expected);
        std::vector<uint8_t> data = *v.plaintext ? hex(v.plaintext) : std::vector<uint8_t>(expected.size(), 0);
        ASSERT_EQ(data.size(), expected.size());
        StreamCipher cipher;
        ASSERT_TRUE(cipher.init(v.type, hex(v.key), hex(v.nonce)));
        ASSERT_TRUE(cipher.seek(v.position));
        ASSERT_TRUE(cipher.process(data.data(), data.size()));
        EXPECT_EQ(toHex(data), v.expected);
        EXPECT_EQ(cipher.position(), v.position + expected.size());

        // The same bytes when the stream is run from the start instead of seeking.
        auto stream = keystream(v.type, hex(v.key), hex(v.nonce), size_t(v.position) + expected.size());
        std::vector<uint8_t> again = *v.plaintext ? hex(v.plaintext) : std::vector<uint8_t>(expected.size(), 0);
        for (size_t i = 0; i < again.size(); ++i)
            again[i] ^= stream[size_t(v.position) + i];
        EXPECT_EQ(toHex(again), v.expected);
    }
}

TEST(StreamCipher, PublishedVectors)
{
    publishedVectorsHold();
}

TEST(StreamCipher, ChunkedEqualsOneShot)
{
    SeededRandom rng;
    for (CipherType type : kAllTypes) {
        SCOPED_TRACE(int(type));
        const auto key = rng.bytes(32);
        const auto nonce = rng.bytes(StreamCipher::nonceLength(type));
        const auto plain = rng.bytes(3000);
        std::vector<uint8_t> whole = plain;
        StreamCipher a;
        ASSERT_TRUE(a.init(type, key, nonce));
        ASSERT_TRUE(a.process(whole.data(), whole.size()));

        // The chunks of the cipher's description first, then random ones that
        // cross the wide block groups at odd places.
        std::vector<size_t> chunks = {1, 63, 36};
        for (size_t done = 100; done < plain.size();) {
            size_t n = std::min<size_t>(plain.size() - done, rng.below(700));
            chunks.push_back(n);
            done += n;
        }
        std::vector<uint8_t> pieces = plain;
        StreamCipher b;
        ASSERT_TRUE(b.init(type, key, nonce));
        size_t at = 0;
        for (size_t n : chunks) {
            ASSERT_TRUE(b.process(pieces.data() + at, n));
            at += n;
        }
        ASSERT_EQ(at, plain.size());
        EXPECT_EQ(pieces, whole);
    }
}

// From an input to a separate output, in the same pieces: the same bytes as in
// place, the input untouched; a copy of the cipher goes on where it was.
TEST(StreamCipher, OutOfPlaceAndCopiesEqualInPlace)
{
    SeededRandom rng;
    for (CipherType type : kAllTypes) {
        SCOPED_TRACE(int(type));
        const auto key = rng.bytes(32);
        const auto nonce = rng.bytes(StreamCipher::nonceLength(type));
        const auto plain = rng.bytes(5000);
        StreamCipher a, b;
        ASSERT_TRUE(a.init(type, key, nonce));
        ASSERT_TRUE(b.init(type, key, nonce));
        std::vector<uint8_t> inPlace = plain, out(plain.size(), 0);
        for (size_t at = 0; at < plain.size();) {
            const size_t n = std::min<size_t>(plain.size() - at, rng.below(1100));
            ASSERT_TRUE(a.process(inPlace.data() + at, n));
            ASSERT_TRUE(b.process(plain.data() + at, out.data() + at, n));
            at += n;
            if (at > 2500 && at - n <= 2500) {
                StreamCipher c;
                b.copyTo(c);
                EXPECT_EQ(c.position(), b.position());
                std::vector<uint8_t> fromCopy(100, 0), fromSeek(100, 0);
                StreamCipher d;
                ASSERT_TRUE(d.init(type, key, nonce));
                ASSERT_TRUE(d.seek(b.position()));
                ASSERT_TRUE(c.process(fromCopy.data(), fromCopy.size()));
                ASSERT_TRUE(d.process(fromSeek.data(), fromSeek.size()));
                EXPECT_EQ(fromCopy, fromSeek);
            }
        }
        EXPECT_EQ(out, inPlace);
        EXPECT_EQ(b.position(), a.position());
    }
}

TEST(StreamCipher, SeekEqualsRunningOn)
{
    const uint64_t targets[] = {0, 64, 65, 127, 1000};
    const uint64_t previous[] = {0, 3, 64, 70, 128, 999, 5000};
    for (CipherType type : kAllTypes) {
        SCOPED_TRACE(int(type));
        const auto key = counting(32, 7);
        const auto nonce = counting(StreamCipher::nonceLength(type), 1);
        const auto stream = keystream(type, key, nonce, 1100);
        for (uint64_t from : previous) {
            for (uint64_t to : targets) {
                SCOPED_TRACE(std::to_string(from) + " -> " + std::to_string(to));
                StreamCipher cipher;
                ASSERT_TRUE(cipher.init(type, key, nonce));
                std::vector<uint8_t> skip(size_t(from), 0);
                ASSERT_TRUE(cipher.process(skip.data(), skip.size()));
                ASSERT_TRUE(cipher.seek(to));
                std::vector<uint8_t> out(10, 0);
                ASSERT_TRUE(cipher.process(out.data(), out.size()));
                EXPECT_EQ(out, std::vector<uint8_t>(stream.begin() + long(to), stream.begin() + long(to) + 10));
            }
        }
        // Seek 0 -> 70, then 70 -> 128, in one cipher.
        StreamCipher cipher;
        ASSERT_TRUE(cipher.init(type, key, nonce));
        std::vector<uint8_t> out(10, 0);
        ASSERT_TRUE(cipher.seek(70));
        ASSERT_TRUE(cipher.process(out.data(), out.size()));
        EXPECT_EQ(out, std::vector<uint8_t>(stream.begin() + 70, stream.begin() + 80));
        ASSERT_TRUE(cipher.seek(128));
        std::fill(out.begin(), out.end(), 0);
        ASSERT_TRUE(cipher.process(out.data(), out.size()));
        EXPECT_EQ(out, std::vector<uint8_t>(stream.begin() + 128, stream.begin() + 138));
    }
}

TEST(StreamCipher, XorDirectUsesTheCounterNotThePosition)
{
    for (CipherType type : kAllTypes) {
        SCOPED_TRACE(int(type));
        const auto key = counting(32, 3);
        const auto nonce = counting(StreamCipher::nonceLength(type), 9);
        const auto stream = keystream(type, key, nonce, 1024);
        const auto plain = counting(700, 5);
        StreamCipher cipher;
        ASSERT_TRUE(cipher.init(type, key, nonce));
        std::vector<uint8_t> out(plain.size());
        ASSERT_TRUE(cipher.xorDirect(plain.data(), out.data(), 600));
        EXPECT_EQ(cipher.position(), 0u);
        // 600 bytes began 10 blocks; the next call starts at block 10.
        ASSERT_TRUE(cipher.xorDirect(plain.data() + 600, out.data() + 600, 100));
        for (size_t i = 0; i < 600; ++i)
            ASSERT_EQ(out[i], plain[i] ^ stream[i]) << i;
        for (size_t i = 0; i < 100; ++i)
            ASSERT_EQ(out[600 + i], plain[600 + i] ^ stream[640 + i]) << i;
        // In place gives the same.
        std::vector<uint8_t> inPlace = plain;
        StreamCipher again;
        ASSERT_TRUE(again.init(type, key, nonce));
        ASSERT_TRUE(again.xorDirect(inPlace.data(), inPlace.data(), 600));
        EXPECT_TRUE(std::equal(inPlace.begin(), inPlace.begin() + 600, out.begin()));
    }
}

TEST(StreamCipher, EmptyCipherRefusesWork)
{
    StreamCipher cipher;
    EXPECT_EQ(cipher.type(), CipherNone);
    EXPECT_FALSE(cipher.seek(0));
    EXPECT_FALSE(cipher.seek(100));
    std::vector<uint8_t> data = counting(100);
    EXPECT_FALSE(cipher.process(data.data(), data.size()));
    EXPECT_EQ(data, counting(100)) << "no byte may pass as if enciphered";
    std::vector<uint8_t> out(100, 0);
    EXPECT_FALSE(cipher.xorDirect(data.data(), out.data(), out.size()));
    EXPECT_FALSE(cipher.setNonce(std::vector<uint8_t>(8, 1)));
}

TEST(StreamCipher, BadInitLeavesAnEmptyCipher)
{
    struct Case {
        CipherType type;
        size_t keyLength;
        size_t nonceLength;
    } cases[] = {{CipherSalsa20, 31, 8},      {CipherSalsa20, 32, 12}, {CipherXSalsa20, 32, 8},
                 {CipherChaCha20Ietf, 32, 8}, {CipherNone, 32, 8},     {CipherType(9), 32, 8}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(int(c.type)) + "/" + std::to_string(c.keyLength) + "/" +
                     std::to_string(c.nonceLength));
        StreamCipher cipher;
        ASSERT_TRUE(cipher.init(CipherSalsa20, counting(32, 1), counting(8, 1)));
        EXPECT_FALSE(cipher.init(c.type, counting(c.keyLength, 1), counting(c.nonceLength, 1)));
        EXPECT_FALSE(cipher.isInitialised());
        uint8_t byte = 0x5A;
        EXPECT_FALSE(cipher.process(&byte, 1));
        EXPECT_EQ(byte, 0x5A);
    }
    // A wrong nonce for an initialised cipher empties it as well.
    StreamCipher cipher;
    ASSERT_TRUE(cipher.init(CipherXSalsa20, counting(32, 1), counting(24, 1)));
    EXPECT_FALSE(cipher.setNonce(counting(8, 1)));
    EXPECT_FALSE(cipher.isInitialised());
}

TEST(StreamCipher, SetNonceRestartsTheStream)
{
    for (CipherType type : kAllTypes) {
        SCOPED_TRACE(int(type));
        const auto key = counting(32, 1);
        const auto n1 = counting(StreamCipher::nonceLength(type), 1);
        const auto n2 = counting(StreamCipher::nonceLength(type), 2);
        StreamCipher cipher;
        ASSERT_TRUE(cipher.init(type, key, n1));
        std::vector<uint8_t> data(77, 0);
        ASSERT_TRUE(cipher.process(data.data(), data.size()));
        ASSERT_TRUE(cipher.setNonce(n2));
        EXPECT_EQ(cipher.position(), 0u);
        std::vector<uint8_t> out(100, 0);
        ASSERT_TRUE(cipher.process(out.data(), out.size()));
        EXPECT_EQ(out, keystream(type, key, n2, 100));
    }
}

TEST(StreamCipher, KeyAndNonceChecks)
{
    std::vector<uint8_t> key = counting(32, 1);
    EXPECT_TRUE(StreamCipher::isValidKey(CipherSalsa20, key));
    std::vector<uint8_t> halfZero(32, 0);
    for (size_t i = 16; i < 32; ++i)
        halfZero[i] = uint8_t(i);
    EXPECT_FALSE(StreamCipher::isValidKey(CipherSalsa20, halfZero));
    EXPECT_FALSE(StreamCipher::isValidKey(CipherSalsa20, counting(31, 1)));
    std::vector<uint8_t> lastOfFirstHalf(32, 0);
    lastOfFirstHalf[15] = 1;
    EXPECT_TRUE(StreamCipher::isValidKey(CipherXSalsa20, lastOfFirstHalf));

    struct Case {
        CipherType type;
        const char* nonce;
        bool valid;
    } cases[] = {
        {CipherSalsa20, "0000000001020304", false},
        {CipherSalsa20, "0000000100000000", true},
        {CipherChaCha20Ietf, "0102030405060708", false},
        {CipherChaCha20Ietf, "000000000000000000000001", false},
        {CipherChaCha20Ietf, "000000000001000000000000", true},
        {CipherXSalsa20, "000000000000000000000000ffffffffffffffffffffffff", false},
        {CipherXSalsa20, "0000000000000000000000010000000000000000000000ff", true},
        {CipherChaCha20, "0102030405060708", true},
        {CipherType(9), "0102030405060708", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(StreamCipher::isValidNonce(c.type, hex(c.nonce)), c.valid) << int(c.type) << " " << c.nonce;
}

TEST(StreamCipher, MakeNonce)
{
    std::vector<uint8_t> nonce(3, 7);
    StreamCipher::makeNonce(CipherXSalsa20, nonce, false);
    EXPECT_EQ(nonce, std::vector<uint8_t>(24, 0));
    StreamCipher::makeNonce(CipherType(9), nonce, true);
    EXPECT_TRUE(nonce.empty());
    const size_t lengths[] = {8, 24, 8, 12};
    for (int i = 0; i < 4; ++i) {
        StreamCipher::makeNonce(kAllTypes[i], nonce, true);
        EXPECT_EQ(nonce.size(), lengths[i]);
        EXPECT_TRUE(StreamCipher::isValidNonce(kAllTypes[i], nonce));
    }
    std::vector<uint8_t> other;
    StreamCipher::makeNonce(CipherXSalsa20, nonce, true);
    StreamCipher::makeNonce(CipherXSalsa20, other, true);
    EXPECT_NE(nonce, other);
}

namespace {

// libsodium's keystream XOR for our type, from block ic on.
void sodiumXor(CipherType type, uint8_t* out, const uint8_t* in, size_t n, const std::vector<uint8_t>& nonce,
               uint64_t ic, const std::vector<uint8_t>& key)
{
    // No bytes: nothing to compare, and the empty vectors' data may be null.
    if (n == 0)
        return;
    switch (type) {
    case CipherSalsa20:
        crypto_stream_salsa20_xor_ic(out, in, n, nonce.data(), ic, key.data());
        break;
    case CipherXSalsa20:
        crypto_stream_xsalsa20_xor_ic(out, in, n, nonce.data(), ic, key.data());
        break;
    case CipherChaCha20:
        crypto_stream_chacha20_xor_ic(out, in, n, nonce.data(), ic, key.data());
        break;
    case CipherChaCha20Ietf:
        if (ic + (n + 63) / 64 <= (uint64_t(1) << 32)) {
            crypto_stream_chacha20_ietf_xor_ic(out, in, n, nonce.data(), uint32_t(ic), key.data());
        } else {
            // Past 2^32 blocks the counter runs into the first nonce word: the
            // 64-bit counter form with the remaining 8 nonce bytes.
            const uint64_t word13 = uint64_t(nonce[0]) | (uint64_t(nonce[1]) << 8) | (uint64_t(nonce[2]) << 16) |
                                    (uint64_t(nonce[3]) << 24);
            crypto_stream_chacha20_xor_ic(out, in, n, nonce.data() + 4, (word13 << 32) + ic, key.data());
        }
        break;
    default:
        FAIL();
    }
}

void checkAgainstSodium(SeededRandom& rng, CipherType type, uint64_t position, size_t length)
{
    const auto key = rng.bytes(32);
    const auto nonce = rng.bytes(StreamCipher::nonceLength(type));
    const auto plain = rng.bytes(length);
    SCOPED_TRACE("type " + std::to_string(int(type)) + " position " + std::to_string(position) + " length " +
                 std::to_string(length));
    const size_t lead = size_t(position % 64);
    std::vector<uint8_t> in(lead, 0), out(lead + length);
    in.insert(in.end(), plain.begin(), plain.end());
    sodiumXor(type, out.data(), in.data(), in.size(), nonce, position / 64, key);

    StreamCipher cipher;
    ASSERT_TRUE(cipher.init(type, key, nonce));
    ASSERT_TRUE(cipher.seek(position));
    std::vector<uint8_t> ours = plain;
    // In two pieces, so that both the seek's block and a fresh refill are used.
    const size_t first = length ? size_t(rng.below(length + 1)) : 0;
    ASSERT_TRUE(cipher.process(ours.data(), first));
    ASSERT_TRUE(cipher.process(ours.data() + first, length - first));
    ASSERT_TRUE(std::equal(ours.begin(), ours.end(), out.begin() + long(lead)));
}

} // namespace

// libsodium's crypto_stream_*_xor_ic as oracle at random keys, nonces, lengths
// and 64-bit positions.
static void matchesLibsodiumAtRandomPositions()
{
    ASSERT_GE(sodium_init(), 0);
    SeededRandom rng;
    for (CipherType type : kAllTypes) {
        for (int i = 0; i < 60; ++i) {
            const uint64_t limit = type == CipherChaCha20Ietf ? (uint64_t(1) << 38) : (uint64_t(1) << 63);
            uint64_t position = i < 20 ? rng.below(5000) : rng.below(limit - 10000);
            checkAgainstSodium(rng, type, position, size_t(rng.below(2100)));
        }
    }
}

TEST(StreamCipher, MatchesLibsodiumAtRandomPositions)
{
    matchesLibsodiumAtRandomPositions();
}

// Positions around the end of the low counter word (2^32 blocks), where the
// carry runs into the high word.
TEST(StreamCipher, CrossesTheLowCounterWord)
{
    ASSERT_GE(sodium_init(), 0);
    SeededRandom rng;
    const uint64_t edge = (uint64_t(1) << 32) * 64;
    for (CipherType type : kAllTypes) {
        for (uint64_t back : {uint64_t(1), uint64_t(63), uint64_t(64), uint64_t(65), uint64_t(640), uint64_t(1000)}) {
            checkAgainstSodium(rng, type, edge - back, size_t(back + rng.below(1200)));
        }
        checkAgainstSodium(rng, type, edge, 700);
        checkAgainstSodium(rng, type, edge + 5, 64);
    }
}

// Running the stream across the boundary block by block gives what seeking there gives.
TEST(StreamCipher, RunningAcrossTheCounterWordEqualsSeeking)
{
    const uint64_t edge = (uint64_t(1) << 32) * 64;
    for (CipherType type : kAllTypes) {
        SCOPED_TRACE(int(type));
        const auto key = counting(32, 11);
        const auto nonce = counting(StreamCipher::nonceLength(type), 1);
        StreamCipher run;
        ASSERT_TRUE(run.init(type, key, nonce));
        ASSERT_TRUE(run.seek(edge - 130));
        std::vector<uint8_t> a(600, 0);
        ASSERT_TRUE(run.process(a.data(), a.size()));
        StreamCipher jump;
        ASSERT_TRUE(jump.init(type, key, nonce));
        ASSERT_TRUE(jump.seek(edge + 200));
        std::vector<uint8_t> b(100, 0);
        ASSERT_TRUE(jump.process(b.data(), b.size()));
        EXPECT_TRUE(std::equal(b.begin(), b.end(), a.begin() + 330));
        ASSERT_TRUE(jump.seek(edge - 130));
        std::vector<uint8_t> c(600, 0);
        ASSERT_TRUE(jump.process(c.data(), c.size()));
        EXPECT_EQ(a, c) << "seeking back below the edge";
    }
}

namespace {

// Call lengths that matter most: inside one block, around whole blocks and the
// wide groups (4 and 8 blocks), and any length up to a few groups.
size_t pickLength(SeededRandom& rng)
{
    switch (rng.below(4)) {
    case 0:
        return size_t(rng.below(66));
    case 1:
        return size_t(64 * (1 + rng.below(17)) - 1 + rng.below(3));
    case 2:
        return size_t(rng.below(1100));
    default:
        return size_t(rng.below(5000));
    }
}

} // namespace

// Runs of calls of random lengths from random starts, inside and across blocks,
// at the stream's start, across the low counter word and far out: each call's
// bytes and the position after it match libsodium's keystream and one call over
// the whole span.
static void randomSplitsMatchOneShotAndLibsodium()
{
    ASSERT_GE(sodium_init(), 0);
    SeededRandom rng;
    const size_t span = 6000;
    const uint64_t edge = uint64_t(1) << 32; // in blocks
    for (CipherType type : kAllTypes) {
        const uint64_t far = type == CipherChaCha20Ietf ? (uint64_t(1) << 32) : (uint64_t(1) << 50);
        for (uint64_t baseBlock : {uint64_t(0), edge - 40, edge + rng.below(far)}) {
            const auto key = rng.bytes(32);
            const auto nonce = rng.bytes(StreamCipher::nonceLength(type));
            const auto plain = rng.bytes(span);
            const uint64_t base = baseBlock * 64;
            std::vector<uint8_t> expected(span);
            sodiumXor(type, expected.data(), plain.data(), span, nonce, baseBlock, key);
            const std::string where = "type " + std::to_string(int(type)) + " base " + std::to_string(base);

            std::vector<uint8_t> whole = plain;
            StreamCipher one;
            ASSERT_TRUE(one.init(type, key, nonce));
            ASSERT_TRUE(one.seek(base));
            ASSERT_TRUE(one.process(whole.data(), whole.size()));
            ASSERT_EQ(whole, expected) << where << " in one call";
            ASSERT_EQ(one.position(), base + span) << where;

            StreamCipher cipher;
            ASSERT_TRUE(cipher.init(type, key, nonce));
            for (int run = 0; run < 40; ++run) {
                size_t at = size_t(rng.below(span));
                ASSERT_TRUE(cipher.seek(base + at));
                std::vector<uint8_t> data = plain;
                for (int call = 0; call < 40 && at < span; ++call) {
                    const size_t n = std::min(pickLength(rng), span - at);
                    ASSERT_TRUE(cipher.process(data.data() + at, n));
                    ASSERT_TRUE(
                        std::equal(data.begin() + long(at), data.begin() + long(at + n), expected.begin() + long(at)))
                        << where << " call at " << at << " of " << n << " bytes";
                    at += n;
                    ASSERT_EQ(cipher.position(), base + at) << where;
                }
            }

            // xorDirect takes whole blocks from the counter: a call of n bytes uses
            // ceil(n / 64) blocks and the next one starts after them.
            StreamCipher direct;
            ASSERT_TRUE(direct.init(type, key, nonce));
            ASSERT_TRUE(direct.seek(base));
            uint64_t block = baseBlock;
            for (int call = 0; call < 40; ++call) {
                const size_t n = std::min<size_t>(pickLength(rng), span);
                std::vector<uint8_t> ours(plain.begin(), plain.begin() + long(n)), theirs(n);
                if (call % 2)
                    ASSERT_TRUE(direct.xorDirect(ours.data(), ours.data(), n));
                else
                    ASSERT_TRUE(direct.xorDirect(plain.data(), ours.data(), n));
                if (n > 0)
                    sodiumXor(type, theirs.data(), plain.data(), n, nonce, block, key);
                ASSERT_EQ(ours, theirs) << where << " xorDirect at block " << block << " of " << n << " bytes";
                block += (n + 63) / 64;
                ASSERT_EQ(direct.position(), base) << where;
            }
        }
    }
}

TEST(StreamCipher, RandomSplitsMatchOneShotAndLibsodium)
{
    randomSplitsMatchOneShotAndLibsodium();
}

// Every way of making blocks, forced in turn, against libsodium: the processor
// running the tests may have a faster path than the one a user's has.
class StreamCipherPath : public ::testing::TestWithParam<StreamCipher::Path> {
protected:
    void SetUp() override
    {
        if (!StreamCipher::forcePath(GetParam()))
            GTEST_SKIP() << "the processor lacks this path";
        ASSERT_EQ(StreamCipher::path(), GetParam());
    }
    void TearDown() override { ASSERT_TRUE(StreamCipher::forcePath(StreamCipher::PathBest)); }
};

TEST_P(StreamCipherPath, MatchesLibsodiumAtRandomPositions)
{
    matchesLibsodiumAtRandomPositions();
}

TEST_P(StreamCipherPath, RandomSplitsMatchOneShotAndLibsodium)
{
    randomSplitsMatchOneShotAndLibsodium();
}

TEST_P(StreamCipherPath, PublishedVectors)
{
    publishedVectorsHold();
}

// One call of several groups across the end of the low counter word, starting
// each block before it in turn: the carry lands in every lane of a group and
// between groups.
TEST_P(StreamCipherPath, CarriesIntoTheHighCounterWordInEveryLane)
{
    ASSERT_GE(sodium_init(), 0);
    SeededRandom rng;
    const uint64_t edge = uint64_t(1) << 32; // in blocks
    for (CipherType type : kAllTypes) {
        const auto key = rng.bytes(32);
        const auto nonce = rng.bytes(StreamCipher::nonceLength(type));
        const auto plain = rng.bytes(64 * 40);
        for (uint64_t back = 1; back <= 17; ++back) {
            std::vector<uint8_t> expected(plain.size());
            sodiumXor(type, expected.data(), plain.data(), plain.size(), nonce, edge - back, key);
            StreamCipher cipher;
            ASSERT_TRUE(cipher.init(type, key, nonce));
            ASSERT_TRUE(cipher.seek((edge - back) * 64));
            std::vector<uint8_t> ours = plain;
            ASSERT_TRUE(cipher.process(ours.data(), ours.size()));
            ASSERT_EQ(ours, expected) << "type " << int(type) << ", " << back << " blocks before the edge";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(AllPaths, StreamCipherPath,
                         ::testing::Values(StreamCipher::PathPortable, StreamCipher::PathLanes4,
                                           StreamCipher::PathLanes8),
                         [](const ::testing::TestParamInfo<StreamCipher::Path>& info) {
                             switch (info.param) {
                             case StreamCipher::PathPortable:
                                 return std::string("Portable");
                             case StreamCipher::PathLanes4:
                                 return std::string("Lanes4");
                             default:
                                 return std::string("Lanes8");
                             }
                         });

// Unforced, the processor's best is used: eight lanes wherever AVX2 is there.
TEST(StreamCipher, BestPathFollowsTheProcessor)
{
#if defined(__x86_64__)
    __builtin_cpu_init();
    EXPECT_EQ(StreamCipher::path(),
              __builtin_cpu_supports("avx2") ? StreamCipher::PathLanes8 : StreamCipher::PathLanes4);
#else
    EXPECT_EQ(StreamCipher::path(), StreamCipher::PathLanes4);
#endif
    EXPECT_TRUE(StreamCipher::forcePath(StreamCipher::PathPortable));
    EXPECT_EQ(StreamCipher::path(), StreamCipher::PathPortable);
    EXPECT_TRUE(StreamCipher::forcePath(StreamCipher::PathBest));
    EXPECT_NE(StreamCipher::path(), StreamCipher::PathPortable);
}
