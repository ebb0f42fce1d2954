#pragma once
// A stand-in for systemctl, for tests that may not manage real units: placed first on PATH, it
// appends each argument as a line and then a line "." to the file $STUB_ARGS; when $STUB_FAIL
// is set it prints "Failed to start KVW.service:" and that text on stderr and ends with code 5.
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace kv::test {

// Writes the stand-in as `folder`/systemctl.
inline void WriteSystemctlStub(const std::string& folder) {
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/systemctl";
    std::ofstream(path) << "#!/bin/sh\n"
                           "printf '%s\\n' \"$@\" '.' >> \"$STUB_ARGS\"\n"
                           "[ -z \"$STUB_FAIL\" ] && exit 0\n"
                           "echo 'Failed to start KVW.service:' >&2\n"
                           "echo \"$STUB_FAIL\" >&2\n"
                           "exit 5\n";
    ::chmod(path.c_str(), 0755);
}

}  // namespace kv::test
