#pragma once
// Runs a clean-up when the enclosing scope ends, however it ends. The standard's scope_exit lives
// in the library fundamentals TS (<experimental/scope>), which this toolchain's libstdc++ does not
// ship; this is the part of it the code needs.
#include <exception>
#include <utility>

#include "util/Trace.h"

namespace kv {

template <typename F>
class [[nodiscard]] ScopeExit {
public:
    explicit ScopeExit(F action) : action_(std::move(action)) {}
    // On a normal exit a failing clean-up raises as it would written out by hand. While an
    // exception leaves the scope that exception is the one to report: the clean-up's own failure
    // is traced, since a second exception would end the program.
    ~ScopeExit() noexcept(false) {
        if (!active_) return;
        if (std::uncaught_exceptions() == unwinding_) {
            action_();
            return;
        }
        try {
            action_();
        } catch (...) {
            TraceIgnored("clean-up after an error");
        }
    }
    // The clean-up is not run: what it would undo has succeeded.
    void Release() noexcept { active_ = false; }

    ScopeExit(const ScopeExit&) = delete;
    ScopeExit& operator=(const ScopeExit&) = delete;

private:
    F action_;
    int unwinding_ = std::uncaught_exceptions();
    bool active_ = true;
};

}  // namespace kv
