// Packet framing: CmdPacketStream and CmdPacketQueue over a transport stream.
#include "NetTestSupport.h"

#include "net/CmdPacketQueue.h"
#include "net/CmdPacketStream.h"
#include "net/TransportClientTCP.h"
#include "net/TypedBinaryTransportStream.h"
#include "net/TypedCipherTransportStream.h"
#include "util/NetworkAddress.h"

#include <gtest/gtest.h>
#include <sodium.h>

#include <future>

using namespace nettest;

namespace {

struct Packet {
    uint32_t cmd;
    std::vector<uint8_t> payload;
    bool operator==(const Packet& o) const { return cmd == o.cmd && payload == o.payload; }
};

std::vector<uint8_t> frame(const std::vector<Packet>& packets)
{
    std::vector<uint8_t> out;
    for (const Packet& p : packets) {
        uint32_t c = p.cmd;
        size_t n = p.payload.size();
        uint8_t h[6] = {uint8_t(c >> 24), uint8_t(c >> 16), uint8_t(c >> 8), uint8_t(c), uint8_t(n >> 8), uint8_t(n)};
        out.insert(out.end(), h, h + 6);
        out.insert(out.end(), p.payload.begin(), p.payload.end());
    }
    return out;
}

// The sending end of a transport stream, recording each send.
class RecordingTransport : public TransportClientBase {
public:
    uint16_t getLocalPort() override { return 0; }
    std::string getLocalAddress() override { return {}; }
    bool connect(const NetworkAddress&, uint16_t) override { return false; }
    void close() override { connected = false; }
    bool isConnected() override { return connected; }
    bool startWatchdog(uint32_t) override { return false; }
    bool send(const void* pData, size_t count) override
    {
        std::lock_guard<std::mutex> lock(mutex);
        const uint8_t* p = static_cast<const uint8_t*>(pData);
        sends.emplace_back(p, p + count);
        return accept;
    }
    std::vector<uint8_t> all()
    {
        std::lock_guard<std::mutex> lock(mutex);
        std::vector<uint8_t> v;
        for (auto& s : sends)
            v.insert(v.end(), s.begin(), s.end());
        return v;
    }

    std::atomic<bool> connected{true};
    bool accept = true;
    std::mutex mutex;
    std::vector<std::vector<uint8_t>> sends;
};

// Reads `take` bytes of each payload (all of it when negative).
struct Reader {
    int take = -1;
    std::vector<Packet> got;
    void read(uint32_t cmd, uint16_t length, TypedBinaryStream* s)
    {
        size_t n = take < 0 ? length : size_t(take);
        Packet p{cmd, std::vector<uint8_t>(n)};
        if (n > 0)
            s->readBytes(p.payload.data(), int32_t(n));
        got.push_back(std::move(p));
    }
};

struct StreamListener : CmdPacketStream::Listener, Reader {
    std::vector<std::pair<uint32_t, uint16_t>> sent;
    void onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* s) override { read(cmd, length, s); }
    void onCmdSent(uint32_t cmd, uint16_t size) override { sent.emplace_back(cmd, size); }
};

struct QueueListener : CmdPacketQueue::Listener, Reader {
    std::atomic<int> queued{0};
    bool onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* s) override
    {
        read(cmd, length, s);
        return true;
    }
    void onCmdQueued() override { ++queued; }
};

// Both framers behind one face, so the receive cases run against each.
struct StreamFramer {
    TypedBinaryTransportStream stream;
    StreamListener listener;
    CmdPacketStream framer{&listener, &stream};
    void feed(const uint8_t* p, size_t n) { framer.onDataReceived(p, n); }
    static const char* overRead() { return CmdPacketStream::kReadOverPacket; }
    static const char* leftOver() { return "CmdPacketStream: left over bytes in packet, adjusting."; }
};

struct QueueFramer {
    TypedBinaryTransportStream stream;
    QueueListener listener;
    CmdPacketQueue framer{64};
    QueueFramer() { framer.setListener(&listener, &stream); }
    void feed(const uint8_t* p, size_t n) { framer.onDataReceived(p, n); }
    static const char* overRead() { return CmdPacketQueue::kReadOverPacket; }
    static const char* leftOver() { return "CmdPacketQueue: left over bytes in packet, adjusting."; }
};

