#pragma once
// kvctl init: makes a new installation (docs/install.md).

namespace kv {

// Runs `kvctl init` with the arguments after "init"; returns the exit code (0 made, 1 refused or
// failed, 2 bad input). Messages go to stdout and stderr.
int RunInitCommand(int argc, char** argv);

}  // namespace kv
