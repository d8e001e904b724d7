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

// A value that cannot serve for its key stops the start as an unusable file
// does, and the error names the key and the value; nothing of the file is used.
TEST_F(BuildSettingsTest, AValueThatCannotBeUsedIsAnError)
{
    const std::string key64(64, 'a');
    struct Case {
        const char* key;
        std::string value;
        bool usable;
    };
    const Case cases[] = {
        {"service.port", "3030", true},
        {"service.port", "1", true},
        {"service.port", "65535", true},
        {"service.port", "0", false},
        {"service.port", "-1", false},
        {"service.port", "65536", false},
        {"service.port", "99999999999999999999", false},
        {"service.port", "abc", false},
        {"service.port", " 3030", false},
        {"service.port", "3030 ", false},
        {"service.port", "+3030", false},
        {"service.port", "0x10", false},
        {"service.port", "", false},
        {"filestore.port", "3033", true},
        {"filestore.port", "70000", false},
        {"service.id1", "16", true},
        {"service.id1", "0x5469766e00000001", true},
        {"service.id2", "007", true},
        {"service.id1", "-5", false},
        {"service.id1", "0", false},
        {"service.id2", "0x", false},
        {"service.id2", "18446744073709551616", false},
        {"service.id2", "12ab", false},
        {"service.key.16", key64, true},
        {"service.key.16", key64.substr(1), false},
        {"service.key.16", std::string(63, 'a') + "g", false},
        {"update.key", "", true},
        {"update.key", key64, true},
        {"update.key", "abc", false},
        {"service.host1", "127.0.0.1", true},
        {"service.host2", "", false},
        {"filestore.host", "a b", false},
        {"web.host", "localhost:8080", true},
        {"web.host", "x\x01y", false},
        {"web.scheme", "http", true},
        {"web.scheme", "ftp", false},
        {"service.check.connect", "", false},
        {"share.twitter.host", "", true},
        {"anything.else", "any value", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.key) + "=[" + c.value + "]");
        EXPECT_EQ(BuildSettings::checkValue(c.key, c.value).empty(), c.usable)
            << BuildSettings::checkValue(c.key, c.value);
    }
    // Through a file, as the start reads it.
    struct FileCase {
        std::string line;
        std::string named;
    };
    const FileCase files[] = {
        {"service.port=0", "service.port"},  {"service.port = -1", "\"-1\""},
        {"service.port=65536", "\"65536\""}, {"service.port=abc", "\"abc\""},
        {"service.id1=-5", "service.id1"},   {"filestore.port=\v3030", "filestore.port"},
    };
    std::string path = mDir.file("orv.conf");
    for (const FileCase& f : files) {
        SCOPED_TRACE(f.line);
        writeFile(path, "service.host1=127.0.0.1\n" + f.line + "\n");
        EXPECT_FALSE(BuildSettings::loadFile(path));
        EXPECT_NE(BuildSettings::loadError().find(f.named), std::string::npos) << BuildSettings::loadError();
        EXPECT_NE(BuildSettings::loadError().find(path), std::string::npos) << BuildSettings::loadError();
        EXPECT_EQ(BuildSettings::value("service.host1", "default"), "default");
    }
    writeFile(path, "service.port = 4040\nservice.id1=0x10\n");
    EXPECT_TRUE(BuildSettings::loadFile(path)) << BuildSettings::loadError();
    EXPECT_EQ(BuildSettings::intValue("service.port", 1), 4040);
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
