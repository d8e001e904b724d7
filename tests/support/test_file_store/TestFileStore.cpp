#include "TestFileStore.h"

#include "util/UninitialisedAllocator.h"

#include <sodium.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <time.h>
#include <unistd.h>

#include <boost/filesystem.hpp>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <fstream>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <utility>

namespace {

constexpr uint32_t CMD_CONNECT = 0x4F727600;
constexpr uint32_t CMD_PLEASE_AUTHENTICATE = 0x401;
constexpr uint32_t CMD_AUTHENTICATE = 0x402;
constexpr uint32_t CMD_AUTHENTICATE_ACK = 0x403;
constexpr uint32_t CMD_AUTHENTICATE_NAK = 0x404;
constexpr uint32_t CMD_ITEM_RECV_REQUEST = 0x410;
constexpr uint32_t CMD_REQUEST_ITEM_RESPONSE = 0x411;
constexpr uint32_t CMD_ITEM_SEND_REQUEST = 0x418;
constexpr uint32_t CMD_ITEM_SEND_RESPONSE = 0x419;
constexpr uint32_t CMD_ITEM_DATA = 0x420;
constexpr uint32_t CMD_ITEM_RECV_SUCCESS = 0x430;
constexpr uint32_t CMD_ITEM_SEND_SUCCESS = 0x438;
constexpr uint32_t CMD_UNKNOWN = 0x4FF;

constexpr size_t kChunk = 4096;
constexpr size_t kOutBatch = 256 * 1024;
constexpr size_t kRecvSize = 256 * 1024;
constexpr size_t kReadBlock = 256 * 1024;

constexpr size_t kUploadBatch = 256 * 1024;
constexpr size_t kUploadBlocksQueued = 4;

uint64_t getU64(const uint8_t* p)
{
    uint64_t v = 0;
    for (int i = 0; i < 8; ++i)
        v = (v << 8) | p[i];
    return v;
}

void putU64(std::vector<uint8_t>& out, uint64_t v)
{
    for (int i = 7; i >= 0; --i)
        out.push_back(uint8_t(v >> (8 * i)));
}

// XSalsa20 keystream at a byte position, as a channel direction needs it:
// Salsa20 under the HSalsa20 subkey of the key and the nonce's first 16 bytes,
// with the nonce's last 8 bytes (the construction of crypto_stream_xsalsa20).
class XSalsa20Stream {
public:
    void init(const uint8_t key[32], const uint8_t nonce[24])
    {
        crypto_core_hsalsa20(mSubKey, nonce, key, nullptr);
        std::memcpy(mNonce, nonce + 16, 8);
        mPos = 0;
        mBlockIndex = UINT64_MAX;
    }
    ~XSalsa20Stream()
    {
        sodium_memzero(mSubKey, sizeof(mSubKey));
        sodium_memzero(mBlock, sizeof(mBlock));
    }

    void process(uint8_t* data, size_t n)
    {
        while (n > 0) {
            size_t off = size_t(mPos % 64);
            if (off != 0 || n < 64) {
                // The block of a partial piece is kept for the piece after it.
                if (mBlockIndex != mPos / 64) {
                    std::memset(mBlock, 0, sizeof(mBlock));
                    crypto_stream_salsa20_xor_ic(mBlock, mBlock, 64, mNonce, mPos / 64, mSubKey);
                    mBlockIndex = mPos / 64;
                }
                size_t take = std::min(64 - off, n);
                for (size_t i = 0; i < take; ++i)
                    data[i] ^= mBlock[off + i];
                data += take;
                n -= take;
                mPos += take;
            } else {
                size_t bulk = n - n % 64;
                crypto_stream_salsa20_xor_ic(data, data, bulk, mNonce, mPos / 64, mSubKey);
                data += bulk;
                n -= bulk;
                mPos += bulk;
            }
        }
    }

private:
    uint8_t mSubKey[32] = {0};
    uint8_t mNonce[8] = {0};
    uint8_t mBlock[64] = {0};
    uint64_t mBlockIndex = UINT64_MAX;
    uint64_t mPos = 0;
};

} // namespace

