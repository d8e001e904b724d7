#include "TestService.h"
#include "TestWire.h"

#include "config/BuildSettings.h"
#include "log/LogPrint.h"

#include <boost/asio.hpp>
#include <sodium.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <sstream>
#include <stdexcept>

using boost::asio::ip::tcp;

namespace {

// Client → service command ids.
enum : uint32_t {
    C_HEARTBEAT = 2,
    C_DISCONNECT = 3,
    C_EVENT_ACK = 17,
    C_CONNECT_NONCE = 56,
    C_CONNECT = 57,
    C_REGISTER_START = 58,
    C_REGISTER = 59,
    C_JOIN_USER_REQUEST = 64,
    C_JOIN_USER_RESPONSE = 65,
    C_VERSION = 80,
};
// Service → client command ids.
enum : uint32_t {
    S_HEARTBEAT = 3,
    S_CONNECT_NAK = 9,
    S_EVENT = 16,
    S_CONNECT_NONCE_ACK = 56,
    S_CONNECT_ACK = 57,
    S_REGISTER_START_ACK = 58,
    S_REGISTER_ACK = 59,
    S_JOIN_USER_REQUEST = 64,
    S_JOIN_USER_RESPONSE = 65,
    S_NEW_CLIENT_VERSION = 80,
};

// Salsa20 keystream at a byte position, as the channel uses it in each direction.
class Salsa20Stream {
public:
    ~Salsa20Stream() { sodium_memzero(mKey, sizeof(mKey)); }
    void init(const uint8_t* key, const uint8_t* nonce)
    {
        std::memcpy(mKey, key, 32);
        std::memcpy(mNonce, nonce, 8);
        mPos = 0;
        mOn = true;
    }
    bool on() const { return mOn; }
    void process(uint8_t* data, size_t n)
    {
        if (!mOn)
            return;
        while (n > 0) {
            size_t offset = size_t(mPos % 64);
            if (offset != 0 || n < 64) {
                uint8_t block[64] = {0};
                crypto_stream_salsa20_xor_ic(block, block, 64, mNonce, mPos / 64, mKey);
                size_t take = std::min<size_t>(64 - offset, n);
                for (size_t i = 0; i < take; i++)
                    data[i] ^= block[offset + i];
                sodium_memzero(block, sizeof(block));
                data += take;
                n -= take;
                mPos += take;
            } else {
                size_t bulk = n - n % 64;
                crypto_stream_salsa20_xor_ic(data, data, bulk, mNonce, mPos / 64, mKey);
                data += bulk;
                n -= bulk;
                mPos += bulk;
            }
        }
    }

private:
    uint8_t mKey[32] = {0};
    uint8_t mNonce[8] = {0};
    uint64_t mPos = 0;
    bool mOn = false;
};

using testwire::nowMillis;
using testwire::Reader;
using testwire::Writer;

std::string toHex(const std::vector<uint8_t>& b)
{
    std::string s(b.size() * 2 + 1, '\0');
    sodium_bin2hex(&s[0], s.size(), b.data(), b.size());
    s.pop_back();
    return s;
}

void ensureSodium()
{
    if (sodium_init() < 0)
        throw std::runtime_error("sodium_init failed");
}

} // namespace

struct TestService::Acceptor {
    explicit Acceptor(boost::asio::io_context& io) : acceptor(io), timer(io) {}
    tcp::acceptor acceptor;
    boost::asio::steady_timer timer;
};

class TestService::Session : public std::enable_shared_from_this<Session> {
public:
    Session(TestService& service, tcp::socket socket)
        : mService(service), mSocket(std::move(socket)), mHeartbeat(mSocket.get_executor())
    {
    }
    ~Session() { sodium_memzero(mChannelKey, sizeof(mChannelKey)); }

    void start() { read(); }
    bool isOpen() const { return mOpen; }

    void close()
    {
        if (!mOpen)
            return;
        mOpen = false;
        boost::system::error_code ec;
        mSocket.shutdown(tcp::socket::shutdown_both, ec);
        mSocket.close(ec);
        mHeartbeat.cancel();
        std::lock_guard<std::mutex> lock(mService.mMutex);
        if (mClientId != 0) {
            DeviceRecord* d = mService.deviceLocked(mClientId);
            if (d && d->session.lock().get() == this) {
                d->info.connected = false;
                d->session.reset();
            }
        }
        mService.mChanged.notify_all();
    }

