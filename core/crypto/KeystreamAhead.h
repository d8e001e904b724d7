#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/StreamCipher.h"
#include "streams/NonCopyable.h"

// The keystream of a cipher computed ahead on a thread of its own, so that a
// connection moving much data spends only an XOR per byte on its own thread.
// The bytes are the same as the cipher's own process would give from the
// position it had at start. One thread at a time may call process; when the
// thread has fallen behind (a busy machine), process makes the keystream
// itself rather than wait, and the thread skips what was taken that way.
class KeystreamAhead : public NonCopyable {
public:
    static constexpr size_t kSegmentSize = 16384;
    // 1 MiB: on a busy machine the thread, woken when half the ring is used,
    // may run only a millisecond later; with a smaller ring the connection
    // has used it up by then and makes its keystream itself from then on.
    static constexpr size_t kSegments = 64;

    KeystreamAhead();
    ~KeystreamAhead();

    // Takes a copy of the cipher at its position and starts the thread. False
    // for an empty cipher.
    [[nodiscard]] bool start(const StreamCipher& cipher);
    // Ends the thread and wipes the keystream made ahead.
    void stop();
    bool running() const { return mThread.joinable(); }
    // XORs n bytes in place with the next keystream bytes. False when not running.
    [[nodiscard]] bool process(void* buffer, size_t n);
    // The position of the next keystream byte process uses.
    uint64_t position() const { return mPosition; }

private:
    void produce();

    StreamCipher mCipher; // the thread's own
    StreamCipher mOwn; // process's own, for what it makes itself
    uint64_t mStart = 0; // keystream position of segment 0
    std::vector<uint8_t> mRing;
    std::mutex mMutex;
    std::condition_variable mChanged;
    // Guarded by mMutex: segments mConsumed .. mProduced - 1 are made and not
    // used; below mConsumed they are used (or made by process itself).
    uint64_t mProduced = 0;
    uint64_t mConsumed = 0;
    bool mStop = false;
    // A waiting thread is woken only once half the ring is free: a wake-up
    // per segment would cost more than the segment.
    bool mProducerWaits = false;
    // The consumer's side.
    uint64_t mPosition = 0;
    uint64_t mAvailable = 0; // segments the consumer knows to be made
    size_t mOffset = 0; // in the current segment
    std::thread mThread;
};