template <typename F>
class FramerReceive : public ::testing::Test {
};
using Framers = ::testing::Types<StreamFramer, QueueFramer>;
TYPED_TEST_SUITE(FramerReceive, Framers);

const std::vector<Packet> kPackets = {
    {7, pattern(10, 1)},
    {0xFFFFFFFEu, {}},
    {3, pattern(20, 2)},
};

TYPED_TEST(FramerReceive, PacketsSplitAtEveryBoundaryArriveOnceWhole)
{
    const std::vector<uint8_t> bytes = frame(kPackets);
    const size_t n = bytes.size();
    // Every way of cutting the bytes into three chunks (empty chunks included).
    for (size_t i = 0; i <= n; ++i) {
        for (size_t j = i; j <= n; ++j) {
            TypeParam f;
            f.feed(bytes.data(), i);
            f.feed(bytes.data() + i, j - i);
            f.feed(bytes.data() + j, n - j);
            ASSERT_EQ(f.listener.got, kPackets) << "cuts at " << i << " and " << j;
        }
    }
    // One byte at a time: each packet appears with its last byte, not before.
    TypeParam f;
    size_t end = 0;
    for (size_t k = 0; k < kPackets.size(); ++k) {
        end += 6 + kPackets[k].payload.size();
        for (size_t b = (k == 0 ? 0 : end - 6 - kPackets[k].payload.size()); b < end; ++b) {
            ASSERT_EQ(f.listener.got.size(), k) << "byte " << b;
            f.feed(&bytes[b], 1);
        }
        ASSERT_EQ(f.listener.got.size(), k + 1);
    }
    EXPECT_EQ(f.listener.got, kPackets);
    EXPECT_EQ(f.stream.available(), 0u);
}

TYPED_TEST(FramerReceive, CoalescedPacketsArriveInOrderInOneCall)
{
    auto bytes = frame(kPackets);
    auto twice = bytes;
    twice.insert(twice.end(), bytes.begin(), bytes.end());
    TypeParam f;
    f.feed(twice.data(), twice.size());
    ASSERT_EQ(f.listener.got.size(), 6u);
    for (size_t i = 0; i < 6; ++i)
        EXPECT_EQ(f.listener.got[i], kPackets[i % 3]);
}

TYPED_TEST(FramerReceive, UnreadPayloadIsSkipped)
{
    LogCapture log;
    TypeParam f;
    f.listener.take = 2;
    auto bytes = frame({{1, pattern(10, 5)}, {2, {}}});
    f.feed(bytes.data(), bytes.size());
    EXPECT_EQ(log.count(TypeParam::leftOver()), 1u);
    ASSERT_EQ(f.listener.got.size(), 2u);
    EXPECT_EQ(f.listener.got[1].cmd, 2u);
}

TYPED_TEST(FramerReceive, ReadingPastThePayloadThrows)
{
    TypeParam f;
    f.listener.take = 8;
    auto bytes = frame({{1, pattern(4, 5)}, {2, pattern(10, 6)}});
    try {
        f.feed(bytes.data(), bytes.size());
        FAIL() << "no exception";
    } catch (const char* e) {
        EXPECT_STREQ(e, TypeParam::overRead());
    }
}

TYPED_TEST(FramerReceive, LargestPayloadArrives)
{
    TypeParam f;
    std::vector<Packet> big = {{9, pattern(65535, 9)}, {10, pattern(1, 10)}};
    auto bytes = frame(big);
    for (size_t off = 0; off < bytes.size(); off += 4096)
        f.feed(bytes.data() + off, std::min<size_t>(4096, bytes.size() - off));
    EXPECT_EQ(f.listener.got, big);
}

bool lockIsFree(CmdPacketQueue& q)
{
    auto r = std::async(std::launch::async, [&] { return q.count(); });
    return r.wait_for(std::chrono::seconds(5)) == std::future_status::ready;
}

TEST(CmdPacketQueue, OverReadReleasesTheLock)
{
    QueueFramer f;
    f.listener.take = 8;
    auto bytes = frame({{1, pattern(4, 5)}, {2, pattern(10, 6)}});
    EXPECT_THROW(f.feed(bytes.data(), bytes.size()), const char*);
    EXPECT_TRUE(lockIsFree(f.framer));
}

