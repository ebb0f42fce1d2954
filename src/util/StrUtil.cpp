/*
 * Implements byte-wise text helpers with ASCII-only case mapping, so UpperCase and LowerCase never
 * change a length, which ReplaceString relies on when it searches an upper-cased copy and copies
 * from the original. Numbers are parsed and printed with <charconv>, which does not depend on the
 * locale.
 */
#include "util/StrUtil.h"

#include <algorithm>
#include <charconv>
#include <cmath>

namespace kv {

namespace {
// The cast keeps bytes 128 and above from counting as blanks.
bool IsBlankChar(char c) { return static_cast<unsigned char>(c) <= ' '; }
char Upper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c; }
char Lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }
}  // namespace

std::string UpperCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), Upper);
    return s;
}

std::string LowerCase(std::string s) {
    std::transform(s.begin(), s.end(), s.begin(), Lower);
    return s;
}

// Equal sizes turn the prefix test into a full comparison.
bool SameText(const std::string& a, const std::string& b) { return a.size() == b.size() && StartsText(a, b); }

bool StartsText(const std::string& prefix, const std::string& s) {
    return s.size() >= prefix.size() && std::equal(prefix.begin(), prefix.end(), s.begin(),
                                                   [](char x, char y) { return Upper(x) == Upper(y); });
}

std::string TrimRight(const std::string& s) {
    size_t end = s.size();
    while (end > 0 && IsBlankChar(s[end - 1])) --end;
    return s.substr(0, end);
}

std::string TrimLeft(const std::string& s) {
    size_t start = 0;
    while (start < s.size() && IsBlankChar(s[start])) ++start;
    return s.substr(start);
}

std::string Trim(const std::string& s) { return TrimLeft(TrimRight(s)); }

std::string PadRight(const std::string& s, size_t width, char fill) {
    if (width == 0) return s;
    // PadRight("abcdef", 3) gives "abc"; PadRight("ab", 4, '.') gives "ab..".
    if (s.size() >= width) return s.substr(0, width);
    return s + std::string(width - s.size(), fill);
}

std::string PadLeft(const std::string& s, size_t width, char fill) {
    if (width == 0) return s;
    if (s.size() >= width) return s.substr(0, width);
    return std::string(width - s.size(), fill) + s;
}

std::string IntToStrZero(long long n, size_t width) { return PadLeft(std::to_string(n), width, '0'); }

std::string StripChar(char mode, char ch, const std::string& s) {
    // An unknown mode returns `s` as it is; StripChar('B', '0', "00120") gives "12".
    if (TrimRight(s).empty()) return {};
    size_t start = 0, end = s.size();
    switch (Upper(mode)) {
        case 'A': {
            std::string r = s;
            r.erase(std::remove(r.begin(), r.end(), ch), r.end());
            return r;
        }
        case 'L':
            while (start < end && s[start] == ch) ++start;
            break;
        case 'R':
            while (end > start && s[end - 1] == ch) --end;
            break;
        case 'B':
            while (start < end && s[start] == ch) ++start;
            while (end > start && s[end - 1] == ch) --end;
            break;
        default:
            break;
    }
    return s.substr(start, end - start);
}

long long StrToIntDef0(const std::string& s) {
    std::string t = Trim(s);
    // from_chars takes '-' but not '+', so '+' is removed here: " +42 " gives 42, while "4x", ""
    // and a value beyond long long give 0.
    if (!t.empty() && t[0] == '+') t.erase(0, 1);
    long long value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    return error == std::errc() && end == t.data() + t.size() && !t.empty() ? value : 0;
}

double StrToFloatDef0(const std::string& s) {
    std::string t = Trim(s);
    bool negative = false;
    if (!t.empty() && (t[0] == '-' || t[0] == '+')) {
        negative = t[0] == '-';
        t.erase(0, 1);
    }
    // ".5" becomes "0.5" and "3." becomes "3"; a sign alone leaves nothing and gives 0.
    if (!t.empty() && t[0] == '.') t.insert(0, "0");
    if (!t.empty() && t.back() == '.') t.pop_back();
    // from_chars is locale-independent and refuses "inf", "nan" and hexadecimal forms.
    if (t.empty() || !IsDigit(t[0])) return 0;
    double value = 0;
    const auto [end, error] = std::from_chars(t.data(), t.data() + t.size(), value);
    if (error != std::errc() || end != t.data() + t.size()) return 0;
    return negative ? -value : value;
}

std::string FloatToText(int decimals, double x) {
    // -0.0 compares equal to 0, and assigning 0 clears its sign.
    if (x == 0) x = 0;  // no "-0"
    char buffer[512];
    std::to_chars_result r{};
    if (decimals == 255) {
        // Without a precision, to_chars writes the shortest fixed text that reads back as `x`; the
        // trimming below applies only when a '.' is present, so 100 stays "100".
        r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed);
    } else {
        // Negative decimals count as 0; FloatToText(2, 3.14159) gives "3.14".
        r = std::to_chars(buffer, buffer + sizeof buffer, x, std::chars_format::fixed, std::max(decimals, 0));
    }
    if (r.ec != std::errc()) return {};
    std::string text(buffer, r.ptr);
    if (decimals == 255 && text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    return text;
}

