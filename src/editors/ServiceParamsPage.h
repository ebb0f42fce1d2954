#pragma once
// The Initialization page of the service editor: the parameters box showing the definitions of
// the record's program.
#include <string>

namespace kv {

class TKstAdsTable;
class TKSTScrollBox;

// Empties the box, then, unless the program is one of the ten without parameters or has no
// definitions record in `params`, loads the program's definitions and the record's parameters.
// The box's Table and Field must be set.
void ShowServiceParams(TKSTScrollBox& box, TKstAdsTable& params, const std::string& program);

}  // namespace kv
