/*
 * Turns the PROMPTMISC memo of a wizard script into prompt descriptions. MemoLines cuts the memo
 * into lines, SplitAtSemicolons and Field cut each line into trimmed fields, and ParseMiscPrompt
 * checks them and builds one TMiscPrompt. ParseMiscPrompts runs this over every line, keeping the
 * memo's order.
 */
#include "wizard/MiscPrompt.h"

#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// The n-th ";"-field of a line, trimmed; "" when the line has fewer.
std::string Field(const std::vector<std::string>& fields, size_t n) { return n < fields.size() ? Trim(fields[n]) : std::string(); }

// Yields at least one field, and empty ones stay in place: "a;;b" gives "a", "", "b", and a
// trailing ";" adds a final "".
std::vector<std::string> SplitAtSemicolons(const std::string& line) {
    std::vector<std::string> fields;
    size_t from = 0;
    for (size_t at = line.find(';'); at != std::string::npos; at = line.find(';', from)) {
        fields.push_back(line.substr(from, at - from));
        from = at + 1;
    }
    fields.push_back(line.substr(from));
    return fields;
}

}  // namespace

std::vector<std::string> MemoLines(const std::string& memo) {
    std::vector<std::string> lines;
    std::string line;
    for (size_t i = 0; i < memo.size(); ++i) {
        const char c = memo[i];
        if (c == '\r' || c == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF counts as one line end, but "a\n\nb" still gives "a", "", "b".
            if (c == '\r' && i + 1 < memo.size() && memo[i + 1] == '\n') ++i;
        } else {
            line.push_back(c);
        }
    }
    // A last line without a line end is kept; a trailing line end adds no empty line.
    if (!line.empty()) lines.push_back(line);
    return lines;
}

std::optional<TMiscPrompt> ParseMiscPrompt(const std::string& line) {
    // Whitespace-only lines are skipped rather than raising.
    if (Trim(line).empty()) return std::nullopt;
    const std::vector<std::string> fields = SplitAtSemicolons(line);
    TMiscPrompt p;
    p.prompt = Field(fields, 0);
    const std::string length = Field(fields, 1);
    const std::string upper = UpperCase(Field(fields, 2));
    std::string var = Field(fields, 3);
    // The checks run in this order, so a line with several faults raises the first one listed.
    if (p.prompt.empty()) throw EVeltError("Missing \"PROMPT\" in misc prompt");
    if (length.empty()) throw EVeltError("Missing \"LENGTH\" in misc prompt");
    if (!IsNumericText(length)) throw EVeltError("Invalid \"LENGTH\" in misc prompt");
    // upper is already upper-cased, so "y" and "n" are accepted too.
    if (!upper.empty() && upper != "Y" && upper != "N") throw EVeltError("Invalid \"UPPERCASE\" in misc prompt");
    if (var.empty()) throw EVeltError("Missing \"VARNAME\" in misc prompt");
    p.length = static_cast<int>(StrToIntDef0(length));
    p.upperCase = upper == "Y";
    // "site", "%site" and "site%" all become "%site%"; a lone "%" becomes "%%".
    if (var.front() != '%') var = "%" + var;
    if (var.size() == 1 || var.back() != '%') var += "%";
    p.varName = var;
    return p;
}

std::vector<TMiscPrompt> ParseMiscPrompts(const std::string& memo) {
    std::vector<TMiscPrompt> prompts;
    for (const std::string& line : MemoLines(memo)) {
        if (auto p = ParseMiscPrompt(line)) prompts.push_back(std::move(*p));
    }
    return prompts;
}

}  // namespace kv
