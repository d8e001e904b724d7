#include <chrono>
#include <fstream>
#include <thread>

#include "CryptoTestUtil.h"
#include "TempDir.h"
#include "crypto/TypedCipherFileStream.h"
#include "crypto/TypedCipherMemoryStream.h"

namespace {

const std::vector<uint8_t> kKey = hex("1b27556473e985d462cd51197a9a46c76009549eac6474f206c4ee0844f68389");
const std::vector<uint8_t> kNonce8 = hex("0102030405060708");
const std::vector<uint8_t> kNonce24 = hex("69696ee955b62b73cd62bda875fc73d68219e0036b7a0b37");

// The keystream-XOR that a cipher of the type gives data from position 0 on.
std::vector<uint8_t> enciphered(CipherType type, const std::vector<uint8_t>& nonce, std::vector<uint8_t> data,
                                uint64_t position = 0)
{
    StreamCipher cipher;
    EXPECT_TRUE(cipher.init(type, kKey, nonce));
    EXPECT_TRUE(cipher.seek(position));
    EXPECT_TRUE(cipher.process(data.data(), data.size()));
    return data;
}

template <class S>
void switchOn(S& stream, CipherType type, const std::vector<uint8_t>& nonce, bool read, bool write)
{
    if (read) {
        ASSERT_TRUE(stream.readCipher().init(type, kKey, nonce));
        stream.setReadCipherEnabled(true);
    }
    if (write) {
        ASSERT_TRUE(stream.writeCipher().init(type, kKey, nonce));
        stream.setWriteCipherEnabled(true);
    }
}

// A base stream that records the size of every write it is handed.
class RecordingStream : public TypedBinaryMemoryStream {
public:
    RecordingStream(std::vector<uint8_t>* data, bool growable) : TypedBinaryMemoryStream(data, growable) {}
    bool write(const void* buffer, int32_t n) override
    {
        writes.push_back(n);
        if (failAfter >= 0 && int(writes.size()) > failAfter)
            return false;
        return TypedBinaryMemoryStream::write(buffer, n);
    }
    std::vector<int32_t> writes;
    int failAfter = -1;
};

std::vector<uint8_t> counting(size_t n)
{
    std::vector<uint8_t> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = uint8_t(i * 7 + 1);
    return v;
}

} // namespace

TEST(TypedCipherMemoryStream, RecordRoundTripHoldsCiphertext)
{
    std::vector<uint8_t> data;
    TypedCipherMemoryStream stream(&data, true);
    switchOn(stream, CipherSalsa20, kNonce8, true, true);
    ASSERT_TRUE(stream.writeUInt8(0xA5));
    ASSERT_TRUE(stream.writeUInt16BE(0x1234));
    ASSERT_TRUE(stream.writeUInt32BE(0xDEADBEEF));
    ASSERT_TRUE(stream.writeUInt64BE(0x0102030405060708ull));
    ASSERT_TRUE(stream.writeString("a record of some length"));

    std::vector<uint8_t> plain;
    TypedBinaryMemoryStream reference(&plain, true);
    reference.writeUInt8(0xA5);
    reference.writeUInt16BE(0x1234);
    reference.writeUInt32BE(0xDEADBEEF);
    reference.writeUInt64BE(0x0102030405060708ull);
    reference.writeString("a record of some length");
    EXPECT_EQ(data, enciphered(CipherSalsa20, kNonce8, plain));
    EXPECT_NE(data, plain);

    stream.rewind();
    EXPECT_EQ(stream.readUInt8(), 0xA5);
    EXPECT_EQ(stream.readUInt16BE(), 0x1234);
    EXPECT_EQ(stream.readUInt32BE(), 0xDEADBEEFu);
    EXPECT_EQ(stream.readUInt64BE(), 0x0102030405060708ull);
    EXPECT_EQ(stream.readString(100), "a record of some length");
}

