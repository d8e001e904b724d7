#include "ClientTestSupport.h"

#include <sys/stat.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <thread>

void ClientNetwork::SetUp()
{
    mConfig.resendIntervalMs = 1500;
    mService = std::make_unique<TestService>(mConfig);
    ASSERT_TRUE(mService->start());
    mRelay = std::make_unique<TestServiceRelay>(*mService);
    writeConfig();
}

void ClientNetwork::TearDown()
{
    for (auto& entry : mDrivers) {
        if (!entry.second->isRunning())
            continue;
        // A clean end: the client shut down and the sanitizers found nothing.
        EXPECT_TRUE(entry.second->quit(30000)) << entry.first << " did not end cleanly";
        std::ifstream log(logOf(entry.first));
        std::string text((std::istreambuf_iterator<char>(log)), std::istreambuf_iterator<char>());
        EXPECT_EQ(text.find("Sanitizer"), std::string::npos) << entry.first;
        EXPECT_EQ(text.find("runtime error:"), std::string::npos) << entry.first;
    }
    if (HasFailure()) {
        // The drivers' logs outlive the test's folder, for the post-mortem.
        const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
        std::string keep = std::string("/tmp/orv-e2e-logs/") + info->name();
        std::system(("mkdir -p '" + keep + "' && cp " + mDir.path() + "/*.log '" + keep + "/' 2>/dev/null").c_str());
        std::cerr << "driver logs kept in " << keep << "\n";
    }
    mDrivers.clear();
    mRelay.reset();
    if (mService)
        mService->stop();
    if (mFileStore)
        mFileStore->stop();
}

void ClientNetwork::writeConfig()
{
    mConfigPath = mDir.file("orv.conf");
    std::ofstream out(mConfigPath);
    out << mService->configText();
    if (mFileStore)
        out << "filestore.host=127.0.0.1\nfilestore.port=" << mFileStore->port() << "\n";
}

void ClientNetwork::attachFileStore()
{
    mFileStore = std::make_unique<TestFileStore>(mService->accountSecretKey());
    ASSERT_TRUE(mFileStore->start());
    mRelay->attachFileStore(mFileStore.get());
    writeConfig();
}

std::string ClientNetwork::defaultTimings()
{
    return "timing watchdog.secondMs=100 events.resendMs=2000 events.pendingWaitMs=2100 "
           "events.ringFullRetryMs=200 services.localUploadDelayMs=200 transfer.queue.firstPassMs=300 "
           "transfer.queue.minWaitMs=100 transfer.queue.retryBaseMs=500 transfer.queue.retryLongMs=1000 "
           "transfer.sessions.tickMs=300 transfer.sessions.shortTickMs=200 transfer.sessions.sendTickMs=300";
}

std::string ClientNetwork::transfersPath(const std::string& name) const
{
    std::string path = mDir.file(name + "-transfers");
    mkdir(path.c_str(), 0755);
    return path;
}

ClientDriver& ClientNetwork::spawn(const std::string& name, const std::string& timings)
{
    auto driver = std::make_unique<ClientDriver>(name, logOf(name));
    ClientDriver& d = *driver;
    mNames[&d] = name;
    mDrivers[name] = std::move(driver);
    respawn(d, timings);
    return d;
}

void ClientNetwork::respawn(ClientDriver& driver, const std::string& timings)
{
    const std::string& name = mNames[&driver];
    if (!driver.start(mConfigPath))
        throw std::runtime_error(name + ": driver did not start");
    driver.call(timings);
    driver.call("init " + dbPath(name) + " " + transfersPath(name));
}

ClientNetwork::Account ClientNetwork::registerAccount(ClientDriver& driver, const std::string& userName,
                                                      bool allowLocal)
{
    size_t mark = driver.mark();
    driver.call("register " + userName + " " + userName + "-pc");
    if (driver.waitEvent({"register_success"}, 20000, mark).empty())
        throw std::runtime_error(userName + ": registration not confirmed");
    driver.call(std::string("start 1 ") + (allowLocal ? "1" : "0"));
    if (!waitConnected(driver))
        throw std::runtime_error(userName + ": not connected");
    std::string profile = driver.call("profile");
    Account a;
    a.driver = &driver;
    a.address = ClientDriver::field(profile, "address");
    a.userId = ClientDriver::numField(profile, "user");
    a.clientId = ClientDriver::numField(profile, "client");
    return a;
}

bool ClientNetwork::waitConnected(ClientDriver& driver, int timeoutMs)
{
    return driver.waitUntil(
        "connected", [](const std::string& a) { return a == "connected=1"; }, timeoutMs);
}

void ClientNetwork::makeContacts(const Account& a, const Account& b)
{
    size_t markB = b.driver->mark();
    ASSERT_EQ(a.driver->call("add_contact " + b.address), "added=1");
    ASSERT_FALSE(b.driver->waitEvent({"contact_request address=" + a.address}, 20000, markB).empty());
    b.driver->call("accept_contact " + a.address);
    auto trusted = [](const std::string& answer) { return ClientDriver::field(answer, "trust") == "50"; };
    ASSERT_TRUE(a.driver->waitUntil("contact " + b.address, trusted, 20000));
    ASSERT_TRUE(b.driver->waitUntil("contact " + a.address, trusted, 20000));
}

int ClientNetwork::messageState(ClientDriver& driver, uint64_t itemId)
{
    std::string answer;
    if (!driver.tryCall("message " + std::to_string(itemId), &answer))
        return -1;
    return int(ClientDriver::numField(answer, "state"));
}

bool ClientNetwork::waitMessageState(ClientDriver& driver, uint64_t itemId, int state, int timeoutMs)
{
    return driver.waitUntil(
        "message " + std::to_string(itemId),
        [state](const std::string& a) { return int(ClientDriver::numField(a, "state")) == state; }, timeoutMs);
}

int ClientNetwork::dbInt(ClientDriver& driver, const std::string& sql)
{
    return int(ClientDriver::numField(driver.call("db_int " + sql), "value"));
}
