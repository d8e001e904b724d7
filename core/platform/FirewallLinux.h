#pragma once

#include <string>

// The host firewall as the program sees it. Linux firewalls (nftables,
// iptables, ufw, firewalld) filter by address and port, never by program, and
// the local transfer server listens on a port that the system picks anew for
// every start, so there is no rule a program could add for itself. A program
// is therefore never blocked by a rule of its own: the test answers true for
// every existing executable and adding the rule changes nothing. Paths are
// UTF-8.
namespace FirewallLinux {

// Rule name and description the program uses (kept for the log).
constexpr const char* kRuleName = "Orv";
constexpr const char* kRuleDescription = "Enable direct data exchange between Orv messaging clients";

// True when the program may accept connections: the path names an existing
// regular file (a missing program cannot be allowed).
bool isApplicationEnabled(const std::string& programPath);

// Adds the allow rule for the program: nothing to add here; answers whether
// the program counts as allowed afterwards.
bool enableRule(const std::string& ruleName, const std::string& programPath);

// What the program runs for its "-firewall" option: adds the rule and answers
// whether the program is allowed now, in which case the caller asks the
// running instance to reset its connection.
bool runFirewallOption(const std::string& programPath);

} // namespace FirewallLinux

// Starts a second copy of a program with the given parameters (split at
// blanks), detached from this process. Adding the rule needs no
// administrator rights here, so the copy runs with the user's rights. Always
// true, as the caller does not learn whether the copy ran.
bool runElevated(const std::string& program, const std::string& parameters);