    // On the I/O thread only.
    void send(uint32_t commandId, const std::vector<uint8_t>& payload)
    {
        if (!mOpen)
            return;
        Writer w;
        w.u32(commandId).u16(uint16_t(payload.size())).bytes(payload);
        mSendCipher.process(w.v.data(), w.v.size());
        mWrites.push_back(std::move(w.v));
        if (!mWriting)
            writeNext();
    }

private:
    enum class Stage { Start, RegisterStarted, Registered, ConnectNonced, Connected, Unconfirmed };

    void read()
    {
        auto self = shared_from_this();
        mSocket.async_read_some(boost::asio::buffer(mBuffer), [self](const boost::system::error_code& ec, size_t n) {
            if (ec || !self->mOpen) {
                if (self->mOpen) {
                    std::lock_guard<std::mutex> lock(self->mService.mMutex);
                    self->mService.mStats.closedByPeer++;
                }
                self->close();
                return;
            }
            self->mIn.insert(self->mIn.end(), self->mBuffer.begin(), self->mBuffer.begin() + n);
            self->parse();
            if (self->mOpen)
                self->read();
        });
    }

    void writeNext()
    {
        if (mWrites.empty() || !mOpen) {
            mWriting = false;
            return;
        }
        mWriting = true;
        auto self = shared_from_this();
        boost::asio::async_write(mSocket, boost::asio::buffer(mWrites.front()),
                                 [self](const boost::system::error_code& ec, size_t) {
                                     if (!self->mWrites.empty())
                                         self->mWrites.pop_front();
                                     if (ec) {
                                         self->mWriting = false;
                                         self->close();
                                         return;
                                     }
                                     self->writeNext();
                                 });
    }

    // Received bytes are deciphered only up to the end of the packet being read:
    // a cipher switched on while handling it applies to the bytes behind it.
    void decipherTo(size_t end)
    {
        end = std::min(end, mIn.size());
        if (end > mDeciphered) {
            mRecvCipher.process(mIn.data() + mDeciphered, end - mDeciphered);
            mDeciphered = end;
        }
    }

    void parse()
    {
        while (mOpen && mIn.size() >= 6) {
            decipherTo(6);
            uint32_t commandId = (uint32_t(mIn[0]) << 24) | (uint32_t(mIn[1]) << 16) | (uint32_t(mIn[2]) << 8) | mIn[3];
            size_t length = (size_t(mIn[4]) << 8) | mIn[5];
            if (mIn.size() < 6 + length)
                return;
            decipherTo(6 + length);
            std::vector<uint8_t> payload(mIn.begin() + 6, mIn.begin() + 6 + long(length));
            mIn.erase(mIn.begin(), mIn.begin() + 6 + long(length));
            mDeciphered -= 6 + length;
            if (!handle(commandId, payload)) {
                close();
                return;
            }
        }
    }

    bool reject(const char* why)
    {
        LogPrint::log("TestService: %s", why);
        count(&Stats::rejectedHandshakes);
        return false;
    }

    void count(int Stats::*counter)
    {
        std::lock_guard<std::mutex> lock(mService.mMutex);
        ++(mService.mStats.*counter);
        mService.mChanged.notify_all();
    }

    Fault fault(int* argument = nullptr)
    {
        std::lock_guard<std::mutex> lock(mService.mMutex);
        if (argument)
            *argument = mService.mFaultArgument;
        return mService.mFault;
    }

    bool handle(uint32_t commandId, const std::vector<uint8_t>& payload)
    {
        switch (mStage) {
        case Stage::Start:
            if (commandId == C_REGISTER_START)
                return onRegisterStart(payload);
            if (commandId == C_CONNECT_NONCE)
                return onConnectNonce(payload);
            return reject("command before the handshake");
        case Stage::RegisterStarted:
            if (commandId == C_REGISTER)
                return onRegister(payload);
            return reject("expected CMD_CLIENT_REGISTER");
        case Stage::ConnectNonced:
            if (commandId == C_CONNECT)
                return onConnect(payload);
            return reject("expected CMD_CLIENT_CONNECT");
        case Stage::Unconfirmed:
            return reject("command on an unconfirmed connection");
        case Stage::Registered:
        case Stage::Connected:
            return onCommand(commandId, payload);
        }
        return false;
    }