TEST(CmdPacketQueue, RingOfSixtyFourHoldsSixtyThree)
{
    LogCapture log;
    TypedBinaryTransportStream stream;
    RecordingTransport transport;
    stream.attach(&transport);
    QueueListener listener;
    CmdPacketQueue q(64);
    q.setListener(&listener, &stream);
    for (uint32_t i = 0; i < 63; ++i) {
        TypedBinaryStream* b = q.beginCmd(i);
        ASSERT_NE(b, nullptr) << i;
        b->writeUInt32BE(i);
        ASSERT_TRUE(q.endCmd());
    }
    EXPECT_EQ(listener.queued, 63);
    EXPECT_EQ(q.count(), 63);
    EXPECT_EQ(q.beginCmd(63), nullptr);
    EXPECT_EQ(log.count("PacketCmdQueue - QUEUE FULL!"), 1u);
    EXPECT_TRUE(lockIsFree(q));
    EXPECT_EQ(q.headCmd(), 0u);
    ASSERT_TRUE(q.sendNext());
    EXPECT_EQ(q.headCmd(), 1u);
    {
        CmdPacketQueue::ScopedCmd cmd(q, 63);
        ASSERT_TRUE(cmd);
        cmd->writeUInt32BE(63);
        EXPECT_TRUE(cmd.end());
    }
    while (!q.isEmpty())
        ASSERT_TRUE(q.sendNext());
    // Every packet went out as id, length, payload, in queue order.
    std::vector<Packet> expected;
    for (uint32_t i = 0; i < 64; ++i)
        expected.push_back({i, {0, 0, uint8_t(i >> 8), uint8_t(i)}});
    EXPECT_EQ(transport.all(), frame(expected));
    EXPECT_EQ(transport.sends.size(), 64u * 3);
}

TEST(CmdPacketQueue, PayloadAboveTheLengthFieldIsRefused)
{
    LogCapture log;
    TypedBinaryTransportStream stream;
    RecordingTransport transport;
    stream.attach(&transport);
    CmdPacketQueue q(4);
    q.setListener(nullptr, &stream);
    for (size_t size : {size_t(65535), size_t(65536)}) {
        CmdPacketQueue::ScopedCmd cmd(q, 5);
        ASSERT_TRUE(cmd);
        auto payload = pattern(size, 3);
        cmd->writeBytes(payload.data(), int32_t(size));
        EXPECT_EQ(cmd.end(), size == 65535) << size;
    }
    EXPECT_TRUE(log.contains("CmdPacketQueue: endCmd() payload of 65536 bytes does not fit the frame, dropped!"));
    EXPECT_TRUE(lockIsFree(q));
    ASSERT_EQ(q.count(), 1);
    ASSERT_TRUE(q.sendNext());
    EXPECT_EQ(transport.all(), frame({{5, pattern(65535, 3)}}));
}

TEST(CmdPacketQueue, ScopeGuardReleasesTheLockWhenBuildingThrows)
{
    CmdPacketQueue q(4);
    try {
        CmdPacketQueue::ScopedCmd cmd(q, 1);
        ASSERT_TRUE(cmd);
        cmd->writeUInt8(1);
        cmd->writeString(std::string(40000, 'x'));
        FAIL() << "no exception";
    } catch (const char* e) {
        EXPECT_STREQ(e, TypedBinaryStream::kStringOverflow);
    }
    EXPECT_TRUE(lockIsFree(q));
    EXPECT_TRUE(q.isEmpty()) << "the half-built packet is dropped";
    // A stray endCmd neither queues nor releases a lock it does not hold.
    EXPECT_FALSE(q.endCmd());
    EXPECT_TRUE(lockIsFree(q));
}

TEST(CmdPacketQueue, SendNextReportsAFailedWrite)
{
    LogCapture log;
    TypedBinaryTransportStream stream; // no transport: every write fails
    CmdPacketQueue q(4);
    EXPECT_FALSE(q.sendNext()) << "empty, no stream";
    q.setListener(nullptr, &stream);
    {
        CmdPacketQueue::ScopedCmd cmd(q, 1);
        ASSERT_TRUE(cmd.end());
    }
    EXPECT_FALSE(q.sendNext());
    EXPECT_TRUE(q.isEmpty()) << "dropped, so that a drain loop ends";
    EXPECT_TRUE(log.contains("CmdPacketQueue: sendNext() write failed, packet dropped!"));
}

