#pragma once

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

// The file store side of the transfer protocol on 127.0.0.1, for tests: key
// exchange, authentication of the file store range with the account's service
// key, downloads and uploads with resume at an offset, the refusal codes, and
// switches for faults. It keeps only what it was sent (the files enciphered
// with their item keys) in a temporary folder. Its cryptography is libsodium's,
// so that a fault in the program's own ciphers cannot be matched here.
class TestFileStore {
public:
    enum class Fault {
        None,
        AuthNak, // every authentication is refused
        UnknownCommand, // an item request is answered with an unknown command id
        OversizedPacket, // a download starts with one data packet of 5000 bytes
        ExtraData, // the last data packet of a download carries up to 100 bytes more than asked
        DropAfterChunks, // the connection is closed after k data packets (either way)
        Silent, // item requests are never answered
    };

    struct Stats {
        int connections = 0;
        int authAccepted = 0;
        int authRefused = 0;
        int recvRequests = 0;
        uint64_t lastRecvOffset = 0;
        uint64_t lastRecvLength = 0;
        int sendRequests = 0;
        uint64_t lastSendOffset = 0;
        int uploadsCompleted = 0;
        int downloadsConfirmed = 0; // CMD_ITEM_RECV_SUCCESS received (strict: after a served range)
        int unsolicitedConfirmations = 0; // CMD_ITEM_RECV_SUCCESS without a served range
        uint64_t dataPacketsSent = 0;
        // Connections whose thread has ended, and the processor time those
        // threads used: a benchmark tells by it whether the store kept up.
        int connectionsFinished = 0;
        uint64_t connectionCpuMicros = 0;
    };

    // serverSecretKey: the service's 32-byte secret key; the accounts' profiles
    // hold its public key.
    explicit TestFileStore(const std::vector<uint8_t>& serverSecretKey);
    ~TestFileStore();
    TestFileStore(const TestFileStore&) = delete;
    TestFileStore& operator=(const TestFileStore&) = delete;

    // Listens on 127.0.0.1; port 0 lets the system choose.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return mPort; }

    static std::vector<uint8_t> publicKeyOf(const std::vector<uint8_t>& secretKey);

    // An account that may authenticate: its device id, user id and the public
    // key of its service client secret key.
    void addAccount(uint64_t clientId, uint64_t userId, const std::vector<uint8_t>& serviceClientPublicKey);

    void setFault(Fault fault, int k = 0);
    // Strict: behave exactly as the protocol has it. A download is confirmed
    // only by a CMD_ITEM_RECV_SUCCESS after a range was answered with 0 and
    // sent in full on that connection (any other is ignored), and an empty file
    // has no range to ask for (offset 0 is not inside it). Otherwise the store
    // serves the empty range of an empty file and counts every confirmation.
    void setStrict(bool strict);
    // Forces the code of CMD_ITEM_SEND_RESPONSE (-1: decide as a store does).
    void setUploadResponseCode(int code);
    // Forces the code of CMD_REQUEST_ITEM_RESPONSE (-1: decide as a store does).
    void setDownloadResponseCode(int code);

    // What the store holds for an item: the bytes it received so far.
    bool hasItem(uint64_t itemId) const;
    bool isComplete(uint64_t itemId) const;
    std::vector<uint8_t> storedBytes(uint64_t itemId) const;
    // Puts an item into the store as if it had been uploaded.
    void putItem(uint64_t itemId, uint64_t ownerUserId, const std::vector<uint8_t>& storedBytes);

    Stats stats() const;
    // Waits up to timeoutMs for every connection to end.
    bool waitIdle(int timeoutMs) const;

    struct Item {
        uint64_t owner = 0;
        uint64_t size = 0;
        bool complete = false;
    };

private:
    class Connection;
    friend class Connection;

    void acceptLoop();
    std::string itemPath(uint64_t itemId) const;

    std::vector<uint8_t> mServerSecret;
    std::string mFolder;
    int mListenFd = -1;
    uint16_t mPort = 0;
    std::atomic<bool> mRunning{false};
    std::thread mAcceptThread;

    mutable std::mutex mMutex;
    std::map<uint64_t, std::pair<uint64_t, std::vector<uint8_t>>> mAccounts; // client id -> (user id, key)
    std::map<uint64_t, Item> mItems;
    std::vector<std::shared_ptr<Connection>> mConnections;
    Fault mFault = Fault::None;
    bool mStrict = false;
    int mFaultCount = 0;
    int mUploadCode = -1;
    int mDownloadCode = -1;
    Stats mStats;
};
