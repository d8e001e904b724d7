#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "streams/NonCopyable.h"

class TypedBinaryStream;

// Writes received blocks to a file on a thread of its own (with whatever
// cipher the file stream applies), so that the receiving thread goes on
// reading the connection meanwhile. Between start and finish only this
// thread uses the file.
class TransferWriteBehind : public NonCopyable {
public:
    static constexpr size_t kBlocks = 4;

    TransferWriteBehind() = default;
    ~TransferWriteBehind();

    void start(TypedBinaryStream* file);
    bool running() const { return mThread.joinable(); }
    // Queues the first n bytes of the block for writing and hands back an
    // empty block of the same size to fill next; waits while kBlocks are
    // queued. False once a write has failed.
    [[nodiscard]] bool submit(std::vector<uint8_t>& block, size_t n);
    // Waits until every queued block is written and ends the thread; the file
    // is the caller's again. False when a write failed.
    [[nodiscard]] bool finish();

private:
    void run(TypedBinaryStream* file);

    std::mutex mMutex;
    std::condition_variable mChanged;
    // Guarded by mMutex.
    std::deque<std::pair<std::vector<uint8_t>, size_t>> mQueue;
    std::vector<std::vector<uint8_t>> mFree;
    bool mWriting = false;
    bool mFailed = false;
    bool mStop = false;
    std::thread mThread;
};