// Enciphered in one chunking and deciphered in another, for every type.
TEST(TypedCipherMemoryStream, ChunkingsDoNotMatter)
{
    SeededRandom rng;
    const std::vector<uint8_t> plain = rng.bytes(5000);
    for (CipherType type : {CipherSalsa20, CipherXSalsa20, CipherChaCha20, CipherChaCha20Ietf}) {
        SCOPED_TRACE(int(type));
        std::vector<uint8_t> nonce = rng.bytes(StreamCipher::nonceLength(type));
        std::vector<uint8_t> data;
        TypedCipherMemoryStream writer(&data, true);
        switchOn(writer, type, nonce, false, true);
        for (size_t at = 0; at < plain.size();) {
            size_t n = std::min<size_t>(plain.size() - at, rng.below(900));
            ASSERT_TRUE(writer.write(plain.data() + at, int32_t(n)));
            at += n;
        }
        EXPECT_EQ(data, enciphered(type, nonce, plain));

        TypedCipherMemoryStream reader(&data, false);
        switchOn(reader, type, nonce, true, false);
        std::vector<uint8_t> back(plain.size());
        for (size_t at = 0; at < back.size();) {
            size_t n = std::min<size_t>(back.size() - at, rng.below(300));
            ASSERT_TRUE(reader.read(back.data() + at, int32_t(n)));
            at += n;
        }
        EXPECT_EQ(back, plain);
    }
}

TEST(TypedCipherStream, ScratchPathWritesChunksOf256)
{
    const std::vector<uint8_t> plain = counting(600);
    std::vector<uint8_t> data;
    TypedCipherStream<RecordingStream> stream(&data, true);
    switchOn(stream, CipherSalsa20, kNonce8, false, true);
    std::vector<uint8_t> buffer = plain;
    ASSERT_TRUE(stream.write(buffer.data(), int32_t(buffer.size())));
    EXPECT_EQ(stream.writes, (std::vector<int32_t>{256, 256, 88}));
    EXPECT_EQ(buffer, plain) << "the caller's buffer is left alone";
    EXPECT_EQ(data, enciphered(CipherSalsa20, kNonce8, plain));
}

TEST(TypedCipherStream, InPlacePathWritesOnceInTheCallersBuffer)
{
    const std::vector<uint8_t> plain = counting(600);
    std::vector<uint8_t> data;
    TypedCipherStream<RecordingStream> stream(&data, true);
    switchOn(stream, CipherSalsa20, kNonce8, false, true);
    stream.setInPlace(true);
    std::vector<uint8_t> buffer = plain;
    ASSERT_TRUE(stream.write(buffer.data(), int32_t(buffer.size())));
    EXPECT_EQ(stream.writes, (std::vector<int32_t>{600}));
    EXPECT_EQ(buffer, enciphered(CipherSalsa20, kNonce8, plain));
    EXPECT_EQ(data, buffer);
}

TEST(TypedCipherStream, FailedChunkWriteStopsAtOnce)
{
    std::vector<uint8_t> data;
    TypedCipherStream<RecordingStream> stream(&data, true);
    switchOn(stream, CipherSalsa20, kNonce8, false, true);
    stream.failAfter = 1;
    const std::vector<uint8_t> plain = counting(600);
    EXPECT_FALSE(stream.write(plain.data(), int32_t(plain.size())));
    EXPECT_EQ(stream.writes, (std::vector<int32_t>{256, 256}));
    EXPECT_EQ(data.size(), 256u) << "the chunk before the failure stays written";
}

TEST(TypedCipherMemoryStream, ShortReadLeavesTheCipherWhereItWas)
{
    const std::vector<uint8_t> plain = counting(20);
    std::vector<uint8_t> data = enciphered(CipherChaCha20, kNonce8, plain);
    TypedCipherMemoryStream stream(&data, false);
    switchOn(stream, CipherChaCha20, kNonce8, true, false);
    uint8_t buffer[10];
    ASSERT_TRUE(stream.read(buffer, 10));
    ASSERT_TRUE(stream.read(buffer, 5));
    EXPECT_FALSE(stream.read(buffer, 10)) << "only 5 bytes left";
    EXPECT_EQ(stream.readCipher().position(), 15u);
    ASSERT_TRUE(stream.read(buffer, 5));
    EXPECT_TRUE(std::equal(buffer, buffer + 5, plain.begin() + 15));
}

