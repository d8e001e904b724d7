#pragma once

#include "log/LogPrint.h"
#include "net/TypedBinaryTransportStream.h"

#include <cstdint>

// The receive side that CmdPacketQueue and CmdPacketStream share: one frame
// (u32 id, u16 length, payload), read from the buffered transport stream.
namespace CmdPacketDetail {

constexpr size_t kHeaderSize = 6;

// Hands every complete packet in pStream to pListener (when set). The header
// of a packet whose payload is still missing is kept in cmd, length and
// headerState across calls. A listener that reads past its payload makes
// this throw readOverPacket; what it leaves unread is skipped (logged with
// owner as the prefix).
template <typename Listener>
void parsePackets(TypedBinaryTransportStream* pStream, Listener* pListener, uint32_t& cmd, uint16_t& length,
                  int& headerState, const char* readOverPacket, const char* owner)
{
    for (;;) {
        if (headerState == 0) {
            if (!pStream->canRead(int32_t(kHeaderSize)))
                break;
            cmd = pStream->readUInt32BE();
            length = pStream->readUInt16BE();
            headerState = 1;
        }
        if (!pStream->canRead(length))
            break;
        const uint64_t before = pStream->bytesRead();
        if (pListener)
            pListener->onCmdReceived(cmd, length, pStream);
        const uint64_t consumed = pStream->bytesRead() - before;
        if (consumed > length)
            throw readOverPacket;
        if (consumed < length) {
            LogPrint::log("%s: left over bytes in packet, adjusting.", owner);
            pStream->skip(int32_t(length - consumed));
        }
        headerState = 0;
    }
}

} // namespace CmdPacketDetail
