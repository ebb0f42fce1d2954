#pragma once
// The Mapping page of the program configuration editor: the standard mappings its four HL7
// buttons load from the program folder, and the format codes its reference label lists.
// A mapping line is five comma-separated parts (field name, segment, piece, sub-piece, format
// code); the editor stores the lines as typed and neither checks nor applies them.
#include <string>
#include <vector>

namespace kv {

class TKstAdsTable;

struct StandardMapping {
    std::string control;   // object name of the button
    std::string caption;   // "HL7 ADT"
    std::string question;  // asked before loading
    std::string file;      // "hl7_adt.map", in the program folder
};

// The four buttons, in the order the page shows them: ADT, Orders, MFN, SIU.
const std::vector<StandardMapping>& StandardMappings();

// Asks the mapping's question (ConfirmMsg); on Yes, when `folder` + the mapping's file exists,
// its whole text replaces the MAPPING memo of the current record of `config` (in edit or insert
// state). Returns whether the memo was replaced; No or a missing file change nothing.
bool LoadStandardMapping(TKstAdsTable& config, const StandardMapping& mapping, const std::string& folder);

struct MappingFormatCode {
    std::string code, meaning;
};

// The format codes the importing programs understand in the last part of a mapping line.
const std::vector<MappingFormatCode>& MappingFormatCodes();
// The reference label's text: the heading "HL7 INBOUND FORMAT CODES", then one line per code.
std::string MappingFormatReference();

}  // namespace kv
