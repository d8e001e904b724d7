// 256 MiB through the test file store on loopback (upload, then download) and
// directly from a local transfer server, each beside the time the program's
// own ciphers take for the same bytes: on the store path the file cipher
// (Salsa20) and the channel cipher (XSalsa20), on the direct path the channel
// cipher alone. The ratio is transfer rate over cipher rate. Beside it, the
// same bytes through a plain loopback socket (no framing, no cipher, no file)
// in the same run: the floor that no transfer over TCP can beat.
#include "TestFileStore.h"

#include "crypto/Crypto.h"
#include "crypto/StreamCipher.h"
#include "log/LogPrint.h"
#include "messages/TransferItem.h"
#include "messages/TransferItemStore.h"
#include "stores/Contact.h"
#include "stores/ContactStore.h"
#include "stores/Profile.h"
#include "transfer/TransferClient.h"
#include "transfer/TransferLocalServer.h"
#include "transfer/TransferProtocol.h"
#include "util/NetworkAddress.h"

#include <benchmark/benchmark.h>
#include <sodium.h>

#include <boost/filesystem.hpp>

#include <QtGlobal>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>
#include <thread>

namespace {

constexpr uint64_t kSize = 256ull << 20;

class Waiter : public TransferClient::Callback {
public:
    void onTransferDisconnected(int reason) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mReason = reason;
        mChanged.notify_all();
    }
    void onTransferItemChange(TransferItem*) override {}
    void onTransferItemProgress(TransferItem*, float, int) override {}
    void onTransferItemFinished(TransferItem*) override {}
    bool requestFileLocation(TransferItem*, std::string&) override { return false; }
    int wait()
    {
        std::unique_lock<std::mutex> lock(mMutex);
        mChanged.wait_for(lock, std::chrono::minutes(5), [this] { return mReason >= 0; });
        return mReason;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    int mReason = -1;
};

struct Setup {
    std::string folder;
    std::string source;
    std::vector<uint8_t> storeSecret;
    std::unique_ptr<TestFileStore> store;
    Profile profile;
    Profile serverProfile;
    std::unique_ptr<TransferItem> outgoing;
    uint64_t itemId = 0x4242424242424242ULL;