TEST(TypedCipherMemoryStream, RewindAndPositioningMoveTheCiphers)
{
    const std::vector<uint8_t> plain = counting(300);
    std::vector<uint8_t> data;
    TypedCipherMemoryStream stream(&data, true);
    switchOn(stream, CipherXSalsa20, kNonce24, true, true);
    ASSERT_TRUE(stream.write(plain.data(), 300));

    // Overwrite bytes 100..149 in the middle: the write cipher follows.
    ASSERT_TRUE(stream.setWritePos(100));
    std::vector<uint8_t> patch(50, 0xEE);
    ASSERT_TRUE(stream.write(patch.data(), 50));
    std::vector<uint8_t> expectedPlain = plain;
    std::fill(expectedPlain.begin() + 100, expectedPlain.begin() + 150, 0xEE);
    EXPECT_EQ(data, enciphered(CipherXSalsa20, kNonce24, expectedPlain));

    ASSERT_TRUE(stream.setReadPos(130));
    uint8_t buffer[40];
    ASSERT_TRUE(stream.read(buffer, 40));
    EXPECT_TRUE(std::equal(buffer, buffer + 40, expectedPlain.begin() + 130));

    stream.rewindRead();
    EXPECT_EQ(stream.readCipher().position(), 0u);
    ASSERT_TRUE(stream.read(buffer, 40));
    EXPECT_TRUE(std::equal(buffer, buffer + 40, expectedPlain.begin()));
    EXPECT_FALSE(stream.setReadPos(-1));
}

TEST(TypedCipherMemoryStream, CiphersOffIsTheBaseStream)
{
    std::vector<uint8_t> data;
    TypedCipherMemoryStream stream(&data, true);
    const std::vector<uint8_t> plain = counting(700);
    ASSERT_TRUE(stream.write(plain.data(), 700));
    EXPECT_EQ(data, plain);
    stream.rewind();
    std::vector<uint8_t> back(700);
    ASSERT_TRUE(stream.read(back.data(), 700));
    EXPECT_EQ(back, plain);
    EXPECT_FALSE(stream.read(back.data(), 1));
}

// A direction switched on without a key must not let plain bytes through.
TEST(TypedCipherMemoryStream, EnabledWithoutKeyFails)
{
    std::vector<uint8_t> data;
    TypedCipherMemoryStream stream(&data, true);
    stream.setWriteCipherEnabled(true);
    stream.setReadCipherEnabled(true);
    const std::vector<uint8_t> plain = counting(40);
    EXPECT_FALSE(stream.write(plain.data(), 40));
    stream.setInPlace(true);
    std::vector<uint8_t> buffer = plain;
    EXPECT_FALSE(stream.write(buffer.data(), 40));
    EXPECT_TRUE(data.empty());
    EXPECT_EQ(buffer, plain);

    std::vector<uint8_t> source = plain;
    stream.attach(&source, false);
    EXPECT_FALSE(stream.setReadPos(0)) << "the empty read cipher cannot seek";
    uint8_t b[4];
    EXPECT_FALSE(stream.read(b, 4));
}

TEST(TypedCipherFileStream, SeekingDeciphersAsFromTheStart)
{
    TempDir dir;
    const std::string path = dir.file("item.bin");
    SeededRandom rng;
    const std::vector<uint8_t> plain = rng.bytes(3000);
    {
        TypedCipherFileStream writer;
        ASSERT_TRUE(writer.openWrite(path, true));
        switchOn(writer, CipherXSalsa20, kNonce24, false, true);
        for (size_t at = 0; at < plain.size();) {
            size_t n = std::min<size_t>(plain.size() - at, rng.below(1000));
            ASSERT_TRUE(writer.write(plain.data() + at, int32_t(n)));
            at += n;
        }
        ASSERT_TRUE(writer.flush());
    }
    std::ifstream raw(path, std::ios::binary);
    std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, enciphered(CipherXSalsa20, kNonce24, plain));

    TypedCipherFileStream reader;
    ASSERT_TRUE(reader.openRead(path));
    switchOn(reader, CipherXSalsa20, kNonce24, true, false);
    ASSERT_TRUE(reader.setReadPos(1000));
    std::vector<uint8_t> back(500);
    ASSERT_TRUE(reader.read(back.data(), 500));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin() + 1000));
    ASSERT_TRUE(reader.setReadPos(0));
    ASSERT_TRUE(reader.read(back.data(), 500));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), plain.begin()));
}

