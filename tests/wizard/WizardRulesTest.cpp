// The file wizard's rules without a window: free prompt lines, placeholder values, the template
// substitution, the scripts a window lists (on a real Scripts table) and the missing-value checks.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "util/Exceptions.h"
#include "wizard/MiscPrompt.h"
#include "wizard/WizardScript.h"
#include "wizard/WizardVariables.h"

using namespace kv;

namespace {

// Returns the message of an EVeltError thrown by f, or "" when nothing is thrown; any other
// exception escapes and fails the test, and "" is the expected value for a line that parses.
std::string Fault(const std::function<void()>& f) {
    try {
        f();
    } catch (const EVeltError& e) {
        return e.what();
    }
    return "";
}

}  // namespace

TEST(WizardMiscPrompt, LinesAndTheirFiveMessages) {
    // A line is PROMPT;LENGTH;UPPERCASE;VARNAME. Fields are trimmed, an empty UPPERCASE means no,
    // a lower-case y is accepted, and VARNAME is wrapped in % unless it already is: "EXT" becomes
    // "%EXT%", while " %code% " stays "%code%".
    const struct {
        std::string line, error, prompt;
        int length;
        bool upper;
        std::string var;
    } cases[] = {
        {"Extension;4;Y;EXT", "", "Extension", 4, true, "%EXT%"},
        {" Service code ; 10 ; N ; %code% ", "", "Service code", 10, false, "%code%"},
        {"Name;20;;NAME", "", "Name", 20, false, "%NAME%"},
        {"Name;20;y;NAME", "", "Name", 20, true, "%NAME%"},
        {";4;Y;EXT", "Missing \"PROMPT\" in misc prompt", "", 0, false, ""},
        {"Extension", "Missing \"LENGTH\" in misc prompt", "", 0, false, ""},
        {"Extension;;Y;EXT", "Missing \"LENGTH\" in misc prompt", "", 0, false, ""},
        {"Extension;four;Y;EXT", "Invalid \"LENGTH\" in misc prompt", "", 0, false, ""},
        {"Extension;4;X;EXT", "Invalid \"UPPERCASE\" in misc prompt", "", 0, false, ""},
        {"Extension;4;Y", "Missing \"VARNAME\" in misc prompt", "", 0, false, ""},
        {"Extension;4;Y; ", "Missing \"VARNAME\" in misc prompt", "", 0, false, ""},
    };
    for (const auto& c : cases) {
        std::optional<TMiscPrompt> p;
        // On a fault p stays empty, so only lines that parse have their fields checked.
        EXPECT_EQ(Fault([&] { p = ParseMiscPrompt(c.line); }), c.error) << c.line;
        if (!c.error.empty()) continue;
        ASSERT_TRUE(p) << c.line;
        EXPECT_EQ(p->prompt, c.prompt);
        EXPECT_EQ(p->length, c.length);
        EXPECT_EQ(p->upperCase, c.upper);
        EXPECT_EQ(p->varName, c.var);
    }
    // A blank line yields no prompt rather than a fault.
    EXPECT_FALSE(ParseMiscPrompt("   "));
    // The CRLF line ends and the empty and space-only lines are skipped, which leaves two prompts.
    const auto all = ParseMiscPrompts("Code;8;Y;CODE\r\n\r\n  \r\nDescription;40;N;DESC\r\n");
    ASSERT_EQ(all.size(), 2u);
    EXPECT_EQ(all[1].varName, "%DESC%");
    // A faulty line anywhere stops before anything is asked.
    EXPECT_EQ(Fault([] { ParseMiscPrompts("Code;8;Y;CODE\nDescription;;N;DESC"); }), "Missing \"LENGTH\" in misc prompt");
}

TEST(WizardVariablesList, NamesIgnoreCaseAndARunStartsEmpty) {
    // StartWizardRun clears every value. Names ignore case, so the second set replaces the first,
    // and an unknown name reads as "".
    StartWizardRun();
    SetWizardValue("%site%", "MAIN");
    SetWizardValue("%SITE%", "EAST");
    EXPECT_EQ(WizardVariables().Count(), 1u);
    EXPECT_EQ(WizardValue("%Site%"), "EAST");
    EXPECT_EQ(WizardValue("%form%"), "");
    StartWizardRun();
    EXPECT_EQ(WizardVariables().Count(), 0u);
    EXPECT_EQ(WizardValue("%site%"), "");
}

