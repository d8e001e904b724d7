#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "streams/NonCopyable.h"

class TypedBinaryStream;

// Reads a range of a file on a thread of its own, a few large blocks ahead of
// the sender, so that the sending thread does not wait for the disk (nor for a
// file cipher). Between start and stop only this thread uses the file.
class TransferReadAhead : public NonCopyable {
public:
    static constexpr size_t kBlockSize = 256 * 1024;
    static constexpr size_t kBlocks = 4;

    TransferReadAhead() = default;
    ~TransferReadAhead();

    // Reads length bytes from the file's read position on.
    void start(TypedBinaryStream* file, uint64_t length);
    // Waits for the thread to end; the file is the caller's again.
    void stop();
    bool running() const { return mThread.joinable(); }
    // Copies the next n bytes of the range. False when the file did not deliver
    // them (or past the range).
    [[nodiscard]] bool read(uint8_t* out, size_t n);
    // The next n bytes of the range where they lie, for a caller that copies
    // them on its own way (enciphering); null when the file did not deliver
    // them, past the range, or when they cross into the next block (then
    // read copies them). consume(n) must follow before any other call.
    const uint8_t* peek(size_t n);
    void consume(size_t n);

private:
    void run(TypedBinaryStream* file, uint64_t length);
    // The reader's side: true once the block at mConsumed is filled.
    bool waitForBlock();

    std::vector<std::vector<uint8_t>> mBlocks;
    std::mutex mMutex;
    std::condition_variable mChanged;
    // Guarded by mMutex.
    uint64_t mFilled = 0; // blocks read
    uint64_t mConsumed = 0; // blocks used up
    bool mFailed = false; // the file ended or failed before the range did
    bool mStop = false;
    // Either side wakes the other only when that one waits.
    bool mFillerWaits = false;
    bool mReaderWaits = false;
    // The reader's side.
    uint64_t mAvailable = 0;
    size_t mOffset = 0;
    uint64_t mLeft = 0;
    std::thread mThread;
};

class CmdPacketStream;

// Sends the next n bytes read ahead as one data packet, enciphered on their way
// into the transport's write queue; only a chunk that crosses two blocks is
// copied first. False when the file could not be read (a failed write is the
// connection's end, which its own report handles).
bool sendDataPacket(TransferReadAhead& reader, CmdPacketStream& framer, uint32_t n);