// A download resumed in the middle: the write side seeks and goes on.
TEST(TypedCipherFileStream, ResumedWriteGoesOnWithTheKeystream)
{
    TempDir dir;
    const std::string path = dir.file("part.transfer");
    const std::vector<uint8_t> plain = counting(2000);
    const std::vector<uint8_t> cipherText = enciphered(CipherSalsa20, kNonce8, plain);
    {
        // The receiver deciphers while it writes: the first 1234 bytes arrive.
        TypedCipherFileStream first;
        ASSERT_TRUE(first.openWrite(path, true));
        switchOn(first, CipherSalsa20, kNonce8, false, true);
        std::vector<uint8_t> chunk(cipherText.begin(), cipherText.begin() + 1234);
        ASSERT_TRUE(first.write(chunk.data(), int32_t(chunk.size())));
    }
    {
        TypedCipherFileStream second;
        ASSERT_TRUE(second.openWrite(path, false));
        switchOn(second, CipherSalsa20, kNonce8, false, true);
        ASSERT_TRUE(second.setWritePos(1234));
        std::vector<uint8_t> rest(cipherText.begin() + 1234, cipherText.end());
        ASSERT_TRUE(second.write(rest.data(), int32_t(rest.size())));
    }
    std::ifstream raw(path, std::ios::binary);
    std::vector<uint8_t> onDisk((std::istreambuf_iterator<char>(raw)), std::istreambuf_iterator<char>());
    EXPECT_EQ(onDisk, plain);
}

// Keystream made ahead on its own thread: the same bytes as the cipher itself,
// for a switch-on in mid-stream (inside a block), over many segments, in calls
// of every size; taking the cipher afterwards or positioning the stream finds
// it where the stream is.
TEST(TypedCipherStream, KeystreamAheadGivesTheCiphersOwnBytes)
{
    SeededRandom rng;
    const std::vector<uint8_t> plain = rng.bytes(9 * KeystreamAhead::kSegments * KeystreamAhead::kSegmentSize / 4 + 77);
    for (CipherType type : {CipherSalsa20, CipherXSalsa20}) {
        SCOPED_TRACE(int(type));
        const std::vector<uint8_t>& nonce = type == CipherSalsa20 ? kNonce8 : kNonce24;
        std::vector<uint8_t> data;
        TypedCipherMemoryStream writer(&data, true);
        writer.setInPlace(true);
        switchOn(writer, type, nonce, false, true);
        std::vector<uint8_t> copy = plain;
        ASSERT_TRUE(writer.write(copy.data(), 37));
        writer.setWriteAhead(true);
        for (size_t at = 37; at < copy.size();) {
            const size_t n = std::min<size_t>(copy.size() - at, rng.below(3) == 0 ? rng.below(70000) : rng.below(5000));
            ASSERT_TRUE(writer.write(copy.data() + at, int32_t(n)));
            at += n;
        }
        EXPECT_EQ(writer.writeCipher().position(), plain.size());
        ASSERT_TRUE(data == enciphered(type, nonce, plain));

        TypedCipherMemoryStream reader(&data, false);
        switchOn(reader, type, nonce, true, false);
        reader.setReadAhead(true);
        std::vector<uint8_t> back(plain.size());
        size_t at = 0;
        bool wentBack = false;
        while (at < back.size()) {
            const size_t n = std::min<size_t>(back.size() - at, rng.below(9000));
            ASSERT_TRUE(reader.read(back.data() + at, int32_t(n)));
            at += n;
            if (!wentBack && at > back.size() / 2) {
                wentBack = true;
                // Back to an earlier place in mid-run: the keystream starts over there.
                ASSERT_TRUE(reader.setReadPos(1001));
                at = 1001;
            }
        }
        EXPECT_TRUE(back == plain);
        EXPECT_EQ(reader.readCipher().position(), plain.size());
        ASSERT_TRUE(reader.setReadPos(5));
        uint8_t b[3];
        ASSERT_TRUE(reader.read(b, 3));
        EXPECT_TRUE(std::equal(b, b + 3, plain.begin() + 5));
    }
}

