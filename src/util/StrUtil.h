#pragma once
// Small text and number helpers. Texts are single-byte; positions are 1-based; case operations
// touch ASCII letters only.
#include <string>
#include <vector>

namespace kv {

std::string UpperCase(std::string s);
std::string LowerCase(std::string s);
// Equal ignoring ASCII case.
bool SameText(const std::string& a, const std::string& b);
// `s` begins with `prefix`, ignoring ASCII case.
bool StartsText(const std::string& prefix, const std::string& s);

// Remove trailing, leading or both blanks and control characters (every byte up to 32).
std::string TrimRight(const std::string& s);
std::string TrimLeft(const std::string& s);
std::string Trim(const std::string& s);

// `s` left- or right-justified in `width`, filled with `fill`; a longer `s` keeps its first
// `width` characters; width 0 returns `s` unchanged.
std::string PadRight(const std::string& s, size_t width, char fill = ' ');
std::string PadLeft(const std::string& s, size_t width, char fill = ' ');
std::string IntToStrZero(long long n, size_t width);

// Mode "A" removes every `ch`, "L" leading, "R" trailing, "B" both ends; a blank `s` gives "".
std::string StripChar(char mode, char ch, const std::string& s);

// Integer / real value of the right-trimmed text; 0 when empty or not a number.
long long StrToIntDef0(const std::string& s);
double StrToFloatDef0(const std::string& s);
// `x` with `decimals` decimals; 255 gives the shortest form.
std::string FloatToText(int decimals, double x);

// The n-th (1-1024) `delimiter`-separated field of TrimRight(s); "" when there is none.
std::string GetToken(const std::string& s, int n, char delimiter);
// Splits at `delimiter`; double quotes switch quoting (and are dropped); fields are trimmed;
// at most 254 fields.
std::vector<std::string> SplitFields(const std::string& line, char delimiter);

std::string StripControlChars(const std::string& s);
std::string BoolToYN(bool b);
bool YNToBool(const std::string& s);
// Nothing but blanks, control characters and underscores.
bool IsBlank(const std::string& s);
// Replaces every `oldText` by `newText` ignoring case; repeats (at most 1001 passes) until none
// is left when the replacement cannot bring one back, so runs such as double blanks collapse.
std::string ReplaceString(const std::string& s, const std::string& oldText, const std::string& newText);
bool IsNumericText(const std::string& s);
bool IsAllDigits(const std::string& s);
std::string RepeatChar(char ch, long long n);
std::string ProperCase(const std::string& s);
bool ContainsNoCase(const std::string& sub, const std::string& s);
// filter AND (condition); a blank condition leaves the filter as it is.
std::string AddFilterCondition(const std::string& filter, const std::string& condition);
std::string RightChars(const std::string& s, size_t n);
std::string HexText(const std::string& s);
std::string QuoteText(const std::string& s);
// One CSV value per RFC 4180: a value holding a comma, a quote or a line break is quoted, quotes doubled.
std::string CsvValue(const std::string& value);

}  // namespace kv
