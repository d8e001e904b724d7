#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "crypto/StreamCipher.h"
#include "streams/NonCopyable.h"

// The keystream of a cipher computed ahead on a thread of its own, so that a
// connection moving much data spends only an XOR per byte on its own thread.
// The bytes are the same as the cipher's own process would give from the
// position it had at start. One thread at a time may call process; a segment
// the thread has not made by the time process needs it, process makes itself
// rather than wait. The thread then goes on beyond the segment process is in,
// so that the two make different segments: when the thread falls behind (a
// busy machine), they share the work instead of both making the same bytes.
class KeystreamAhead : public NonCopyable {
public:
    static constexpr size_t kSegmentSize = 16384;
    // 1 MiB, which stays in the caches between the two threads (a larger ring
    // made the connection's XOR wait for memory). The thread is woken once a
    // quarter of the ring is free, so that three quarters are still made
    // when it gets to run on a busy machine; if it comes later still, the
    // connection and the thread share the work (see above).
    static constexpr size_t kSegments = 64;
    static constexpr size_t kWakeWhenFree = kSegments / 4;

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
    // The same from input to output (which may be the same buffer): a copy
    // that deciphers on the way costs one pass over the bytes instead of two.
    [[nodiscard]] bool process(const void* input, void* output, size_t n);
    // The position of the next keystream byte process uses.
    uint64_t position() const { return mPosition; }

private:
    void produce();

    StreamCipher mCipher; // the thread's own
    StreamCipher mOwn; // process's own, for what it makes itself
    uint64_t mStart = 0; // keystream position of segment 0
    std::vector<uint8_t> mRing;
    // Per ring slot: 1 + the number of the segment made in it, published
    // after its bytes are written (0: none yet). process reads a slot's bytes
    // only when it holds the segment process is in; the thread writes only
    // slots of segments beyond that one.
    std::unique_ptr<std::atomic<uint64_t>[]> mMade;
    std::mutex mMutex;
    std::condition_variable mChanged;
    // Guarded by mMutex: the segment process is in; the thread makes segments
    // above it and below it + kSegments.
    uint64_t mConsumed = 0;
    bool mStop = false;
    // A waiting thread is woken only once kWakeWhenFree segments are free: a
    // wake-up per segment would cost more than the segment.
    bool mProducerWaits = false;
    bool mWakeSent = false; // once per wait
    uint64_t mWaitingAt = 0; // the segment the waiting thread makes next
    // The consumer's side.
    uint64_t mPosition = 0;
    size_t mOffset = 0; // in the current segment
    std::thread mThread;
};
