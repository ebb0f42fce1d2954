#pragma once
// The drop-down lists of the program configuration editor's Main page: the programs offered in
// each source mode, the data types of each interface direction, and how a stored value is found
// among them. Every list is returned in the order the sorted controls show it (alphabetical).
#include <string>
#include <vector>

namespace kv {

// The programs whose configuration records this installation edits: nine in source modes "1"
// and "3", four in source mode "2", none in any other mode.
std::vector<std::string> ConfigProgramNames(char sourceMode);

// The data types of a direction text: the inbound list for "INBOUND", the outbound list for
// "OUTBOUND", empty for anything else (compared as written).
std::vector<std::string> ConfigDataTypes(const std::string& direction);

// The direction list (an empty item first) and the production/test list, in their shown order.
const std::vector<std::string>& ConfigDirections();
const std::vector<std::string>& ConfigProdTestItems();

// The position of `value` among `items` compared without regard to case; -1 when absent.
int IndexIgnoringCase(const std::vector<std::string>& items, const std::string& value);

}  // namespace kv
