#include "platform/WindowTitleIndex.h"

#include <algorithm>

#include "util/StrUtil.h"

namespace kv {

void WindowTitleIndex::Rebuild(const std::vector<TopLevelWindow>& windows) {
    keys_.clear();
    keys_.reserve(windows.size());
    for (std::size_t i = 0; i < windows.size(); ++i) keys_.emplace_back(UpperCase(windows[i].title), i);
    std::sort(keys_.begin(), keys_.end());
}

std::vector<std::size_t> WindowTitleIndex::Starting(const std::string& prefix) const {
    const std::string key = UpperCase(prefix);
    // Every title beginning with `key` sorts at or after it and before any title that does not.
    auto it =
        std::lower_bound(keys_.begin(), keys_.end(), key,
                         [](const std::pair<std::string, std::size_t>& entry, const std::string& k) { return entry.first < k; });
    std::vector<std::size_t> positions;
    for (; it != keys_.end() && it->first.compare(0, key.size(), key) == 0; ++it) positions.push_back(it->second);
    std::sort(positions.begin(), positions.end());
    return positions;
}

}  // namespace kv
