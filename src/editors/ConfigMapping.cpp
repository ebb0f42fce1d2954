/*
 * Holds the fixed table of standard HL7 mapping buttons and the format-code reference, and loads a
 * chosen mapping file into the configuration record's MAPPING memo once the user confirms.
 */
#include "editors/ConfigMapping.h"

#include "data/AdsTable.h"
#include "util/Dialogs.h"
#include "util/FileUtil.h"

namespace kv {

// Built once on first use; the entries keep the page's button order, and the control names are
// kept exactly as written.
const std::vector<StandardMapping>& StandardMappings() {
    static const std::vector<StandardMapping> mappings = {
        {"btnHL7ADT", "HL7 ADT", "OK to load the mapping table with a standard ADT mapping?", "hl7_adt.map"},
        {"btnHL7ORM", "HL7 Orders", "OK to load the mapping table with a standard ORDERS (ORM) mapping?",
         "hl7_orm.map"},
        {"btnHL7MFN", "HL7 MFN", "OK to load the mapping table with a standard MFN mapping?", "hl7_mfn.map"},
        {"BtnHL7SUI", "HL7 SIU", "OK to load the mapping table with a standard SUI mapping?", "hl7_sui.map"},
    };
    return mappings;
}

// The question comes first, so the user is asked even when the file turns out to be missing; a No
// and a missing file both return false without touching the record.
bool LoadStandardMapping(TKstAdsTable& config, const StandardMapping& mapping, const std::string& folder) {
    if (!ConfirmMsg(mapping.question)) return false;
    const std::string file = AddBackslash(folder) + mapping.file;
    if (!FileFound(file)) return false;
    config.LoadMemoFromFile("MAPPING", file);
    return true;
}

const std::vector<MappingFormatCode>& MappingFormatCodes() {
    static const std::vector<MappingFormatCode> codes = {
        {"DOCNAME", "Last Title, First M"},
        {"DATE", "MM/DD/YYYY"},
        {"YYYMMDD", "YYYY/MM/DD"},
        {"TIME", "HH:MM:SS"},
        {"NAME", "Last Jr, First M"},
        {"REPLACE", "Value Lookup replace with Extra1"},
        {"RIGHT-XX", "Get the Right XX characters"},
        {"LEFT-XX", "Get the Left XX characters"},
        {"ZEROFILL-XX", "Fill the left with 0 characters to make the total length of the value XX characters"},
        {"SENDAUTH=[Code];[APiece];[Facility]", "Logic to handle ADT feeds that have repeating segments inside a Field"},
        {"SSN", "Adds a dash so the value is in the format XXX-XX-XXXX"},
        {"STRIP=[chars]", "Removes the [chars] from the value"},
    };
    return codes;
}

// Each code adds one line, e.g. the first gives "DOCNAME = Last Title, First M"; no newline
// follows the last code.
std::string MappingFormatReference() {
    std::string text = "HL7 INBOUND FORMAT CODES";
    for (const MappingFormatCode& c : MappingFormatCodes()) text += "\n" + c.code + " = " + c.meaning;
    return text;
}

}  // namespace kv
