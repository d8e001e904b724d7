#pragma once

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

namespace boost {
namespace asio {
class io_context;
}
} // namespace boost

// The service side of the client's service protocol on 127.0.0.1, for tests:
// the register and connect handshakes with the channel ciphers, the heartbeat
// rate and heartbeats, the version query, disconnect, and the device-join
// hand-over between the devices of one account. Its cryptography is
// libsodium's (X25519, Salsa20), never the program's own, so that a fault in
// ours cannot be matched here.
//
// Its key pair is made per instance; only the public key goes to clients
// (configureClient, configText). The account key that registrations hand out
// is a second pair, so that a test file store can be given its secret.
//
// Every device has one outgoing queue. A packet queued for a device goes out
// when the device is connected and confirmed; packets that carry an
// acknowledgement key (server events) stay queued and are sent again every
// resend interval and on every reconnect until the device acknowledges them.
class TestService {
public:
    enum class Fault {
        None,
        WrongConnectCheck, // the connect acknowledgement carries another check text
        WrongRegisterStartCheck, // the register-start acknowledgement carries another check text
        WrongRegisterCheck, // the register acknowledgement carries another check text
        CloseAfterConnectNonce, // the connection is closed instead of the nonce acknowledgement
        CloseAfterRegisterStart, // the connection is closed instead of the register-start acknowledgement
        CloseAfterConnect, // the connection is closed instead of the connect acknowledgement
        SilentAfterConnect, // the heartbeat rate is announced once, then nothing is sent
        ConnectNak, // the connect is refused with CMD_SERVER_CONNECT_NAK (code: fault argument)
    };

    struct Config {
        uint64_t serviceId = 0x5469766e00007e57ULL;
        std::string connectCheck = "TestSvc-Con"; // 11
        std::string registerStartCheck = "TestSvc-RegStart"; // 16
        std::string registerCheck = "TestSvc-RegDone"; // 15
        uint16_t heartbeatRate = 10; // announced, seconds
        int heartbeatIntervalMs = 10000; // how often a heartbeat is sent
        int64_t serverTimeOffsetMs = 0; // server clock minus local clock
        uint32_t newClientVersion = 0; // announced when a client reports an older build
        int resendIntervalMs = 15000; // unacknowledged queued packets
    };

    struct Device {
        uint64_t clientId = 0;
        uint64_t userId = 0;
        std::string address;
        std::string name;
        int clientType = 0;
        int clientOs = 0;
        int flag = 0;
        std::vector<uint8_t> extraData;
        std::vector<uint8_t> serviceClientPublicKey;
        std::vector<uint8_t> clientPublicKey;
        bool connected = false;
        size_t queued = 0; // packets in its outgoing queue
    };

    struct Stats {
        int connections = 0;
        int registerStarts = 0;
        int registrations = 0;
        int connectNonces = 0;
        int connects = 0; // connect acknowledgements sent with the right check text
        int rejectedHandshakes = 0;
        int heartbeatsSent = 0;
        int heartbeatAnswers = 0;
        int lastMaxHeartbeatRate = -1; // from the last CMD_CLIENT_CONNECT
        int versionQueries = 0;
        int lastVersionClientType = -1;
        uint32_t lastVersionBuild = 0;
        int disconnects = 0; // CMD_CLIENT_DISCONNECT received
        int closedByPeer = 0;
        int joinRequests = 0;
        int joinResponses = 0;
        int eventAcks = 0;
        int otherCommands = 0; // commands this service does not act on (after the handshake)
        // Every client command after the handshake, in order, as deciphered here.
        struct Received {
            uint32_t commandId;
            std::vector<uint8_t> payload;
        };
        std::vector<Received> received;
    };

    // Extends the service beyond the handshakes (the message and event relay of
    // TestServiceRelay). Told of every client command after the handshake, once
    // the service has done its own part, and of every confirmed connection; on
    // the I/O thread, without the service's lock.
    class Relay {
    public:
        virtual ~Relay() = default;
        virtual void onClientCommand(uint64_t clientId, uint32_t commandId, const std::vector<uint8_t>& payload) = 0;
        virtual void onDeviceConnected(uint64_t clientId) = 0;
    };

