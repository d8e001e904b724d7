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

// The keystream of a cipher computed ahead on threads of their own, so that a
// connection moving much data spends only an XOR per byte on its own thread.
// The bytes are the same as the cipher's own process would give from the
// position it had at start. One thread at a time may call process; a segment
// the threads have not made by the time process needs it, process makes
// itself rather than wait. The threads then go on beyond the segment process
// is in, so that all make different segments: when they fall behind (a busy
// machine), they share the work instead of making the same bytes twice. Two
// threads: with one, a fast connection waits for the cipher of one core.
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
    static constexpr size_t kThreads = 2;
    static_assert(kSegments % kThreads == 0, "each thread keeps to its own ring slots");

    KeystreamAhead();
    ~KeystreamAhead();

    // Takes a copy of the cipher at its position and starts the thread. False
    // for an empty cipher.
    [[nodiscard]] bool start(const StreamCipher& cipher);
    // Ends the thread and wipes the keystream made ahead.
    void stop();
    bool running() const { return mRunning; }
    // XORs n bytes in place with the next keystream bytes. False when not running.
    [[nodiscard]] bool process(void* buffer, size_t n);
    // The same from input to output (which may be the same buffer): a copy
    // that deciphers on the way costs one pass over the bytes instead of two.
    [[nodiscard]] bool process(const void* input, void* output, size_t n);
    // The position of the next keystream byte process uses.
    uint64_t position() const { return mPosition; }

private:
    void produce(size_t thread);

    StreamCipher mCiphers[kThreads]; // one for each thread
    StreamCipher mOwn; // process's own, for what it makes itself
    uint64_t mStart = 0; // keystream position of segment 0
    std::vector<uint8_t> mRing;
    // Per ring slot: 1 + the number of the segment made in it, published
    // after its bytes are written (0: none yet). process reads a slot's bytes
    // only when it holds the segment process is in; the threads write only
    // slots of segments beyond that one, each a segment it claimed.
    std::unique_ptr<std::atomic<uint64_t>[]> mMade;
    std::mutex mMutex;
    std::condition_variable mChanged;
    // Guarded by mMutex: the segment process is in; the threads make segments
    // above it and below it + kSegments, thread i those whose number leaves
    // i when divided by kThreads, so that no two threads share a ring slot.
    uint64_t mConsumed = 0;
    bool mStop = false;
    // Waiting threads are woken only once kWakeWhenFree segments are free: a
    // wake-up per segment would cost more than the segment.
    uint64_t mWaitingFor[kThreads] = {}; // the segment a waiting thread makes next; UINT64_MAX: not waiting
    bool mWakeSent = false; // once while they wait
    // The consumer's side.
    uint64_t mPosition = 0;
    size_t mOffset = 0; // in the current segment
    bool mRunning = false;
    std::thread mThreads[kThreads];
};
