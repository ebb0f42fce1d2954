#pragma once
// A file wizard script: one record of the Scripts table, read into plain values, and the rules
// that need no window: which scripts a maintenance window lists, which placeholders a script
// needs, and how its template becomes the export file that is imported.
#include <string>
#include <vector>

namespace kv {

class TKstAdsTable;
class STDynArray;

struct TWizardScript {
    std::string tableName, key, desc;
    std::string importText;  // IMPORT: export-format lines with placeholders
    bool promptSite = false, promptForm = false, promptDev = false, promptLoc = false, promptPrt = false;
    std::string promptMisc;  // PROMPTMISC
    std::string devType;
    bool confirm = false;
    std::string longDesc, reminder;
};

// The script of the table's current record.
TWizardScript ReadWizardScript(const TKstAdsTable& scripts);

// The filter of the scripts a window lists: TABLENAME = scriptTable (upper-cased), and those
// offered to the installation: HOST for Source "1" and "3", REMOTE for Source "2".
std::string WizardScriptFilter(const std::string& scriptTable, char sourceMode);

// After the prompts: each standard prompt the script asks needs a non-empty placeholder value.
// Raises EVeltError "Missing Site code", "Missing Form code", "Missing Device code",
// "Missing Location code" or "Missing Printer name" for the first that has none.
void CheckWizardValues(const TWizardScript& script, const STDynArray& variables);

// The device location answer: "1" -> "H" (host), "2" -> "R" (remote), else "".
std::string WizardLocationCode(const std::string& answer);

// The template's lines with every placeholder replaced by its value (ignoring case), then every
// pair of backslashes by one.
std::vector<std::string> SubstituteWizardTemplate(const std::string& importText, const STDynArray& variables);
// Each "\\" pair of a line becomes one "\", left to right ("\\\\" gives "\\").
std::string CollapseBackslashPairs(const std::string& line);

}  // namespace kv
