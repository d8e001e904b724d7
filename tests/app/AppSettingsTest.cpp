#include "shell/AppSettings.h"

#include "TempDir.h"

#include <QFile>
#include <QSettings>
#include <QString>

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

class AppSettingsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QString::fromStdString(mDir.path()));
    }
    void TearDown() override { AppSettings::close(); }

    std::string storeFile() const { return mDir.file("orv.conf"); }

    void writeStoreFile(const std::string& text) const
    {
        QFile f(QString::fromStdString(storeFile()));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), qint64(text.size()));
    }

    TempDir mDir;
};

const char* const kOnByDefault[] = {AppSettings::kAutoStart,         AppSettings::kAutoAcceptContact,
                                    AppSettings::kAutoAcceptTeam,    AppSettings::kMinimizeToTray,
                                    AppSettings::kShowNotifications, AppSettings::kTransferLocal};

TEST_F(AppSettingsTest, FirstStartWritesOnlyTheSwitchesAsTrue)
{
    ASSERT_TRUE(AppSettings::open());
    for (const char* key : kOnByDefault) {
        EXPECT_TRUE(AppSettings::contains(key)) << key;
        EXPECT_TRUE(AppSettings::getBool(key)) << key;
    }
    for (const char* key : {AppSettings::kSendKey, AppSettings::kTransferDownloadLimit, AppSettings::kProxySettings,
                            AppSettings::kProxyMode, AppSettings::kProxyAddress, AppSettings::kProxyPort})
        EXPECT_FALSE(AppSettings::contains(key)) << key;
    EXPECT_EQ(AppSettings::getInt(AppSettings::kSendKey, 0), 0);
    EXPECT_EQ(AppSettings::getInt(AppSettings::kTransferDownloadLimit, 100000), 100000);
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxySettings, "auto"), "auto");
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxyMode, ""), "");
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxyAddress, ""), "");
    EXPECT_EQ(AppSettings::getInt(AppSettings::kProxyPort, 0), 0);
    EXPECT_FALSE(AppSettings::getBool("noSuchKey"));

    AppSettings::close();
    QSettings file(QString::fromStdString(storeFile()), QSettings::IniFormat);
    EXPECT_EQ(file.allKeys().size(), 6);
    EXPECT_TRUE(file.value(QStringLiteral("mimizeToTray")).toBool());
}

TEST_F(AppSettingsTest, ValuesSurviveARestartAndDefaultsDoNotOverwriteThem)
{
    const std::string url = "https://ex\xC3\xA4mple.org/\xE2\x82\xAC?a=1&b=\xF0\x9F\x98\x80";
    ASSERT_TRUE(AppSettings::open());
    AppSettings::setBool(AppSettings::kShowNotifications, false);
    AppSettings::setInt(AppSettings::kTransferDownloadLimit, -1);
    AppSettings::setString(AppSettings::kProxyAddress, url);
    AppSettings::setString(AppSettings::kProxySettings, "manual");
    AppSettings::setInt(AppSettings::kProxyPort, 1080);
    // An open store stays as it is.
    ASSERT_TRUE(AppSettings::open());
    EXPECT_FALSE(AppSettings::getBool(AppSettings::kShowNotifications));
    AppSettings::close();
    EXPECT_FALSE(AppSettings::isOpen());

    ASSERT_TRUE(AppSettings::open());
    EXPECT_FALSE(AppSettings::getBool(AppSettings::kShowNotifications));
    EXPECT_TRUE(AppSettings::getBool(AppSettings::kAutoStart));
    EXPECT_EQ(AppSettings::getInt(AppSettings::kTransferDownloadLimit, 100000), -1);
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxyAddress, ""), url);
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxySettings, "auto"), "manual");
    EXPECT_EQ(AppSettings::getInt(AppSettings::kProxyPort, 0), 1080);
}

