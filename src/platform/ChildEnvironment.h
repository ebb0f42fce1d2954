#pragma once
// The environment every program this system starts gets: this process's own, without the
// settings that hold credentials (the key of the credentials file, the passwords, libpq's
// PGPASSWORD). A service, systemctl or a scheduled program never needs them and must not pass
// them on; a service that does gets them from its own environment file (kvrun).
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// True for CORVELLO_CREDENTIALS_KEY, every CORVELLO_..._PASSWORD (CORVELLO_PASSWORD too) and
// PGPASSWORD, in any letter case: a name that differs in case only is the same secret.
bool IsCredentialSetting(std::string_view name);

class ChildEnvironment {
public:
    // A copy of this process's environment as it is now, credential settings and the names of
    // `removed` left out, with the "NAME=value" entries of `extra` in place of those of the
    // same names (kept even when they name a credential setting).
    explicit ChildEnvironment(const std::vector<std::string>& extra = {}, const std::vector<std::string>& removed = {});
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;
    // The "NAME=value" entries ending with a null pointer, as exec and posix_spawn take them.
    char* const* Entries() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace kv
