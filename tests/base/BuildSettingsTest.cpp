// The configuration file behind ORV_CONFIG: a file that was asked for and
// cannot be used is an error, never a silent fall-back to the built-in values.
#include "config/BuildSettings.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <string>

namespace {

void writeFile(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary);
    out << text;
}

class BuildSettingsTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        ::unsetenv(BuildSettings::kEnvironmentVariable);
        BuildSettings::clear();
    }
    TempDir mDir;
};

TEST_F(BuildSettingsTest, UsableFileIsRead)
{
    std::string path = mDir.file("orv.conf");
    writeFile(path, "# comment\nservice.host1 = 127.0.0.1 \r\nno equals sign\n\nservice.port=4040");
    EXPECT_TRUE(BuildSettings::loadFile(path));
    EXPECT_EQ(BuildSettings::loadError(), "");
    EXPECT_EQ(BuildSettings::value("service.host1", "x"), "127.0.0.1");
    EXPECT_EQ(BuildSettings::intValue("service.port", 1), 4040);
    EXPECT_EQ(BuildSettings::value("missing", "default"), "default");

    // Exactly the largest size is still a configuration.
    std::string full = "a=b\n";
    full += "#" + std::string(BuildSettings::kMaxFileSize - full.size() - 1, 'x');
    ASSERT_EQ(full.size(), BuildSettings::kMaxFileSize);
    writeFile(path, full);
    EXPECT_TRUE(BuildSettings::loadFile(path));
    EXPECT_EQ(BuildSettings::value("a", ""), "b");
}

TEST_F(BuildSettingsTest, UnusableFilesAreErrors)
{
    std::string big = mDir.file("big.conf");
    writeFile(big, "a=b\n#" + std::string(BuildSettings::kMaxFileSize, 'x'));
    std::string fifo = mDir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    struct Case {
        std::string path;
        std::string reason;
    };
    const Case cases[] = {
        {mDir.file("missing.conf"), "cannot read"},
        {mDir.path(), "is not a regular file"},
        {"/dev/zero", "is not a regular file"},
        {fifo, "is not a regular file"}, // and opening it does not wait for a writer
        {big, "is larger than 65536 bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        BuildSettings::set("earlier", "value");
        EXPECT_FALSE(BuildSettings::loadFile(c.path));
        EXPECT_NE(BuildSettings::loadError().find(c.reason), std::string::npos) << BuildSettings::loadError();
        EXPECT_NE(BuildSettings::loadError().find(c.path), std::string::npos) << BuildSettings::loadError();
        // Nothing of the refused file, nor of the one before, is used.
        EXPECT_EQ(BuildSettings::value("a", "default"), "default");
        EXPECT_EQ(BuildSettings::value("earlier", "default"), "default");
    }
}

TEST_F(BuildSettingsTest, UnreadableFileIsAnError)
{
    if (::geteuid() == 0)
        GTEST_SKIP() << "root reads every file";
    std::string path = mDir.file("secret.conf");
    writeFile(path, "a=b\n");
    ASSERT_EQ(::chmod(path.c_str(), 0), 0);
    EXPECT_FALSE(BuildSettings::loadFile(path));
    EXPECT_NE(BuildSettings::loadError().find("cannot read"), std::string::npos);
}

TEST_F(BuildSettingsTest, EnvironmentVariableIsCheckedByLoad)
{
    ::unsetenv(BuildSettings::kEnvironmentVariable);
    EXPECT_TRUE(BuildSettings::loadFile(""));
    EXPECT_TRUE(BuildSettings::load());

    ::setenv(BuildSettings::kEnvironmentVariable, mDir.file("missing.conf").c_str(), 1);
    EXPECT_FALSE(BuildSettings::loadFile(""));
    EXPECT_FALSE(BuildSettings::load());
    EXPECT_NE(BuildSettings::loadError().find("missing.conf"), std::string::npos);

    std::string path = mDir.file("orv.conf");
    writeFile(path, "service.host2=127.0.0.1\n");
    ::setenv(BuildSettings::kEnvironmentVariable, path.c_str(), 1);
    EXPECT_TRUE(BuildSettings::loadFile(""));
    EXPECT_TRUE(BuildSettings::load());
    EXPECT_EQ(BuildSettings::loadError(), "");
    EXPECT_EQ(BuildSettings::value("service.host2", ""), "127.0.0.1");
}

} // namespace
