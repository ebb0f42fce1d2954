/*
 * Writes one file wizard script record, keyed JOBCTRL/KVSAMPLE, whose IMPORT memo is a record for
 * JOBCTRL.ADT in the tag-column text format that Line builds. The service fields hold %CODE%, and
 * PROMPTMISC names CODE as the one prompt. A script already stored under that key is left as it
 * is.
 */
#include "WizardScripts.h"

#include <utility>
#include <vector>

#include "data/TableClasses.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

// An export-format line: the tag in columns 1-26, the value from column 27.
std::string Line(const std::string& tag, const std::string& value = {}) { return PadRight(tag, 26) + value + "\r\n"; }

}  // namespace

// serverName goes into the SERVERNAME field of the service the script creates.
void WriteSampleWizardScript(const std::string& sharedFolder, const std::string& serverName) {
    Scripts_Table scripts;
    scripts.Open(0, sharedFolder);
    if (scripts.FindKey({"JOBCTRL", "KVSAMPLE"})) return;
    const std::vector<std::pair<std::string, std::string>> fields = {
        {"CODE", "%CODE%"},
        {"DESC", "Sample service %CODE%"},
        {"MODE", "MANUAL"},
        {"PROGRAM", "kvsample"},
        {"PARAMS", "/stampsecs=2"},
        {"SERVERNAME", serverName},
        {"STATUS", "Closed"},
    };
    // .FIELDS counts the listed fields plus one for the INIPARAMS memo appended after the loop: 7
    // + 1 = 8 here. The memo's text follows its tag line and ends with .ENDMEMO.
    std::string import = Line(".STARTREC") + Line(".FILE", "JOBCTRL.ADT") + Line(".FIELDS", std::to_string(fields.size() + 1));
    for (const auto& [name, value] : fields) import += Line(name, value);
    import += Line("INIPARAMS") + "STAMPSECS=2\r\n" + Line(".ENDMEMO") + Line(".ENDREC");
    scripts.AppendRec();
    scripts.sStr("TABLENAME", "JOBCTRL");
    scripts.sStr("KEY", "KVSAMPLE");
    scripts.sStr("DESC", "A manual sample service (kvsample) on this machine");
    scripts.sBool("HOST", true);
    scripts.sBool("REMOTE", true);
    scripts.sStr("IMPORT", import);
    scripts.sStr("PROMPTMISC", "Code of the new service;10;Y;CODE");
    scripts.sBool("CONFIRM", true);
    scripts.sStr("LONGDESC", "Creates a manual service that runs kvsample on this machine, under the code you type. "
                             "It renews its activity stamp every 2 seconds.");
    scripts.sStr("REMINDER", "Set the mode to AUTOMATIC to have the controller start the service.");
    scripts.PostRec();
}
