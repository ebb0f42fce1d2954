#pragma once
// The command line of kvrun: its own switches before "--", the program and its arguments after
// it. The controller adds "/jobcode=CODE" in front and, for scheduled launches,
// "/JobCtrlPath=FOLDER" at the end; both belong to kvrun wherever they stand.
#include <string>
#include <vector>

namespace kv {

struct RunOptions {
    std::string code, jobCtrlPath;
    int graceSeconds = 10;  // between SIGTERM and SIGKILL when the program is stopped
    std::vector<std::string> program;
};

// Raises Exception with a usage text when the code or the program is missing.
RunOptions ParseRunOptions(const std::vector<std::string>& arguments);

}  // namespace kv
