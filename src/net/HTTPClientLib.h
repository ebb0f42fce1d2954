#pragma once
// THTTPClientLib: the requests this system sends to the host's request service. Each call makes
// a fresh client for the process's host address, sends one request and frees the client.
#include <functional>
#include <string>

namespace kv {

class THTTPClientLib {
public:
    static constexpr int kTimeoutSeconds = 120;

    // Asks the host to create `folder`. Raises every failure.
    void MakeDirectory(const std::string& folder);
    // Asks the host to package the system files for remote users. Raises every failure.
    void ZipSysFiles(bool value);
    // Tells the host this machine is about to connect to the database, as the system user.
    // Never fails its caller.
    void CheckAdsConnection();
};

// The process-wide instance.
THTTPClientLib& HTTPClientLib();

// Runs `open`; when it fails, asks the host to create `folder` and runs `open` once more. A
// refusal of the host or a second failure reaches the caller. (The maintenance log's folder on
// the host is made this way.)
void RetryAfterMakeDirectory(const std::string& folder, const std::function<void()>& open);

// Installs CheckAdsConnection as the check OpenAdsConnection sends first in source mode "3".
void InstallCheckAdsConnection();

}  // namespace kv