    bool onRegisterStart(const std::vector<uint8_t>& payload)
    {
        Reader r(payload);
        r.u8();
        uint64_t serviceId = r.u64();
        std::vector<uint8_t> ephemeral = r.bytes(32);
        std::vector<uint8_t> nonce = r.bytes(8);
        if (!r.ok)
            return reject("short CMD_CLIENT_REGISTER_START");
        if (serviceId != mService.mConfig.serviceId)
            return reject("register start for another service id");
        count(&Stats::registerStarts);
        if (fault() == Fault::CloseAfterRegisterStart)
            return false;
        uint8_t key[32];
        if (crypto_scalarmult(key, mService.mSecretKey.data(), ephemeral.data()) != 0)
            return reject("low-order registration key");
        mSendCipher.init(key, nonce.data());
        randombytes_buf(&mSessionId, sizeof(mSessionId));
        std::string check = mService.mConfig.registerStartCheck;
        if (fault() == Fault::WrongRegisterStartCheck)
            check[0] ^= 1;
        Writer w;
        w.u64(mSessionId).bytes(mService.mAccountPublicKey).str(check);
        send(S_REGISTER_START_ACK, w.v);
        // The client enciphers its register command under X25519(R, P).
        if (crypto_scalarmult(key, mService.mAccountSecretKey.data(), ephemeral.data()) != 0)
            return reject("low-order registration key");
        mRecvCipher.init(key, nonce.data());
        sodium_memzero(key, sizeof(key));
        std::memcpy(mRegisterNonce, nonce.data(), 8);
        mStage = Stage::RegisterStarted;
        return true;
    }

    bool onRegister(const std::vector<uint8_t>& payload)
    {
        Reader r(payload);
        uint16_t twenty = r.u16();
        uint64_t sessionId = r.u64();
        Device d;
        d.serviceClientPublicKey = r.bytes(32);
        d.name = r.str();
        d.clientType = r.u8();
        d.clientOs = r.u8();
        d.clientPublicKey = r.bytes(32);
        uint8_t n = r.u8();
        d.extraData = r.bytes(n);
        d.flag = r.u8();
        std::string userName = r.str();
        if (!r.ok || twenty != 20)
            return reject("unreadable CMD_CLIENT_REGISTER");
        if (sessionId != mSessionId)
            return reject("register for another session id");
        uint8_t key[32];
        if (crypto_scalarmult(key, mService.mAccountSecretKey.data(), d.serviceClientPublicKey.data()) != 0)
            return reject("low-order service client key");
        mSendCipher.init(key, mRegisterNonce);
        sodium_memzero(key, sizeof(key));
        std::string check = mService.mConfig.registerCheck;
        Writer w;
        {
            std::lock_guard<std::mutex> lock(mService.mMutex);
            d.clientId = mService.newIdLocked();
            if (!userName.empty()) {
                d.userId = mService.newIdLocked();
                d.address = mService.newAddressLocked(userName);
            }
            DeviceRecord& rec = mService.mDevices[d.clientId];
            rec.info = d;
            mService.mStats.registrations++;
            if (mService.mFault == Fault::WrongRegisterCheck)
                check[0] ^= 1;
            mService.mChanged.notify_all();
        }
        w.str(check).u64(d.clientId).u64(d.userId).str(d.address);
        send(S_REGISTER_ACK, w.v);
        mClientId = d.clientId;
        mStage = Stage::Registered;
        return true;
    }