TEST(CmdPacketQueue, ClearDropsQueuedPacketsAndReceiveState)
{
    QueueFramer f;
    auto bytes = frame({{1, pattern(10, 1)}});
    f.feed(bytes.data(), 8); // header and part of the payload
    {
        CmdPacketQueue::ScopedCmd cmd(f.framer, 2);
        cmd.end();
    }
    f.framer.clear();
    EXPECT_TRUE(f.framer.isEmpty());
    // A new connection with a fresh stream starts at a header again.
    TypedBinaryTransportStream fresh;
    f.framer.setListener(&f.listener, &fresh);
    auto next = frame({{3, pattern(2, 3)}});
    f.feed(next.data(), next.size());
    ASSERT_EQ(f.listener.got.size(), 1u);
    EXPECT_EQ(f.listener.got[0].cmd, 3u);
}

TEST(CmdPacketStream, WritesOnePacketPerEndCmdAndRefusesOversizedPayload)
{
    LogCapture log;
    TypedBinaryTransportStream stream;
    RecordingTransport transport;
    stream.attach(&transport);
    StreamListener listener;
    CmdPacketStream s(&listener, &stream);
    for (size_t size : {size_t(0), CmdPacketStream::kMaxPayload, CmdPacketStream::kMaxPayload + 1}) {
        auto payload = pattern(size, 4);
        TypedBinaryStream* b = s.beginCmd(0x01020304);
        b->writeBytes(payload.data(), int32_t(size));
        EXPECT_EQ(s.endCmd(), size <= CmdPacketStream::kMaxPayload) << size;
    }
    EXPECT_TRUE(log.contains("CmdPacketStream: endCmd() packet of 65536 bytes does not fit the frame, dropped!"));
    ASSERT_EQ(transport.sends.size(), 2u);
    EXPECT_EQ(transport.sends[0], frame({{0x01020304, {}}}));
    EXPECT_EQ(transport.sends[1], frame({{0x01020304, pattern(CmdPacketStream::kMaxPayload, 4)}}));
    EXPECT_EQ(s.packetsInFlight(), 2u);
    s.onDataSent(6 + 65535);
    EXPECT_EQ(listener.sent, (std::vector<std::pair<uint32_t, uint16_t>>{{0x01020304, 6}, {0x01020304, 65535}}));
}

TEST(CmdPacketStream, ReservedPayloadFilledInPlaceStaysInsideTheFrame)
{
    TypedBinaryTransportStream stream;
    RecordingTransport transport;
    stream.attach(&transport);
    StreamListener listener;
    CmdPacketStream s(&listener, &stream);
    // Bytes written before and after the reserved room keep their order.
    s.beginCmd(7)->writeUInt8(0xAA);
    uint8_t* room = s.reserve(3);
    ASSERT_NE(room, nullptr);
    room[0] = 1;
    room[1] = 2;
    room[2] = 3;
    s.writeUInt8(0xBB);
    ASSERT_TRUE(s.endCmd());
    // The whole frame may be reserved, one byte more may not.
    s.beginCmd(8);
    EXPECT_EQ(s.reserve(CmdPacketStream::kMaxPayload + 1), nullptr);
    ASSERT_NE(s.reserve(CmdPacketStream::kMaxPayload), nullptr);
    EXPECT_EQ(s.reserve(1), nullptr);
    ASSERT_TRUE(s.endCmd());
    ASSERT_EQ(transport.sends.size(), 2u);
    EXPECT_EQ(transport.sends[0], frame({{7, {0xAA, 1, 2, 3, 0xBB}}}));
    EXPECT_EQ(transport.sends[1].size(), CmdPacketStream::kMaxPacketSize);
}

TEST(CmdPacketStream, FailedWriteIsReportedAndNotCounted)
{
    TypedBinaryTransportStream stream;
    RecordingTransport transport;
    transport.accept = false;
    stream.attach(&transport);
    StreamListener listener;
    CmdPacketStream s(&listener, &stream);
    s.beginCmd(1)->writeUInt8(1);
    EXPECT_FALSE(s.endCmd());
    EXPECT_EQ(s.packetsInFlight(), 0u);
}

