#include "log/LogPrint.h"

#include "TempDir.h"

#include <QString>
#include <QtGlobal>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstring>
#include <fstream>
#include <mutex>
#include <regex>
#include <sstream>
#include <thread>

namespace {

std::string readFile(const std::string& path)
{
    std::ifstream in(path);
    std::stringstream ss;
    ss << in.rdbuf();
    return ss.str();
}

std::mutex gCapturedMutex;
std::vector<std::string> gCaptured;

void capture(QtMsgType, const QMessageLogContext& ctx, const QString& msg)
{
    std::lock_guard<std::mutex> lock(gCapturedMutex);
    gCaptured.push_back(std::string(ctx.category ? ctx.category : "") + "|" + msg.toStdString());
}

TEST(LogPrint, OneAndTwoPasses)
{
    for (size_t n : {size_t(0), size_t(1), size_t(62), size_t(63), size_t(64), size_t(65), size_t(5000)}) {
        std::string text(n, 'q');
        EXPECT_EQ(LogPrint::format("%s", text.c_str()), text) << n;
        EXPECT_EQ(LogPrint::format("%s", text), text) << "std::string argument, " << n;
    }
    EXPECT_EQ(LogPrint::format("a %d b %u c %s %.2f", -5, 7u, "x", 1.5), "a -5 b 7 c x 1.50");
    EXPECT_EQ(LogPrint::format("%llu", 18446744073709551615ULL), "18446744073709551615");
}

TEST(LogPrint, FormatError)
{
    // glibc rejects a width that does not fit an int.
    EXPECT_EQ(LogPrint::format("%2147483648d", 1), "LogPrint::format error - format error!");
}

TEST(LogPrint, PercentInDataIsPrintedAsItStands)
{
    gCaptured.clear();
    QtMessageHandler old = qInstallMessageHandler(capture);
    LogPrint::log("file: %s", "100%s %d done");
    LogPrint::log("plain %s literal");
    qInstallMessageHandler(old);
    ASSERT_EQ(gCaptured.size(), 2u);
    EXPECT_EQ(gCaptured[0], "default|file: 100%s %d done");
    EXPECT_EQ(gCaptured[1], "default|plain %s literal");
}

TEST(LogPrint, OutsideTextCannotForgeALineOrTurnItAround)
{
    struct {
        std::string given;
        std::string logged;
    } cases[] = {
        // A command line URL that would write a second line of its own.
        {"orv:?orv=x*12345\nCmd: FORGED LOG LINE", "orv:?orv=x*12345\\nCmd: FORGED LOG LINE"},
        {"a\rb", "a\\rb"},
        {"\x1b[2J\x1b]0;title\x07", "\\x1b[2J\\x1b]0;title\\x07"},
        {"tab\there", "tab\\there"},
        {std::string("nul\0after", 9), "nul\\x00after"},
        {"del\x7f", "del\\x7f"},
        // C1 controls (U+0085 NEXT LINE) and the bidirectional controls.
        {"next\xC2\x85line", "next\\u0085line"},
        {"invoice\xE2\x80\xAE"
         "fdp.exe",
         "invoice\\u202efdp.exe"},
        {"\xE2\x81\xA6x\xE2\x81\xA9\xE2\x80\x8E\xD8\x9C", "\\u2066x\\u2069\\u200e\\u061c"},
        // Letters next to them, and other text, stay as they are.
        {"caf\xC3\xA9 \xE2\x80\x90 \xC2\xA0 100%", "caf\xC3\xA9 \xE2\x80\x90 \xC2\xA0 100%"},
    };
    for (auto& c : cases) {
        EXPECT_EQ(LogPrint::format("Cmd: %s", c.given), "Cmd: " + c.logged) << c.given;
        EXPECT_EQ(LogPrint::format("Cmd: %s", c.given.c_str()), "Cmd: " + LogPrint::escapeControls(c.given.c_str()));
    }

    // Through the log as the program writes it: one line.
    TempDir dir;
    std::string path = dir.file("orv.log");
    LogPrint::openLogFile(path);
    LogPrint::log("Cmd: %s", std::string("orv:?orv=x*12345\nCmd: FORGED LOG LINE"));
    LogPrint::closeLogFile();
    EXPECT_EQ(readFile(path), "Cmd: orv:?orv=x*12345\\nCmd: FORGED LOG LINE\n");
}

TEST(LogPrint, LogFileWithBanner)
{
    LogPrint::closeLogFile();
    LogPrint::writeToFile("before any open"); // nothing, no failure

    TempDir dir;
    LogPrint::openLogFile(dir.path() + "/missing/folder/log.txt");
    EXPECT_FALSE(LogPrint::isLogFileOpen());
    LogPrint::log("still running");

    std::string path = dir.file("orv.log");
    {
        std::ofstream pre(path);
        pre << "earlier line\n";
    }
    LogPrint::openLogFileWithBanner(path);
    ASSERT_TRUE(LogPrint::isLogFileOpen());
    LogPrint::log("line %s", "with %s inside");
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t)
        threads.emplace_back([t] {
            for (int i = 0; i < 200; ++i)
                LogPrint::log("thread %d line %d ----------------------------------------------------------", t, i);
        });
    for (auto& t : threads)
        t.join();
    LogPrint::closeLogFile();

