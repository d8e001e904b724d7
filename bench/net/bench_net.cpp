// Throughput of framed packets over loopback, TransportClientTCP to
// TransportServerTCP with CmdPacketStream on both ends, beside a plain
// blocking-socket copy of the same number of bytes (64 KiB writes) in the same
// run as the ceiling. Prints the ratio of the two for each payload size.
#include "net/CmdPacketStream.h"
#include "net/TransportClientTCP.h"
#include "net/TransportServerTCP.h"
#include "net/TypedBinaryTransportStream.h"
#include "util/NetworkAddress.h"

#include <QtGlobal>

#include "MedianRates.h"

#include <benchmark/benchmark.h>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <map>
#include <mutex>
#include <string>
#include <thread>

namespace asio = boost::asio;
using tcp = asio::ip::tcp;

namespace {

constexpr size_t kSmallPayload = 100;
constexpr size_t kFullPayload = CmdPacketStream::kMaxPayload;
constexpr size_t kWindowBytes = 1u << 20;

size_t bytesPerIteration(size_t payload)
{
    return payload == kSmallPayload ? (24u << 20) : (512u << 20);
}

// Counts what arrives and wakes the benchmark when a target is reached.
class Counter {
public:
    void add(size_t n)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mCount += n;
        if (mCount >= mTarget)
            mCondition.notify_all();
    }
    void expect(size_t n)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mTarget = mCount + n;
    }
    void wait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mCondition.wait(lock, [&] { return mCount >= mTarget; });
    }

private:
    std::mutex mMutex;
    std::condition_variable mCondition;
    size_t mCount = 0;
    size_t mTarget = 0;
};

Counter gReceived;

// Server end: reads every payload out of the stream.
class Receiver : public TransportClientBase::Session, public CmdPacketStream::Listener {
public:
    void onConnected(TransportClientBase* t) override { mStream.attach(t); }
    void onConnectFailed() override {}
    void onDisconnected() override { mStream.close(); }
    // Counted once per chunk, as the plain copy counts once per read.
    void onDataReceived(TransportClientBase*, const uint8_t* p, size_t n) override
    {
        mFramer.onDataReceived(p, n);
        if (mCounted > 0)
            gReceived.add(mCounted);
        mCounted = 0;
    }
    void onDataSent(TransportClientBase*, size_t n) override { mFramer.onDataSent(n); }
    void onWatchdogTimer() override {}
    void onCmdReceived(uint32_t, uint16_t length, TypedBinaryStream* s) override
    {
        s->readBytes(mBuffer.data(), length);
        mCounted += length + CmdPacketStream::kHeaderSize;
    }
    void onCmdSent(uint32_t, uint16_t) override {}

private:
    TypedBinaryTransportStream mStream;
    CmdPacketStream mFramer{this, &mStream};
    std::vector<uint8_t> mBuffer = std::vector<uint8_t>(65536);
    size_t mCounted = 0;
};

class ReceiverFactory : public TransportServerTCP::Callback {
public:
    TransportClientBase::Session* onNewConnection(const std::shared_ptr<tcp::socket>&) override
    {
        return new Receiver();
    }
};

// Client end: keeps a window of packets in flight, one more per packet sent.
class Sender : public TransportClientBase::Session, public CmdPacketStream::Listener {
public:
    std::atomic<bool> connected{false};

    void begin(size_t payload, size_t packets)
    {
        mPayload.assign(payload, 0xa5);
        mLeft = packets;
        size_t window = std::max<size_t>(1, kWindowBytes / (payload + CmdPacketStream::kHeaderSize));
        for (size_t i = 0; i < window && mLeft > 0; ++i)
            sendOne();
    }
    void onConnected(TransportClientBase* t) override
    {
        mStream.attach(t);
        connected = true;
    }
    void onConnectFailed() override {}
    void onDisconnected() override { mStream.close(); }
    void onDataReceived(TransportClientBase*, const uint8_t* p, size_t n) override { mFramer.onDataReceived(p, n); }
    void onDataSent(TransportClientBase*, size_t n) override { mFramer.onDataSent(n); }
    void onWatchdogTimer() override {}
    void onCmdReceived(uint32_t, uint16_t, TypedBinaryStream*) override {}
    void onCmdSent(uint32_t, uint16_t) override
    {
        if (mLeft > 0)
            sendOne();
    }

private:
    void sendOne()
    {
        --mLeft;
        mFramer.beginCmd(7)->writeBytes(mPayload.data(), int32_t(mPayload.size()));
        mFramer.endCmd();
    }

