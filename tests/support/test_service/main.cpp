// Runs the test service on 127.0.0.1 until its standard input closes (or,
// with --until-signal, until SIGTERM or SIGINT). Prints the port on the first
// line, then the configuration lines that point a client at it (the same as
// the file written with --config FILE).
//
// With --relay it relays messages, events and transfers between accounts as
// the real service does, and runs the file store beside it (its port is in
// the configuration), so that two programs can talk.
//
//   orv_test_service_main [--port N] [--config FILE] [--rate SECONDS] [--interval MS]
//                         [--relay] [--until-signal]
#include "TestFileStore.h"
#include "TestService.h"
#include "TestServiceRelay.h"

#include <csignal>
#include <memory>
#include <pthread.h>
#include <thread>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>

int main(int argc, char** argv)
{
    TestService::Config config;
    uint16_t port = 0;
    std::string configPath;
    bool relay = false;
    bool untilSignal = false;
    for (int i = 1; i < argc; i++) {
        std::string arg = argv[i];
        bool hasValue = i + 1 < argc;
        if (arg == "--port" && hasValue)
            port = uint16_t(std::atoi(argv[++i]));
        else if (arg == "--config" && hasValue)
            configPath = argv[++i];
        else if (arg == "--rate" && hasValue)
            config.heartbeatRate = uint16_t(std::atoi(argv[++i]));
        else if (arg == "--interval" && hasValue)
            config.heartbeatIntervalMs = std::atoi(argv[++i]);
        else if (arg == "--relay")
            relay = true;
        else if (arg == "--until-signal")
            untilSignal = true;
        else {
            std::cerr << "usage: " << argv[0]
                      << " [--port N] [--config FILE] [--rate SECONDS] [--interval MS] [--relay] [--until-signal]\n";
            return 2;
        }
    }
    // Blocked before any thread exists, so that sigwait below receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    if (untilSignal)
        pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    TestService service(config);
    if (!service.start(port)) {
        std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    std::unique_ptr<TestServiceRelay> relayer;
    std::unique_ptr<TestFileStore> fileStore;
    std::string configText = service.configText();
    if (relay) {
        relayer = std::make_unique<TestServiceRelay>(service);
        fileStore = std::make_unique<TestFileStore>(service.accountSecretKey());
        if (!fileStore->start(0)) {
            std::cerr << "cannot start the file store\n";
            return 1;
        }
        relayer->attachFileStore(fileStore.get());
        configText += "filestore.host=127.0.0.1\nfilestore.port=" + std::to_string(fileStore->port()) + "\n";
    }
    if (!configPath.empty()) {
        std::ofstream out(configPath);
        out << configText;
        if (!out) {
            std::cerr << "cannot write " << configPath << "\n";
            return 1;
        }
    }
    std::cout << service.port() << "\n" << configText << std::flush;
    if (untilSignal) {
        int received = 0;
        sigwait(&stopSignals, &received);
    } else {
        std::string line;
        while (std::getline(std::cin, line)) {
        }
    }
    if (relayer)
        service.setRelay(nullptr);
    service.stop();
    if (fileStore)
        fileStore->stop();
    return 0;
}
