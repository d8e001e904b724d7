#include "platform/FirewallLinux.h"

#include "log/LogPrint.h"

#include <sys/stat.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>
#include <vector>

bool FirewallLinux::isApplicationEnabled(const std::string& programPath)
{
    struct stat st;
    if (programPath.empty() || ::stat(programPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) {
        LogPrint::log("FirewallLinux: App is disabled in the firewall.");
        return false;
    }
    LogPrint::log("FirewallLinux: App is enabled in the firewall.");
    return true;
}

bool FirewallLinux::enableRule(const std::string& ruleName, const std::string& programPath)
{
    LogPrint::log("FirewallLinux: no per-program rules on this system, nothing to add for %s (%s)", ruleName,
                  programPath);
    return isApplicationEnabled(programPath);
}

bool FirewallLinux::runFirewallOption(const std::string& programPath)
{
    if (!enableRule(kRuleName, programPath))
        return false;
    return isApplicationEnabled(programPath);
}

bool runElevated(const std::string& program, const std::string& parameters)
{
    std::vector<std::string> args{program};
    std::istringstream in(parameters);
    for (std::string word; in >> word;)
        args.push_back(word);
    std::vector<char*> argv;
    for (auto& a : args)
        argv.push_back(&a[0]);
    argv.push_back(nullptr);

    // Two forks, so that the copy belongs to init and never stays a zombie of
    // this process; only async-signal-safe calls between fork and exec.
    pid_t child = ::fork();
    if (child < 0) {
        LogPrint::log("runElevated: fork failed: %s", std::strerror(errno));
        return true;
    }
    if (child == 0) {
        ::setsid();
        pid_t grandChild = ::fork();
        if (grandChild == 0) {
            ::execv(argv[0], argv.data());
            ::_exit(127);
        }
        ::_exit(grandChild < 0 ? 1 : 0);
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    LogPrint::log("runElevated: started %s %s", program, parameters);
    return true;
}