TEST(CmdPacketStream, SentByteAccounting)
{
    LogCapture log;
    TypedBinaryTransportStream stream;
    RecordingTransport transport;
    stream.attach(&transport);
    StreamListener listener;
    CmdPacketStream s(&listener, &stream);
    s.beginCmd(1)->writeUInt64BE(1);
    s.beginCmd(1)->writeUInt32BE(0); // rebuilt: only the last build is sent
    ASSERT_TRUE(s.endCmd());
    s.beginCmd(2)->writeUInt32BE(1);
    ASSERT_TRUE(s.endCmd());
    s.onDataSent(5);
    EXPECT_TRUE(listener.sent.empty());
    // One completion covering both packets.
    s.onDataSent(15);
    EXPECT_EQ(listener.sent, (std::vector<std::pair<uint32_t, uint16_t>>{{1, 10}, {2, 10}}));
    EXPECT_EQ(log.count("CmdPacketStream: mBytesSent left over 10"), 1u);
    try {
        s.onDataSent(3);
        FAIL() << "no exception";
    } catch (const char* e) {
        EXPECT_STREQ(e, CmdPacketStream::kMissingCmd);
    }
}

// Both framers end to end over real transports: the client sends packets of
// every size up to the largest, the server echoes each, and both sides see
// them whole and in order.
TEST(CmdPacketStream, EchoOverRealConnection)
{
    struct EchoSession : TransportClientBase::Session, CmdPacketStream::Listener {
        TypedBinaryTransportStream stream;
        CmdPacketStream framer{this, &stream};
        void onConnected(TransportClientBase* t) override { stream.attach(t); }
        void onConnectFailed() override {}
        void onDisconnected() override { stream.close(); }
        void onDataReceived(TransportClientBase*, const uint8_t* p, size_t n) override { framer.onDataReceived(p, n); }
        void onDataSent(TransportClientBase*, size_t n) override { framer.onDataSent(n); }
        void onWatchdogTimer() override {}
        void onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* s) override
        {
            std::vector<uint8_t> payload(length);
            s->readBytes(payload.data(), length);
            framer.beginCmd(cmd)->writeBytes(payload.data(), length);
            framer.endCmd();
        }
        void onCmdSent(uint32_t, uint16_t) override {}
    };
    struct ClientSession : TransportClientBase::Session, CmdPacketStream::Listener {
        TypedBinaryTransportStream stream;
        CmdPacketStream framer{this, &stream};
        std::vector<Packet> toSend;
        std::mutex mutex;
        std::vector<Packet> echoed;
        size_t sent = 0;
        void sendNext(size_t index)
        {
            const Packet& p = toSend[index];
            TypedBinaryStream* b = framer.beginCmd(p.cmd);
            b->writeBytes(p.payload.data(), int32_t(p.payload.size()));
            framer.endCmd();
        }
        void onConnected(TransportClientBase* t) override
        {
            stream.attach(t);
            // Half of them at once, the rest one per completed packet.
            for (size_t i = 0; i < toSend.size() / 2; ++i)
                sendNext(i);
        }
        void onConnectFailed() override {}
        void onDisconnected() override { stream.close(); }
        void onDataReceived(TransportClientBase*, const uint8_t* p, size_t n) override { framer.onDataReceived(p, n); }
        void onDataSent(TransportClientBase*, size_t n) override { framer.onDataSent(n); }
        void onWatchdogTimer() override {}
        void onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* s) override
        {
            Packet p{cmd, std::vector<uint8_t>(length)};
            s->readBytes(p.payload.data(), length);
            std::lock_guard<std::mutex> lock(mutex);
            echoed.push_back(std::move(p));
        }
        void onCmdSent(uint32_t, uint16_t) override
        {
            size_t next = toSend.size() / 2 + sent++;
            if (next < toSend.size())
                sendNext(next);
        }
    };

    TestServer server([](const std::shared_ptr<tcp::socket>&) { return new EchoSession(); });
    uint16_t port = server.start();
    ClientSession session;
    for (uint32_t i = 0; i < 300; ++i) {
        size_t size = i % 10 == 0 ? CmdPacketStream::kMaxPayload : (i * 7919u) % 20000u;
        session.toSend.push_back({i, pattern(size, i)});
    }
    TransportClientTCP client(&session, false);
    ASSERT_TRUE(client.connect(NetworkAddress::fromString("127.0.0.1"), port));
    ASSERT_TRUE(waitUntil(
        [&] {
            std::lock_guard<std::mutex> lock(session.mutex);
            return session.echoed.size() == session.toSend.size();
        },
        30000));
    std::lock_guard<std::mutex> lock(session.mutex);
    EXPECT_TRUE(session.echoed == session.toSend);
}

