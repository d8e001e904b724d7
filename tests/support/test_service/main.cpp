// Runs the test service on 127.0.0.1 until its standard input closes.
// Prints the port on the first line, then the configuration lines that point a
// client at it (the same as the file written with --config FILE).
//
//   orv_test_service_main [--port N] [--config FILE] [--rate SECONDS] [--interval MS]
#include "TestService.h"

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
        else {
            std::cerr << "usage: " << argv[0] << " [--port N] [--config FILE] [--rate SECONDS] [--interval MS]\n";
            return 2;
        }
    }
    TestService service(config);
    if (!service.start(port)) {
        std::cerr << "cannot listen on 127.0.0.1:" << port << "\n";
        return 1;
    }
    if (!configPath.empty()) {
        std::ofstream out(configPath);
        out << service.configText();
        if (!out) {
            std::cerr << "cannot write " << configPath << "\n";
            return 1;
        }
    }
    std::cout << service.port() << "\n" << service.configText() << std::flush;
    std::string line;
    while (std::getline(std::cin, line)) {
    }
    service.stop();
    return 0;
}
