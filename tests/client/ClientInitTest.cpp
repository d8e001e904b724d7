// What stops the client's start before anything is opened: an unusable
// configuration, an unknown service id, a service key that cannot be used.
// Each failure names its own reason.
#include "client/TivenClientX.h"
#include "config/BuildSettings.h"
#include "service/ServiceSettings.h"

#include "TempDir.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::vector<std::string> gLog;

void collect(QtMsgType, const QMessageLogContext&, const QString& text)
{
    gLog.push_back(text.toStdString());
}

bool logged(const std::string& part)
{
    for (const std::string& l : gLog)
        if (l.find(part) != std::string::npos)
            return true;
    return false;
}

class ClientInitTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        gLog.clear();
        mPrevious = qInstallMessageHandler(collect);
        BuildSettings::clear();
    }
    void TearDown() override
    {
        qInstallMessageHandler(mPrevious);
        ::unsetenv(BuildSettings::kEnvironmentVariable);
        BuildSettings::clear();
    }

    // init must refuse before it opens (and so creates) the database.
    void expectRefused(const std::string& reason)
    {
        TivenClientX client;
        std::string db = mDir.file("client.db");
        EXPECT_FALSE(client.init(16, nullptr, db, mDir.file("transfers")));
        EXPECT_TRUE(logged(reason)) << reason;
        std::ifstream opened(db);
        EXPECT_FALSE(opened.good()) << "nothing opened";
    }

    TempDir mDir;
    QtMessageHandler mPrevious = nullptr;
};

TEST_F(ClientInitTest, UnknownServiceId)
{
    expectRefused("TivenClientX::init: undefined ServiceId");
}

TEST_F(ClientInitTest, UnusableKeyIsReportedAsSuch)
{
    BuildSettings::set(ServiceSettings::kServiceId1, "16");
    for (const std::string& key : {std::string(), std::string(63, 'a'), std::string(66, 'a'), std::string(64, 'g')}) {
        SCOPED_TRACE(key.size());
        gLog.clear();
        if (key.empty())
            BuildSettings::clear(), BuildSettings::set(ServiceSettings::kServiceId1, "16");
        else
            BuildSettings::set("service.key.16", key);
        expectRefused("TivenClientX::init: no usable service key for ServiceId 16");
        EXPECT_TRUE(logged(key.empty() ? "ServiceSettings: service.key.16 is missing"
                                       : "ServiceSettings: service.key.16 is not a 32-byte key"));
        EXPECT_FALSE(logged("undefined ServiceId"));
    }
}

TEST_F(ClientInitTest, UnusableConfigurationStopsTheStart)
{
    ::setenv(BuildSettings::kEnvironmentVariable, mDir.file("missing.conf").c_str(), 1);
    ASSERT_FALSE(BuildSettings::loadFile(""));
    // A valid id and key from before must not let the start go on.
    expectRefused("TivenClientX::init: configuration not usable: cannot read " + mDir.file("missing.conf"));
}

} // namespace
