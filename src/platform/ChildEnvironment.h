#pragma once
// The environment every program this system starts gets: this process's own, without the
// settings that hold credentials (the key of the credentials file and the default passwords).
// A service, systemctl or a scheduled program never needs them and must not pass them on.
#include <string>
#include <string_view>
#include <vector>

namespace kv {

// True for CORVELLO_CREDENTIALS_KEY and every CORVELLO_..._PASSWORD.
bool IsCredentialSetting(std::string_view name);

class ChildEnvironment {
public:
    // A copy of this process's environment as it is now, credential settings left out, with
    // the "NAME=value" entries of `extra` in place of those of the same names.
    explicit ChildEnvironment(const std::vector<std::string>& extra = {});
    ChildEnvironment(const ChildEnvironment&) = delete;
    ChildEnvironment& operator=(const ChildEnvironment&) = delete;
    // The "NAME=value" entries ending with a null pointer, as exec and posix_spawn take them.
    char* const* Entries() { return pointers_.data(); }

private:
    std::vector<std::string> entries_;
    std::vector<char*> pointers_;
};

}  // namespace kv
