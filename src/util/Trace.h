#pragma once
// Traces of failures a caller deliberately goes on after (a clean-up that fails while another
// error is reported, a purge that skips one file, a supervision write retried on the next tick):
// each is counted, and with KV_DEBUG set in the environment it is also a line on stderr at debug
// priority, "program: where: what".
#include <cstdint>
#include <string_view>

namespace kv {

// Inside a catch block: traces the exception being handled. Never throws, so destructors and
// exit paths may call it.
void TraceIgnored(std::string_view where) noexcept;

// How many failures this process has traced so far.
std::uint64_t IgnoredFailures() noexcept;

}  // namespace kv
