#pragma once

#include "net/CmdPacketQueue.h"
#include "net/TransportClientTCP.h"
#include "net/TypedCipherTransportStream.h"
#include "streams/NonCopyable.h"
#include "util/NetworkAddress.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>

namespace boost {
namespace asio {
class io_context;
}
} // namespace boost

struct ProxySettings;

// One connection attempt to the service: the TCP transport on its own I/O
// context and thread, the connection's packet ring drained onto the wire, the
// connection state, and liveness (the last complete packet from the server,
// normally its heartbeat) and idleness (own traffic) judged on request.
class TivenClientTransportTCP : public CmdPacketQueue::Listener,
                                public TransportClientBase::Session,
                                public std::enable_shared_from_this<TivenClientTransportTCP>,
                                public NonCopyable {
public:
    class Callback {
    public:
        virtual ~Callback() = default;
        // The transport thread has ended.
        virtual void onStateChanged() = 0;
        // One received packet; false means it could not be handled.
        virtual bool onCommand(uint32_t commandId, uint16_t length, TypedBinaryStream& stream) = 0;
        // Around the packets of one received chunk: what they change can be
        // written together.
        virtual void onReceiveBegin() {}
        virtual void onReceiveEnd() {}
    };

    // The waits of the connection; tests shorten them.
    struct Timing {
        int defaultHeartbeatRate = 10; // seconds, until the server announces its rate
        int64_t heartbeatUnitMs = 1000; // one second of an announced rate
        int64_t heartbeatGraceMs = 15000; // silence tolerated beyond the rate
        int64_t idleMs = 20000; // without own traffic other than heartbeats
        int64_t flushMs = 1000; // a stop waits this long for what is queued to leave
    };

    enum State : int32_t { STOPPED = -1, STOPPING = 0, CONNECTING = 1, CONNECTED = 2, ERROR = 3 };

    TivenClientTransportTCP(const std::string& host, Callback* callback, ProxySettings* proxySettings);
    TivenClientTransportTCP(const std::string& host, Callback* callback, ProxySettings* proxySettings,
                            const Timing& timing);
    ~TivenClientTransportTCP() override;

    bool start(CmdPacketQueue* queue);
    void stop();
    // Connected and the heartbeat fresh; a stale heartbeat closes the socket.
    bool isConnected();
    bool testIdle();
    // Empty without a transport; throws the I/O library's error when the socket has none.
    NetworkAddress getLocalAddress();
    void setHeartbeatRate(int rate) { mHeartbeatRate = rate; }
    int getHeartbeatRate() const { return mHeartbeatRate; }
    int32_t getState() const { return mState; }
    bool isTransportThread() const { return mThread.get_id() == std::this_thread::get_id(); }
    // The transport whose thread is the calling one (inside its handlers), or null.
    static TivenClientTransportTCP* current();
    Callback* callback() const { return mpCallback; }

    // TransportClientBase::Session
    void onConnected(TransportClientBase* transport) override;
    void onConnectFailed() override;
    void onDisconnected() override;
    void onDataReceived(TransportClientBase* transport, const uint8_t* bytes, size_t count) override;
    void onDataSent(TransportClientBase* transport, size_t count) override;
    void onWatchdogTimer() override;

    // CmdPacketQueue::Listener
    bool onCmdReceived(uint32_t commandId, uint16_t length, TypedBinaryStream* stream) override;
    void onCmdQueued() override;

private:
    void run();
    void drainQueue();
    void closeTransportLater();
    void closeTransport();
    void finish();
    void fail(const std::string& what);
    // Lets the transport thread write what is queued and waits until the
    // socket reports it sent (bounded by the timing's flush wait).
    void flush();

    std::shared_ptr<boost::asio::io_context> mIo;
    std::unique_ptr<TransportClientTCP> mpTransport;
    TypedCipherTransportStream mStream;
    ProxySettings* mpProxySettings;
    std::atomic<CmdPacketQueue*> mpQueue{nullptr};
    std::string mHost;
    std::thread mThread;
    std::atomic<int32_t> mState{STOPPED};
    std::atomic<bool> mRunning{false};
    Callback* mpCallback;
    Timing mTiming;
    std::atomic<int> mHeartbeatRate;
    std::atomic<int64_t> mLastReceiveTime{0};
    std::atomic<int64_t> mLastActivityTime{0};
    // Bytes handed to the socket and bytes it reported sent.
    std::atomic<uint64_t> mBytesWritten{0};
    std::atomic<uint64_t> mBytesSent{0};
};