class TestFileStore::Connection {
public:
    Connection(TestFileStore& store, int fd) : mStore(store), mFd(fd) { randombytes_buf(mOwnHalf, sizeof(mOwnHalf)); }
    ~Connection()
    {
        if (mThread.joinable())
            mThread.join();
        {
            std::lock_guard<std::mutex> lock(mWriteMutex);
            mWriteStop = true;
        }
        mWriteChanged.notify_all();
        if (mWriter.joinable())
            mWriter.join();
        if (mFd >= 0)
            ::close(mFd);
        sodium_memzero(mOwnSecret, sizeof(mOwnSecret));
    }

    void start()
    {
        mThread = std::thread([this] {
            run();
            timespec cpu{};
            ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &cpu);
            {
                std::lock_guard<std::mutex> lock(mStore.mMutex);
                mStore.mStats.connectionsFinished++;
                mStore.mStats.connectionCpuMicros += uint64_t(cpu.tv_sec) * 1000000u + uint64_t(cpu.tv_nsec) / 1000u;
            }
            mFinished = true;
        });
    }
    void shutdown() { ::shutdown(mFd, SHUT_RDWR); }
    void join()
    {
        if (mThread.joinable())
            mThread.join();
    }
    bool finished() const { return mFinished; }

private:
    void run()
    {
        while (true) {
            // Received straight behind what is buffered.
            const size_t have = mIn.size();
            mIn.resize(have + kRecvSize);
            ssize_t n = ::recv(mFd, mIn.data() + have, kRecvSize, 0);
            mIn.resize(have + size_t(std::max<ssize_t>(n, 0)));
            if (n <= 0) {
                closeUpload();
                return;
            }
            if (!parse()) {
                // What arrived is on disk before the peer learns of the close.
                closeUpload();
                closeGracefully();
                return;
            }
        }
    }

    // Sends what is queued, then waits (bounded) for the peer to close.
    void closeGracefully()
    {
        ::shutdown(mFd, SHUT_WR);
        timeval tv{5, 0};
        ::setsockopt(mFd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof(tv));
        uint8_t scratch[4096];
        while (::recv(mFd, scratch, sizeof(scratch), 0) > 0) {
        }
    }

    // Bytes are deciphered when a packet takes them, so that a cipher
    // switched on between two packets applies from the next one on; once it
    // is on, everything received is deciphered at once (it stays on).
    bool available(size_t n)
    {
        if (mIn.size() - mInPos < n)
            return false;
        if (mReadOn) {
            const size_t from = std::max(mDeciphered, mInPos);
            if (from < mIn.size())
                mReadCipher.process(mIn.data() + from, mIn.size() - from);
            mDeciphered = mIn.size();
        }
        return true;
    }
    // The next n bytes, deciphered, left in the input buffer until the next
    // receive; false while they have not all arrived.
    const uint8_t* take(size_t n)
    {
        if (!available(n))
            return nullptr;
        const uint8_t* p = mIn.data() + mInPos;
        mInPos += n;
        return p;
    }
    bool take(size_t n, std::vector<uint8_t>& out)
    {
        const uint8_t* p = take(n);
        if (!p)
            return false;
        out.assign(p, p + n);
        return true;
    }
    // Drops what the packets have taken (before the next receive only: the
    // handlers' views point into the buffer).
    void compactInput()
    {
        if (mInPos < (1 << 20) && mInPos < mIn.size())
            return;
        mIn.erase(mIn.begin(), mIn.begin() + long(mInPos));
        mDeciphered -= std::min(mDeciphered, mInPos);
        mInPos = 0;
    }

    bool parse()
    {
        while (true) {
            if (!mHaveHeader) {
                const uint8_t* header = take(6);
                if (!header) {
                    compactInput();
                    return true;
                }
                mCmd =
                    (uint32_t(header[0]) << 24) | (uint32_t(header[1]) << 16) | (uint32_t(header[2]) << 8) | header[3];
                mLength = uint16_t((header[4] << 8) | header[5]);
                mHaveHeader = true;
            }
            if (mCmd == CMD_ITEM_DATA) {
                // Data is taken from the input buffer itself.
                const uint8_t* data = take(mLength);
                if (!data) {
                    compactInput();
                    return true;
                }
                mHaveHeader = false;
                if (!onData(data, mLength))
                    return false;
                continue;
            }
            if (!take(mLength, mPayload)) {
                compactInput();
                return true;
            }
            mHaveHeader = false;
            if (!handle(mCmd, mPayload))
                return false;
        }
    }

    // With more set the packet may wait in the output buffer for the ones that
    // follow, so that a run of data packets leaves in few system calls.
    bool sendPacket(uint32_t cmd, const uint8_t* payload, size_t n, bool more = false)
    {
        const size_t start = mOut.size();
        mOut.resize(start + 6 + n);
        uint8_t* packet = mOut.data() + start;
        packet[0] = uint8_t(cmd >> 24);
        packet[1] = uint8_t(cmd >> 16);
        packet[2] = uint8_t(cmd >> 8);
        packet[3] = uint8_t(cmd);
        packet[4] = uint8_t(n >> 8);
        packet[5] = uint8_t(n);
        if (n)
            std::memcpy(packet + 6, payload, n);
        if (!mWriteOn)
            mOutEnciphered = mOut.size();
        if (more && mOut.size() < kOutBatch)
            return true;
        return flushOut();
    }

    // Enciphers what is queued in one go (the same bytes as packet by packet:
    // the cipher, once on, stays on) and sends it.
    bool flushOut()
    {
        if (mWriteOn && mOutEnciphered < mOut.size())
            mWriteCipher.process(mOut.data() + mOutEnciphered, mOut.size() - mOutEnciphered);
        mOutEnciphered = 0;
        size_t sent = 0;
        while (sent < mOut.size()) {
            ssize_t w = ::send(mFd, mOut.data() + sent, mOut.size() - sent, MSG_NOSIGNAL);
            if (w < 0 && errno == EINTR)
                continue;
            if (w <= 0) {
                mOut.clear();
                return false;
            }
            sent += size_t(w);
        }
        mOut.clear();
        return true;
    }
    bool sendPacket(uint32_t cmd, const std::vector<uint8_t>& payload = {})
    {
        return sendPacket(cmd, payload.data(), payload.size());
    }

    bool handle(uint32_t cmd, const std::vector<uint8_t>& p)
    {
        switch (cmd) {
        case CMD_CONNECT:
            return onConnect(p);
        case CMD_AUTHENTICATE:
            return onAuthenticate(p);
        case CMD_ITEM_RECV_REQUEST:
            return onRecvRequest(p);
        case CMD_ITEM_SEND_REQUEST:
            return onSendRequest(p);
        case CMD_ITEM_DATA:
            return onData(p.data(), p.size());
        case CMD_ITEM_RECV_SUCCESS: {
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            if (!mServed)
                mStore.mStats.unsolicitedConfirmations++;
            if (mServed || !mStore.mStrict)
                mStore.mStats.downloadsConfirmed++;
            mServed = false;
            return true;
        }
        default:
            std::fprintf(stderr, "TestFileStore: unknown command %x\n", cmd);
            return true;
        }
    }

    bool onConnect(const std::vector<uint8_t>& p)
    {
        if (p.size() != 44 || mKeyed)
            return false;
        uint8_t peerPublic[32];
        std::memcpy(peerPublic, p.data(), 32);
        std::memcpy(mPeerHalf, p.data() + 32, 12);
        randombytes_buf(mOwnSecret, sizeof(mOwnSecret));
        uint8_t ownPublic[32];
        crypto_scalarmult_base(ownPublic, mOwnSecret);
        std::vector<uint8_t> answer(ownPublic, ownPublic + 32);
        answer.insert(answer.end(), mOwnHalf, mOwnHalf + 12);
        if (!sendPacket(CMD_PLEASE_AUTHENTICATE, answer))
            return false;
        uint8_t shared[32];
        if (crypto_scalarmult(shared, mOwnSecret, peerPublic) != 0)
            return false;
        uint8_t nonce[24];
        std::memcpy(nonce, mPeerHalf, 12);
        std::memcpy(nonce + 12, mOwnHalf, 12);
        mReadCipher.init(shared, nonce);
        std::memcpy(nonce, mOwnHalf, 12);
        std::memcpy(nonce + 12, mPeerHalf, 12);
        mWriteCipher.init(shared, nonce);
        sodium_memzero(shared, sizeof(shared));
        mReadOn = mWriteOn = mKeyed = true;
        return true;
    }

    bool refuseAuth()
    {
        {
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            mStore.mStats.authRefused++;
        }
        sendPacket(CMD_AUTHENTICATE_NAK);
        return false;
    }

    bool onAuthenticate(const std::vector<uint8_t>& p)
    {
        if (p.size() != 41 || !mKeyed)
            return refuseAuth();
        uint8_t range = p[0];
        uint64_t id1 = getU64(p.data() + 1);
        uint64_t id2 = getU64(p.data() + 9);
        std::vector<uint8_t> clientKey;
        {
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            if (mStore.mFault == Fault::AuthNak)
                range = 0;
            auto it = mStore.mAccounts.find(id1);
            if (it != mStore.mAccounts.end() && it->second.first == id2)
                clientKey = it->second.second;
        }
        if (range != 1 || clientKey.size() != 32)
            return refuseAuth();
        uint8_t rangeKey[32];
        if (crypto_scalarmult(rangeKey, mStore.mServerSecret.data(), clientKey.data()) != 0)
            return refuseAuth();
        // Poly1305 with the one-time key from ChaCha20 (RFC 8439 section 2.6)
        // block 0 under the range key and this side's nonce half.
        uint8_t oneTimeKey[32];
        crypto_stream_chacha20_ietf(oneTimeKey, sizeof(oneTimeKey), mOwnHalf, rangeKey);
        uint8_t expected[16];
        crypto_onetimeauth_poly1305(expected, p.data(), 25, oneTimeKey);
        sodium_memzero(rangeKey, sizeof(rangeKey));
        sodium_memzero(oneTimeKey, sizeof(oneTimeKey));
        if (sodium_memcmp(expected, p.data() + 25, 16) != 0)
            return refuseAuth();
        mUserId = id2;
        mAuthenticated = true;
        {
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            mStore.mStats.authAccepted++;
        }
        return sendPacket(CMD_AUTHENTICATE_ACK);
    }

    // Answers true when the request is to be handled normally.
    bool applyRequestFaults(bool& keepOpen)
    {
        Fault fault;
        {
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            fault = mStore.mFault;
        }
        keepOpen = true;
        if (fault == Fault::Silent)
            return false;
        if (fault == Fault::UnknownCommand) {
            keepOpen = sendPacket(CMD_UNKNOWN);
            return false;
        }
        return true;
    }

    bool onRecvRequest(const std::vector<uint8_t>& p)
    {
        if (!mAuthenticated || p.size() != 40)
            return refuseAuth();
        bool keepOpen;
        if (!applyRequestFaults(keepOpen))
            return keepOpen;
        uint64_t itemId = getU64(p.data());
        uint64_t owner = getU64(p.data() + 8);
        uint64_t size = getU64(p.data() + 16);
        uint64_t offset = getU64(p.data() + 24);
        uint64_t length = getU64(p.data() + 32);
        mServed = false;
        int code;
        Fault fault;
        int faultCount;
        {
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            mStore.mStats.recvRequests++;
            mStore.mStats.lastRecvOffset = offset;
            mStore.mStats.lastRecvLength = length;
            fault = mStore.mFault;
            faultCount = mStore.mFaultCount;
            auto it = mStore.mItems.find(itemId);
            if (it == mStore.mItems.end())
                code = 2;
            else if (it->second.owner != owner)
                code = 1;
            else if (!it->second.complete)
                code = 3;
            else if (it->second.size != size)
                code = 4;
            else if (size == 0 && offset == 0 && length == 0 && !mStore.mStrict)
                code = 0;
            else if (offset >= size || offset + length > size || length > size)
                code = 5;
            else
                code = 0;
            if (mStore.mDownloadCode >= 0)
                code = mStore.mDownloadCode;
        }
        uint8_t c = uint8_t(code);
        if (!sendPacket(CMD_REQUEST_ITEM_RESPONSE, &c, 1))
            return false;
        if (code != 0)
            return true;

        std::ifstream in(mStore.itemPath(itemId), std::ios::binary);
        in.seekg(std::streamoff(offset));
        if (fault == Fault::OversizedPacket) {
            std::vector<uint8_t> junk(5000);
            randombytes_buf(junk.data(), junk.size());
            if (!sendPacket(CMD_ITEM_DATA, junk))
                return false;
        }
        // Read in large blocks (a read per packet would cost more than the
        // packet), sent packet by packet as before.
        std::vector<uint8_t> block(kReadBlock + kChunk);
        size_t got = 0;
        size_t at = 0;
        uint64_t remaining = length;
        int packets = 0;
        while (remaining > 0) {
            if (fault == Fault::DropAfterChunks && packets >= faultCount) {
                flushOut();
                return false;
            }
            size_t n = size_t(std::min<uint64_t>(kChunk, remaining));
            if (at == got) {
                in.read(reinterpret_cast<char*>(block.data()),
                        std::streamsize(std::min<uint64_t>(kReadBlock, remaining)));
                got = size_t(std::max<std::streamsize>(in.gcount(), 0));
                at = 0;
            }
            if (got - at < n) {
                flushOut();
                return false;
            }
            uint8_t* chunk = block.data() + at;
            at += n;
            // More than asked: the last packet carries bytes beyond the range.
            size_t extra = (fault == Fault::ExtraData && n == remaining) ? std::min<size_t>(100, kChunk - n) : 0;
            if (extra)
                randombytes_buf(chunk + n, extra);
            if (!sendPacket(CMD_ITEM_DATA, chunk, n + extra, true))
                return false;
            remaining -= n;
            ++packets;
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            mStore.mStats.dataPacketsSent++;
        }
        mServed = true;
        if (fault == Fault::ExtraData && length % kChunk == 0) {
            std::vector<uint8_t> extra(100, 0x5A);
            return sendPacket(CMD_ITEM_DATA, extra);
        }
        return flushOut();
    }

    bool onSendRequest(const std::vector<uint8_t>& p)
    {
        if (!mAuthenticated || p.size() != 24)
            return refuseAuth();
        bool keepOpen;
        if (!applyRequestFaults(keepOpen))
            return keepOpen;
        uint64_t itemId = getU64(p.data());
        uint64_t owner = getU64(p.data() + 8);
        uint64_t size = getU64(p.data() + 16);
        int code = 0;
        uint64_t offset = 0;
        uint64_t length = 0;
        {
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            mStore.mStats.sendRequests++;
            auto it = mStore.mItems.find(itemId);
            if (owner != mUserId) {
                code = 6; // an account stores only its own items
            } else if (it != mStore.mItems.end() && it->second.owner != owner) {
                code = 7; // the id is taken by another account's item
            } else if (it != mStore.mItems.end() && it->second.size == size && it->second.complete) {
                code = 8;
            } else if (size == 0) {
                std::ofstream(mStore.itemPath(itemId), std::ios::binary | std::ios::trunc);
                mStore.mItems[itemId] = Item{owner, 0, true};
                code = 8;
            } else {
                uint64_t have = 0;
                if (it != mStore.mItems.end() && it->second.size == size) {
                    boost::system::error_code ec;
                    have = boost::filesystem::file_size(mStore.itemPath(itemId), ec);
                    if (ec || have >= size)
                        have = 0;
                }
                if (have == 0)
                    std::ofstream(mStore.itemPath(itemId), std::ios::binary | std::ios::trunc);
                mStore.mItems[itemId] = Item{owner, size, false};
                offset = have;
                length = size - have;
            }
            if (mStore.mUploadCode >= 0)
                code = mStore.mUploadCode;
            mStore.mStats.lastSendOffset = offset;
            mFaultCount = mStore.mFault == Fault::DropAfterChunks ? mStore.mFaultCount : -1;
        }
        std::vector<uint8_t> answer{uint8_t(code)};
        if (code == 0) {
            putU64(answer, offset);
            putU64(answer, length);
            mUploadItem = itemId;
            mUploadRemaining = length;
            settleUpload();
            mUploadOut.open(mStore.itemPath(itemId), std::ios::binary | std::ios::in | std::ios::out);
            mUploadOut.seekp(std::streamoff(offset));
            mUploadOpen = mUploadOut.is_open();
        }
        return sendPacket(CMD_ITEM_SEND_RESPONSE, answer);
    }

    // Upload blocks are written on a thread of their own, so that this
    // connection's thread goes on receiving and deciphering meanwhile (the
    // store stands in for a real one: its own speed is not what is measured).
    // The file is this thread's again after settleUpload().
    bool writeUploadStage()
    {
        std::vector<uint8_t> next;
        {
            std::unique_lock<std::mutex> lock(mWriteMutex);
            if (mUploadStage.empty() || mWriteFailed)
                return !mWriteFailed;
            if (!mWriter.joinable())
                mWriter = std::thread([this] { writeUploads(); });
            mWriteChanged.wait(lock, [&] { return mWriteQueue.size() < kUploadBlocksQueued; });
            mWriteQueue.push_back(std::move(mUploadStage));
            if (!mWriteFree.empty()) {
                next = std::move(mWriteFree.back());
                mWriteFree.pop_back();
            }
        }
        mWriteChanged.notify_all();
        mUploadStage = std::move(next);
        mUploadStage.clear();
        return true;
    }

    // Writes what is staged and waits until every block is on the file; false
    // when a write failed since the file was opened.
    bool settleUpload()
    {
        writeUploadStage();
        std::unique_lock<std::mutex> lock(mWriteMutex);
        mWriteChanged.wait(lock, [&] { return mWriteQueue.empty() && !mWriteBusy; });
        const bool ok = !mWriteFailed;
        mWriteFailed = false;
        return ok;
    }

    void writeUploads()
    {
        std::unique_lock<std::mutex> lock(mWriteMutex);
        for (;;) {
            mWriteChanged.wait(lock, [&] { return mWriteStop || !mWriteQueue.empty(); });
            if (mWriteQueue.empty())
                return;
            std::vector<uint8_t> block = std::move(mWriteQueue.front());
            mWriteQueue.pop_front();
            mWriteBusy = true;
            bool failed = mWriteFailed;
            lock.unlock();
            if (!failed) {
                mUploadOut.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
                failed = !mUploadOut;
            }
            lock.lock();
            mWriteFailed = mWriteFailed || failed;
            mWriteFree.push_back(std::move(block));
            mWriteBusy = false;
            mWriteChanged.notify_all();
        }
    }

    void closeUpload()
    {
        settleUpload();
        mUploadStage.clear();
        mUploadOut.close();
        mUploadOpen = false;
    }

    bool onData(const uint8_t* p, size_t n)
    {
        if (!mAuthenticated || !mUploadOpen || n > mUploadRemaining)
            return false;
        if (mFaultCount >= 0 && mUploadPackets >= mFaultCount)
            return false;
        // Gathered into large writes: the file stream makes a system call for
        // every write of a packet's size.
        mUploadStage.insert(mUploadStage.end(), p, p + n);
        if (mUploadStage.size() >= kUploadBatch && !writeUploadStage())
            return false;
        ++mUploadPackets;
        mUploadRemaining -= n;
        if (mUploadRemaining > 0)
            return true;
        if (!settleUpload())
            return false;
        mUploadOut.close();
        mUploadOpen = false;
        {
            std::lock_guard<std::mutex> lock(mStore.mMutex);
            mStore.mItems[mUploadItem].complete = true;
            mStore.mStats.uploadsCompleted++;
        }
        return sendPacket(CMD_ITEM_SEND_SUCCESS);
    }

    TestFileStore& mStore;
    int mFd;
    std::thread mThread;
    std::atomic<bool> mFinished{false};

    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> mIn;
    size_t mInPos = 0;
    size_t mDeciphered = 0; // mIn is deciphered up to here
    std::vector<uint8_t, UninitialisedAllocator<uint8_t>> mOut;
    size_t mOutEnciphered = 0; // mOut from here on waits for the write cipher
    std::vector<uint8_t> mPayload;
    bool mHaveHeader = false;
    uint32_t mCmd = 0;
    uint16_t mLength = 0;

    uint8_t mOwnSecret[32] = {0};
    uint8_t mOwnHalf[12];
    uint8_t mPeerHalf[12] = {0};
    XSalsa20Stream mReadCipher;
    XSalsa20Stream mWriteCipher;
    bool mReadOn = false;
    bool mWriteOn = false;
    bool mKeyed = false;
    bool mAuthenticated = false;
    uint64_t mUserId = 0;
    bool mServed = false; // a requested range went out in full

    uint64_t mUploadItem = 0;
    uint64_t mUploadRemaining = 0;
    int mUploadPackets = 0;
    int mFaultCount = -1;
    std::fstream mUploadOut;
    bool mUploadOpen = false;
    std::vector<uint8_t> mUploadStage;
    std::mutex mWriteMutex;
    std::condition_variable mWriteChanged;
    // Guarded by mWriteMutex.
    std::deque<std::vector<uint8_t>> mWriteQueue;
    std::vector<std::vector<uint8_t>> mWriteFree;
    bool mWriteBusy = false;
    bool mWriteFailed = false;
    bool mWriteStop = false;
    std::thread mWriter;
};

