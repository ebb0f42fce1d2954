/*
 * Table-driven checks of the StrUtil text helpers: trimming and padding, character stripping,
 * lenient number parsing and formatting, token and field splitting, yes/no and case helpers,
 * case-insensitive replacement, name capitalising and filter building. The parsers return 0, an
 * empty string or the input unchanged on bad input instead of throwing, and the cases pin down
 * each of these fallbacks.
 */
#include "util/StrUtil.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(StrUtil, TrimAndPad) {
    EXPECT_EQ(TrimRight(" a b \t\r\n"), " a b");
    EXPECT_EQ(TrimLeft("\t a "), "a ");
    EXPECT_EQ(Trim("  "), "");
    // Trim also drops control characters such as 0x01 and 0x1f, not just blanks.
    EXPECT_EQ(Trim("\x01x\x1f"), "x");
    // PadLeft cuts a longer text to its first characters, while a width of 0 leaves the text as it
    // is.
    EXPECT_EQ(PadLeft("12345", 3, '0'), "123");
    EXPECT_EQ(PadLeft("7", 3, '0'), "007");
    EXPECT_EQ(PadLeft("abc", 0, '0'), "abc");
    EXPECT_EQ(PadRight("AB", 5, '.'), "AB...");
    // PadRight also cuts a longer text to the width.
    EXPECT_EQ(PadRight("ABCDEF", 5, '.'), "ABCDE");
    EXPECT_EQ(IntToStrZero(7, 3), "007");
    EXPECT_EQ(RepeatChar('-', 3), "---");
    // A negative count gives an empty string.
    EXPECT_EQ(RepeatChar('-', -2), "");
    EXPECT_EQ(RightChars("abcdef", 2), "ef");
    EXPECT_EQ(RightChars("ab", 5), "ab");
}

TEST(StrUtil, StripChar) {
    struct Case {
        char mode;
        const char* s;
        const char* expected;
    };
    const Case cases[] = {
        {'A', "01/05/2019", "01052019"}, {'a', "//x//", "x"},  {'L', "//x//", "x//"},
        {'R', "//x//", "//x"},           {'B', "//x//", "x"},  {'B', "   ", ""},
        {'A', "   ", ""},                {'Z', "/x/", "/x/"},
    };
    for (const Case& c : cases) EXPECT_EQ(StripChar(c.mode, '/', c.s), c.expected) << c.mode << c.s;
}

TEST(StrUtil, TolerantNumbers) {
    // Blanks around the number and one leading sign are allowed, but any other text, or a value
    // too large for long long, gives 0.
    const std::pair<const char*, long long> ints[] = {{"42", 42}, {" 42 ", 42}, {"-7", -7}, {"+7", 7},
                                                      {"", 0},    {"4x", 0},    {"x", 0},   {"99999999999999999999", 0}};
    for (const auto& [text, value] : ints) EXPECT_EQ(StrToIntDef0(text), value) << text;
    // Either the integer part or the fraction part may be missing and an exponent is accepted, but
    // 'inf', 'nan' and hex forms, which strtod would parse, give 0.
    const std::pair<const char*, double> reals[] = {{"1.5", 1.5}, {".5", 0.5},  {"-.5", -0.5}, {"3.", 3.0},
                                                    {"", 0},      {"abc", 0},   {"inf", 0},    {"nan", 0},
                                                    {"1e3", 1000}, {"1.2.3", 0}, {"0x10", 0},  {"  2.25 ", 2.25}};
    for (const auto& [text, value] : reals) EXPECT_DOUBLE_EQ(StrToFloatDef0(text), value) << text;
    // With 2 decimals 3.14159 becomes '3.14', and with 0 decimals 2.5 gives '2', not '3'.
    EXPECT_EQ(FloatToText(2, 3.14159), "3.14");
    EXPECT_EQ(FloatToText(0, 2.5), "2");
    // With 255 as the first argument, trailing zeros and the decimal point are dropped, and -0.0
    // prints without its sign.
    EXPECT_EQ(FloatToText(255, 2.50), "2.5");
    EXPECT_EQ(FloatToText(255, 100.0), "100");
    EXPECT_EQ(FloatToText(255, -0.0), "0");
    EXPECT_EQ(FloatToText(255, 0.1), "0.1");
    // Blanks, a sign and even empty text pass, but the exponent form that StrToFloatDef0 accepts
    // does not.
    EXPECT_TRUE(IsNumericText(" -1.5 "));
    EXPECT_TRUE(IsNumericText(""));
    EXPECT_FALSE(IsNumericText("1e5"));
    // Empty text counts as all digits, but a sign does not.
    EXPECT_TRUE(IsAllDigits(""));
    EXPECT_TRUE(IsAllDigits("0123"));
    EXPECT_FALSE(IsAllDigits("-12"));
    EXPECT_FALSE(IsAllDigits("12a"));
}

