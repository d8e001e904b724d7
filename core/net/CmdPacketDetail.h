#pragma once

#include "log/LogPrint.h"
#include "net/TypedBinaryTransportStream.h"
#include "streams/TypedBinaryStream.h"

#include <algorithm>
#include <cstdint>

// The receive side that CmdPacketQueue and CmdPacketStream share: one frame
// (u32 id, u16 length, payload), read from the buffered transport stream.
namespace CmdPacketDetail {

constexpr size_t kHeaderSize = 6;

// Takes the next header (when none is pending) and answers whether the whole
// payload is buffered, under one hold of the buffer's lock.
inline bool takeHeader(TypedBinaryTransportStream* pStream, uint32_t& cmd, uint16_t& length, int& headerState)
{
    auto lock = pStream->lockBuffer();
    if (headerState == 0) {
        if (pStream->bufferedLocked() < kHeaderSize)
            return false;
        uint8_t h[kHeaderSize];
        pStream->takeBuffered(h, kHeaderSize);
        cmd = (uint32_t(h[0]) << 24) | (uint32_t(h[1]) << 16) | (uint32_t(h[2]) << 8) | uint32_t(h[3]);
        length = uint16_t((h[4] << 8) | h[5]);
        headerState = 1;
    }
    return pStream->bufferedLocked() >= length;
}

// The payload of one packet as its listener reads it: straight from the
// transport stream's buffer, where all of it already is, so that a field read
// costs one take instead of a lock per check and per count. Reads past the
// payload still reach the stream (the framer reports them as an over-read).
class PayloadView : public TypedBinaryStream {
public:
    PayloadView(TypedBinaryTransportStream* pStream, uint16_t length) : mpStream(pStream), mLeft(length) {}

    uint64_t consumed() const { return mConsumed; }

    bool canRead(int32_t n) override
    {
        if (n < 0)
            return false;
        return uint64_t(n) <= mLeft || mpStream->canRead(n);
    }
    bool setReadPos(int64_t) override { return false; }
    bool setWritePos(int64_t) override { return false; }
    bool read(void* buffer, int32_t n) override
    {
        if (n < 0)
            return false;
        bool ok;
        {
            auto lock = mpStream->lockBuffer();
            ok = mpStream->takeBuffered(static_cast<uint8_t*>(buffer), std::min(size_t(n), mpStream->bufferedLocked()));
        }
        mConsumed += uint64_t(n);
        mLeft -= std::min(mLeft, uint64_t(n));
        return ok;
    }
    bool write(const void* buffer, int32_t n) override { return mpStream->write(buffer, n); }

private:
    TypedBinaryTransportStream* mpStream;
    uint64_t mLeft;
    uint64_t mConsumed = 0;
};

// Hands every complete packet in pStream to pListener (when set). The header
// of a packet whose payload is still missing is kept in cmd, length and
// headerState across calls. A listener that reads past its payload makes
// this throw readOverPacket; what it leaves unread is skipped (logged with
// owner as the prefix).
template <typename Listener>
void parsePackets(TypedBinaryTransportStream* pStream, Listener* pListener, uint32_t& cmd, uint16_t& length,
                  int& headerState, const char* readOverPacket, const char* owner)
{
    while (takeHeader(pStream, cmd, length, headerState)) {
        PayloadView payload(pStream, length);
        if (pListener)
            pListener->onCmdReceived(cmd, length, &payload);
        const uint64_t consumed = payload.consumed();
        if (consumed > length)
            throw readOverPacket;
        if (consumed < length) {
            LogPrint::log("%s: left over bytes in packet, adjusting.", owner);
            payload.skip(int32_t(length - consumed));
        }
        headerState = 0;
    }
}

} // namespace CmdPacketDetail