TestFileStore::TestFileStore(const std::vector<uint8_t>& serverSecretKey) : mServerSecret(serverSecretKey)
{
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init failed");
    if (mServerSecret.size() != 32)
        throw std::invalid_argument("TestFileStore: the server key has 32 bytes");
    std::string templ = (boost::filesystem::temp_directory_path() / "orv-store-XXXXXX").string();
    if (!mkdtemp(&templ[0]))
        throw std::runtime_error("mkdtemp failed");
    mFolder = templ;
}

TestFileStore::~TestFileStore()
{
    stop();
    sodium_memzero(mServerSecret.data(), mServerSecret.size());
    boost::system::error_code ec;
    boost::filesystem::remove_all(mFolder, ec);
}

std::vector<uint8_t> TestFileStore::publicKeyOf(const std::vector<uint8_t>& secretKey)
{
    if (sodium_init() < 0 || secretKey.size() != 32)
        return {};
    std::vector<uint8_t> pub(32);
    crypto_scalarmult_base(pub.data(), secretKey.data());
    return pub;
}

bool TestFileStore::start(uint16_t port)
{
    if (mRunning)
        return false;
    mListenFd = ::socket(AF_INET, SOCK_STREAM, 0);
    if (mListenFd < 0)
        return false;
    int one = 1;
    ::setsockopt(mListenFd, SOL_SOCKET, SO_REUSEADDR, &one, sizeof(one));
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_port = htons(port);
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof(addr);
    if (::bind(mListenFd, reinterpret_cast<sockaddr*>(&addr), sizeof(addr)) != 0 || ::listen(mListenFd, 64) != 0 ||
        ::getsockname(mListenFd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
        ::close(mListenFd);
        mListenFd = -1;
        return false;
    }
    mPort = ntohs(addr.sin_port);
    mRunning = true;
    mAcceptThread = std::thread([this] { acceptLoop(); });
    return true;
}

void TestFileStore::acceptLoop()
{
    while (mRunning) {
        int fd = ::accept(mListenFd, nullptr, nullptr);
        if (fd < 0) {
            if (errno == EINTR || errno == ECONNABORTED)
                continue;
            return;
        }
        if (!mRunning) {
            ::close(fd);
            return;
        }
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof(one));
        auto connection = std::make_shared<Connection>(*this, fd);
        std::vector<std::shared_ptr<Connection>> done;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStats.connections++;
            auto it = std::partition(mConnections.begin(), mConnections.end(),
                                     [](const std::shared_ptr<Connection>& c) { return !c->finished(); });
            done.assign(it, mConnections.end());
            mConnections.erase(it, mConnections.end());
            mConnections.push_back(connection);
        }
        connection->start();
        // Finished connections are joined outside the lock.
        done.clear();
    }
}

