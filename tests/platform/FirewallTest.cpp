#include "platform/FirewallLinux.h"

#include "TempDir.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <thread>

namespace {
bool waitForFile(const std::string& path, int timeoutMs)
{
    auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < end) {
        if (::access(path.c_str(), F_OK) == 0)
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
}
} // namespace

TEST(Firewall, ExistingProgramIsAllowedMissingOneIsNot)
{
    TempDir dir;
    EXPECT_TRUE(FirewallLinux::isApplicationEnabled("/bin/sh"));
    EXPECT_FALSE(FirewallLinux::isApplicationEnabled(dir.file("missing")));
    EXPECT_FALSE(FirewallLinux::isApplicationEnabled(dir.path())); // a folder is no program
    EXPECT_FALSE(FirewallLinux::isApplicationEnabled(""));
}

TEST(Firewall, EnableRuleAnswersWhetherTheProgramIsAllowed)
{
    TempDir dir;
    EXPECT_TRUE(FirewallLinux::enableRule(FirewallLinux::kRuleName, "/bin/sh"));
    EXPECT_FALSE(FirewallLinux::enableRule(FirewallLinux::kRuleName, dir.file("missing")));
    EXPECT_TRUE(FirewallLinux::runFirewallOption("/bin/sh"));
    EXPECT_FALSE(FirewallLinux::runFirewallOption(dir.file("missing")));
}

// The "-firewall" flow starts a second copy of the program with its option;
// here the copy is a script that records its arguments.
TEST(Firewall, RunElevatedStartsTheProgramWithItsParameters)
{
    TempDir dir;
    std::string script = dir.file("copy.sh");
    std::string out = dir.file("args.txt");
    {
        std::ofstream s(script);
        s << "#!/bin/sh\necho \"$@\" > " << out << ".tmp && mv " << out << ".tmp " << out << "\n";
    }
    ASSERT_EQ(::chmod(script.c_str(), 0700), 0);
    EXPECT_TRUE(runElevated(script, "-firewall -log x"));
    ASSERT_TRUE(waitForFile(out, 10000));
    std::ifstream in(out);
    std::string line;
    std::getline(in, line);
    EXPECT_EQ(line, "-firewall -log x");
    // A program that cannot be started is not noticed by the caller.
    EXPECT_TRUE(runElevated(dir.file("missing"), "-firewall"));
}