TEST_F(AppSettingsTest, SyncWritesAtOnce)
{
    ASSERT_TRUE(AppSettings::open());
    AppSettings::setInt(AppSettings::kSendKey, AppSettings::kSendKeyEnter);
    AppSettings::sync();
    QSettings file(QString::fromStdString(storeFile()), QSettings::IniFormat);
    EXPECT_EQ(file.value(QStringLiteral("sendKey")).toInt(), 1);
}

TEST_F(AppSettingsTest, ValuesWrittenByOtherToolsReadThroughTheSameConversions)
{
    writeStoreFile("[General]\nautoStart=false\nshowNotifications=1\nsendKey=abc\nproxyPort=8080\n"
                   "transferDownloadLimit=\"2000\"\nproxyMode=socks5\n");
    ASSERT_TRUE(AppSettings::open());
    EXPECT_FALSE(AppSettings::getBool(AppSettings::kAutoStart));
    EXPECT_TRUE(AppSettings::getBool(AppSettings::kShowNotifications));
    EXPECT_TRUE(AppSettings::getBool(AppSettings::kTransferLocal));
    EXPECT_EQ(AppSettings::getInt(AppSettings::kSendKey, 7), 0);
    EXPECT_EQ(AppSettings::getInt(AppSettings::kProxyPort, 0), 8080);
    EXPECT_EQ(AppSettings::getInt(AppSettings::kTransferDownloadLimit, 100000), 2000);
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxyMode, ""), "socks5");
}

TEST_F(AppSettingsTest, DownloadLimitInBytes)
{
    struct Case {
        bool present;
        int kilobytes;
        int64_t bytes;
    };
    const Case cases[] = {
        {false, 0, 102400000}, // the default of 100000 KB
        {true, 1000, 1024000},
        {true, 0, 0}, // nothing downloads automatically
        {true, -1, -1}, // no limit
        {true, -7, -7},
        {true, 2000000, 2048000000}, // the largest the program writes
        {true, 2097152, int64_t(2147483648)}, // written by another tool: beyond 32 bits
    };
    ASSERT_TRUE(AppSettings::open());
    for (const Case& c : cases) {
        if (c.present)
            AppSettings::setInt(AppSettings::kTransferDownloadLimit, c.kilobytes);
        EXPECT_EQ(AppSettings::transferDownloadLimitBytes(), c.bytes) << c.kilobytes;
    }
}

TEST_F(AppSettingsTest, ClosedStoreAnswersDefaultsAndDropsWrites)
{
    EXPECT_FALSE(AppSettings::isOpen());
    AppSettings::setBool(AppSettings::kAutoStart, false);
    AppSettings::writeDefaults();
    AppSettings::sync();
    EXPECT_FALSE(AppSettings::contains(AppSettings::kAutoStart));
    EXPECT_FALSE(AppSettings::getBool(AppSettings::kAutoStart));
    EXPECT_EQ(AppSettings::getInt(AppSettings::kProxyPort, 5), 5);
    EXPECT_EQ(AppSettings::getString(AppSettings::kProxySettings, "auto"), "auto");
    EXPECT_FALSE(QFile::exists(QString::fromStdString(storeFile())));
}

TEST_F(AppSettingsTest, ConcurrentUse)
{
    ASSERT_TRUE(AppSettings::open());
    std::atomic<bool> wrong{false};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t, &wrong] {
            const std::string key = "k" + std::to_string(t);
            for (int i = 0; i < 300; ++i) {
                AppSettings::setInt(key, i);
                if (AppSettings::getInt(key, -1) != i)
                    wrong = true;
                AppSettings::getString(AppSettings::kProxyAddress, "");
                if (i % 50 == 0)
                    AppSettings::sync();
            }
        });
    for (std::thread& t : threads)
        t.join();
    EXPECT_FALSE(wrong);
    AppSettings::close();
    ASSERT_TRUE(AppSettings::open());
    for (int t = 0; t < 4; ++t)
        EXPECT_EQ(AppSettings::getInt("k" + std::to_string(t), -1), 299);
}

} // namespace
