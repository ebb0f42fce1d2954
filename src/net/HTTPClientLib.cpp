#include "net/HTTPClientLib.h"

#include "data/CorvelloSystem.h"
#include "data/Installation.h"
#include "net/HTTPClient.h"
#include "util/SysInfo.h"
#include "util/Trace.h"

namespace kv {

namespace {

// A client for the process's host address whose request names the signed-in user (nobody in
// the controller, so those elements stay empty).
THTTPClient UserClient(const std::string& requestName) {
    THTTPClient client;
    client.SetHostAddress(CorvelloSystem().hostAddress);
    THostRequest& r = client.Request();
    r.request = requestName;
    r.scribe = Installation().currentUser;
    r.password = Installation().userPassword;
    r.sitecodeforusers = Installation().siteCodeForUsers;
    return client;
}

}  // namespace

void THTTPClientLib::MakeDirectory(const std::string& folder) {
    THTTPClient client = UserClient("MakeDirectory");
    client.Request().filepath = folder;
    client.SendRequest(kTimeoutSeconds);
}

void THTTPClientLib::ZipSysFiles(bool value) {
    THTTPClient client = UserClient("ZipSysFiles");
    client.Request().boolean3 = value;
    client.SendRequest(kTimeoutSeconds);
}

void THTTPClientLib::CheckAdsConnection() {
    try {
        THTTPClient client;
        client.SetHostAddress(CorvelloSystem().hostAddress);
        client.Request().request = "CheckAdsConnection";
        client.Request().scribe = Installation().credentials.systemUser;
        client.Request().string1 = ComputerName();
        client.SendRequest(kTimeoutSeconds);
    } catch (const std::exception&) {  // the host's answer changes nothing for the caller
        TraceIgnored("CheckAdsConnection");
    }
}

THTTPClientLib& HTTPClientLib() {
    static THTTPClientLib lib;
    return lib;
}

void RetryAfterMakeDirectory(const std::string& folder, const std::function<void()>& open) {
    try {
        open();
    } catch (const std::exception&) {  // the folder may be missing on the host: have it made, then once more
        HTTPClientLib().MakeDirectory(folder);
        open();
    }
}

void InstallCheckAdsConnection() {
    SetCheckAdsConnection([] { HTTPClientLib().CheckAdsConnection(); });
}

}  // namespace kv
