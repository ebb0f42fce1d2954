/*
 * Counts every failure that a caller chooses to go on after. Only when KV_DEBUG is set to a
 * non-empty value does it also write a debug line naming the program, the place, and the message
 * of the exception being handled.
 */
#include "util/Trace.h"

#include <errno.h>
#include <syslog.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "util/StderrLine.h"

namespace kv {

namespace {

std::atomic<std::uint64_t> gIgnored{0};

std::string CurrentError() {
    try {
        // Rethrowing the exception being handled lets the catch clauses below read its message;
        // outside a catch block there is none.
        if (const std::exception_ptr error = std::current_exception()) std::rethrow_exception(error);
        return "no error";
    } catch (const std::exception& e) {
        return e.what();
    } catch (...) {
        return "an error of unknown kind";
    }
}

}  // namespace

void TraceIgnored(std::string_view where) noexcept {
    // The count rises before the environment check, so IgnoredFailures gives the same figure with
    // or without KV_DEBUG.
    ++gIgnored;
    const char* debug = std::getenv("KV_DEBUG");
    if (!debug || !*debug) return;
    try {
        WriteStderrLine(LOG_DEBUG, std::string(program_invocation_short_name) + ": " + std::string(where) + ": " + CurrentError());
    } catch (...) {  // no memory for the whole line: where it happened, at least
        std::fwrite(where.data(), 1, where.size(), stderr);
        std::fputc('\n', stderr);
    }
}

std::uint64_t IgnoredFailures() noexcept { return gIgnored; }

}  // namespace kv
