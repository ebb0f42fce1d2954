// Parameter definition lines read by position.
#include "editors/ParamDefinition.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

// The expected result of parsing one field line.
struct FieldCase {
    std::string line;
    std::string key, caption;
    bool yesNo;
    int length;
    bool required, upperCase;
    std::string defaultValue, hint;
};

}  // namespace

TEST(ParamDefinition, FieldLinesReadByPosition) {
    // A 600-character hint is expected to come back cut to 512 characters.
    const std::string longHint(600, 'h');
    const FieldCase cases[] = {
        {"ConvertDSStoWav;Convert DSS to wav;b;1;n;n;;Convert the DSS to wav format.", "ConvertDSStoWav",
         "Convert DSS to wav", true, 1, false, true, "", "Convert the DSS to wav format."},
        {"Timeout;Time out;c;3;n;n;10;", "Timeout", "Time out", false, 3, false, false, "10", ""},
        {"Path;Path;c;40;n;y;;", "Path", "Path", false, 40, false, true, "", ""},
        {"  Key ; Caption ; B ; 5 ; Y ; N ; 1 ;  a hint;with; semicolons  ", "Key", "Caption", true, 5, true, true, "1",
         "a hint;with; semicolons"},
        {"Key;Cap;c;abc;y;n;def", "Key", "Cap", false, 10, true, false, "def", ""},
        {"Key;Cap;c;0", "Key", "Cap", false, 10, false, false, "", ""},
        {"Key;Cap;c;-4", "Key", "Cap", false, 10, false, false, "", ""},
        {"Key", "Key", "", false, 10, false, false, "", ""},
        {"Key;Cap;x;7;n;y;;" + longHint, "Key", "Cap", false, 7, false, true, "", std::string(512, 'h')},
        {"Key;Cap;c;7;n;n;dflt;hint   ", "Key", "Cap", false, 7, false, false, "dflt", "hint"},
    };
    // A field line is read as key, caption, kind, length, required, upper case, default and hint,
    // separated by semicolons and trimmed. A kind of "b" in either case means yes/no, and such
    // fields come out upper case whatever the sixth value says. A missing, zero, negative or
    // non-numeric length becomes 10. The hint keeps every later semicolon and loses its trailing
    // spaces.
    for (const FieldCase& c : cases) {
        // The trace is cut to 80 characters so the long-hint case stays readable.
        SCOPED_TRACE(c.line.substr(0, 80));
        const ParamDefinition d = ParseParamDefinition(c.line);
        EXPECT_EQ(d.kind, ParamLineKind::Field);
        EXPECT_EQ(d.key, c.key);
        EXPECT_EQ(d.caption, c.caption);
        EXPECT_EQ(d.yesNo, c.yesNo);
        EXPECT_EQ(d.length, c.length);
        EXPECT_EQ(d.required, c.required);
        EXPECT_EQ(d.upperCase, c.upperCase);
        EXPECT_EQ(d.defaultValue, c.defaultValue);
        EXPECT_EQ(d.hint, c.hint);
    }
}

// A line is a heading only when '#' is its very first character. The heading is trimmed and cut to
// 99 characters. A line of only spaces and underscores is blank.
TEST(ParamDefinition, HeadingsAndBlankLines) {
    const struct {
        std::string line;
        ParamLineKind kind;
        std::string heading;
    } cases[] = {
        {"#Connection", ParamLineKind::Heading, "Connection"},
        {"#Connection   ", ParamLineKind::Heading, "Connection"},
        {"#" + std::string(120, 'x'), ParamLineKind::Heading, std::string(99, 'x')},
        {" #Indented", ParamLineKind::Field, ""},
        {"", ParamLineKind::Blank, ""},
        {"    ", ParamLineKind::Blank, ""},
        {"__ _ __", ParamLineKind::Blank, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        const ParamDefinition d = ParseParamDefinition(c.line);
        EXPECT_EQ(d.kind, c.kind);
        EXPECT_EQ(d.heading, c.heading);
    }
}

TEST(ParamDefinition, BlankLinesRemovedEvenWhenConsecutive) {
    // A line of underscores counts as blank, and runs of blank lines are removed entirely.
    std::vector<std::string> lines = {"A;a", "", "  ", "B;b", "___", "", "#H", ""};
    RemoveBlankParamLines(lines);
    EXPECT_EQ(lines, (std::vector<std::string>{"A;a", "B;b", "#H"}));
}