    std::string content = readFile(path);
    std::istringstream lines(content);
    std::string line;
    std::getline(lines, line);
    EXPECT_EQ(line, "earlier line") << "the file is appended to";
    std::getline(lines, line);
    EXPECT_TRUE(std::regex_match(
        line, std::regex(R"(----- LOG FILE OPENED \d\d\.\d\d\.\d{4}, \d\d:\d\d:\d\d ---- Orv 0\.9\.1 Build 913)")))
        << line;
    std::getline(lines, line);
    EXPECT_EQ(line, "line with %s inside");
    int threadLines = 0;
    std::regex whole(R"(thread \d line \d+ -{58})");
    while (std::getline(lines, line)) {
        EXPECT_TRUE(std::regex_match(line, whole)) << line;
        ++threadLines;
    }
    EXPECT_EQ(threadLines, 800);
}

TEST(LogPrint, LogFileIsForItsOwnerOnly)
{
    TempDir dir;
    std::string fresh = dir.file("fresh.log");
    std::string earlier = dir.file("earlier.log");
    {
        std::ofstream pre(earlier);
        pre << "earlier line\n";
    }
    ASSERT_EQ(::chmod(earlier.c_str(), 0644), 0);
    for (const std::string& path : {fresh, earlier}) {
        LogPrint::openLogFile(path);
        ASSERT_TRUE(LogPrint::isLogFileOpen()) << path;
        LogPrint::log("private line");
        LogPrint::closeLogFile();
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0) << path;
        EXPECT_EQ(st.st_mode & 07777, 0600u) << path;
        EXPECT_NE(readFile(path).find("private line\n"), std::string::npos) << path;
    }
    EXPECT_EQ(readFile(earlier).rfind("earlier line\n", 0), 0u) << "the file is still appended to";
}

TEST(LogPrint, SilentDropsEveryLine)
{
    TempDir dir;
    std::string path = dir.file("silent.log");
    LogPrint::openLogFile(path);
    gCaptured.clear();
    QtMessageHandler old = qInstallMessageHandler(capture);
    LogPrint::setSilent(true);
    EXPECT_TRUE(LogPrint::isSilent());
    LogPrint::log("dropped plain");
    LogPrint::log("dropped %d", 1);
    LogPrint::setSilent(false);
    LogPrint::log("kept %d", 2);
    qInstallMessageHandler(old);
    LogPrint::closeLogFile();
    ASSERT_EQ(gCaptured.size(), 1u);
    EXPECT_EQ(gCaptured[0], "default|kept 2");
    EXPECT_EQ(readFile(path), "kept 2\n");
}

TEST(LogPrint, BannerDateFormat)
{
    // 2026-01-02 03:04:05 UTC; the banner shows local time, so only its shape is fixed.
    std::string b = LogPrint::bannerLine(1767323045000LL);
    EXPECT_TRUE(std::regex_match(
        b, std::regex(R"(----- LOG FILE OPENED \d\d\.\d\d\.2026, \d\d:04:05 ---- Orv 0\.9\.1 Build 913)")))
        << b;
}

} // namespace
