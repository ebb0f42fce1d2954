#pragma once
#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

// SCREENS/maintenance-filter.png: the filter builder over `fields` after two conditions were
// picked, and maintenance-filter-error.png: the same builder refusing an expression typed by hand.
void ShootFilterBuilder(const std::vector<FieldDesc>& fields, const std::string& screens);

}  // namespace kv
