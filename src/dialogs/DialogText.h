#pragma once
// The text a dialog shows for a message: "|", CR LF and a lone CR each break the line.
#include <string>

namespace kv {

std::string DialogText(const std::string& message);

}  // namespace kv
