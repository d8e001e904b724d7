#include "transfer/TransferWriteBehind.h"

#include "streams/TypedBinaryStream.h"

TransferWriteBehind::~TransferWriteBehind()
{
    (void)finish();
}

void TransferWriteBehind::start(TypedBinaryStream* file)
{
    (void)finish();
    mQueue.clear();
    mFree.clear();
    mWriting = false;
    mFailed = false;
    mStop = false;
    mThread = std::thread([this, file] { run(file); });
}

bool TransferWriteBehind::submit(std::vector<uint8_t>& block, size_t n)
{
    if (!mThread.joinable())
        return false;
    const size_t size = block.size();
    std::unique_lock<std::mutex> lock(mMutex);
    mChanged.wait(lock, [&] { return mFailed || mQueue.size() + (mWriting ? 1 : 0) < kBlocks; });
    if (mFailed)
        return false;
    mQueue.emplace_back(std::move(block), n);
    if (!mFree.empty()) {
        block = std::move(mFree.back());
        mFree.pop_back();
    } else {
        block.clear();
    }
    block.resize(size);
    lock.unlock();
    mChanged.notify_all();
    return true;
}

bool TransferWriteBehind::finish()
{
    if (!mThread.joinable())
        return !mFailed;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mStop = true;
    }
    mChanged.notify_all();
    mThread.join();
    mFree.clear();
    return !mFailed;
}

void TransferWriteBehind::run(TypedBinaryStream* file)
{
    std::unique_lock<std::mutex> lock(mMutex);
    for (;;) {
        mChanged.wait(lock, [&] { return mStop || !mQueue.empty(); });
        if (mQueue.empty())
            return; // stopped with everything written
        auto item = std::move(mQueue.front());
        mQueue.pop_front();
        mWriting = true;
        lock.unlock();
        const bool ok = mFailed || item.second == 0 || file->write(item.first.data(), int32_t(item.second));
        lock.lock();
        mWriting = false;
        if (!ok)
            mFailed = true;
        mFree.push_back(std::move(item.first));
        mChanged.notify_all();
    }
}
