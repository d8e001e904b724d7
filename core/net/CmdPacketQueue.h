#pragma once

#include "streams/NonCopyable.h"
#include "streams/TypedBinaryMemoryStream.h"

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <vector>

class TypedBinaryTransportStream;
class TypedCipherTransportStream;

// The outgoing packet ring of the service connection and the reader of its
// incoming packets (same frame as CmdPacketStream). Producers on any thread
// build packets between beginCmd and endCmd while holding the queue's
// recursive lock; the transport thread drains the ring with sendNext and takes
// received packets out under the same lock.
//
// A received packet's payload is copied out and its listener called without
// the lock: handlers take other locks (a transfer session's, the connection's)
// whose holders queue packets, so the queue's lock is never held while they
// wait. The cipher switches take the lock, so they never fall inside a packet
// being written or taken out; a switch made by a handler applies to the bytes
// after that packet.
//
// The ring holds capacity - 1 packets. Throws kReadOverPacket when a listener
// reads past its payload.
class CmdPacketQueue : public NonCopyable {
public:
    static constexpr const char* kReadOverPacket = "CmdPacketQueue: read over packet size!";
    static constexpr size_t kHeaderSize = 6;
    static constexpr size_t kMaxPayload = 65535;
    static constexpr size_t kSlotReserve = 256;

    class Listener {
    public:
        // The result is the owner's; the queue ignores it.
        virtual bool onCmdReceived(uint32_t cmd, uint16_t length, TypedBinaryStream* pStream) = 0;
        // Called after the producer lock is released.
        virtual void onCmdQueued() = 0;

    protected:
        ~Listener() = default;
    };

    // Holds the producer lock from beginCmd until end(), and gives the packet up
    // (releasing the lock) when it goes out of scope without end(), as on an
    // exception while the payload is written.
    class ScopedCmd : public NonCopyable {
    public:
        ScopedCmd(CmdPacketQueue& queue, uint32_t cmd) : mQueue(queue), mpStream(queue.beginCmd(cmd)) {}
        ~ScopedCmd()
        {
            if (mpStream)
                mQueue.abortCmd();
        }
        explicit operator bool() const { return mpStream != nullptr; }
        TypedBinaryStream* operator->() const { return mpStream; }
        TypedBinaryStream& stream() const { return *mpStream; }
        bool end()
        {
            if (!mpStream)
                return false;
            mpStream = nullptr;
            return mQueue.endCmd();
        }

    private:
        CmdPacketQueue& mQueue;
        TypedBinaryStream* mpStream;
    };

    explicit CmdPacketQueue(int capacity);

    void setListener(Listener* pListener, TypedBinaryTransportStream* pStream);
    // The same for an enciphering stream, whose ciphers the switches below turn on.
    void setListener(Listener* pListener, TypedCipherTransportStream* pStream);
    void detachListener();
    // Drops every queued packet and the receive state.
    void clear();

    // The builder for the payload with the lock held, or null (lock released)
    // when the ring is full.
    TypedBinaryStream* beginCmd(uint32_t cmd);
    // Queues the packet and releases the lock; false (packet dropped) when the
    // ring is full or the payload does not fit the 16-bit length.
    bool endCmd();
    // Drops the packet being built and releases the lock.
    void abortCmd();

    bool isEmpty();
    int count();
    // Waits until a packet fits the ring, at most timeoutMs; true when one does.
    // For producers that would rather wait than drop: never from the thread
    // that drains the ring, nor with the producer lock held.
    bool waitForRoom(int timeoutMs);
    uint32_t headCmd();
    // Bytes the head packet takes on the wire (header included); 0 when empty.
    size_t headSize();
    // Writes the head packet (id, length, payload) and moves on; false when
    // nothing is queued, no stream is attached, or a write failed (the packet
    // is dropped then: the connection is broken).
    bool sendNext();

    void onDataReceived(const uint8_t* pData, size_t count);

    // Switch a direction of the attached enciphering stream to Salsa20 under
    // key (32 bytes) and nonce (8 bytes), from the next byte on (bytes already
    // buffered but not yet taken out included). False without such a stream
    // or for a wrong key or nonce.
    bool setReceiveCipher(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce);
    bool setSendCipher(const std::vector<uint8_t>& key, const std::vector<uint8_t>& nonce);

private:
    struct Slot {
        uint32_t cmd = 0;
        std::vector<uint8_t> payload;
    };

    bool isFullLocked() const { return (mTail + 1) % mCapacity == mHead; }
    bool finishCmd(bool keep);
    // Takes the next complete packet's payload into mPayloadIn.
    bool takePacketLocked();

    std::vector<Slot> mSlots;
    TypedBinaryMemoryStream mBuilder;
    Listener* mpListener = nullptr;
    TypedBinaryTransportStream* mpStream = nullptr;
    TypedCipherTransportStream* mpCipherStream = nullptr;
    int mCapacity;
    int mHead = 0;
    int mTail = 0;
    uint32_t mCmdIn = 0;
    uint16_t mLengthIn = 0;
    int mHeaderState = 0;
    bool mBuilding = false;
    // Only the receiving thread touches it, also outside the lock.
    std::vector<uint8_t> mPayloadIn;
    std::recursive_mutex mMutex;
    std::condition_variable_any mRoom;
    int mRoomWaiters = 0;
};
