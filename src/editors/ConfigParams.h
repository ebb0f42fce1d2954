#pragma once
// Which parameter definitions the program configuration editor's Data Fields page shows.
#include <optional>
#include <string>
#include <vector>

namespace kv {

class TKstAdsTable;

// The definition lines of the definitions record found on the primary index with `program` as
// the only key value (the first record of that program), or nothing when there is none. Moves
// the definitions table.
std::optional<std::vector<std::string>> ConfigParamDefinitions(TKstAdsTable& params, const std::string& program);

}  // namespace kv
