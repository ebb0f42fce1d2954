/*
 * Keeps the search box's typed text as UTF-8, counted in characters rather than bytes, and runs
 * the table search that follows each accepted key.
 */
#include "lookup/LookupSearch.h"

#include <cctype>

#include "data/AdsTable.h"

namespace kv {

bool LookupSearchCharAccepted(char c) {
    const auto u = static_cast<unsigned char>(c);
    // Only ASCII letters and digits pass isalnum; a byte beyond ASCII is refused here.
    if (u < 128 && std::isalnum(u)) return true;
    switch (c) {
        case ' ': case '(': case ')': case ',': case '-': case '_': return true;
        default: return false;
    }
}

namespace {
// A UTF-8 continuation byte has the form 10xxxxxx; Characters counts the other bytes, so a
// two-byte letter such as 'É' counts as one.
bool Continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

size_t Characters(const std::string& text) {
    size_t n = 0;
    for (char c : text) n += !Continuation(c);
    return n;
}
}  // namespace

LookupSearchStep TLookupSearchText::Backspace() {
    // The whole last character, all of its UTF-8 bytes.
    while (!text_.empty() && Continuation(text_.back())) text_.pop_back();
    if (!text_.empty()) text_.pop_back();
    return text_.empty() ? LookupSearchStep::First : LookupSearchStep::Search;
}

LookupSearchStep TLookupSearchText::TypeLetter(const std::string& utf8) {
    if (utf8.empty() || Characters(text_) >= kLookupSearchLength) return LookupSearchStep::Ignored;
    text_ += utf8;
    return LookupSearchStep::Search;
}

LookupSearchStep TLookupSearchText::Type(char c) {
    if (Characters(text_) >= kLookupSearchLength) return LookupSearchStep::Ignored;
    const auto u = static_cast<unsigned char>(c);
    // Bytes beyond ASCII are left as they are and then refused by LookupSearchCharAccepted.
    const char upper = u < 128 ? static_cast<char>(std::toupper(u)) : c;
    if (!LookupSearchCharAccepted(upper)) return LookupSearchStep::Ignored;
    text_.push_back(upper);
    return LookupSearchStep::Search;
}

void LookupSearch(TKstAdsTable& table, const std::vector<std::string>& keyPrefixes, const std::string& typed) {
    if (keyPrefixes.empty()) {
        table.FindNearest({typed});
    } else if (keyPrefixes.size() == 1 && keyPrefixes[0].find('\0') != std::string::npos) {
        table.SeekNearest(keyPrefixes[0] + typed);
    } else if (keyPrefixes.size() == 1) {
        table.FindNearest({keyPrefixes[0], typed});
    } else {
        table.FindNearest({keyPrefixes[0], keyPrefixes[1], typed});
    }
    // When no key is at or after the text the table ends at Eof, so it goes to the first record
    // instead.
    if (table.Eof()) table.First();
}

}  // namespace kv
