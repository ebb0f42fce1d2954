#pragma once
// Which parameter definitions the Initialization page of a service shows.
#include <optional>
#include <string>
#include <vector>

namespace kv {

class TKstAdsTable;

// The program code of a PROGRAM value: the part before the first ".", upper-cased
// (kvcomm.exe gives KVCOMM; a name without a dot is taken whole).
std::string ProgramCode(const std::string& program);
// True for the ten programs whose parameters are not edited on the Initialization page.
bool ProgramHasNoParamPage(const std::string& programCode);
// The definition lines of `program` from the parameter definitions table (the first record of
// its program code in key order), or nothing for the ten programs and for a program without a
// record. Moves the definitions table.
std::optional<std::vector<std::string>> ParamDefinitionsOf(TKstAdsTable& params, const std::string& program);

}  // namespace kv