void TestFileStore::stop()
{
    if (!mRunning.exchange(false))
        return;
    ::shutdown(mListenFd, SHUT_RDWR);
    if (mAcceptThread.joinable())
        mAcceptThread.join();
    ::close(mListenFd);
    mListenFd = -1;
    std::vector<std::shared_ptr<Connection>> connections;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        connections.swap(mConnections);
    }
    for (auto& c : connections)
        c->shutdown();
    for (auto& c : connections)
        c->join();
}

void TestFileStore::addAccount(uint64_t clientId, uint64_t userId, const std::vector<uint8_t>& serviceClientPublicKey)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mAccounts[clientId] = {userId, serviceClientPublicKey};
}

void TestFileStore::setFault(Fault fault, int k)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFault = fault;
    mFaultCount = k;
}

void TestFileStore::setStrict(bool strict)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mStrict = strict;
}

void TestFileStore::setUploadResponseCode(int code)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mUploadCode = code;
}

void TestFileStore::setDownloadResponseCode(int code)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mDownloadCode = code;
}

std::string TestFileStore::itemPath(uint64_t itemId) const
{
    char name[40];
    std::snprintf(name, sizeof(name), "%016llx.store", static_cast<unsigned long long>(itemId));
    return mFolder + "/" + name;
}

bool TestFileStore::hasItem(uint64_t itemId) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mItems.count(itemId) != 0;
}

bool TestFileStore::isComplete(uint64_t itemId) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mItems.find(itemId);
    return it != mItems.end() && it->second.complete;
}

std::vector<uint8_t> TestFileStore::storedBytes(uint64_t itemId) const
{
    std::ifstream in(itemPath(itemId), std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

void TestFileStore::putItem(uint64_t itemId, uint64_t ownerUserId, const std::vector<uint8_t>& bytes)
{
    std::ofstream out(itemPath(itemId), std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    out.close();
    std::lock_guard<std::mutex> lock(mMutex);
    mItems[itemId] = Item{ownerUserId, bytes.size(), true};
}

TestFileStore::Stats TestFileStore::stats() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStats;
}

bool TestFileStore::waitIdle(int timeoutMs) const
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            if (std::all_of(mConnections.begin(), mConnections.end(),
                            [](const std::shared_ptr<Connection>& c) { return c->finished(); }))
                return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
