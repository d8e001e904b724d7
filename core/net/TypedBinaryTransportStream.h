#pragma once

#include "streams/NonCopyable.h"
#include "streams/TypedBinaryStream.h"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <vector>

class TransportClientBase;

// The typed stream over the bytes a TCP transport receives: the owner appends
// every received chunk, the packet readers take whole packets out of it; written
// bytes go straight to the transport's send.
//
// Non-blocking by default (every owner keeps it so). In blocking mode canRead
// waits, up to the timing's limit, until the bytes are there; it throws
// kMissingBytes when they do not come, the transport is gone or not connected,
// or the stream is closed or woken.
class TypedBinaryTransportStream : public TypedBinaryStream, public NonCopyable {
public:
    static constexpr const char* kMissingBytes = "TypedBinarySocketStream: missing bytes!";

    enum Mode { NON_BLOCKING = 0, BLOCKING = 1 };

    struct Timings {
        int64_t blockingWaitMicros = 15000000;
    };

    TypedBinaryTransportStream();
    virtual ~TypedBinaryTransportStream();

    void attach(TransportClientBase* pTransport);
    TransportClientBase* transport();
    void setMode(Mode mode);
    Mode mode();
    void setTimings(const Timings& timings);

    void append(const uint8_t* pData, size_t n);
    // Received bytes that the caller keeps valid until keepLent: they count
    // as buffered behind the ring's own, so that readers take whole packets
    // straight from the receive buffer without a copy into the ring first.
    // keepLent copies into the ring only what was not taken.
    void lend(const uint8_t* pData, size_t n);
    void keepLent();
    // Releases every thread waiting in canRead.
    void wakeWaiters();
    // Bytes taken out since construction (every read adds the count it asked for).
    uint64_t bytesRead();
    size_t available();

    // For readers that take whole records out at once: the buffer's lock, the
    // bytes buffered and a take under that lock (counted in bytesRead; the
    // enciphering stream deciphers what it takes). n <= bufferedLocked().
    std::unique_lock<std::recursive_mutex> lockBuffer() { return std::unique_lock<std::recursive_mutex>(mMutex); }
    size_t bufferedLocked() const { return mCount + mLentCount; }
    virtual bool takeBuffered(uint8_t* pOut, size_t n);
    // Under the buffer's lock: the next n bytes (n <= bufferedLocked()) when
    // they lie in one piece of the lent bytes, taken out without a copy and
    // counted in bytesRead; null, nothing taken, otherwise. The caller hands
    // them through copyTaken, in order, before it takes anything else.
    const uint8_t* takeLentLocked(size_t n);
    // Copies bytes taken by takeLentLocked (the enciphering stream deciphers
    // them on the way). Needs no lock: the bytes are the caller's alone.
    virtual bool copyTaken(const uint8_t* pTaken, uint8_t* pOut, size_t n);

    bool canRead(int32_t n) override;
    bool setReadPos(int64_t pos) override;
    bool setWritePos(int64_t pos) override;
    // Takes min(n, buffered) bytes; readers ask canRead first.
    bool read(void* buffer, int32_t n) override;
    bool write(const void* buffer, int32_t n) override;
    // Writes head, then body, as one send, straight into the transport's
    // write queue (the enciphering stream enciphers them on the way).
    virtual bool writeParts(const uint8_t* head, size_t headCount, const uint8_t* body, size_t bodyCount);
    // Writes the first count bytes of bytes as one send, which the transport
    // may take the vector for instead of copying (bytes then holds another
    // one; see TransportClientBase::sendTaking). The enciphering stream
    // enciphers them in place first.
    virtual bool writeTaking(std::vector<uint8_t>& bytes, size_t count);
    virtual bool isValid();
    // Wakes every waiter, then detaches the transport.
    virtual void close();

protected:
    std::recursive_mutex mMutex;

    // Sends headCount + bodyCount bytes that fill writes.
    bool writeFilled(size_t count, const std::function<bool(uint8_t*)>& fill);

    // Adds a take made through takeLockedVia to bytesRead.
    void countTaken(size_t n) { mBytesRead += uint64_t(n); }

    // Hands the next n buffered bytes (n <= bufferedLocked()) to f(source,
    // count) in order, in up to three contiguous pieces, and drops them.
    template <typename F>
    void takeLockedVia(size_t n, F&& f)
    {
        const size_t fromRing = std::min(n, mCount);
        if (fromRing > 0) {
            const size_t size = mRing.size();
            const size_t first = std::min(fromRing, size - mHead);
            f(mRing.data() + mHead, first);
            if (fromRing > first)
                f(mRing.data(), fromRing - first);
            mHead = (mHead + fromRing) % size;
            mCount -= fromRing;
            if (mCount == 0)
                mHead = 0;
        }
        const size_t fromLent = std::min(n - fromRing, mLentCount);
        if (fromLent > 0) {
            f(mpLent, fromLent);
            mpLent += fromLent;
            mLentCount -= fromLent;
        }
    }

private:
    Mode mMode = NON_BLOCKING;
    // Set under both locks, so read under either: writes take only the second,
    // and a packet sent does not wait for the buffer's lock (nor the other way).
    std::mutex mTransportMutex;
    TransportClientBase* mpTransport = nullptr;
    std::condition_variable_any mCondition;
    uint64_t mWakeups = 0;
    uint64_t mBytesRead = 0;
    // A ring: every byte is copied once in and once out, whatever the sizes of
    // the chunks and the reads; it grows when an append does not fit.
    std::vector<uint8_t> mRing;
    size_t mHead = 0;
    size_t mCount = 0;
    const uint8_t* mpLent = nullptr;
    size_t mLentCount = 0;
    Timings mTimings;

    void putLocked(const uint8_t* pData, size_t n);
    void takeLocked(uint8_t* pOut, size_t n);
};