    Setup()
    {
        if (sodium_init() < 0)
            std::abort();
        std::string templ = (boost::filesystem::temp_directory_path() / "orv-bench-XXXXXX").string();
        folder = mkdtemp(&templ[0]);
        source = folder + "/source.bin";
        std::ofstream out(source, std::ios::binary);
        std::vector<uint8_t> block(1 << 20);
        for (uint64_t done = 0; done < kSize; done += block.size()) {
            randombytes_buf(block.data(), block.size());
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
        }
        out.close();

        storeSecret.resize(32);
        randombytes_buf(storeSecret.data(), 32);
        store.reset(new TestFileStore(storeSecret));
        store->start();
        profile.setClientId(1);
        profile.setUserId(2);
        profile.newTivenClientSecretKey();
        profile.newClientSecretKey();
        profile.setTivenServerPublicKey(TestFileStore::publicKeyOf(storeSecret));
        std::vector<uint8_t> pub;
        profile.getTivenClientPublicKey(pub);
        store->addAccount(1, 2, pub);

        outgoing.reset(new TransferItem());
        outgoing->setItemId(itemId);
        outgoing->setState(TransferState::SEND_WAITING, false);
        outgoing->setRange(1);
        outgoing->setFileLocation(source);
        outgoing->setFileSize(kSize);
        std::vector<uint8_t> key(32);
        randombytes_buf(key.data(), 32);
        outgoing->setKey(key);
    }
    ~Setup()
    {
        store->stop();
        boost::system::error_code ec;
        boost::filesystem::remove_all(folder, ec);
    }
};

Setup& setup()
{
    static Setup s;
    return s;
}

double secondsSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The program's own ciphers over the same bytes in the same 4096-byte pieces.
double cipherSeconds(bool withFileCipher)
{
    std::vector<uint8_t> key(32, 7), fileNonce = TransferProtocol::itemNonce(setup().itemId), channelNonce(24, 9);
    StreamCipher file, channel;
    if (!file.init(CipherSalsa20, key, fileNonce) || !channel.init(CipherXSalsa20, key, channelNonce))
        std::abort();
    std::vector<uint8_t> chunk(4096, 1);
    auto start = std::chrono::steady_clock::now();
    for (uint64_t done = 0; done < kSize; done += chunk.size()) {
        if (withFileCipher && !file.process(chunk.data(), chunk.size()))
            std::abort();
        if (!channel.process(chunk.data(), chunk.size()))
            std::abort();
    }
    benchmark::DoNotOptimize(chunk.data());
    return secondsSince(start);
}

// The same bytes written in 1 MiB pieces to a loopback socket and read in
// 256 KiB pieces on the other end.
double socketCopySeconds()
{
    int listener = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (listener < 0 || ::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0 ||
        ::listen(listener, 1) != 0 || ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        std::abort();
    std::thread writer([listener] {
        int s = ::accept(listener, nullptr, nullptr);
        std::vector<uint8_t> block(1 << 20, 1);
        for (uint64_t done = 0; s >= 0 && done < kSize;) {
            ssize_t n = ::write(s, block.data(), size_t(std::min<uint64_t>(block.size(), kSize - done)));
            if (n <= 0)
                break;
            done += uint64_t(n);
        }
        ::close(s);
    });
    int s = ::socket(AF_INET, SOCK_STREAM, 0);
    if (s < 0 || ::connect(s, reinterpret_cast<sockaddr*>(&address), sizeof(address)) != 0)
        std::abort();
    std::vector<uint8_t> buffer(256 * 1024);
    auto start = std::chrono::steady_clock::now();
    for (uint64_t got = 0; got < kSize;) {
        ssize_t n = ::read(s, buffer.data(), buffer.size());
        if (n <= 0)
            break;
        got += uint64_t(n);
    }
    double seconds = secondsSince(start);
    writer.join();
    ::close(s);
    ::close(listener);
    return seconds;
}

// The same bytes written to a new file in the receiver's 256 KiB pieces: the
// page cache's own cost, which every transfer pays on the receiving side.
double fileWriteSeconds()
{
    std::string path = setup().folder + "/floor.bin";
    ::unlink(path.c_str());
    std::vector<uint8_t> block(64 * TransferProtocol::kChunkSize, 1);
    auto start = std::chrono::steady_clock::now();
    {
        std::ofstream out(path, std::ios::binary | std::ios::trunc);
        for (uint64_t done = 0; done < kSize; done += block.size())
            out.write(reinterpret_cast<const char*>(block.data()), std::streamsize(block.size()));
    }
    double seconds = secondsSince(start);
    ::unlink(path.c_str());
    return seconds;
}

// The share of the transfer's time the store's connection thread was on a
// processor (it runs on one thread): near 1, the store, not the client, set
// the pace.
double storeBusy(const TestFileStore::Stats& before, double transferSeconds)
{
    TestFileStore::Stats after = setup().store->stats();
    for (int i = 0; i < 200 && after.connectionsFinished <= before.connectionsFinished; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        after = setup().store->stats();
    }
    return double(after.connectionCpuMicros - before.connectionCpuMicros) / 1e6 / transferSeconds;
}

void report(benchmark::State& state, const char* name, double transferSeconds, bool withFileCipher, double target)
{
    double cipher = cipherSeconds(withFileCipher);
    double socket = socketCopySeconds();
    double file = fileWriteSeconds();
    double mb = double(kSize) / 1e6;
    double ratio = cipher / transferSeconds;
    state.counters["transfer_MB/s"] = mb / transferSeconds;
    state.counters["cipher_MB/s"] = mb / cipher;
    state.counters["socket_MB/s"] = mb / socket;
    state.counters["file_MB/s"] = mb / file;
    state.counters["ratio"] = ratio;
    std::printf("%s: transfer %.1f MB/s, cipher %.1f MB/s, ratio %.2f (target >= %.2f: %s); plain socket copy "
                "%.1f MB/s, transfer / socket copy %.2f; file write %.1f MB/s, transfer / file write %.2f\n",
                name, mb / transferSeconds, mb / cipher, ratio, target, ratio >= target ? "met" : "MISSED", mb / socket,
                socket / transferSeconds, mb / file, file / transferSeconds);
}

void BM_StoreUpload(benchmark::State& state)
{
    Setup& s = setup();
    for (auto _ : state) {
        s.outgoing->setState(TransferState::SEND_WAITING, false);
        Waiter waiter;
        TransferClient client(&waiter, s.folder);
        const TestFileStore::Stats before = s.store->stats();
        auto start = std::chrono::steady_clock::now();
        if (!client.connectServer("127.0.0.1", nullptr, s.store->port(), &s.profile, s.outgoing.get(), true) ||
            waiter.wait() != DISCONNECT_FINISHED)
            state.SkipWithError("upload failed");
        double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        client.disconnect();
        state.counters["store_busy"] = storeBusy(before, seconds);
        std::printf("store upload: the store's thread was on a processor %.0f %% of the time\n",
                    100 * state.counters["store_busy"]);
        report(state, "store upload", seconds, true, 0.8);
    }
    state.SetBytesProcessed(int64_t(kSize) * state.iterations());
}

void BM_StoreDownload(benchmark::State& state)
{
    Setup& s = setup();
    if (!s.store->isComplete(s.itemId)) {
        state.SkipWithError("run the upload first");
        return;
    }
    for (auto _ : state) {
        TransferItem item;
        item.setItemId(s.itemId);
        item.setState(TransferState::RECV_WAITING, false);
        item.setRange(1);
        item.setOwnerUserId(2);
        item.setFileSize(kSize);
        item.setKey(s.outgoing->getKey());
        std::string destination = s.folder + "/from-store.bin";
        ::unlink(destination.c_str());
        item.setFileLocation(destination);
        Waiter waiter;
        TransferClient client(&waiter, s.folder);
        const TestFileStore::Stats before = s.store->stats();
        auto start = std::chrono::steady_clock::now();
        if (!client.connectServer("127.0.0.1", nullptr, s.store->port(), &s.profile, &item, false) ||
            waiter.wait() != DISCONNECT_FINISHED)
            state.SkipWithError("download failed");
        double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        client.disconnect();
        state.counters["store_busy"] = storeBusy(before, seconds);
        std::printf("store download: the store's thread was on a processor %.0f %% of the time\n",
                    100 * state.counters["store_busy"]);
        report(state, "store download", seconds, true, 0.8);
    }
    state.SetBytesProcessed(int64_t(kSize) * state.iterations());
}

class NoReports : public TransferLocalServer::Callback {
public:
    void onTransferItemProgress(TransferItem*, float, int) override {}
    void onTransferItemChange(TransferItem*) override {}
};

void BM_LocalDirect(benchmark::State& state)
{
    Setup& s = setup();
    s.serverProfile.setUserId(3);
    // The contact pair of the two sides.
    std::vector<uint8_t> a(32), b(32), pubA, pubB;
    randombytes_buf(a.data(), 32);
    randombytes_buf(b.data(), 32);
    Crypto::derivePublicKey(a, pubA);
    Crypto::derivePublicKey(b, pubB);
    Contact* serverSide = new Contact();
    serverSide->setUserId(3);
    serverSide->setSecretKey(a);
    serverSide->setRemotePublicKey(pubB);
    serverSide->setTrustLevel(50);
    getContactStore()->add(serverSide);
    Contact* clientSide = new Contact();
    clientSide->setUserId(2);
    clientSide->setSecretKey(b);
    clientSide->setRemotePublicKey(pubA);
    clientSide->setTrustLevel(50);
    getContactStore()->add(clientSide);
    uint64_t id = 0x5151515151515151ULL;
    TransferItem* served = getTransferItemStore()->create(id, true);
    served->setRange(3);
    served->setReceiverId(2);
    served->setFileLocation(s.source);
    served->setFileSize(kSize);
    served->setState(TransferState::SEND_SUCCESS, false);

    NoReports reports;
    TransferLocalServer server;
    server.start(&reports, NetworkAddress::fromString("127.0.0.1"), &s.serverProfile);
    for (auto _ : state) {
        TransferItem item;
        item.setItemId(id);
        item.setState(TransferState::RECV_WAITING, false);
        item.setRange(3);
        item.setOwnerUserId(3);
        item.setFileSize(kSize);
        std::string destination = s.folder + "/direct.bin";
        ::unlink(destination.c_str());
        item.setFileLocation(destination);
        Waiter waiter;
        TransferClient client(&waiter, s.folder);
        auto start = std::chrono::steady_clock::now();
        if (!client.connectPeer(NetworkAddress::fromString("127.0.0.1"), server.localPort(), &s.profile, 0, &item) ||
            waiter.wait() != DISCONNECT_FINISHED)
            state.SkipWithError("direct transfer failed");
        double seconds = secondsSince(start);
        state.SetIterationTime(seconds);
        report(state, "direct", seconds, false, 0.8);
    }
    server.stop();
    state.SetBytesProcessed(int64_t(kSize) * state.iterations());
}

// The transfer classes log every packet's progress; the benchmark keeps quiet.
void quiet(QtMsgType, const QMessageLogContext&, const QString&)
{
}

} // namespace

BENCHMARK(BM_StoreUpload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_StoreDownload)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LocalDirect)->Iterations(1)->UseManualTime()->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    qInstallMessageHandler(quiet);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
