#pragma once
// THTTPClient: sends one request document to the host's request service over HTTPS (HTTP/1.1,
// through libcurl) and judges the answer. The server's certificate is verified (chain of trust,
// validity dates and host name) against the system's authorities and, when the environment
// setting SSL_CERT_FILE names a file, the authorities in it; a failed verification fails the
// request like any other sending error. The call blocks the caller until the answer arrives or
// the deadline passes, letting the caller's event loop (if a Qt application object exists) run
// meanwhile, user input excepted.
//
// Bounds: the timeout is one deadline for the whole exchange (connecting, TLS, sending, the
// header block and the body), not a wait for silence. The answer's body is held in one buffer of
// at most HostAnswerLimit() bytes; the header block is refused as soon as it passes kHeaderLimit
// bytes (one header line still arriving is held by libcurl up to its own 100 KiB). A redirect is
// not followed: like every status but success it fails the request, naming it.
#include <cstddef>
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

// The most bytes an answer's body may have: ads.ini (program folder) section "corvello" key
// "HostAnswerLimit", else the environment setting CORVELLO_HOST_ANSWER_LIMIT, else 4 MiB; a value
// that is not a positive whole number of bytes gives the default.
std::size_t HostAnswerLimit();

class THTTPClient {
public:
    static constexpr const char* kUserAgent =
        "Mozilla/5.0+(Windows+NT+10.0;+WOW64)+AppleWebKit/537.36+(KHTML,+like+Gecko)+Chrome/54.0.2840.99+Safari/+Corvello";

    static constexpr std::size_t kDefaultAnswerLimit = 4 * 1024 * 1024;
    static constexpr std::size_t kHeaderLimit = 64 * 1024;

    void SetHostAddress(std::string address) { hostAddress_ = std::move(address); }
    const std::string& HostAddress() const { return hostAddress_; }
    THostRequest& Request() { return request_; }
    // The text of the last answer.
    const std::string& Response() const { return response_; }

    // Posts the request (its hosturl set to the host address as given) and processes the answer.
    // Raises EVeltError "SendRequest Failed. Error=" + the reason when sending fails, when the
    // exchange is not over `timeoutSeconds` after the call ("No answer within N seconds"), when
    // the answer passes a limit (the reason names it) and when the host answers with another
    // status than success ("The host answered " + its status line, and where a redirect points),
    // else as ProcessResponse.
    void SendRequest(int timeoutSeconds);

private:
    std::string hostAddress_;
    std::size_t answerLimit_ = HostAnswerLimit();
    THostRequest request_;
    std::string response_;
};

}  // namespace kv