    bool onConnectNonce(const std::vector<uint8_t>& payload)
    {
        Reader r(payload);
        r.u8();
        uint64_t serviceId = r.u64();
        std::vector<uint8_t> ephemeral = r.bytes(32);
        std::vector<uint8_t> nonce1 = r.bytes(8);
        std::vector<uint8_t> sealed = r.bytes(18);
        if (!r.ok)
            return reject("short CMD_CLIENT_CONNECT_NONCE");
        if (serviceId != mService.mConfig.serviceId)
            return reject("connect for another service id");
        count(&Stats::connectNonces);
        uint8_t key1[32];
        if (crypto_scalarmult(key1, mService.mSecretKey.data(), ephemeral.data()) != 0)
            return reject("low-order connect key");
        Salsa20Stream opener;
        opener.init(key1, nonce1.data());
        opener.process(sealed.data(), sealed.size());
        sodium_memzero(key1, sizeof(key1));
        Reader s(sealed);
        uint16_t twenty = s.u16();
        uint64_t clientId = s.u64();
        std::vector<uint8_t> nonce2 = s.bytes(8);
        if (twenty != 20)
            return reject("connect nonce not readable under the service key");
        std::vector<uint8_t> serviceClientKey;
        {
            std::lock_guard<std::mutex> lock(mService.mMutex);
            DeviceRecord* d = mService.deviceLocked(clientId);
            if (d)
                serviceClientKey = d->info.serviceClientPublicKey;
        }
        if (serviceClientKey.empty())
            return reject("connect from an unknown client id");
        int argument = 0;
        Fault f = fault(&argument);
        if (f == Fault::CloseAfterConnectNonce)
            return false;
        if (crypto_scalarmult(mChannelKey, mService.mAccountSecretKey.data(), serviceClientKey.data()) != 0)
            return reject("low-order service client key");
        mClientId = clientId;
        mSendCipher.init(mChannelKey, nonce2.data());
        if (f == Fault::ConnectNak) {
            send(S_CONNECT_NAK, Writer().u8(uint8_t(argument)).v);
            mStage = Stage::Unconfirmed;
            return true;
        }
        uint8_t serverNonce[8];
        randombytes_buf(serverNonce, sizeof(serverNonce));
        send(S_CONNECT_NONCE_ACK, Writer().bytes(serverNonce, 8).v);
        mRecvCipher.init(mChannelKey, serverNonce);
        mStage = Stage::ConnectNonced;
        return true;
    }

    bool onConnect(const std::vector<uint8_t>& payload)
    {
        Reader r(payload);
        std::vector<uint8_t> nonce3 = r.bytes(8);
        uint64_t clientId = r.u64();
        uint16_t maxRate = r.u16();
        if (!r.ok || clientId != mClientId)
            return reject("unreadable CMD_CLIENT_CONNECT");
        if (fault() == Fault::CloseAfterConnect)
            return false;
        mSendCipher.init(mChannelKey, nonce3.data());
        std::string check = mService.mConfig.connectCheck;
        Fault f = fault();
        if (f == Fault::WrongConnectCheck)
            check[0] ^= 1;
        Writer w;
        w.u64(uint64_t(nowMillis() + mService.mConfig.serverTimeOffsetMs)).str(check);
        boost::system::error_code ec;
        auto peer = mSocket.remote_endpoint(ec).address();
        if (peer.is_v4()) {
            auto b = peer.to_v4().to_bytes();
            w.u8(1).bytes(b.data(), b.size());
        } else {
            auto b = peer.to_v6().to_bytes();
            w.u8(2).bytes(b.data(), b.size());
        }
        send(S_CONNECT_ACK, w.v);
        uint16_t rate;
        {
            std::lock_guard<std::mutex> lock(mService.mMutex);
            mService.mStats.lastMaxHeartbeatRate = maxRate;
            rate = mService.mConfig.heartbeatRate;
            mHeartbeatIntervalMs = mService.mConfig.heartbeatIntervalMs;
            mService.mChanged.notify_all();
        }
        if (f == Fault::WrongConnectCheck) {
            mStage = Stage::Unconfirmed;
            return true;
        }
        mStage = Stage::Connected;
        mRate = rate;
        sendHeartbeat();
        if (f != Fault::SilentAfterConnect)
            armHeartbeat();
        {
            std::lock_guard<std::mutex> lock(mService.mMutex);
            mService.mStats.connects++;
            DeviceRecord* d = mService.deviceLocked(mClientId);
            if (d) {
                d->info.connected = true;
                d->session = shared_from_this();
                mService.flushOutbox(*d, true);
            }
            mService.mChanged.notify_all();
        }
        std::lock_guard<std::mutex> relayLock(mService.mRelayMutex);
        if (mService.mpRelay)
            mService.mpRelay->onDeviceConnected(mClientId);
        return true;
    }

    void sendHeartbeat()
    {
        send(S_HEARTBEAT, Writer().u16(mRate).v);
        count(&Stats::heartbeatsSent);
    }