    TypedBinaryTransportStream mStream;
    CmdPacketStream mFramer{this, &mStream};
    std::vector<uint8_t> mPayload;
    size_t mLeft = 0;
};

struct FramedLink {
    ReceiverFactory factory;
    TransportServerTCP server{&factory};
    std::shared_ptr<asio::io_context> io = std::make_shared<asio::io_context>();
    asio::executor_work_guard<asio::io_context::executor_type> work = asio::make_work_guard(*io);
    std::thread thread{[this] { io->run(); }};
    Sender sender;
    TransportClientTCP client{&sender, false, io};

    FramedLink()
    {
        server.start(NetworkAddress::fromString("127.0.0.1"), 0);
        client.connect(NetworkAddress::fromString("127.0.0.1"), server.getLocalPort());
        while (!sender.connected)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ~FramedLink()
    {
        client.close();
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        work.reset();
        io->stop();
        thread.join();
    }
};

void BM_Framed(benchmark::State& state)
{
    const size_t payload = size_t(state.range(0));
    const size_t packet = payload + CmdPacketStream::kHeaderSize;
    const size_t packets = bytesPerIteration(payload) / packet;
    FramedLink link;
    for (auto _ : state) {
        gReceived.expect(packets * packet);
        asio::post(*link.io, [&] { link.sender.begin(payload, packets); });
        gReceived.wait();
    }
    state.SetBytesProcessed(int64_t(state.iterations() * packets * packet));
    state.counters["packets_per_second"] =
        benchmark::Counter(double(state.iterations() * packets), benchmark::Counter::kIsRate);
}

// The ceiling: the same bytes through a blocking socket pair in 64 KiB writes.
void BM_PlainSocketCopy(benchmark::State& state)
{
    const size_t payload = size_t(state.range(0));
    const size_t packet = payload + CmdPacketStream::kHeaderSize;
    const size_t total = bytesPerIteration(payload) / packet * packet;
    asio::io_context io;
    tcp::acceptor acceptor(io, tcp::endpoint(asio::ip::make_address("127.0.0.1"), 0));
    tcp::socket writer(io), reader(io);
    writer.connect(acceptor.local_endpoint());
    acceptor.accept(reader);
    Counter received;
    std::thread readThread([&] {
        std::vector<uint8_t> buffer(65536);
        boost::system::error_code ec;
        for (;;) {
            size_t n = reader.read_some(asio::buffer(buffer), ec);
            if (ec)
                return;
            received.add(n);
        }
    });
    std::vector<uint8_t> block(65536, 0xa5);
    for (auto _ : state) {
        received.expect(total);
        for (size_t left = total; left > 0;) {
            size_t n = std::min(left, block.size());
            asio::write(writer, asio::buffer(block.data(), n));
            left -= n;
        }
        received.wait();
    }
    writer.shutdown(tcp::socket::shutdown_send);
    readThread.join();
    state.SetBytesProcessed(int64_t(state.iterations() * total));
}

BENCHMARK(BM_PlainSocketCopy)->Arg(kSmallPayload)->Arg(kFullPayload)->UseRealTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Framed)->Arg(kSmallPayload)->Arg(kFullPayload)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    // The transports log their thread starts; keep the table readable.
    qInstallMessageHandler([](QtMsgType, const QMessageLogContext&, const QString&) {});
    initializeRepeated(argc, argv);
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    for (size_t payload : {kSmallPayload, kFullPayload}) {
        std::string suffix = "/" + std::to_string(payload) + "/real_time";
        auto framed = reporter.rates.find("BM_Framed" + suffix);
        auto plain = reporter.rates.find("BM_PlainSocketCopy" + suffix);
        if (framed == reporter.rates.end() || plain == reporter.rates.end() || plain->second <= 0)
            continue;
        std::printf("framed/plain throughput, %zu-byte payloads: %.2f (%.0f MiB/s of %.0f MiB/s)%s\n", payload,
                    framed->second / plain->second, framed->second / (1 << 20), plain->second / (1 << 20),
                    payload == kFullPayload ? "  [target >= 0.95]" : "  [target >= 0.35]");
    }
    benchmark::Shutdown();
    return 0;
}
