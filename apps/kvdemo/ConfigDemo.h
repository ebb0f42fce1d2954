#pragma once
// The demo installation's program configuration and alerts records, and the parameter
// definitions of KVMPI, so the program configuration and alerts editors show real content.
#include <string>

namespace kv {

// Writes them into the tables of `sharedFolder` (source mode "1"); records already there are
// left alone, so a second run adds nothing.
void WriteConfigurationDemo(const std::string& sharedFolder);

}  // namespace kv