TEST(StrUtil, FieldsAndTokens) {
    // Tokens count from 1, and an empty token, index 0 or an index past the last token all give
    // ''.
    EXPECT_EQ(GetToken("A,B,,D", 3, ','), "");
    EXPECT_EQ(GetToken("A,B,,D", 4, ','), "D");
    EXPECT_EQ(GetToken("A,B,,D", 5, ','), "");
    EXPECT_EQ(GetToken("ABC", 1, ','), "ABC");
    // The token is trimmed, so 'B  ' comes back as 'B'.
    EXPECT_EQ(GetToken("A,B  ", 2, ','), "B");
    EXPECT_EQ(GetToken("A,B", 0, ','), "");
    EXPECT_EQ(GetToken("A,B", 1025, ','), "");

    // Quotes keep a separator inside a field and are removed, and blanks outside the quotes are
    // trimmed.
    EXPECT_EQ(SplitFields("a, \"b,c\" ,d", ','), (std::vector<std::string>{"a", "b,c", "d"}));
    // Trailing separators add empty fields, while empty input gives no fields at all.
    EXPECT_EQ(SplitFields("a,,", ','), (std::vector<std::string>{"a", "", ""}));
    EXPECT_TRUE(SplitFields("", ',').empty());
    // 400 separators would give 401 fields, but only 254 come back, so SplitFields caps the count.
    EXPECT_EQ(SplitFields(std::string(400, ','), ',').size(), 254u);
}

TEST(StrUtil, LogicalsBlanksAndCase) {
    EXPECT_EQ(BoolToYN(true), "Y");
    EXPECT_EQ(BoolToYN(false), "N");
    // The text is trimmed and must be the single letter, so 'YES' is false.
    EXPECT_TRUE(YNToBool("y "));
    EXPECT_FALSE(YNToBool("YES"));
    // Underscores count as blank, like spaces and tabs.
    EXPECT_TRUE(IsBlank(" _\t_ "));
    EXPECT_TRUE(IsBlank(""));
    EXPECT_FALSE(IsBlank(" x "));
    // The tab and both bytes above 0x7f are removed, but DEL (0x7f) stays.
    EXPECT_EQ(StripControlChars("a\tb\x7f\xc3\xa9" "c"), "ab\x7f" "c");
    // The text to look for comes first and the text searched comes second.
    EXPECT_TRUE(ContainsNoCase("kvComm", "xxKVCOMMyy"));
    EXPECT_FALSE(ContainsNoCase("kvx", "KVCOMM"));
    EXPECT_EQ(HexText("A\xff"), "41ff");
    EXPECT_EQ(QuoteText("x"), "\"x\"");
    EXPECT_TRUE(SameText("JobCtrl", "JOBCTRL"));
    EXPECT_FALSE(SameText("JobCtrl", "JOBCTRL2"));
    // The prefix also comes first; an empty prefix always matches and a prefix longer than the
    // text never does.
    EXPECT_TRUE(StartsText("kvComm", "KVCOMM - Idle"));
    EXPECT_TRUE(StartsText("", "x"));
    EXPECT_FALSE(StartsText("KVCOMMX", "kvcomm"));
    EXPECT_FALSE(StartsText("KVX", "KVCOMM"));
    // Only ASCII letters change, so byte 0xe9 is left as it is.
    EXPECT_EQ(UpperCase("abc\xe9"), "ABC\xe9");
}

TEST(StrUtil, ReplaceStringIgnoresCaseAndCollapsesRuns) {
    // Replacement repeats until the old text is gone, so three spaces become one, where a single
    // pass would leave two.
    EXPECT_EQ(ReplaceString("a   b", "  ", " "), "a b");
    // Matching ignores case and every occurrence is replaced.
    EXPECT_EQ(ReplaceString("Hello %site% and %SITE%", "%Site%", "0200"), "Hello 0200 and 0200");
    EXPECT_EQ(ReplaceString("aaa", "a", "aa"), "aaaaaa");  // a replacement holding the old text runs once
    // An empty old text leaves the input unchanged instead of matching everywhere.
    EXPECT_EQ(ReplaceString("abc", "", "x"), "abc");
    // Four backslashes shrink pass by pass to one, not to two.
    EXPECT_EQ(ReplaceString("\\\\\\\\srv", "\\\\", "\\"), "\\srv");
}

TEST(StrUtil, ProperCase) {
    const std::pair<const char*, const char*> cases[] = {
        {"o'BRIEN-smith", "O'Brien-Smith"}, {"mcdonald", "McDonald"}, {"j.r. ewing", "J.R. Ewing"},
        {"mc", "Mc"},                       {"mcd", "Mcd"},           {"  ", "  "},
        {"SMITH, JOHN", "Smith, John"},
    };
    for (const auto& [text, expected] : cases) EXPECT_EQ(ProperCase(text), expected) << text;
}

TEST(StrUtil, AddFilterCondition) {
    // Each condition is wrapped in parentheses and joined with AND, and a blank condition adds
    // nothing.
    EXPECT_EQ(AddFilterCondition("", "A=1"), "(A=1)");
    EXPECT_EQ(AddFilterCondition("(A=1)", "B=2"), "(A=1) AND (B=2)");
    EXPECT_EQ(AddFilterCondition("(A=1)", "  "), "(A=1)");
}
