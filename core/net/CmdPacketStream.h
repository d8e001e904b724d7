#pragma once

#include "streams/TypedBinaryMemoryStream.h"

#include <cstdint>
#include <deque>
#include <utility>
#include <vector>

class TypedBinaryTransportStream;

// The packet frame of both protocols: command id (u32), payload length (u16),
// payload; big-endian. This framer builds one packet at a time in its own
// vector, writes it whole, and tells its listener when each packet has been
// written out. It has no lock: it is used on its owner's I/O thread only.
//
// Throws kReadOverPacket when a listener reads past its payload, and
// kMissingCmd when sent-byte reports match no packet.
class CmdPacketStream : public TypedBinaryMemoryStream {
public:
    static constexpr const char* kReadOverPacket = "CmdPacketStream: read over packet size!";
    static constexpr const char* kMissingCmd = "CmdPacketStream: handle sent bytes for missing Cmd!";
    static constexpr size_t kHeaderSize = 6;
    // The sent-byte accounting counts whole packets in 16 bits.
    static constexpr size_t kMaxPacketSize = 65535;
    static constexpr size_t kMaxPayload = kMaxPacketSize - kHeaderSize;

    class Listener {
    public:
        // The stream holds the whole payload; the listener reads it from there.
        virtual void onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* pStream) = 0;
        // All bytes of this packet (size includes the header) have been written out.
        virtual void onCmdSent(uint32_t cmd, uint16_t size) = 0;

    protected:
        ~Listener() = default;
    };

    CmdPacketStream(Listener* pListener, TypedBinaryTransportStream* pStream);

    // The caller writes the payload into the returned stream (this one).
    TypedBinaryStream* beginCmd(uint32_t cmd);
    // Room for n more payload bytes at the write position, which the caller
    // fills itself (a file read straight into the packet); null when they do
    // not fit the frame.
    uint8_t* reserve(size_t n);
    // Writes the packet; false (nothing written) when the payload does not fit
    // the frame or the write failed.
    bool endCmd();
    // A whole packet whose payload lies elsewhere (a file block): written
    // from there, without building it in this stream first. False (nothing
    // written) as endCmd.
    bool sendCmd(uint32_t cmd, const uint8_t* payload, size_t n);

    void onDataReceived(const uint8_t* pData, size_t count);
    void onDataSent(size_t count);
    void close();

    size_t packetsInFlight() const { return mSent.size(); }

private:
    uint32_t mCmdOut = 0;
    uint32_t mCmdIn = 0;
    Listener* mpListener;
    std::vector<uint8_t> mPacket;
    TypedBinaryTransportStream* mpStream;
    uint16_t mLengthIn = 0;
    int mHeaderState = 0;
    int32_t mBytesSent = 0;
    std::deque<std::pair<uint32_t, uint16_t>> mSent;
};
