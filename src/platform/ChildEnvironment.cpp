/*
 * Builds the environment handed to started programs from this process's environ, dropping names
 * that IsCredentialSetting matches.
 */
#include "platform/ChildEnvironment.h"

#include <algorithm>

#include "util/StrUtil.h"

extern char** environ;

namespace kv {

bool IsCredentialSetting(std::string_view name) {
    const std::string upper = UpperCase(std::string(name));
    // Example: CORVELLO_PASSWORD has 17 characters, exactly 9 + 8, and its character at 17 - 8 - 1
    // = 8 is the prefix's underscore, so it matches; CORVELLO_XPASSWORD fails because position 9
    // is X.
    constexpr std::string_view prefix = "CORVELLO_", password = "PASSWORD";
    if (upper == "CORVELLO_CREDENTIALS_KEY" || upper == "PGPASSWORD") return true;
    // CORVELLO_PASSWORD and CORVELLO_..._PASSWORD: the underscore before PASSWORD may be the prefix's.
    return upper.size() >= prefix.size() + password.size() && upper.starts_with(prefix) && upper.ends_with(password) &&
           upper[upper.size() - password.size() - 1] == '_';
}

namespace {

// An entry without "=" yields itself whole as its name.
std::string_view NameOf(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

ChildEnvironment::ChildEnvironment(const std::vector<std::string>& extra, const std::vector<std::string>& removed) {
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        const std::string_view name = NameOf(entry);
        // A name given in extra drops the inherited entry; extra's own entries are appended
        // unfiltered below.
        const bool replaced = std::any_of(extra.begin(), extra.end(), [&](const std::string& x) { return NameOf(x) == name; });
        const bool dropped = std::find(removed.begin(), removed.end(), name) != removed.end();
        if (!replaced && !dropped && !IsCredentialSetting(name)) entries_.emplace_back(entry);
    }
    entries_.insert(entries_.end(), extra.begin(), extra.end());
    // Pointers are taken only once entries_ is final: a later insertion could reallocate it and
    // move the strings' characters.
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

}  // namespace kv
