#pragma once
// Small helpers the test suites share.
#include <exception>
#include <string>

namespace kv::test {

// The message of what `action` raises, or "(nothing raised)".
template <typename F>
std::string MessageOf(F&& action) {
    try {
        action();
    } catch (const std::exception& e) {
        return e.what();
    }
    return "(nothing raised)";
}

}  // namespace kv::test