    TestService();
    explicit TestService(const Config& config);
    ~TestService();
    TestService(const TestService&) = delete;
    TestService& operator=(const TestService&) = delete;

    // Listens on 127.0.0.1; port 0 lets the system choose.
    bool start(uint16_t port = 0);
    void stop();
    uint16_t port() const { return mPort; }
    const Config& config() const { return mConfig; }

    std::vector<uint8_t> publicKey() const;
    std::string publicKeyHex() const;
    // The secret of the account key (a test file store authenticates with it).
    std::vector<uint8_t> accountSecretKey() const;
    std::vector<uint8_t> accountPublicKey() const;

    // The BuildSettings lines that point a client at this service.
    std::string configText() const;
    // Puts those settings into this process's BuildSettings.
    void configureClient() const;

    void setFault(Fault fault, int argument = 0);
    // Changes the heartbeat rate announced to the next connects.
    void setHeartbeat(uint16_t rate, int intervalMs);

    Stats stats() const;
    std::vector<Device> devices() const;
    bool findDevice(uint64_t clientId, Device& out) const;
    // Waits until the predicate holds on the stats, at most timeoutMs.
    bool waitFor(const std::function<bool(const Stats&)>& predicate, int timeoutMs) const;

    // Queues a server command for a device; it leaves once, when the device is
    // connected. False for an unknown device.
    bool queueCommand(uint64_t clientId, uint32_t commandId, const std::vector<uint8_t>& payload);
    // Queues a server event (command 16) that is sent until the device
    // acknowledges it with CMD_CLIENT_EVENT_ACK.
    bool queueEvent(uint64_t clientId, uint8_t type, uint64_t eventId, uint64_t eventTime,
                    const std::vector<uint8_t>& fields);
    // Queues a server command that is sent again every resend interval and on
    // every reconnect until acknowledge() names its key. False for an unknown device.
    bool queueReliable(uint64_t clientId, uint32_t commandId, const std::vector<uint8_t>& payload, uint64_t key);
    void acknowledge(uint64_t clientId, uint64_t key);
    // Null detaches the relay; returns once no relay call is running.
    void setRelay(Relay* relay);

    // The not-handled flag of the device's acknowledgement of an event, -1 while none came.
    int eventAckFlag(uint64_t clientId, uint8_t type, uint64_t eventId) const;

    // Closes every open connection (the devices stay registered).
    void dropConnections();

private:
    class Session;
    friend class Session;

    struct Outgoing {
        uint32_t commandId = 0;
        std::vector<uint8_t> payload;
        bool needsAck = false;
        uint8_t eventType = 0;
        uint64_t eventId = 0;
        bool byKey = false; // settled by acknowledge(key) instead of an event ack
        uint64_t key = 0;
        std::chrono::steady_clock::time_point lastSent{};
        bool sent = false;
    };
    struct DeviceRecord {
        Device info;
        std::deque<Outgoing> outbox;
        std::weak_ptr<Session> session;
        uint64_t pendingJoinUserId = 0; // the account this device asked to join
        std::string pendingJoinAddress;
    };

    void accept();
    void onTimer();
    void flushOutbox(DeviceRecord& device, bool resendAll);
    DeviceRecord* deviceLocked(uint64_t clientId);
    DeviceRecord* deviceByAddressLocked(const std::string& address);
    uint64_t newIdLocked();
    std::string newAddressLocked(const std::string& userName);

    Config mConfig;
    std::vector<uint8_t> mSecretKey;
    std::vector<uint8_t> mPublicKey;
    std::vector<uint8_t> mAccountSecretKey;
    std::vector<uint8_t> mAccountPublicKey;

    std::unique_ptr<boost::asio::io_context> mIo;
    struct Acceptor;
    std::unique_ptr<Acceptor> mAcceptor;
    std::thread mThread;
    uint16_t mPort = 0;
    bool mStopping = false; // on the I/O thread

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    Fault mFault = Fault::None;
    int mFaultArgument = 0;
    Stats mStats;
    std::map<uint64_t, DeviceRecord> mDevices;
    std::map<std::tuple<uint64_t, uint8_t, uint64_t>, int> mEventAcks;
    std::vector<std::weak_ptr<Session>> mSessions;
    std::mutex mRelayMutex; // held around every relay call
    Relay* mpRelay = nullptr;
};
