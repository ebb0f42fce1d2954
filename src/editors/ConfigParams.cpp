/*
 * Seeks the program's definitions record and returns its data memo split into lines, or nothing
 * for an empty name or no match.
 */
#include "editors/ConfigParams.h"

#include "data/AdsTable.h"

namespace kv {

std::optional<std::vector<std::string>> ConfigParamDefinitions(TKstAdsTable& params, const std::string& program) {
    if (program.empty() || !params.FindPriKey({program})) return std::nullopt;
    params.SaveMemoToStrings("data");
    return params.MemoStrings();
}

}  // namespace kv
