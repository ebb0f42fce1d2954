#pragma once
#include <string>

namespace kv {

// ROOT/screens/vimport-main.png: the voice import editor on the demo installation's sample
// profile (added to its table when missing). Returns 0, or 1 after reporting a failure.
int WriteVoiceImportShots(const std::string& root);

}  // namespace kv
