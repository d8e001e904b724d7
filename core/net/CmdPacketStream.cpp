#include "net/CmdPacketStream.h"

#include "log/LogPrint.h"
#include "net/CmdPacketDetail.h"
#include "net/TypedBinaryTransportStream.h"

static_assert(CmdPacketStream::kHeaderSize == CmdPacketDetail::kHeaderSize, "one frame header");

CmdPacketStream::CmdPacketStream(Listener* pListener, TypedBinaryTransportStream* pStream)
    : mpListener(pListener), mpStream(pStream)
{
    attach(&mPacket, true);
}

TypedBinaryStream* CmdPacketStream::beginCmd(uint32_t cmd)
{
    rewind();
    mCmdOut = cmd;
    writeUInt32BE(cmd);
    writeUInt16BE(0);
    return this;
}

uint8_t* CmdPacketStream::reserve(size_t n)
{
    const int64_t pos = writePos();
    if (pos < int64_t(kHeaderSize) || pos + int64_t(n) > int64_t(kMaxPacketSize))
        return nullptr;
    if (mPacket.size() < size_t(pos) + n)
        mPacket.resize(size_t(pos) + n);
    setWritePos(pos + int64_t(n));
    return mPacket.data() + pos;
}

bool CmdPacketStream::endCmd()
{
    const int64_t total = writePos();
    rewind();
    if (total < int64_t(kHeaderSize) || total > int64_t(kMaxPacketSize)) {
        LogPrint::log("CmdPacketStream: endCmd() packet of %lld bytes does not fit the frame, dropped!",
                      (long long)total);
        return false;
    }
    writeUInt32BE(mCmdOut);
    writeUInt16BE(uint16_t(total - int64_t(kHeaderSize)));
    rewind();
    if (!mpStream)
        return false;
    mSent.emplace_back(mCmdOut, uint16_t(total));
    if (!mpStream->write(mPacket.data(), int32_t(total))) {
        mSent.pop_back();
        LogPrint::log("CmdPacketStream: endCmd() write failed!");
        return false;
    }
    return true;
}

bool CmdPacketStream::sendCmd(uint32_t cmd, const uint8_t* payload, size_t n)
{
    if (n > kMaxPayload) {
        LogPrint::log("CmdPacketStream: sendCmd() packet of %lld bytes does not fit the frame, dropped!",
                      (long long)(n + kHeaderSize));
        return false;
    }
    if (!mpStream)
        return false;
    const uint8_t header[kHeaderSize] = {uint8_t(cmd >> 24), uint8_t(cmd >> 16), uint8_t(cmd >> 8),
                                         uint8_t(cmd),       uint8_t(n >> 8),    uint8_t(n)};
    mSent.emplace_back(cmd, uint16_t(n + kHeaderSize));
    if (!mpStream->writeParts(header, kHeaderSize, payload, n)) {
        mSent.pop_back();
        LogPrint::log("CmdPacketStream: sendCmd() write failed!");
        return false;
    }
    return true;
}

void CmdPacketStream::onDataReceived(const uint8_t* pData, size_t count)
{
    if (!mpStream)
        return;
    // Whole packets are taken straight from the received bytes; only a
    // packet cut off at the end is copied into the stream's buffer, also
    // when a listener or the parser throws.
    struct Keep {
        TypedBinaryTransportStream* stream;
        ~Keep() { stream->keepLent(); }
    } keep{mpStream};
    mpStream->lend(pData, count);
    CmdPacketDetail::parsePackets(mpStream, mpListener, mCmdIn, mLengthIn, mHeaderState, kReadOverPacket,
                                  "CmdPacketStream");
}

void CmdPacketStream::onDataSent(size_t count)
{
    mBytesSent += int32_t(count);
    if (mBytesSent == 0)
        return;
    while (!mSent.empty()) {
        const auto [cmd, size] = mSent.front();
        if (mBytesSent < int32_t(size))
            return;
        mSent.pop_front();
        mBytesSent -= size;
        if (mBytesSent != 0)
            LogPrint::log("CmdPacketStream: mBytesSent left over %i", mBytesSent);
        if (mpListener)
            mpListener->onCmdSent(cmd, size);
        if (mBytesSent == 0)
            return;
    }
    throw kMissingCmd;
}

void CmdPacketStream::close()
{
    if (mpStream)
        mpStream->wakeWaiters();
}
