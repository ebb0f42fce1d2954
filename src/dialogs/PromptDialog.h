#pragma once
// The one-line prompt of the maintenance windows and the controller.
#include <optional>
#include <string>

namespace kv {

// The prompt: returns the typed text, or "" when cancelled. A mask "PASSWORD" hides the input;
// any other mask is the edit box's input mask.
std::string PromptDlg(const std::string& question, int maxLength, const std::string& mask,
                      const std::string& defaultText);
// The same prompt for callers that must tell Cancel from an empty answer: nothing when cancelled.
std::optional<std::string> AskPrompt(const std::string& question, int maxLength, const std::string& mask,
                                     const std::string& defaultText);

}  // namespace kv