// Packets too large to share a write block leave in the framer's own vector,
// enciphered where they were built; the framer builds the next ones in the
// vectors the transport hands back. Run back to back, between small ones,
// every byte on the wire is still the cipher's (libsodium's Salsa20).
TEST(CmdPacketStream, LargePacketsHandedToTheTransportLeaveEncipheredAndIntact)
{
    const std::vector<uint8_t> key = pattern(32, 11), nonce = pattern(8, 12);
    std::vector<Packet> packets;
    for (uint32_t i = 0; i < 60; ++i) {
        size_t size = i % 3 == 2 ? 100 + i : (i % 2 == 0 ? CmdPacketStream::kMaxPayload : 16380 + 7 * i);
        packets.push_back({0x420 + i, pattern(size, i)});
    }
    struct Sender : TransportClientBase::Session, CmdPacketStream::Listener {
        TypedCipherTransportStream stream;
        CmdPacketStream framer{this, &stream};
        const std::vector<Packet>* packets = nullptr;
        std::atomic<size_t> sent{0};
        void onConnected(TransportClientBase* t) override
        {
            stream.attach(t);
            for (const Packet& p : *packets) {
                framer.beginCmd(p.cmd)->writeBytes(p.payload.data(), int32_t(p.payload.size()));
                ASSERT_TRUE(framer.endCmd());
            }
        }
        void onConnectFailed() override {}
        void onDisconnected() override { stream.close(); }
        void onDataReceived(TransportClientBase*, const uint8_t*, size_t) override {}
        void onDataSent(TransportClientBase*, size_t n) override { framer.onDataSent(n); }
        void onWatchdogTimer() override {}
        void onCmdReceived(uint32_t, uint16_t, TypedBinaryStream*) override {}
        void onCmdSent(uint32_t, uint16_t) override { ++sent; }
    } sender;
    sender.packets = &packets;
    sender.stream.setInPlace(true);
    ASSERT_TRUE(sender.stream.writeCipher().init(CipherSalsa20, key, nonce));
    sender.stream.setWriteCipherEnabled(true);

    auto events = std::make_shared<SessionEvents>();
    TestServer server([events](const std::shared_ptr<tcp::socket>&) { return new RecordingSession(events); });
    uint16_t port = server.start();
    const std::vector<uint8_t> expected = frame(packets);
    TransportClientTCP client(&sender, false);
    ASSERT_TRUE(client.connect(NetworkAddress::fromString("127.0.0.1"), port));
    ASSERT_TRUE(waitUntil([&] { return events->receivedSize() >= expected.size(); }, 30000));
    EXPECT_TRUE(waitUntil([&] { return sender.sent == packets.size(); }));
    std::vector<uint8_t> wire = events->get(&SessionEvents::received);
    crypto_stream_salsa20_xor(wire.data(), wire.data(), wire.size(), nonce.data(), key.data());
    EXPECT_TRUE(wire == expected);
    client.close();
}

} // namespace