std::string GetToken(const std::string& s, int n, char delimiter) {
    if (n < 1 || n > 1024) return {};
    const std::string t = TrimRight(s);
    size_t start = 0;
    // Each pass skips one delimiter: for "a,b,,c", field 3 is "", field 4 is "c", and field 5
    // finds no delimiter to pass and gives "".
    for (int field = 1; field < n; ++field) {
        const size_t next = t.find(delimiter, start);
        if (next == std::string::npos) return {};
        start = next + 1;
    }
    const size_t end = t.find(delimiter, start);
    return t.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::vector<std::string> SplitFields(const std::string& line, char delimiter) {
    constexpr size_t kMaxFields = 254;
    std::vector<std::string> fields;
    if (line.empty()) return fields;
    std::string field;
    bool quoted = false;
    for (char c : line) {
        if (c == '"') {
            quoted = !quoted;
        } else if (c == delimiter && !quoted) {
            fields.push_back(Trim(field));
            field.clear();
            if (fields.size() == kMaxFields) return fields;
        } else {
            field += c;
        }
    }
    fields.push_back(Trim(field));
    return fields;
}

std::string StripControlChars(const std::string& s) {
    std::string r;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        // Bytes 32 to 127 are kept; control bytes and bytes of 128 and above are dropped.
        if (u >= 32 && u < 128) r += c;
    }
    return r;
}

std::string BoolToYN(bool b) { return b ? "Y" : "N"; }

bool YNToBool(const std::string& s) { return UpperCase(TrimRight(s)) == "Y"; }

bool IsBlank(const std::string& s) {
    // An empty text counts as blank.
    return std::all_of(s.begin(), s.end(), [](char c) { return IsBlankChar(c) || c == '_'; });
}

std::string ReplaceString(const std::string& s, const std::string& oldText, const std::string& newText) {
    if (oldText.empty()) return s;
    const std::string oldUpper = UpperCase(oldText);
    auto replaceAll = [&](const std::string& text, bool& replaced) {
        // Matches are found in the upper-cased copy and copied from `text`; both have the same
        // length, so the positions agree.
        const std::string upper = UpperCase(text);
        std::string out;
        size_t from = 0;
        replaced = false;
        for (size_t at = upper.find(oldUpper); at != std::string::npos; at = upper.find(oldUpper, from)) {
            out.append(text, from, at - from).append(newText);
            from = at + oldText.size();
            replaced = true;
        }
        return out.append(text, from, std::string::npos);
    };
    bool replaced = false;
    std::string result = replaceAll(s, replaced);
    // Repeating only when newText cannot recreate oldText keeps the loop finite: "a    b" with "
    // " replaced by " " gives "a  b" on the first call and "a b" on the next, after which nothing
    // is replaced.
    if (UpperCase(newText).find(oldUpper) == std::string::npos) {
        for (int pass = 1; replaced && pass <= 1000; ++pass) result = replaceAll(result, replaced);
    }
    return result;
}

bool IsNumericText(const std::string& s) {
    const std::string t = Trim(s);
    // Only the characters are checked, not their order, so "1-2" and an all-blank text pass.
    return std::all_of(t.begin(), t.end(), [](char c) { return IsDigit(c) || c == '+' || c == '-' || c == '.'; });
}

bool IsAllDigits(const std::string& s) { return std::all_of(s.begin(), s.end(), IsDigit); }

std::string RepeatChar(char ch, long long n) { return n > 0 ? std::string(static_cast<size_t>(n), ch) : std::string(); }

std::string ProperCase(const std::string& s) {
    if (IsBlank(s)) return s;
    std::string r = LowerCase(s);
    for (size_t i = 0; i < r.size(); ++i) {
        const bool first = i == 0;
        const bool afterBreak = i > 0 && (r[i - 1] == ' ' || r[i - 1] == '\'' || r[i - 1] == ',' || r[i - 1] == '-');
        // A letter before a '.' is capitalised too, so "j.r. smith" gives "J.R. Smith".
        const bool beforePoint = i > 0 && i + 1 < r.size() && r[i + 1] == '.';
        if (first || afterBreak || beforePoint) r[i] = Upper(r[i]);
    }
    const size_t mc = r.find("Mc");
    // Only the first "Mc" is handled, and only when at least two characters follow it: "mcdonald"
    // gives "McDonald".
    if (mc != std::string::npos && mc + 3 < r.size()) r[mc + 2] = Upper(r[mc + 2]);
    return r;
}

bool ContainsNoCase(const std::string& sub, const std::string& s) {
    return UpperCase(s).find(UpperCase(sub)) != std::string::npos;
}

std::string AddFilterCondition(const std::string& filter, const std::string& condition) {
    if (Trim(condition).empty()) return filter;
    // The first condition gives "(c)", and later ones add " AND (c)".
    return filter.empty() ? "(" + condition + ")" : filter + " AND (" + condition + ")";
}

std::string RightChars(const std::string& s, size_t n) { return n >= s.size() ? s : s.substr(s.size() - n); }

std::string HexText(const std::string& s) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string r;
    for (char c : s) {
        const auto u = static_cast<unsigned char>(c);
        r += kDigits[u >> 4];
        // Two lowercase hex digits per byte, high half first: "A" gives "41".
        r += kDigits[u & 15];
    }
    return r;
}

std::string QuoteText(const std::string& s) { return "\"" + s + "\""; }

std::string CsvValue(const std::string& value) {
    if (value.find_first_of(",\"\r\n") == std::string::npos) return value;
    std::string quoted = "\"";
    // Each quote is doubled inside the surrounding quotes: a"b gives "a""b".
    for (char c : value) quoted += c == '"' ? std::string("\"\"") : std::string(1, c);
    return quoted + "\"";
}

}  // namespace kv

