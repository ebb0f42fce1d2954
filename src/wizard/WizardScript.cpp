/*
 * Reads one Scripts record into a TWizardScript and applies the script rules that need no window.
 * These cover the listing filter, the check that each standard prompt asked has a value, the
 * location answer's code and the conversion of the IMPORT template into substituted lines.
 */
#include "wizard/WizardScript.h"

#include "data/AdsTable.h"
#include "util/Exceptions.h"
#include "util/STDynArray.h"
#include "util/StrUtil.h"
#include "wizard/MiscPrompt.h"

namespace kv {

TWizardScript ReadWizardScript(const TKstAdsTable& t) {
    TWizardScript s;
    // Key and description fields lose only trailing blanks. IMPORT, PROMPTMISC, LONGDESC and
    // REMINDER are taken as stored, since their line layout matters.
    s.tableName = TrimRight(t.vStr("TABLENAME"));
    s.key = TrimRight(t.vStr("KEY"));
    s.desc = TrimRight(t.vStr("DESC"));
    s.importText = t.vStr("IMPORT");
    s.promptSite = t.vBool("PROMPTSITE");
    s.promptForm = t.vBool("PROMPTFORM");
    s.promptDev = t.vBool("PROMPTDEV");
    s.promptLoc = t.vBool("PROMPTLOC");
    s.promptPrt = t.vBool("PROMPTPRT");
    s.promptMisc = t.vStr("PROMPTMISC");
    s.devType = Trim(t.vStr("DEVTYPE"));
    s.confirm = t.vBool("CONFIRM");
    s.longDesc = t.vStr("LONGDESC");
    s.reminder = t.vStr("REMINDER");
    return s;
}

std::string WizardScriptFilter(const std::string& scriptTable, char sourceMode) {
    const std::string filter = "TABLENAME=\"" + UpperCase(scriptTable) + "\"";
    // For "jobctrl" with Source '2', the condition TABLENAME="JOBCTRL" is joined with REMOTE=.T.;
    // any other Source keeps the table condition alone.
    if (sourceMode == '1' || sourceMode == '3') return AddFilterCondition(filter, "HOST=.T.");
    if (sourceMode == '2') return AddFilterCondition(filter, "REMOTE=.T.");
    return filter;
}

void CheckWizardValues(const TWizardScript& script, const STDynArray& variables) {
    const struct {
        bool asked;
        const char* name;
        const char* message;
    } checks[] = {
        {script.promptSite, "%site%", "Missing Site code"},
        {script.promptForm, "%form%", "Missing Form code"},
        {script.promptDev, "%device%", "Missing Device code"},
        {script.promptLoc, "%loc%", "Missing Location code"},
        {script.promptPrt, "%printer%", "Missing Printer name"},
    };
    // A prompt the script does not ask is never checked, even when its placeholder is empty.
    for (const auto& c : checks) {
        if (c.asked && DynValueText(variables.Value(c.name)).empty()) throw EVeltError(c.message);
    }
}

std::string WizardLocationCode(const std::string& answer) {
    // The answer is trimmed first, so " 2 " gives "R"; "" and anything else give "".
    const std::string a = Trim(answer);
    if (a == "1") return "H";
    if (a == "2") return "R";
    return {};
}

std::string CollapseBackslashPairs(const std::string& line) {
    std::string out;
    for (size_t i = 0; i < line.size(); ++i) {
        out.push_back(line[i]);
        // The second backslash of a pair is skipped, so three backslashes give two.
        if (line[i] == '\\' && i + 1 < line.size() && line[i + 1] == '\\') ++i;
    }
    return out;
}

std::vector<std::string> SubstituteWizardTemplate(const std::string& importText, const STDynArray& variables) {
    std::vector<std::string> lines = MemoLines(importText);
    for (std::string& line : lines) {
        for (size_t i = 0; i < variables.Count(); ++i) {
            line = ReplaceString(line, variables.Name(i), DynValueText(variables.Value(i)));
        }
        // Collapsing runs after substitution, so backslash pairs coming from values are collapsed
        // too.
        line = CollapseBackslashPairs(line);
    }
    return lines;
}

}  // namespace kv
