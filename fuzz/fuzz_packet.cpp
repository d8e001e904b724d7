// The packet readers (CmdPacketStream, CmdPacketQueue) and the proxy reply
// judges over arbitrary bytes. The first byte picks how the rest is cut into
// chunks and how listeners read; the packets must come out the same however
// the bytes were cut.
#include "FuzzSupport.h"
#include "net/CmdPacketQueue.h"
#include "net/CmdPacketStream.h"
#include "net/ProxyProtocol.h"
#include "net/TypedBinaryTransportStream.h"

#include <QtGlobal>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace {

struct Seen {
    uint32_t cmd;
    uint16_t length;
    std::vector<uint8_t> head; // what the listener read

    bool operator==(const Seen& o) const { return cmd == o.cmd && length == o.length && head == o.head; }
};

// Reads a part of each payload chosen by the command id, with every reader.
void readPacket(uint32_t cmd, uint16_t length, TypedBinaryStream* s, std::vector<Seen>& seen)
{
    Seen r{cmd, length, {}};
    switch (cmd % 6) {
    case 0:
        r.head.resize(length);
        if (length > 0)
            s->readBytes(r.head.data(), length);
        break;
    case 1:
        break; // leaves the payload to be skipped
    case 2:
        r.head.push_back(s->readUInt8());
        r.head.push_back(uint8_t(s->readUInt16BE()));
        r.head.push_back(uint8_t(s->readUInt32BE()));
        r.head.push_back(uint8_t(s->readUInt64BE()));
        break;
    case 3: {
        std::string text = s->readString(1024); // may throw: a string that does not fit
        r.head.assign(text.begin(), text.end());
        break;
    }
    case 4:
        s->skip(length / 2);
        break;
    default: {
        // Reads past the payload when more bytes are buffered: the framer throws.
        std::vector<uint8_t> over(size_t(length) + 1);
        if (s->canRead(int32_t(over.size())))
            s->read(over.data(), int32_t(over.size()));
        break;
    }
    }
    seen.push_back(std::move(r));
}

struct StreamListener : CmdPacketStream::Listener {
    std::vector<Seen> seen;
    void onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* s) override
    {
        readPacket(cmd, length, s, seen);
    }
    void onCmdSent(uint32_t, uint16_t) override {}
};

struct QueueListener : CmdPacketQueue::Listener {
    std::vector<Seen> seen;
    bool onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* s) override
    {
        readPacket(cmd, length, s, seen);
        return true;
    }
    void onCmdQueued() override {}
};

// Feeds the bytes in chunks whose sizes come from the cut seed (0: one chunk).
template <typename Framer>
bool feed(Framer& framer, const uint8_t* data, size_t size, uint8_t cut)
{
    try {
        size_t off = 0;
        uint32_t x = cut | 1u;
        while (off < size) {
            size_t n = size - off;
            if (cut != 0) {
                x = x * 1103515245u + 12345u;
                n = std::min<size_t>(n, 1 + (x >> 16) % 97);
            }
            framer.onDataReceived(data + off, n);
            off += n;
        }
        return true;
    } catch (const char*) {
        return false; // a protocol error: the owner ends the connection
    }
}

void judgeProxyReplies(const uint8_t* data, size_t size)
{
    for (auto judge : {&ProxyProtocol::judgeHttpReply, &ProxyProtocol::judgeSocks5Greeting,
                       &ProxyProtocol::judgeSocks5ConnectReply}) {
        ProxyProtocol::Reply r = judge(data, size);
        if (r.verdict == ProxyProtocol::Verdict::Accepted && (r.length == 0 || r.length > size))
            __builtin_trap();
        // A verdict never changes when more bytes follow, except from Incomplete.
        if (r.verdict != ProxyProtocol::Verdict::Incomplete && size > 0) {
            ProxyProtocol::Reply shorter = judge(data, size - 1);
            if (shorter.verdict != ProxyProtocol::Verdict::Incomplete && shorter.verdict != r.verdict &&
                !(shorter.verdict == ProxyProtocol::Verdict::Accepted && r.verdict == ProxyProtocol::Verdict::Refused))
                __builtin_trap();
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    // The framers log every skipped payload; the output would only slow the run.
    fuzzQuietLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    const uint8_t cut = data[0];
    const uint8_t* bytes = data + 1;
    const size_t n = size - 1;

    judgeProxyReplies(bytes, n);

    std::vector<Seen> whole;
    bool wholeOk;
    {
        TypedBinaryTransportStream stream;
        StreamListener listener;
        CmdPacketStream framer(&listener, &stream);
        wholeOk = feed(framer, bytes, n, 0);
        whole = listener.seen;
    }
    {
        TypedBinaryTransportStream stream;
        StreamListener listener;
        CmdPacketStream framer(&listener, &stream);
        bool ok = feed(framer, bytes, n, cut);
        // Cutting differently may only change how far a failing parse got.
        if (ok && wholeOk && !(listener.seen == whole))
            __builtin_trap();
    }
    {
        TypedBinaryTransportStream stream;
        QueueListener listener;
        CmdPacketQueue queue(8);
        queue.setListener(&listener, &stream);
        bool ok = feed(queue, bytes, n, cut);
        if (ok && wholeOk && !(listener.seen == whole))
            __builtin_trap();
    }
    return 0;
}
