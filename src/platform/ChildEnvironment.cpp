#include "platform/ChildEnvironment.h"

#include <algorithm>

extern char** environ;

namespace kv {

bool IsCredentialSetting(std::string_view name) {
    constexpr std::string_view prefix = "CORVELLO_", key = "CORVELLO_CREDENTIALS_KEY", password = "_PASSWORD";
    if (name == key) return true;
    return name.size() >= prefix.size() + password.size() && name.substr(0, prefix.size()) == prefix &&
           name.substr(name.size() - password.size()) == password;
}

namespace {

std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ChildEnvironment::ChildEnvironment(const std::vector<std::string>& extra) {
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = NameOf(entry);
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) { return NameOf(x) == name; });
        if (!replaced && !IsCredentialSetting(name)) entries_.emplace_back(entry);
    }
    entries_.insert(entries_.end(), extra.begin(), extra.end());
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

}  // namespace kv
