#pragma once
// The operator's message boxes, chosen by the kind ErrMsg gives.
#include <string>

namespace kv {

// Shows the message of ErrMsg by its kind (Qt message boxes and the status window).
void ShowMessage(const std::string& message, int kind);

}  // namespace kv