    void armHeartbeat()
    {
        mHeartbeat.expires_after(std::chrono::milliseconds(mHeartbeatIntervalMs));
        auto self = shared_from_this();
        mHeartbeat.async_wait([self](const boost::system::error_code& ec) {
            if (ec || !self->mOpen)
                return;
            self->sendHeartbeat();
            self->armHeartbeat();
        });
    }

    bool onCommand(uint32_t commandId, const std::vector<uint8_t>& payload)
    {
        bool result = handleOwnCommand(commandId, payload);
        std::lock_guard<std::mutex> relayLock(mService.mRelayMutex);
        if (mService.mpRelay)
            mService.mpRelay->onClientCommand(mClientId, commandId, payload);
        return result;
    }

    bool handleOwnCommand(uint32_t commandId, const std::vector<uint8_t>& payload)
    {
        std::unique_lock<std::mutex> lock(mService.mMutex);
        Stats& stats = mService.mStats;
        stats.received.push_back({commandId, payload});
        mService.mChanged.notify_all();
        Reader r(payload);
        switch (commandId) {
        case C_HEARTBEAT:
            stats.heartbeatAnswers++;
            return true;
        case C_DISCONNECT:
            stats.disconnects++;
            return false;
        case C_VERSION: {
            stats.versionQueries++;
            stats.lastVersionClientType = r.u8();
            stats.lastVersionBuild = r.u32();
            uint32_t newer = mService.mConfig.newClientVersion;
            bool announce = newer != 0 && newer > stats.lastVersionBuild;
            lock.unlock();
            if (announce)
                send(S_NEW_CLIENT_VERSION, Writer().u32(newer).v);
            return true;
        }
        case C_EVENT_ACK: {
            stats.eventAcks++;
            uint8_t type = r.u8();
            uint64_t id = r.u64();
            r.u64();
            uint8_t notHandled = r.u8();
            if (!r.ok)
                return true;
            mService.mEventAcks[std::make_tuple(mClientId, type, id)] = notHandled;
            DeviceRecord* d = mService.deviceLocked(mClientId);
            if (d) {
                auto& box = d->outbox;
                box.erase(std::remove_if(box.begin(), box.end(),
                                         [&](const Outgoing& o) {
                                             return o.needsAck && !o.byKey && o.eventType == type && o.eventId == id;
                                         }),
                          box.end());
                d->info.queued = box.size();
            }
            return true;
        }
        case C_JOIN_USER_REQUEST: {
            stats.joinRequests++;
            std::string address = r.str();
            std::vector<uint8_t> key = r.bytes(32);
            DeviceRecord* self = mService.deviceLocked(mClientId);
            DeviceRecord* account = mService.deviceByAddressLocked(address);
            if (!r.ok || !self || !account) {
                LogPrint::log("TestService: join request for an unknown address");
                return true;
            }
            self->pendingJoinUserId = account->info.userId;
            self->pendingJoinAddress = address;
            self->info.clientPublicKey = key;
            Writer w;
            w.u64(mClientId)
                .bytes(key)
                .str(self->info.name)
                .u32(uint32_t(self->info.clientType))
                .u32(uint32_t(self->info.clientOs));
            for (auto& entry : mService.mDevices) {
                DeviceRecord& other = entry.second;
                if (other.info.userId != account->info.userId || other.info.clientId == mClientId)
                    continue;
                Outgoing o;
                o.commandId = S_JOIN_USER_REQUEST;
                o.payload = w.v;
                other.outbox.push_back(o);
                other.info.queued = other.outbox.size();
                mService.flushOutbox(other, false);
            }
            return true;
        }
        case C_JOIN_USER_RESPONSE: {
            stats.joinResponses++;
            uint64_t joiningId = r.u64();
            std::vector<uint8_t> key = r.bytes(32);
            std::vector<uint8_t> nonce = r.bytes(8);
            std::vector<uint8_t> secret = r.bytes(32);
            DeviceRecord* self = mService.deviceLocked(mClientId);
            DeviceRecord* joining = mService.deviceLocked(joiningId);
            if (!r.ok || !self || !joining || self->info.userId == 0 ||
                joining->pendingJoinUserId != self->info.userId) {
                LogPrint::log("TestService: join response without a matching request");
                return true;
            }
            joining->info.userId = self->info.userId;
            joining->info.address = joining->pendingJoinAddress;
            joining->pendingJoinUserId = 0;
            Outgoing o;
            o.commandId = S_JOIN_USER_RESPONSE;
            o.payload = Writer().u64(self->info.userId).bytes(key).bytes(nonce).bytes(secret).v;
            joining->outbox.push_back(o);
            joining->info.queued = joining->outbox.size();
            mService.flushOutbox(*joining, false);
            return true;
        }
        default:
            stats.otherCommands++;
            return true;
        }
    }

