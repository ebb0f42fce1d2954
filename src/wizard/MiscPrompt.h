#pragma once
// The free prompts of a wizard script (PROMPTMISC), one a line: PROMPT;LENGTH;UPPERCASE;VARNAME,
// each trimmed. UPPERCASE is "Y" or "N" (empty means "N"); VARNAME is the placeholder, with or
// without its surrounding "%".
#include <optional>
#include <string>
#include <vector>

namespace kv {

struct TMiscPrompt {
    std::string prompt;
    int length = 0;
    bool upperCase = false;
    std::string varName;  // with its "%" signs
};

// One line; nothing for a blank line. Raises EVeltError with the line's first fault:
// "Missing \"PROMPT\" in misc prompt", "Missing \"LENGTH\" ...", "Invalid \"LENGTH\" ...",
// "Invalid \"UPPERCASE\" ...", "Missing \"VARNAME\" in misc prompt".
std::optional<TMiscPrompt> ParseMiscPrompt(const std::string& line);
// Every line of the memo (CR LF, LF or CR separated), in order; raises at the first faulty line.
std::vector<TMiscPrompt> ParseMiscPrompts(const std::string& memo);

// The memo's lines without their line ends.
std::vector<std::string> MemoLines(const std::string& memo);

}  // namespace kv
