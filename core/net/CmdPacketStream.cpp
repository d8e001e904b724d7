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

namespace {
void putHeader(uint8_t* p, uint32_t cmd, uint16_t length)
{
    p[0] = uint8_t(cmd >> 24);
    p[1] = uint8_t(cmd >> 16);
    p[2] = uint8_t(cmd >> 8);
    p[3] = uint8_t(cmd);
    p[4] = uint8_t(length >> 8);
    p[5] = uint8_t(length);
}
} // namespace

// The header goes straight into the vector: the same bytes the stream's own
// writes would put there, without four calls through the stream per packet.
TypedBinaryStream* CmdPacketStream::beginCmd(uint32_t cmd)
{
    mCmdOut = cmd;
    if (mPacket.size() < kHeaderSize)
        mPacket.resize(kHeaderSize);
    putHeader(mPacket.data(), cmd, 0);
    mReadPos = 0;
    mWritePos = int64_t(kHeaderSize);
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
    mReadPos = 0;
    mWritePos = 0;
    if (total < int64_t(kHeaderSize) || total > int64_t(kMaxPacketSize) || mPacket.size() < size_t(total)) {
        LogPrint::log("CmdPacketStream: endCmd() packet of %lld bytes does not fit the frame, dropped!",
                      (long long)total);
        return false;
    }
    putHeader(mPacket.data(), mCmdOut, uint16_t(total - int64_t(kHeaderSize)));
    if (!mpStream)
        return false;
    mSent.emplace_back(mCmdOut, uint16_t(total));
    // A large packet leaves in this vector itself; the stream gets another.
    if (!mpStream->writeTaking(mPacket, size_t(total))) {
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
    uint8_t header[kHeaderSize];
    putHeader(header, cmd, uint16_t(n));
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