    TestService& mService;
    tcp::socket mSocket;
    boost::asio::steady_timer mHeartbeat;
    std::array<uint8_t, 65536> mBuffer;
    std::vector<uint8_t> mIn;
    size_t mDeciphered = 0;
    Salsa20Stream mRecvCipher;
    Salsa20Stream mSendCipher;
    std::deque<std::vector<uint8_t>> mWrites;
    bool mWriting = false;
    bool mOpen = true;
    Stage mStage = Stage::Start;
    uint64_t mSessionId = 0;
    uint8_t mRegisterNonce[8] = {0};
    uint8_t mChannelKey[32] = {0};
    uint64_t mClientId = 0;
    uint16_t mRate = 10;
    int mHeartbeatIntervalMs = 10000;
};

TestService::TestService() : TestService(Config())
{
}

TestService::TestService(const Config& config) : mConfig(config)
{
    ensureSodium();
    mSecretKey.resize(32);
    mPublicKey.resize(32);
    mAccountSecretKey.resize(32);
    mAccountPublicKey.resize(32);
    randombytes_buf(mSecretKey.data(), 32);
    crypto_scalarmult_base(mPublicKey.data(), mSecretKey.data());
    randombytes_buf(mAccountSecretKey.data(), 32);
    crypto_scalarmult_base(mAccountPublicKey.data(), mAccountSecretKey.data());
}

TestService::~TestService()
{
    stop();
    sodium_memzero(mSecretKey.data(), mSecretKey.size());
    sodium_memzero(mAccountSecretKey.data(), mAccountSecretKey.size());
}

bool TestService::start(uint16_t port)
{
    if (mIo)
        return false;
    mIo = std::make_unique<boost::asio::io_context>();
    mStopping = false;
    mAcceptor = std::make_unique<Acceptor>(*mIo);
    boost::system::error_code ec;
    tcp::endpoint endpoint(boost::asio::ip::make_address("127.0.0.1"), port);
    mAcceptor->acceptor.open(endpoint.protocol(), ec);
    if (!ec)
        mAcceptor->acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
    if (!ec)
        mAcceptor->acceptor.bind(endpoint, ec);
    if (!ec)
        mAcceptor->acceptor.listen(boost::asio::socket_base::max_listen_connections, ec);
    if (ec) {
        LogPrint::log("TestService: cannot listen: %s", ec.message());
        mAcceptor.reset();
        mIo.reset();
        return false;
    }
    mPort = mAcceptor->acceptor.local_endpoint().port();
    accept();
    onTimer();
    mThread = std::thread([this] {
        try {
            mIo->run();
        } catch (const std::exception& e) {
            LogPrint::log("TestService: I/O thread exception: %s", e.what());
        }
    });
    return true;
}

void TestService::stop()
{
    if (!mIo)
        return;
    boost::asio::post(*mIo, [this] {
        // Completions already queued (an accept, a timer) must not start new work.
        mStopping = true;
        boost::system::error_code ec;
        mAcceptor->acceptor.close(ec);
        mAcceptor->timer.cancel();
        std::vector<std::shared_ptr<Session>> open;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (auto& w : mSessions)
                if (auto s = w.lock())
                    open.push_back(s);
            mSessions.clear();
        }
        for (auto& s : open)
            s->close();
    });
    if (mThread.joinable())
        mThread.join();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        for (auto& entry : mDevices) {
            entry.second.session.reset();
            entry.second.info.connected = false;
        }
    }
    mAcceptor.reset();
    mIo.reset();
}

