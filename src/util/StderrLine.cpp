/*
 * Writes single lines to stderr, prefixing the syslog priority only when StderrIsJournal finds
 * that stderr is the stream JOURNAL_STREAM names.
 */
#include "util/StderrLine.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace kv {

bool StderrIsJournal() {
    const char* stream = std::getenv("JOURNAL_STREAM");
    if (!stream || !*stream) return false;
    struct stat status {};
    if (::fstat(STDERR_FILENO, &status) != 0) return false;
    // Checked on every call, so a stderr redirected after start-up is seen.
    return std::string(stream) == std::to_string(status.st_dev) + ":" + std::to_string(status.st_ino);
}

void WriteStderrLine(int priority, const std::string& line) {
    const std::string prefix = StderrIsJournal() ? "<" + std::to_string(priority) + ">" : "";
    std::fprintf(stderr, "%s%s\n", prefix.c_str(), line.c_str());
    std::fflush(stderr);
}

}  // namespace kv
