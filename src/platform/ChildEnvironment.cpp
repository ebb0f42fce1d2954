#include "platform/ChildEnvironment.h"

extern char** environ;

namespace kv {

bool IsCredentialSetting(std::string_view name) {
    constexpr std::string_view prefix = "CORVELLO_", key = "CORVELLO_CREDENTIALS_KEY", password = "_PASSWORD";
    if (name == key) return true;
    return name.size() >= prefix.size() + password.size() && name.substr(0, prefix.size()) == prefix &&
           name.substr(name.size() - password.size()) == password;
}

ChildEnvironment::ChildEnvironment() {
    for (char** e = environ; e && *e; ++e) {
        const std::string_view entry(*e);
        if (!IsCredentialSetting(entry.substr(0, entry.find('=')))) entries_.emplace_back(entry);
    }
    for (std::string& entry : entries_) pointers_.push_back(entry.data());
    pointers_.push_back(nullptr);
}

}  // namespace kv
