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
// payload is buffered, under one hold of the buffer's lock. With pSpan, a
// payload that lies in one piece of the lent bytes is taken too and *pSpan
// points at it (null when it is not).
inline bool takeHeader(TypedBinaryTransportStream* pStream, uint32_t& cmd, uint16_t& length, int& headerState,
                       const uint8_t** pSpan = nullptr)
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
    if (pStream->bufferedLocked() < length)
        return false;
    if (pSpan)
        *pSpan = pStream->takeLentLocked(length);
    return true;
}

// The payload of one packet as its listener reads it. Mostly it was taken
// whole with its header (a span of the received bytes), and reads copy from
// there without the buffer's lock; otherwise each read takes from the
// buffer, where all of it already is. Reads past the payload still reach the
// stream (the framer reports them as an over-read).
class PayloadView : public TypedBinaryStream {
public:
    PayloadView(TypedBinaryTransportStream* pStream, uint16_t length, const uint8_t* pSpan)
        : mpStream(pStream), mLeft(length), mpSpan(pSpan), mSpanLeft(pSpan ? length : 0)
    {
    }

    uint64_t consumed() const { return mConsumed; }

    bool canRead(int32_t n) override
    {
        if (n < 0)
            return false;
        // The span's bytes are out of the stream already: beyond the payload
        // the stream must hold the rest.
        return uint64_t(n) <= mLeft || mpStream->canRead(int32_t(uint64_t(n) - mSpanLeft));
    }
    bool setReadPos(int64_t) override { return false; }
    bool setWritePos(int64_t) override { return false; }
    bool read(void* buffer, int32_t n) override
    {
        if (n < 0)
            return false;
        uint8_t* out = static_cast<uint8_t*>(buffer);
        size_t wanted = size_t(n);
        bool ok = true;
        if (mSpanLeft > 0 && wanted > 0) {
            const size_t k = std::min<size_t>(wanted, mSpanLeft);
            ok = mpStream->copyTaken(mpSpan, out, k);
            mpSpan += k;
            mSpanLeft -= k;
            out += k;
            wanted -= k;
        }
        if (wanted > 0) {
            auto lock = mpStream->lockBuffer();
            ok = mpStream->takeBuffered(out, std::min(wanted, mpStream->bufferedLocked())) && ok;
        }
        mConsumed += uint64_t(n);
        mLeft -= std::min(mLeft, uint64_t(n));
        return ok;
    }
    bool write(const void* buffer, int32_t n) override { return mpStream->write(buffer, n); }

private:
    TypedBinaryTransportStream* mpStream;
    uint64_t mLeft;
    const uint8_t* mpSpan;
    uint64_t mSpanLeft;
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
    const uint8_t* span = nullptr;
    while (takeHeader(pStream, cmd, length, headerState, &span)) {
        PayloadView payload(pStream, length, span);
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