void TestService::accept()
{
    mAcceptor->acceptor.async_accept([this](const boost::system::error_code& ec, tcp::socket socket) {
        if (ec || mStopping)
            return;
        // Packets go out as they are made, as a service's would: without this
        // every small answer waits for the peer's delayed acknowledgement.
        boost::system::error_code noDelayError;
        socket.set_option(tcp::no_delay(true), noDelayError);
        auto session = std::make_shared<Session>(*this, std::move(socket));
        {
            std::lock_guard<std::mutex> lock(mMutex);
            mStats.connections++;
            mSessions.erase(std::remove_if(mSessions.begin(), mSessions.end(),
                                           [](const std::weak_ptr<Session>& w) { return w.expired(); }),
                            mSessions.end());
            mSessions.push_back(session);
            mChanged.notify_all();
        }
        session->start();
        accept();
    });
}

void TestService::onTimer()
{
    mAcceptor->timer.expires_after(std::chrono::milliseconds(50));
    mAcceptor->timer.async_wait([this](const boost::system::error_code& ec) {
        if (ec || mStopping)
            return;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (auto& entry : mDevices)
                flushOutbox(entry.second, false);
        }
        onTimer();
    });
}

// Under mMutex, on the I/O thread.
void TestService::flushOutbox(DeviceRecord& device, bool resendAll)
{
    auto session = device.session.lock();
    if (!session || !session->isOpen())
        return;
    auto now = std::chrono::steady_clock::now();
    auto interval = std::chrono::milliseconds(mConfig.resendIntervalMs);
    for (auto it = device.outbox.begin(); it != device.outbox.end();) {
        if (!it->sent || (it->needsAck && (resendAll || now - it->lastSent >= interval))) {
            session->send(it->commandId, it->payload);
            it->sent = true;
            it->lastSent = now;
        }
        if (it->sent && !it->needsAck)
            it = device.outbox.erase(it);
        else
            ++it;
    }
    device.info.queued = device.outbox.size();
}

TestService::DeviceRecord* TestService::deviceLocked(uint64_t clientId)
{
    auto it = mDevices.find(clientId);
    return it == mDevices.end() ? nullptr : &it->second;
}

TestService::DeviceRecord* TestService::deviceByAddressLocked(const std::string& address)
{
    if (address.empty())
        return nullptr;
    for (auto& entry : mDevices)
        if (entry.second.info.address == address && entry.second.info.userId != 0)
            return &entry.second;
    return nullptr;
}

uint64_t TestService::newIdLocked()
{
    for (;;) {
        uint64_t id = 0;
        randombytes_buf(&id, sizeof(id));
        if (id != 0 && mDevices.find(id) == mDevices.end())
            return id;
    }
}

std::string TestService::newAddressLocked(const std::string& userName)
{
    for (;;) {
        std::string address = userName + "*" + std::to_string(10000 + randombytes_uniform(90000));
        if (!deviceByAddressLocked(address))
            return address;
    }
}

std::vector<uint8_t> TestService::publicKey() const
{
    return mPublicKey;
}

std::string TestService::publicKeyHex() const
{
    return toHex(mPublicKey);
}

std::vector<uint8_t> TestService::accountSecretKey() const
{
    return mAccountSecretKey;
}

std::vector<uint8_t> TestService::accountPublicKey() const
{
    return mAccountPublicKey;
}

std::string TestService::configText() const
{
    std::ostringstream out;
    std::string id = std::to_string(mConfig.serviceId);
    out << "service.id1=" << id << "\n"
        << "service.id2=" << id << "\n"
        << "service.key." << id << "=" << publicKeyHex() << "\n"
        << "service.check.connect=" << mConfig.connectCheck << "\n"
        << "service.check.registerStart=" << mConfig.registerStartCheck << "\n"
        << "service.check.register=" << mConfig.registerCheck << "\n"
        << "service.host1=127.0.0.1\n"
        << "service.host2=127.0.0.1\n"
        << "service.port=" << mPort << "\n";
    return out.str();
}

void TestService::configureClient() const
{
    std::istringstream in(configText());
    std::string line;
    while (std::getline(in, line)) {
        size_t eq = line.find('=');
        if (eq != std::string::npos)
            BuildSettings::set(line.substr(0, eq), line.substr(eq + 1));
    }
}

void TestService::setFault(Fault fault, int argument)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mFault = fault;
    mFaultArgument = argument;
}

void TestService::setHeartbeat(uint16_t rate, int intervalMs)
{
    std::lock_guard<std::mutex> lock(mMutex);
    mConfig.heartbeatRate = rate;
    mConfig.heartbeatIntervalMs = intervalMs;
}

