#pragma once
// The stored text of a character field, the same for every engine: a field's length counts
// bytes, and a text longer than that is cut at the last whole UTF-8 character that fits, so a
// stored value is always valid UTF-8 when what was given was.
#include <string>

namespace kv {

std::string CutToFieldLength(std::string text, size_t length);
// The text without trailing blanks (only blanks: other characters are data).
std::string TrimTrailingBlanks(std::string text);

}  // namespace kv
