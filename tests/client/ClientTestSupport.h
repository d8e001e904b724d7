#pragma once

#include "ClientDriver.h"
#include "TempDir.h"
#include "TestFileStore.h"
#include "TestService.h"
#include "TestServiceRelay.h"

#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

// One test service with its relay on loopback, a configuration that points
// clients at it, and driver processes that each run one client.
class ClientNetwork : public ::testing::Test {
public:
    struct Account {
        ClientDriver* driver = nullptr;
        std::string address;
        uint64_t userId = 0;
        uint64_t clientId = 0;
    };

protected:
    void SetUp() override;
    void TearDown() override;

    // The configuration file that points a client at the service (and at the
    // file store once one is attached).
    void writeConfig();
    void attachFileStore();

    // Shortened waits for the drivers: watchdog second, event resend and the like.
    static std::string defaultTimings();
    // A driver process with its client initialised on its own database.
    ClientDriver& spawn(const std::string& name, const std::string& timings = defaultTimings());
    // Starts the driver again on the database it had (after kill or quit).
    void respawn(ClientDriver& driver, const std::string& timings = defaultTimings());
    std::string dbPath(const std::string& name) const { return mDir.file(name + ".db"); }
    std::string transfersPath(const std::string& name) const;

    // Registers a new address and starts the services; waits until connected.
    Account registerAccount(ClientDriver& driver, const std::string& userName, bool allowLocal = false);
    // A asks, B accepts; waits until both hold each other at trust 50.
    void makeContacts(const Account& a, const Account& b);
    // Waits until the driver's client reports a connected service.
    bool waitConnected(ClientDriver& driver, int timeoutMs = 20000);
    // The state of a message in a driver's client (-1 when it has none).
    static int messageState(ClientDriver& driver, uint64_t itemId);
    static bool waitMessageState(ClientDriver& driver, uint64_t itemId, int state, int timeoutMs = 20000);
    static int dbInt(ClientDriver& driver, const std::string& sql);
    std::string logOf(const std::string& name) const { return mDir.file(name + ".log"); }

    TempDir mDir;
    TestService::Config mConfig;
    std::unique_ptr<TestService> mService;
    std::unique_ptr<TestServiceRelay> mRelay;
    std::unique_ptr<TestFileStore> mFileStore;
    std::string mConfigPath;
    std::map<std::string, std::unique_ptr<ClientDriver>> mDrivers;
    std::map<ClientDriver*, std::string> mNames;
};
