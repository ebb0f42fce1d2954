/*
 * Maps a PROGRAM value to its code and fetches that code's parameter definition lines. Ten codes
 * are excluded before the table is searched, and a match leaves the table positioned on the found
 * record.
 */
#include "editors/ServiceProgram.h"

#include <algorithm>
#include <array>

#include "data/AdsTable.h"
#include "util/StrUtil.h"

namespace kv {

// find returns npos when there is no dot, and substr(0, npos) keeps the whole string. So
// "kvcomm.exe" gives KVCOMM, and "a.b.exe" gives A.
std::string ProgramCode(const std::string& program) { return UpperCase(program.substr(0, program.find('.'))); }

bool ProgramHasNoParamPage(const std::string& programCode) {
    static constexpr std::array<const char*, 10> kPrograms = {"KVIWEB", "KVHL7",   "KVMPI",  "KVUPLOAD", "KVORDER",
                                                              "KVPTLOC", "KVRECV", "KVREPIMP", "KVFTP", "KVREMALERT"};
    // The comparison is exact and case-sensitive between std::string and each literal, so the code
    // must already be upper-cased, as ProgramCode makes it.
    return std::find(kPrograms.begin(), kPrograms.end(), programCode) != kPrograms.end();
}

std::optional<std::vector<std::string>> ParamDefinitionsOf(TKstAdsTable& params, const std::string& program) {
    const std::string code = ProgramCode(program);
    if (ProgramHasNoParamPage(code) || !params.FindKey({code})) return std::nullopt;
    // The memo is read only after FindKey has succeeded, so it is the found record's data.
    params.SaveMemoToStrings("data");
    return params.MemoStrings();
}

}  // namespace kv