// Placeholders are replaced first, ignoring case, then each doubled backslash becomes one. The
// source "C:\\\\DATA\\\\%site%" is the text C:\\DATA\\%site%, which gives C:\DATA\MAIN. A single
// backslash and an unknown placeholder stay as they are.
TEST(WizardTemplate, PlaceholdersThenBackslashPairs) {
    STDynArray vars(true);
    vars.Assign("%site%", "MAIN");
    vars.Assign("%EXT%", "X12");
    vars.Assign("%code%", "KVS9");
    const struct {
        std::string line, result;
    } cases[] = {
        {"C:\\\\DATA\\\\%site%", "C:\\DATA\\MAIN"},
        {"CODE=%CODE%", "CODE=KVS9"},
        {"EXT=%ext% and %Ext%", "EXT=X12 and X12"},
        {"UNC=\\\\\\\\server\\\\share", "UNC=\\\\server\\share"},
        {"ONE=\\x", "ONE=\\x"},
        {"NONE=%other%", "NONE=%other%"},
    };
    for (const auto& c : cases) {
        const auto lines = SubstituteWizardTemplate(c.line, vars);
        ASSERT_EQ(lines.size(), 1u);
        EXPECT_EQ(lines[0], c.result) << c.line;
    }
    // A multi-line template splits on CRLF, and the trailing line end adds no empty line.
    EXPECT_EQ(SubstituteWizardTemplate("A=%site%\r\nB=%code%\r\n", vars), (std::vector<std::string>{"A=MAIN", "B=KVS9"}));
}

TEST(WizardChecks, EachAskedPromptNeedsItsValue) {
    TWizardScript script;
    script.promptSite = script.promptForm = script.promptDev = script.promptLoc = script.promptPrt = true;
    STDynArray vars(true);
    const std::pair<const char*, const char*> steps[] = {
        {"%site%", "Missing Site code"}, {"%form%", "Missing Form code"}, {"%device%", "Missing Device code"},
        {"%loc%", "Missing Location code"}, {"%printer%", "Missing Printer name"}};
    // The checks run in order site, form, device, location, printer, and only the first missing
    // value is reported. An assigned empty value still counts as missing, and a value of "X" moves
    // the fault on to the next step.
    for (const auto& [name, message] : steps) {
        EXPECT_EQ(Fault([&] { CheckWizardValues(script, vars); }), message);
        vars.Assign(name, "");
        EXPECT_EQ(Fault([&] { CheckWizardValues(script, vars); }), message) << "an empty value is missing";
        vars.Assign(name, "X");
    }
    EXPECT_EQ(Fault([&] { CheckWizardValues(script, vars); }), "");
    // A script that asks for nothing needs no values, so empty variables raise no fault.
    EXPECT_EQ(Fault([] { CheckWizardValues(TWizardScript{}, STDynArray(true)); }), "");
    EXPECT_EQ(WizardLocationCode("1"), "H");
    EXPECT_EQ(WizardLocationCode("2"), "R");
    EXPECT_EQ(WizardLocationCode(""), "");
}

TEST(WizardScripts, ReadAndListedBySourceMode) {
    test::TempFolder dir;
    Installation().sourceMode = '1';
    Scripts_Table scripts;
    scripts.Open(0, dir.Path());
    const struct {
        const char* table;
        const char* key;
        bool host, remote;
    } rows[] = {{"JOBCTRL", "BOTH", true, true}, {"JOBCTRL", "HOSTONLY", true, false},
                {"JOBCTRL", "REMOTEONLY", false, true}, {"ALERTS", "OTHER", true, true}};
    for (const auto& r : rows) {
        scripts.AppendRec();
        scripts.sStr("TABLENAME", r.table);
        scripts.sStr("KEY", r.key);
        scripts.sBool("HOST", r.host);
        scripts.sBool("REMOTE", r.remote);
        scripts.sStr("IMPORT", ".TABLE=x\r\n");
        scripts.sStr("PROMPTMISC", "Code;8;Y;CODE");
        scripts.sBool("PROMPTSITE", true);
        scripts.sStr("DEVTYPE", "P");
        scripts.PostRec();
    }
    const auto listed = [&](char source) {
        // The table name is matched in upper case, so "jobctrl" selects the JOBCTRL rows; modes
        // '1' and '3' select HOST rows and '2' selects REMOTE rows.
        scripts.ApplyFilter(WizardScriptFilter("jobctrl", source));
        std::vector<std::string> keys;
        // ReadWizardScript reads the current record, so the keys come out in the filtered walk
        // order.
        for (scripts.First(); !scripts.Eof(); scripts.Next()) keys.push_back(ReadWizardScript(scripts).key);
        return keys;
    };
    EXPECT_EQ(listed('1'), (std::vector<std::string>{"BOTH", "HOSTONLY"}));
    EXPECT_EQ(listed('3'), (std::vector<std::string>{"BOTH", "HOSTONLY"}));
    EXPECT_EQ(listed('2'), (std::vector<std::string>{"BOTH", "REMOTEONLY"}));
    // The last filter applied was mode '2', so First lands on BOTH, a JOBCTRL row with the
    // PROMPTSITE and DEVTYPE values that every row was given.
    scripts.First();
    const TWizardScript s = ReadWizardScript(scripts);
    EXPECT_EQ(s.tableName, "JOBCTRL");
    EXPECT_TRUE(s.promptSite);
    EXPECT_FALSE(s.promptForm);
    EXPECT_EQ(s.devType, "P");
    EXPECT_EQ(s.promptMisc, "Code;8;Y;CODE");
    // The filter text quotes the upper-cased table name and adds the flag clause for the mode,
    // here HOST=.T. for mode '1'.
    EXPECT_EQ(WizardScriptFilter("jobctrl", '1'), "TABLENAME=\"JOBCTRL\" AND (HOST=.T.)");
}
