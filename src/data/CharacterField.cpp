#include "data/CharacterField.h"

namespace kv {

namespace {
bool IsContinuationByte(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }
}  // namespace

std::string CutToFieldLength(std::string text, size_t length) {
    if (text.size() <= length) return text;
    // The first byte of the character the cut falls in (a UTF-8 character has at most three
    // continuation bytes), and the width its first byte announces.
    size_t start = length;
    for (int steps = 0; start > 0 && steps < 3 && IsContinuationByte(text[start]); ++steps) --start;
    const auto lead = static_cast<unsigned char>(text[start]);
    const size_t width = lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 1;
    text.resize(start < length && start + width > length ? start : length);  // not UTF-8: by bytes
    return text;
}

std::string TrimTrailingBlanks(std::string text) {
    while (!text.empty() && text.back() == ' ') text.pop_back();
    return text;
}

}  // namespace kv