// The receive cipher switched by a handler applies from the byte after its
// packet, also to bytes already buffered behind it; the send cipher switched
// between packets enciphers the whole next packet, header included. The other
// end is libsodium's Salsa20.
TEST(CmdPacketQueue, CipherSwitchesOnTheQueueTakeEffectBetweenPackets)
{
    const std::vector<uint8_t> key = pattern(32, 7), nonce = pattern(8, 8);
    const std::vector<Packet> plain = {{1, pattern(12, 1)}};
    const std::vector<Packet> secret = {{2, pattern(30, 2)}, {3, {}}};
    std::vector<uint8_t> wire = frame(plain);
    std::vector<uint8_t> hidden = frame(secret);
    crypto_stream_salsa20_xor(hidden.data(), hidden.data(), hidden.size(), nonce.data(), key.data());
    wire.insert(wire.end(), hidden.begin(), hidden.end());

    struct Switching : QueueListener {
        CmdPacketQueue* queue = nullptr;
        std::vector<uint8_t> key, nonce;
        bool onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* s) override
        {
            QueueListener::onCmdReceived(cmd, length, s);
            if (cmd == 1) {
                EXPECT_TRUE(queue->setReceiveCipher(key, nonce));
            }
            return true;
        }
    } listener;
    TypedCipherTransportStream stream;
    stream.setInPlace(true);
    RecordingTransport transport;
    stream.attach(&transport);
    CmdPacketQueue q(8);
    listener.queue = &q;
    listener.key = key;
    listener.nonce = nonce;
    q.setListener(&listener, &stream);
    q.onDataReceived(wire.data(), wire.size()); // all of it in one chunk
    std::vector<Packet> expected = plain;
    expected.insert(expected.end(), secret.begin(), secret.end());
    EXPECT_EQ(listener.got, expected);

    EXPECT_FALSE(CmdPacketQueue(2).setSendCipher(key, nonce)) << "no enciphering stream attached";
    ASSERT_TRUE(q.setSendCipher(key, nonce));
    {
        CmdPacketQueue::ScopedCmd cmd(q, 9);
        cmd->writeUInt32BE(0xdeadbeef);
        ASSERT_TRUE(cmd.end());
    }
    ASSERT_TRUE(q.sendNext());
    std::vector<uint8_t> sent = transport.all();
    crypto_stream_salsa20_xor(sent.data(), sent.data(), sent.size(), nonce.data(), key.data());
    EXPECT_EQ(sent, frame({{9, {0xde, 0xad, 0xbe, 0xef}}}));
}

// Data packets written from a buffer of their own (sendCmd) and built in the
// framer (endCmd), enciphered on the way with the keystream made ahead, give
// the cipher's own bytes on the wire; received in pieces of every size, taken
// straight from the received bytes and deciphered on the way out, they come
// back whole.
TEST(CmdPacketStream, PacketsFromElsewhereAndPacketsReceivedInPiecesKeepTheCipher)
{
    LogCapture log;
    const std::vector<uint8_t> key = pattern(32, 7), nonce = pattern(8, 8);
    std::vector<Packet> packets;
    // Beyond two rings of keystream made ahead, so that the thread wraps.
    for (uint32_t i = 0; packets.size() < 800; ++i)
        packets.push_back({0x420 + i % 3, pattern(i % 5 == 0 ? i % 700 : 4096, uint8_t(i))});

    TypedCipherTransportStream out;
    out.setInPlace(true);
    ASSERT_TRUE(out.writeCipher().init(CipherSalsa20, key, nonce));
    out.setWriteCipherEnabled(true);
    out.setWriteAhead(true);
    RecordingTransport transport;
    out.attach(&transport);
    StreamListener sentListener;
    CmdPacketStream sender(&sentListener, &out);
    for (size_t i = 0; i < packets.size(); ++i) {
        const Packet& p = packets[i];
        if (i % 2 == 0) {
            ASSERT_TRUE(sender.sendCmd(p.cmd, p.payload.data(), p.payload.size()));
        } else {
            sender.beginCmd(p.cmd)->writeBytes(p.payload.data(), int32_t(p.payload.size()));
            ASSERT_TRUE(sender.endCmd());
        }
    }
    const std::vector<uint8_t> big = pattern(CmdPacketStream::kMaxPayload + 1, 3);
    EXPECT_FALSE(sender.sendCmd(7, big.data(), big.size())) << "does not fit the frame";
    EXPECT_TRUE(log.contains("CmdPacketStream: sendCmd() packet of 65536 bytes does not fit the frame, dropped!"));
    EXPECT_EQ(sender.packetsInFlight(), packets.size());
    std::vector<uint8_t> wire = transport.all();
    std::vector<uint8_t> plain = wire;
    crypto_stream_salsa20_xor(plain.data(), plain.data(), plain.size(), nonce.data(), key.data());
    ASSERT_TRUE(plain == frame(packets));

    TypedCipherTransportStream in;
    in.setInPlace(true);
    ASSERT_TRUE(in.readCipher().init(CipherSalsa20, key, nonce));
    in.setReadCipherEnabled(true);
    in.setReadAhead(true);
    StreamListener receivedListener;
    CmdPacketStream receiver(&receivedListener, &in);
    uint32_t seed = 12345;
    for (size_t at = 0; at < wire.size();) {
        seed = seed * 1103515245u + 12345u;
        // Mostly pieces of a few packets, now and then a byte or a cut header.
        size_t n = (seed >> 8) % 4 == 0 ? 1 + (seed >> 12) % 9 : 1 + (seed >> 12) % 30000;
        n = std::min(n, wire.size() - at);
        receiver.onDataReceived(wire.data() + at, n);
        at += n;
    }
    EXPECT_EQ(receivedListener.got, packets);
    EXPECT_EQ(in.available(), 0u);
    EXPECT_EQ(in.bytesRead(), wire.size());
}

