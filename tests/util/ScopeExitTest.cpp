/*
 * Checks that ScopeExit runs its callable exactly once when the scope ends, whether by normal exit
 * or by an exception, and never runs it after Release. A clean-up that throws is raised on normal
 * exit, but during unwinding it is counted through IgnoredFailures and dropped, and TraceIgnored
 * writes its stderr line only when KV_DEBUG is set.
 */
#include "util/ScopeExit.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "util/Trace.h"

namespace kv {
namespace {

TEST(ScopeExit, RunsOnNormalExitAndWhenAnExceptionLeaves) {
    // Both paths run, so the count of one is checked after normal exit and again after the
    // exception has left.
    for (const bool raise : {false, true}) {
        int runs = 0;
        try {
            ScopeExit cleanUp([&] { ++runs; });
            if (raise) throw std::runtime_error("work failed");
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "work failed");
        }
        EXPECT_EQ(runs, 1) << (raise ? "raised" : "normal exit");
    }
}

TEST(ScopeExit, ReleasedRunsNothing) {
    int runs = 0;
    {
        ScopeExit undo([&] { ++runs; });
        undo.Release();
    }
    EXPECT_EQ(runs, 0);
}

TEST(ScopeExit, FailingCleanUpRaisesOnNormalExit) {
    // The throw escapes the destructor on normal exit, so ScopeExit's destructor cannot be
    // noexcept.
    EXPECT_THROW({ ScopeExit cleanUp([] { throw std::logic_error("clean-up failed"); }); }, std::logic_error);
}

TEST(ScopeExit, FailingCleanUpWhileUnwindingIsTracedAndTheFirstErrorStays) {
    // The counter is shared by the whole process, so the test checks the change from this value
    // rather than an absolute count.
    const auto before = IgnoredFailures();
    try {
        ScopeExit cleanUp([] { throw std::logic_error("clean-up failed"); });
        throw std::runtime_error("work failed");
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "work failed");
    }
    // A second exception during unwinding would call std::terminate, so the clean-up error is
    // counted and the first one reaches the catch.
    EXPECT_EQ(IgnoredFailures(), before + 1);
}

TEST(Trace, WritesADebugLineOnlyWhenAsked) {
    for (const bool asked : {false, true}) {
        // The counter grows in both passes, but the line reaches stderr only in the pass where
        // KV_DEBUG is set.
        if (asked) ::setenv("KV_DEBUG", "1", 1); else ::unsetenv("KV_DEBUG");
        const auto before = IgnoredFailures();
        testing::internal::CaptureStderr();
        try {
            throw std::runtime_error("disk full");
        } catch (const std::exception&) {
            TraceIgnored("purge");
        }
        const std::string out = testing::internal::GetCapturedStderr();
        EXPECT_EQ(IgnoredFailures(), before + 1);
        EXPECT_EQ(out.find("purge: disk full") != std::string::npos, asked) << out;
    }
    ::unsetenv("KV_DEBUG");
}

}  // namespace
}  // namespace kv