// The XOR with the keystream made ahead, on each of the processor's paths
// (the cipher's choice decides it), in calls of every length and alignment,
// gives the cipher's own bytes, also from input to a separate output.
TEST(KeystreamAhead, EveryXorPathGivesTheCiphersBytes)
{
    SeededRandom rng;
    const std::vector<uint8_t> key = rng.bytes(32);
    const std::vector<uint8_t> input = rng.bytes(3 * KeystreamAhead::kSegmentSize + 999);
    for (StreamCipher::Path path : {StreamCipher::PathPortable, StreamCipher::PathLanes8}) {
        if (!StreamCipher::forcePath(path))
            continue; // the processor lacks it
        SCOPED_TRACE(int(path));
        StreamCipher cipher, reference;
        ASSERT_TRUE(cipher.init(CipherXSalsa20, key, kNonce24));
        ASSERT_TRUE(reference.init(CipherXSalsa20, key, kNonce24));
        ASSERT_TRUE(cipher.seek(77));
        ASSERT_TRUE(reference.seek(77));
        std::vector<uint8_t> want(input.size());
        ASSERT_TRUE(reference.process(input.data(), want.data(), want.size()));
        KeystreamAhead ahead;
        ASSERT_TRUE(ahead.start(cipher));
        std::vector<uint8_t> got(input.size(), 0);
        for (size_t at = 0; at < got.size();) {
            const size_t n = std::min<size_t>(got.size() - at, 1 + rng.below(rng.below(3) == 0 ? 63 : 700));
            if (rng.below(2) == 0) {
                ASSERT_TRUE(ahead.process(input.data() + at, got.data() + at, n));
            } else {
                std::copy(input.begin() + long(at), input.begin() + long(at + n), got.begin() + long(at));
                ASSERT_TRUE(ahead.process(got.data() + at, n));
            }
            at += n;
        }
        ahead.stop();
        EXPECT_TRUE(got == want);
    }
    ASSERT_TRUE(StreamCipher::forcePath(StreamCipher::PathBest));
}

// Whether the thread is ahead (the test pauses now and then) or behind (calls
// in quick succession take the keystream faster than one thread makes it,
// above all under the sanitizers), the bytes are the cipher's own.
TEST(KeystreamAhead, AheadOrBehindGivesTheCiphersBytes)
{
    SeededRandom rng;
    const std::vector<uint8_t> key = rng.bytes(32);
    StreamCipher cipher, reference;
    ASSERT_TRUE(cipher.init(CipherXSalsa20, key, kNonce24));
    ASSERT_TRUE(reference.init(CipherXSalsa20, key, kNonce24));
    ASSERT_TRUE(cipher.seek(1000003));
    ASSERT_TRUE(reference.seek(1000003));
    KeystreamAhead ahead;
    ASSERT_TRUE(ahead.start(cipher));
    const size_t total = 40 * KeystreamAhead::kSegments * KeystreamAhead::kSegmentSize;
    std::vector<uint8_t> got(total, 0), want(total, 0);
    ASSERT_TRUE(reference.process(want.data(), want.size()));
    for (size_t at = 0; at < total;) {
        const size_t n = std::min<size_t>(total - at, 1 + rng.below(rng.below(4) == 0 ? 40000 : 3000));
        ASSERT_TRUE(ahead.process(got.data() + at, n));
        at += n;
        if (rng.below(200) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_EQ(ahead.position(), 1000003u + total);
    ahead.stop();
    EXPECT_TRUE(got == want);
    uint8_t b[4];
    EXPECT_FALSE(ahead.process(b, 4)) << "stopped";
}
