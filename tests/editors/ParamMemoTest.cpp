// Loading a parameter memo into field texts and composing it again.
#include "editors/ParamMemo.h"

#include <gtest/gtest.h>

#include <map>

#include "editors/ParamLayout.h"

using namespace kv;

namespace {

// The stored values of a memo, looked up by key as written in the definition.
StoredParamValue Stored(std::map<std::string, std::string> values) {
    // The lambda owns the moved map and returns an empty string for any key it lacks.
    return [values = std::move(values)](const std::string& key) {
        const auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    };
}

}  // namespace

// A stored text value is used as it is, padding included, unless it is only spaces or underscores,
// in which case the default is used. For a yes/no field only "1" becomes "Y"; any other value,
// even "Y" or "yes", becomes "N". With nothing stored, a default of "1" gives "Y". A heading
// always gets an empty text.
TEST(ParamMemo, LoadingAppliesDefaultsAndYesNo) {
    const struct {
        std::string line;
        std::map<std::string, std::string> stored;
        std::string text;
    } cases[] = {
        {"Timeout;Time out;c;3;n;n;10;", {{"Timeout", "30"}}, "30"},
        {"Timeout;Time out;c;3;n;n;10;", {}, "10"},
        {"Timeout;Time out;c;3;n;n;10;", {{"Timeout", " "}}, "10"},
        {"Timeout;Time out;c;3;n;n;10;", {{"Timeout", "__"}}, "10"},
        {"Timeout;Time out;c;3;n;n;10;", {{"Timeout", " 7 "}}, " 7 "},
        {"Path;Path;c;40;n;y;;", {{"Path", "C:\\X"}}, "C:\\X"},
        {"Flag;Flag;b;1;n;n;;", {{"Flag", "1"}}, "Y"},
        {"Flag;Flag;b;1;n;n;;", {{"Flag", "Y"}}, "N"},
        {"Flag;Flag;b;1;n;n;;", {{"Flag", "0"}}, "N"},
        {"Flag;Flag;b;1;n;n;;", {{"Flag", "yes"}}, "N"},
        {"Flag;Flag;b;1;n;n;;", {}, "N"},
        {"Flag;Flag;b;1;n;n;1;", {}, "Y"},
        {"#Heading", {{"#Heading", "x"}}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const std::vector<std::string> texts = LoadParamTexts({ParseParamDefinition(c.line)}, Stored(c.stored));
        EXPECT_EQ(texts, std::vector<std::string>{c.text});
    }
}

// Keys are written in upper case and text values verbatim. A yes/no field is written as 1 only for
// an upper-case "Y". Headings are skipped, and lines are joined by CRLF with none at the end, so a
// heading alone composes to an empty memo.
TEST(ParamMemo, ComposedMemoHoldsExactlyTheDefinedKeys) {
    const struct {
        std::vector<std::string> lines;
        std::vector<std::string> texts;
        std::string memo;
    } cases[] = {
        {{"Timeout;Time out;c;3;n;n;10;", "Path;Path;c;40;n;y;;"}, {"30", "C:\\X"}, "TIMEOUT=30\r\nPATH=C:\\X"},
        {{"#Section", "Flag;Flag;b", "Other;Other;B"}, {"", "Y", "N"}, "FLAG=1\r\nOTHER=0"},
        {{"Flag;Flag;b"}, {"y"}, "FLAG=0"},
        {{"Name;Name;c", "Empty;Empty;c"}, {"  a b ", ""}, "NAME=  a b \r\nEMPTY="},
        {{"#Only a heading"}, {""}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::PrintToString(c.lines));
        EXPECT_EQ(ComposeParamMemo(ParseParamDefinitions(c.lines), c.texts), c.memo);
    }
}

TEST(ParamMemo, LoadThenComposeIsStable) {
    const auto defs = ParseParamDefinitions({"Flag;Flag;b;1;n;n;;", "Count;Count;c;3;n;n;5;"});
    // Count is stored empty, so its default 5 is used; Flag's "1" loads as "Y" and composes back
    // to 1.
    const auto texts = LoadParamTexts(defs, Stored({{"Flag", "1"}, {"Count", ""}}));
    const std::string once = ComposeParamMemo(defs, texts);
    EXPECT_EQ(once, "FLAG=1\r\nCOUNT=5");
    // Composing again from the same texts gives the same memo, so composing keeps no state between
    // calls.
    EXPECT_EQ(ComposeParamMemo(defs, texts), once);
}

TEST(ParamMemo, RequiredFieldsAndFieldPresence) {
    // The required flag is accepted as "y" or "Y". The result is the index in the full list, where
    // the heading counts as 0, of the first required field with empty text; with texts {"", "x",
    // "", ""}, A at index 1 has text, so B at index 2 is returned.
    const auto defs = ParseParamDefinitions({"#H", "A;a;c;5;y", "B;b;c;5;Y", "C;c;c;5;n"});
    EXPECT_EQ(FirstMissingParam(defs, {"", "x", "", ""}), 2);
    EXPECT_EQ(FirstMissingParam(defs, {"", "", "", ""}), 1);
    EXPECT_EQ(FirstMissingParam(defs, {"", " ", "y", ""}), -1);  // blanks count as entered
    EXPECT_TRUE(HasParamFields(defs));
    // Headings and blank lines alone count as having no fields.
    EXPECT_FALSE(HasParamFields(ParseParamDefinitions({"#H", ""})));
}

TEST(ParamMemo, LinesBeyondTheSlotsKeepTheirStoredValues) {
    std::vector<std::string> lines;
    // There are two more required yes/no lines than there are slots, each with a default of 1, and
    // every key is numbered from 1.
    for (int i = 1; i <= kParamSlots + 2; ++i) lines.push_back("K" + std::to_string(i) + ";k;b;1;y;n;1;");
    const auto defs = ParseParamDefinitions(lines);
    const auto texts = LoadParamTexts(defs, [](const std::string& key) {
        return key == "K101" ? std::string("kept as is") : std::string();
    });
    EXPECT_EQ(texts[0], "Y");
    // A line beyond the slots keeps its stored text exactly, with no default or yes/no conversion,
    // while the last line gets an empty string because nothing is stored for it.
    EXPECT_EQ(texts[kParamSlots], "kept as is");
    EXPECT_EQ(texts[kParamSlots + 1], "");
    EXPECT_EQ(FirstMissingParam(defs, texts), -1);  // the empty required line 102 is not shown
    const std::string memo = ComposeParamMemo(defs, texts);
    // The composed memo still writes the lines beyond the slots, in order, with their texts
    // unchanged, and the empty last line ends the memo.
    EXPECT_NE(memo.find("K100=1\r\nK101=kept as is\r\nK102="), std::string::npos) << memo;
    EXPECT_EQ(memo.substr(memo.size() - 5), "K102=");
}
