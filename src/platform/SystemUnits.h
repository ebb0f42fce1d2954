#pragma once
// Units of the system's service manager. A service whose record has WINSERVICE true is the
// systemd unit named by its CODE; the controller starts and stops it with systemctl, the unit
// name always one argument after "--", so no code can add an option or a second unit.
#include <string>

namespace kv {

struct SystemctlResult {
    int exitCode = 0;     // systemctl's exit code; 127 when it could not be started
    std::string message;  // on failure: the exit code and what systemctl printed
    bool Ok() const { return exitCode == 0; }
};

// True when `name` can name a unit: 1 to 255 characters, each a letter, a digit or one of
// ":-_.\@" (systemd's own rule; without a type suffix systemctl adds ".service").
bool IsValidUnitName(const std::string& name);

// Runs "systemctl --no-ask-password ACTION -- UNIT" (systemctl from PATH, standard input on
// /dev/null) and waits for it, processing messages meanwhile.
SystemctlResult RunSystemctl(const std::string& action, const std::string& unit);

}  // namespace kv