TestService::Stats TestService::stats() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    return mStats;
}

std::vector<TestService::Device> TestService::devices() const
{
    std::lock_guard<std::mutex> lock(mMutex);
    std::vector<Device> out;
    for (auto& entry : mDevices)
        out.push_back(entry.second.info);
    return out;
}

bool TestService::findDevice(uint64_t clientId, Device& out) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mDevices.find(clientId);
    if (it == mDevices.end())
        return false;
    out = it->second.info;
    return true;
}

bool TestService::waitFor(const std::function<bool(const Stats&)>& predicate, int timeoutMs) const
{
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return predicate(mStats); });
}

bool TestService::queueCommand(uint64_t clientId, uint32_t commandId, const std::vector<uint8_t>& payload)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        DeviceRecord* d = deviceLocked(clientId);
        if (!d)
            return false;
        Outgoing o;
        o.commandId = commandId;
        o.payload = payload;
        d->outbox.push_back(o);
        d->info.queued = d->outbox.size();
    }
    if (mIo)
        boost::asio::post(*mIo, [this, clientId] {
            std::lock_guard<std::mutex> lock(mMutex);
            if (DeviceRecord* d = deviceLocked(clientId))
                flushOutbox(*d, false);
        });
    return true;
}

bool TestService::queueEvent(uint64_t clientId, uint8_t type, uint64_t eventId, uint64_t eventTime,
                             const std::vector<uint8_t>& fields)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        DeviceRecord* d = deviceLocked(clientId);
        if (!d)
            return false;
        Outgoing o;
        o.commandId = S_EVENT;
        o.payload = Writer().u8(type).u64(eventId).u64(eventTime).u8(0).bytes(fields).v;
        o.needsAck = true;
        o.eventType = type;
        o.eventId = eventId;
        d->outbox.push_back(o);
        d->info.queued = d->outbox.size();
    }
    if (mIo)
        boost::asio::post(*mIo, [this, clientId] {
            std::lock_guard<std::mutex> lock(mMutex);
            if (DeviceRecord* d = deviceLocked(clientId))
                flushOutbox(*d, false);
        });
    return true;
}

bool TestService::queueReliable(uint64_t clientId, uint32_t commandId, const std::vector<uint8_t>& payload,
                                uint64_t key)
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        DeviceRecord* d = deviceLocked(clientId);
        if (!d)
            return false;
        Outgoing o;
        o.commandId = commandId;
        o.payload = payload;
        o.needsAck = true;
        o.byKey = true;
        o.key = key;
        d->outbox.push_back(o);
        d->info.queued = d->outbox.size();
    }
    if (mIo)
        boost::asio::post(*mIo, [this, clientId] {
            std::lock_guard<std::mutex> lock(mMutex);
            if (DeviceRecord* d = deviceLocked(clientId))
                flushOutbox(*d, false);
        });
    return true;
}

void TestService::acknowledge(uint64_t clientId, uint64_t key)
{
    std::lock_guard<std::mutex> lock(mMutex);
    DeviceRecord* d = deviceLocked(clientId);
    if (!d)
        return;
    auto& box = d->outbox;
    box.erase(std::remove_if(box.begin(), box.end(), [&](const Outgoing& o) { return o.byKey && o.key == key; }),
              box.end());
    d->info.queued = box.size();
}

void TestService::setRelay(Relay* relay)
{
    std::lock_guard<std::mutex> lock(mRelayMutex);
    mpRelay = relay;
}

int TestService::eventAckFlag(uint64_t clientId, uint8_t type, uint64_t eventId) const
{
    std::lock_guard<std::mutex> lock(mMutex);
    auto it = mEventAcks.find(std::make_tuple(clientId, type, eventId));
    return it == mEventAcks.end() ? -1 : it->second;
}

void TestService::dropConnections()
{
    if (!mIo)
        return;
    std::promise<void> done;
    boost::asio::post(*mIo, [this, &done] {
        std::vector<std::shared_ptr<Session>> open;
        {
            std::lock_guard<std::mutex> lock(mMutex);
            for (auto& w : mSessions)
                if (auto s = w.lock())
                    open.push_back(s);
        }
        for (auto& s : open)
            s->close();
        done.set_value();
    });
    done.get_future().wait();
}
