// 2,000 text messages from one client to another through the test service on
// loopback, end to end: each client in its own driver process with its own
// database, production timings of the event queue. Reports messages per second,
// CPU seconds per 1,000 messages of each process, peak memory of each, and the
// ratio to the event queue's ceiling (one event on the wire at a time, 10 ms
// between two sends): the ceiling is one send per measured 10 ms pause, the
// pause timed on this machine in the same run; and the database commits of each
// process per message. ORV_BENCH_TIMING adds timing
// settings of the driver ("events.pauseMs=0"); TMPDIR places the databases.
#include "ClientDriver.h"
#include "TempDir.h"
#include "TestService.h"
#include "TestServiceRelay.h"

#include <benchmark/benchmark.h>
#include <sys/stat.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

// Sends per second that the event queue's pause allows here and now.
double pacingCeiling()
{
    const int kPauses = 100;
    auto t0 = std::chrono::steady_clock::now();
    for (int i = 0; i < kPauses; i++)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    return kPauses / seconds;
}

struct Side {
    ClientDriver* driver;
    std::string address;
};

Side bringUp(ClientDriver& d, const TempDir& dir, const std::string& config, const std::string& name)
{
    if (!d.start(config))
        throw std::runtime_error("driver did not start");
    // Only the watchdog is quicker, so that the clients connect at once.
    d.call(std::string("timing watchdog.secondMs=100 ") +
           (getenv("ORV_BENCH_TIMING") ? getenv("ORV_BENCH_TIMING") : ""));
    std::string transfers = dir.file(name + "-transfers");
    mkdir(transfers.c_str(), 0755);
    d.call("init " + dir.file(name + ".db") + " " + transfers);
    size_t mark = d.mark();
    d.call("register " + name + " " + name + "-pc");
    if (d.waitEvent({"register_success"}, 20000, mark).empty())
        throw std::runtime_error("not registered");
    d.call("start 1 0");
    if (!d.waitUntil(
            "connected", [](const std::string& s) { return s == "connected=1"; }, 20000))
        throw std::runtime_error("not connected");
    return Side{&d, ClientDriver::field(d.call("profile"), "address")};
}

void BM_TextsEndToEnd(benchmark::State& state)
{
    const int count = int(state.range(0));
    for (auto _ : state) {
        TempDir dir;
        TestService::Config config;
        TestService service(config);
        if (!service.start())
            throw std::runtime_error("service did not start");
        TestServiceRelay relay(service);
        std::string configPath = dir.file("orv.conf");
        std::ofstream(configPath) << service.configText();

        ClientDriver senderDriver("sender", dir.file("sender.log"));
        ClientDriver receiverDriver("receiver", dir.file("receiver.log"));
        Side sender = bringUp(senderDriver, dir, configPath, "sender");
        Side receiver = bringUp(receiverDriver, dir, configPath, "receiver");
        size_t mark = receiverDriver.mark();
        senderDriver.call("add_contact " + receiver.address);
        if (receiverDriver.waitEvent({"contact_request address="}, 20000, mark).empty())
            throw std::runtime_error("no contact request");
        receiverDriver.call("accept_contact " + sender.address);
        auto trusted = [](const std::string& s) { return ClientDriver::field(s, "trust") == "50"; };
        senderDriver.waitUntil("contact " + receiver.address, trusted, 20000);
        receiverDriver.waitUntil("contact " + sender.address, trusted, 20000);
        // Let the contact cards settle before the clock starts.
        senderDriver.waitUntil(
            "counters", [](const std::string& s) { return ClientDriver::numField(s, "events") == 0; }, 30000);
        senderDriver.call("quiet 1");
        receiverDriver.call("quiet 1");
        int receivedBefore = int(ClientDriver::numField(receiverDriver.call("counters"), "received"));
        uint64_t senderCommits0 = ClientDriver::numField(senderDriver.call("counters"), "commits");
        uint64_t receiverCommits0 = ClientDriver::numField(receiverDriver.call("counters"), "commits");

        double ceiling = pacingCeiling();
        double cpuSender0 = 0, cpuReceiver0 = 0;
        long peak = 0;
        senderDriver.resourceUse(cpuSender0, peak);
        receiverDriver.resourceUse(cpuReceiver0, peak);
        auto t0 = std::chrono::steady_clock::now();
        senderDriver.call("send_burst " + receiver.address + " " + std::to_string(count), 120000);
        bool done = receiverDriver.waitUntil(
            "counters",
            [&](const std::string& s) { return int(ClientDriver::numField(s, "received")) >= receivedBefore + count; },
            600000);
        auto t1 = std::chrono::steady_clock::now();
        if (!done)
            throw std::runtime_error("not every message arrived");
        double seconds = std::chrono::duration<double>(t1 - t0).count();
        state.SetIterationTime(seconds);

        uint64_t senderCommits = ClientDriver::numField(senderDriver.call("counters"), "commits") - senderCommits0;
        uint64_t receiverCommits =
            ClientDriver::numField(receiverDriver.call("counters"), "commits") - receiverCommits0;
        double cpuSender = 0, cpuReceiver = 0;
        long peakSender = 0, peakReceiver = 0;
        senderDriver.resourceUse(cpuSender, peakSender);
        receiverDriver.resourceUse(cpuReceiver, peakReceiver);
        double rate = count / seconds;
        state.counters["msgs_per_s"] = rate;
        state.counters["ceiling_msgs_per_s"] = ceiling;
        state.counters["ratio_to_ceiling"] = rate / ceiling;
        state.counters["sender_cpu_s_per_1k"] = (cpuSender - cpuSender0) * 1000.0 / count;
        state.counters["receiver_cpu_s_per_1k"] = (cpuReceiver - cpuReceiver0) * 1000.0 / count;
        state.counters["sender_peak_MiB"] = double(peakSender) / 1024.0;
        state.counters["receiver_peak_MiB"] = double(peakReceiver) / 1024.0;
        state.counters["relay_repeats"] = relay.stats().messagesRepeated;
        // Each commit costs the disk its syncs (four in the rollback journal).
        state.counters["sender_commits_per_msg"] = double(senderCommits) / count;
        state.counters["receiver_commits_per_msg"] = double(receiverCommits) / count;

        senderDriver.quit();
        receiverDriver.quit();
        service.stop();
    }
}

} // namespace

BENCHMARK(BM_TextsEndToEnd)->Arg(2000)->Iterations(1)->UseManualTime()->Unit(benchmark::kSecond);
BENCHMARK_MAIN();
