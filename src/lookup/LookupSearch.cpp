#include "lookup/LookupSearch.h"

#include <cctype>

#include "data/AdsTable.h"

namespace kv {

bool LookupSearchCharAccepted(char c) {
    const auto u = static_cast<unsigned char>(c);
    if (u < 128 && std::isalnum(u)) return true;
    switch (c) {
        case ' ': case '(': case ')': case ',': case '-': case '_': return true;
        default: return false;
    }
}

LookupSearchStep TLookupSearchText::Backspace() {
    if (!text_.empty()) text_.pop_back();
    return text_.empty() ? LookupSearchStep::First : LookupSearchStep::Search;
}

LookupSearchStep TLookupSearchText::Type(char c) {
    if (text_.size() >= kLookupSearchLength) return LookupSearchStep::Ignored;
    const auto u = static_cast<unsigned char>(c);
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
    if (table.Eof()) table.First();
}

}  // namespace kv
