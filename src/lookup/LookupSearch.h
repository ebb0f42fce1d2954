#pragma once
// The incremental search of the lookup dialogs: which keys the search box takes, and the search
// on the table that follows every accepted key.
#include <string>
#include <vector>

namespace kv {

class TKstAdsTable;

// At most this many characters (not bytes) are typed into a lookup's search box.
constexpr size_t kLookupSearchLength = 15;

// Whether an (upper-cased) typed character goes into the search text: a letter, a digit, a
// blank, "(", ")", ",", "-" or "_".
bool LookupSearchCharAccepted(char c);

// What the dialog does after a key.
enum class LookupSearchStep {
    Ignored,  // the key was swallowed; the table stays where it is
    Search,   // search again with the typed text
    First,    // nothing is typed any more: go to the first record
};

// The text typed so far in a lookup's search box, key by key.
class TLookupSearchText {
public:
    // Backspace: drops the last character (Search while text remains, First when none does).
    LookupSearchStep Backspace();
    // Any other key: upper-cased and appended when accepted and fewer than 15 are typed.
    LookupSearchStep Type(char c);
    // A letter or digit beyond ASCII, as its UTF-8 bytes, already upper-cased (the window knows
    // letters beyond ASCII): appended while fewer than 15 characters are typed.
    LookupSearchStep TypeLetter(const std::string& utf8);
    void Clear() { text_.clear(); }
    const std::string& Text() const { return text_; }

private:
    std::string text_;
};

// The search of a lookup on its table. Without prefixes: FindNearest(typed) on the current
// index. A single prefix holding a NUL character is a raw key prefix: SeekNearest(prefix +
// typed). Otherwise FindNearest(prefix, typed) or FindNearest(prefix 1, prefix 2, typed), a
// search on the leading fields of a compound key. Off the end, the first record.
void LookupSearch(TKstAdsTable& table, const std::vector<std::string>& keyPrefixes, const std::string& typed);

}  // namespace kv