// In one received chunk: a packet in plain bytes whose listener switches the
// read cipher on, then enciphered packets read in part (the rest skipped), in
// pieces, and one read past its payload. The cipher starts exactly after the
// first packet, and every packet's bytes leave the stream in order.
TEST(CmdPacketStream, ACipherSwitchedOnByAListenerTakesEffectAtTheNextPacketOfTheChunk)
{
    LogCapture log;
    const std::vector<uint8_t> key = pattern(32, 5), nonce = pattern(8, 6);
    const std::vector<Packet> plainPart = {{1, pattern(12, 1)}};
    const std::vector<Packet> cipherPart = {{2, pattern(300, 2)}, {3, pattern(40, 3)}, {4, pattern(9, 4)},
                                            {5, pattern(30, 5)}};
    std::vector<uint8_t> wire = frame(plainPart), rest = frame(cipherPart);
    crypto_stream_salsa20_xor(rest.data(), rest.data(), rest.size(), nonce.data(), key.data());
    wire.insert(wire.end(), rest.begin(), rest.end());

    TypedCipherTransportStream in;
    in.setInPlace(true);
    struct Listener : CmdPacketStream::Listener {
        TypedCipherTransportStream* in = nullptr;
        std::vector<uint8_t> key, nonce;
        std::vector<Packet> got;
        void onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* s) override
        {
            Packet p{cmd, {}};
            if (cmd == 1) {
                p.payload.resize(length);
                ASSERT_TRUE(s->readBytes(p.payload.data(), length));
                ASSERT_TRUE(in->readCipher().init(CipherSalsa20, key, nonce));
                in->setReadCipherEnabled(true);
            } else if (cmd == 2) {
                // In pieces of 7 bytes.
                uint8_t piece[7];
                for (int left = length; left > 0; left -= 7) {
                    const int n = std::min(left, 7);
                    ASSERT_TRUE(s->readBytes(piece, n));
                    p.payload.insert(p.payload.end(), piece, piece + n);
                }
            } else if (cmd == 3) {
                p.payload.resize(5);
                ASSERT_TRUE(s->readBytes(p.payload.data(), 5));
            } else if (cmd == 4) {
                p.payload.resize(size_t(length) + 2);
                EXPECT_TRUE(s->canRead(int32_t(length) + 2));
                s->readBytes(p.payload.data(), int32_t(length) + 2);
            }
            got.push_back(p);
        }
        void onCmdSent(uint32_t, uint16_t) override {}
    } listener;
    listener.in = &in;
    listener.key = key;
    listener.nonce = nonce;
    CmdPacketStream receiver(&listener, &in);
    try {
        receiver.onDataReceived(wire.data(), wire.size());
        FAIL() << "the read past packet 4 must throw";
    } catch (const char* e) {
        EXPECT_STREQ(e, CmdPacketStream::kReadOverPacket);
    }
    ASSERT_EQ(listener.got.size(), 4u);
    EXPECT_EQ(listener.got[0], plainPart[0]);
    EXPECT_EQ(listener.got[1], cipherPart[0]);
    EXPECT_EQ(listener.got[2].payload, std::vector<uint8_t>(cipherPart[1].payload.begin(),
                                                            cipherPart[1].payload.begin() + 5));
    EXPECT_TRUE(log.contains("CmdPacketStream: left over bytes in packet, adjusting."));
    // Packet 4 and the deciphered header of packet 5 behind it.
    std::vector<uint8_t> expected = cipherPart[2].payload;
    expected.insert(expected.end(), {0, 0});
    EXPECT_EQ(listener.got[3].payload, expected);
    EXPECT_EQ(in.bytesRead(), frame(plainPart).size() + frame(cipherPart).size() - 30 - 4);
}
