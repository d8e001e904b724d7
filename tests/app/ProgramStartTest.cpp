// The program as started from a shell: a configuration named by ORV_CONFIG
// that cannot be used ends the start with an error, before any window.
#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>

namespace {

struct ProgramRun {
    int exitCode = -1;
    std::string output;
};

ProgramRun runProgram(const std::string& config, const TempDir& dir, const std::string& lang = "C.UTF-8")
{
    std::string out = dir.file("output.txt");
    std::string command = "env -u LC_ALL -u LC_CTYPE -u LC_MESSAGES LANG='" + lang + "' HOME='" + dir.path() +
                          "' ORV_CONFIG='" + config + "' '" + ORV_PROGRAM + "' > '" + out + "' 2>&1 < /dev/null";
    ProgramRun run;
    int status = std::system(command.c_str());
    if (status != -1 && WIFEXITED(status))
        run.exitCode = WEXITSTATUS(status);
    std::ifstream in(out);
    std::stringstream ss;
    ss << in.rdbuf();
    run.output = ss.str();
    return run;
}

TEST(ProgramStart, UnusableConfigurationEndsTheStart)
{
    TempDir dir;
    for (const std::string& config : {dir.file("missing.conf"), std::string("/dev/zero"), dir.path()}) {
        SCOPED_TRACE(config);
        ProgramRun run = runProgram(config, dir);
        EXPECT_NE(run.exitCode, 0) << run.output;
        EXPECT_NE(run.exitCode, -1) << "the program ends by itself";
        EXPECT_NE(run.output.find("BuildSettings: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(config), std::string::npos) << run.output;
    }
}

TEST(ProgramStart, AValueThatCannotBeUsedEndsTheStartNamingKeyAndValue)
{
    TempDir dir;
    const std::string config = dir.file("orv.conf");
    for (const char* line : {"service.port=0", "service.port=65536", "service.port=abc", "service.id1=-5"}) {
        SCOPED_TRACE(line);
        std::ofstream(config) << "service.host1=127.0.0.1\n" << line << "\n";
        std::string text(line);
        const std::string key = text.substr(0, text.find('='));
        const std::string value = text.substr(text.find('=') + 1);
        ProgramRun run = runProgram(config, dir);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        size_t at = run.output.find("Orv: cannot start: ");
        ASSERT_NE(at, std::string::npos) << run.output;
        std::string error = run.output.substr(at, run.output.find('\n', at) - at);
        EXPECT_NE(error.find(key), std::string::npos) << error;
        EXPECT_NE(error.find("\"" + value + "\""), std::string::npos) << error;
    }
}

// A user whose locale the system has not generated still gets a program: the
// start goes as far as the configuration, and says why it stops there.
TEST(ProgramStart, LocaleTheSystemDoesNotHaveStillStarts)
{
    TempDir dir;
    for (const char* lang : {"de_DE.UTF-8", "xx_XX.UTF-8"}) {
        SCOPED_TRACE(lang);
        ProgramRun run = runProgram(dir.file("missing.conf"), dir, lang);
        EXPECT_EQ(run.exitCode, 1) << run.output;
        EXPECT_NE(run.output.find("BuildSettings: "), std::string::npos) << run.output;
    }
}

} // namespace
