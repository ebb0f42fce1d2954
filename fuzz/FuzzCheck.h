#pragma once
// What a fuzz target does when a property fails: prints what was expected and aborts, so libFuzzer
// keeps the input as a finding.
#include <cstdio>
#include <cstdlib>
#include <string>

namespace kv::fuzz {

inline void Require(bool holds, const std::string& what) {
    if (holds) return;
    std::fprintf(stderr, "property failed: %s\n", what.c_str());
    std::abort();
}

}  // namespace kv::fuzz
