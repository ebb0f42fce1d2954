#pragma once
// The titles of a window list sorted without regard to case, so the windows whose title begins
// with a text are found without looking at the others: a lookup costs the same beside thousands
// of unrelated windows as beside none.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "platform/TopLevelWindows.h"

namespace kv {

class WindowTitleIndex {
public:
    // Indexes the titles of `windows` (topmost first) as they are now.
    void Rebuild(const std::vector<TopLevelWindow>& windows);

    // The positions in the indexed list of the windows whose title begins with `prefix`
    // (compared without regard to case), topmost first; all of them for an empty prefix.
    std::vector<std::size_t> Starting(const std::string& prefix) const;

private:
    std::vector<std::pair<std::string, std::size_t>> keys_;  // upper-cased title, position; sorted
};

}  // namespace kv
