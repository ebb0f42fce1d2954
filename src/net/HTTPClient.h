#pragma once
// THTTPClient: sends one request document to the host's request service over HTTPS and judges
// the answer. The server's certificate is verified (chain of trust and host name); a failed
// verification fails the request like any other sending error. The call blocks the caller until
// the answer arrives or the timeout ends, letting the event loop run meanwhile (a Qt
// application object must exist).
#include <string>

#include "net/HostRequest.h"

namespace kv {

// The address requests are posted to: `hostAddress` right-trimmed, one "/" ensured at its end,
// then "kvwebsvr.dll/request".
std::string RequestUrl(const std::string& hostAddress);

// Judges an answer: raises EVeltError "No response received in ProcessResponse" for nothing,
// "Response HEADER tag not found" for an empty or missing header, and the service's errormsg
// when the header says error (yes) or status ERROR (any case).
void ProcessResponse(const std::string& response);

class THTTPClient {
public:
    static constexpr const char* kUserAgent =
        "Mozilla/5.0+(Windows+NT+10.0;+WOW64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/54.0.2840.99+Safari/+Corvello";

    void SetHostAddress(std::string address) { hostAddress_ = std::move(address); }
    const std::string& HostAddress() const { return hostAddress_; }
    THostRequest& Request() { return request_; }
    // The text of the last answer.
    const std::string& Response() const { return response_; }

    // Posts the request (its hosturl set to the host address as given) and processes the answer.
    // Raises EVeltError "SendRequest Failed. Error=" + the reason when sending fails, else as
    // ProcessResponse.
    void SendRequest(int timeoutSeconds);

private:
    std::string hostAddress_;
    THostRequest request_;
    std::string response_;
};

}  // namespace kv
