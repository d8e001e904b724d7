// TypedBinaryTransportStream: the receive buffer of a connection.
#include "NetTestSupport.h"

#include "net/TypedBinaryTransportStream.h"
#include "net/TypedCipherTransportStream.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <future>

#include <dirent.h>

using namespace nettest;

namespace {

class FakeConnected : public TransportClientBase {
public:
    uint16_t getLocalPort() override { return 0; }
    std::string getLocalAddress() override { return {}; }
    bool connect(const NetworkAddress&, uint16_t) override { return false; }
    void close() override {}
    bool isConnected() override { return connected; }
    bool startWatchdog(uint32_t) override { return false; }
    bool send(const void* p, size_t n) override
    {
        const uint8_t* b = static_cast<const uint8_t*>(p);
        sent.insert(sent.end(), b, b + n);
        return true;
    }
    std::atomic<bool> connected{true};
    std::vector<uint8_t> sent;
};

TEST(TypedBinaryTransportStream, NotPositionableAndWritesOnlyThroughATransport)
{
    TypedBinaryTransportStream s;
    EXPECT_FALSE(s.setReadPos(0));
    EXPECT_FALSE(s.setWritePos(0));
    EXPECT_FALSE(s.isValid());
    EXPECT_FALSE(s.writeUInt16BE(0x0102));
    FakeConnected t;
    s.attach(&t);
    EXPECT_TRUE(s.isValid());
    EXPECT_TRUE(s.writeUInt16BE(0x0102));
    EXPECT_EQ(t.sent, (std::vector<uint8_t>{1, 2}));
    s.close();
    EXPECT_FALSE(s.isValid());
    EXPECT_FALSE(s.writeUInt8(1));
}

TEST(TypedBinaryTransportStream, ReadsFromTheFrontAndCountsBytesRead)
{
    TypedBinaryTransportStream s;
    const uint8_t bytes[] = {0, 0, 0, 42, 1, 2, 3, 4, 5};
    s.append(bytes, 5);
    EXPECT_FALSE(s.canRead(6)) << "non-blocking: answered at once";
    EXPECT_FALSE(s.canRead(-1));
    s.append(bytes + 5, 4);
    uint8_t out[6];
    uint64_t before = s.bytesRead();
    ASSERT_TRUE(s.read(out, 6));
    EXPECT_EQ(s.bytesRead(), before + 6);
    EXPECT_EQ(out[3], 42);
    EXPECT_EQ(s.available(), 3u);
    EXPECT_EQ(s.readUInt16BE(), 0x0304);
    EXPECT_EQ(s.readUInt16BE(), 0) << "one byte left: nothing consumed";
    EXPECT_EQ(s.available(), 1u);
}

TEST(TypedBinaryTransportStream, BytesComeOutInOrderWhateverTheChunkAndReadSizes)
{
    // Sizes around the buffer's own (it starts at 4096 bytes, wraps and grows).
    TypedBinaryTransportStream s;
    const std::vector<uint8_t> data = pattern(3u << 20, 7);
    std::vector<uint8_t> out;
    size_t in = 0;
    uint32_t x = 12345;
    while (out.size() < data.size()) {
        x = x * 1103515245u + 12345u;
        size_t chunk = std::min<size_t>(data.size() - in, (x >> 8) % 9000);
        s.append(data.data() + in, chunk);
        in += chunk;
        x = x * 1103515245u + 12345u;
        size_t want = std::min<size_t>(s.available(), (x >> 8) % (in == data.size() ? 70000 : 7000));
        std::vector<uint8_t> piece(want);
        ASSERT_TRUE(s.canRead(int32_t(want)));
        ASSERT_TRUE(s.read(piece.data(), int32_t(want)));
        out.insert(out.end(), piece.begin(), piece.end());
    }
    EXPECT_TRUE(out == data);
    EXPECT_EQ(s.bytesRead(), data.size());
    EXPECT_EQ(s.available(), 0u);
}

TEST(TypedBinaryTransportStream, BlockingReaderWaitsForAllItsBytes)
{
    TypedBinaryTransportStream s;
    FakeConnected t;
    s.attach(&t);
    s.setMode(TypedBinaryTransportStream::BLOCKING);
    auto reader = std::async(std::launch::async, [&] {
        uint8_t buf[10];
        return s.readBytes(buf, 10) && buf[9] == 9;
    });
    const uint8_t bytes[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    s.append(bytes, 4); // wakes it, but too few yet
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    s.append(bytes + 4, 6);
    ASSERT_EQ(reader.wait_for(std::chrono::seconds(10)), std::future_status::ready);
    EXPECT_TRUE(reader.get());
}

TEST(TypedBinaryTransportStream, BlockingReaderGivesUp)
{
    struct Case {
        const char* name;
        std::function<void(TypedBinaryTransportStream&, FakeConnected&)> act;
        bool attach;
    };
    const Case cases[] = {
        {"time-out", [](TypedBinaryTransportStream&, FakeConnected&) {}, true},
        {"close", [](TypedBinaryTransportStream& s, FakeConnected&) { s.close(); }, true},
        {"wakeWaiters", [](TypedBinaryTransportStream& s, FakeConnected&) { s.wakeWaiters(); }, true},
        {"no transport", [](TypedBinaryTransportStream&, FakeConnected&) {}, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TypedBinaryTransportStream s;
        FakeConnected t;
        if (c.attach)
            s.attach(&t);
        s.setMode(TypedBinaryTransportStream::BLOCKING);
        TypedBinaryTransportStream::Timings timings;
        timings.blockingWaitMicros = std::string(c.name) == "time-out" ? 50000 : 60000000;
        s.setTimings(timings);
        const uint8_t one = 1;
        s.append(&one, 1);
        auto reader = std::async(std::launch::async, [&]() -> std::string {
            try {
                s.canRead(4);
                return "no exception";
            } catch (const char* e) {
                return e;
            }
        });
        // Repeated: the reader may not be waiting yet when the first one comes.
        auto deadline = Clock::now() + std::chrono::seconds(10);
        do
            c.act(s, t);
        while (reader.wait_for(std::chrono::milliseconds(20)) != std::future_status::ready && Clock::now() < deadline);
        ASSERT_EQ(reader.wait_for(std::chrono::seconds(0)), std::future_status::ready);
        EXPECT_EQ(reader.get(), TypedBinaryTransportStream::kMissingBytes);
    }
}

// Takes straight from the buffer (as the framing reads every payload) with the
// read-ahead on: the keystream comes from its own thread, and the bytes are
// libsodium's XSalsa20 whatever the sizes of the chunks and the takes.
TEST(TypedCipherTransportStream, TakesUseTheReadAhead)
{
    ASSERT_GE(sodium_init(), 0);
    std::vector<uint8_t> key(32), nonce(24), plain(3 << 20);
    randombytes_buf(key.data(), key.size());
    randombytes_buf(nonce.data(), nonce.size());
    randombytes_buf(plain.data(), plain.size());
    std::vector<uint8_t> wire(plain.size());
    crypto_stream_xsalsa20_xor(wire.data(), plain.data(), plain.size(), nonce.data(), key.data());

    auto threads = [] {
        size_t n = 0;
        if (DIR* dir = opendir("/proc/self/task")) {
            while (dirent* entry = readdir(dir))
                n += entry->d_name[0] != '.';
            closedir(dir);
        }
        return n;
    };
    const size_t before = threads();
    TypedCipherTransportStream stream;
    stream.setInPlace(true);
    ASSERT_TRUE(stream.readCipher().init(CipherXSalsa20, key, nonce));
    stream.setReadCipherEnabled(true);
    stream.setReadAhead(true);
    std::vector<uint8_t> back(plain.size());
    size_t in = 0, out = 0, round = 0;
    size_t during = 0;
    while (out < back.size()) {
        const size_t chunk = std::min(wire.size() - in, size_t(1000 + round * 7919 % 70000));
        stream.append(wire.data() + in, chunk);
        in += chunk;
        auto lock = stream.lockBuffer();
        while (stream.bufferedLocked() > 0) {
            const size_t take = std::min(stream.bufferedLocked(), size_t(1 + round * 104729 % 9000));
            ASSERT_TRUE(stream.takeBuffered(back.data() + out, take));
            out += take;
            ++round;
        }
        if (out > back.size() / 2 && during == 0)
            during = threads();
    }
    EXPECT_TRUE(back == plain);
    EXPECT_GT(during, before);
    EXPECT_EQ(stream.readCipher().position(), plain.size());
}

} // namespace
