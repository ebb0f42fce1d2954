#pragma once
// The command line of kvrun: its own switches before "--", the program and its arguments after
// it. The controller adds "/jobcode=CODE" in front and, for scheduled launches,
// "/JobCtrlPath=FOLDER" at the end; both belong to kvrun wherever they stand. "/cmdfile=FILE"
// stands for the parameters that FILE holds.
#include <string>
#include <vector>

#include "platform/ChildProgram.h"

namespace kv {

enum class Restart { Never, OnFailure, Always };

struct RunOptions {
    std::string code, jobCtrlPath;
    int graceSeconds = 10;  // between SIGTERM and SIGKILL when the program is stopped
    bool forking = false;   // the program ends once it has started the processes that serve
    bool notify = false;    // the program reports readiness over NOTIFY_SOCKET (sd_notify)
    std::string environmentFile;
    ChildSettings child;
    Restart restart = Restart::Never;
    int startLimit = 5, startLimitSeconds = 60;  // given up at this many starts within that time
    std::vector<std::string> program;
};

// kvrun's switches, as `kvrun --help` prints them.
extern const char* const kRunUsage;

// Raises Exception with a usage text when the code or the program is missing, and with the
// reason when a switch or a file it names is wrong.
RunOptions ParseRunOptions(const std::vector<std::string>& arguments);

// The lines of an environment file: "NAME=value" sets NAME (the value as written, to the end of
// the line), "-NAME" removes it; blank lines and lines beginning with "#" are skipped.
void ReadEnvironmentFile(const std::string& path, ChildSettings& settings);

// "unlimited", or a number with an optional suffix k, M or G (1024-based).
rlim_t LimitValue(const std::string& text);

}  // namespace kv
