#include "net/HTTPClient.h"

#include <curl/curl.h>

#include <QCoreApplication>
#include <QUrl>

#include <algorithm>
#include <chrono>
#include <memory>

#include "data/Installation.h"
#include "util/Exceptions.h"
#include "util/IniFile.h"
#include "util/StrUtil.h"
#include "util/SysInfo.h"
#include "util/XmlText.h"

namespace kv {

std::string RequestUrl(const std::string& hostAddress) {
    std::string url = TrimRight(hostAddress);
    if (url.empty() || url.back() != '/') url += '/';
    return url + "kvwebsvr.dll/request";
}

void ProcessResponse(const std::string& response) {
    if (response.empty()) throw EVeltError("No response received in ProcessResponse");
    const std::string header = XmlValue("header", response);
    if (header.empty()) throw EVeltError("Response HEADER tag not found");
    const std::string status = UpperCase(XmlText("status", header, ""));
    const bool error = XmlBool("error", header, false);
    if (error || status == "ERROR") throw EVeltError(XmlText("errormsg", header, ""));
}

std::size_t HostAnswerLimit() {
    const std::string setting = IniFile(Installation().programFolder + "ads.ini")
                                    .ReadString("corvello", "HostAnswerLimit", GetEnvVar("CORVELLO_HOST_ANSWER_LIMIT"));
    const std::string digits = Trim(setting);
    if (digits.empty() || digits.size() > 15 || !IsAllDigits(digits)) return THTTPClient::kDefaultAnswerLimit;
    const std::size_t limit = std::stoull(digits);
    return limit > 0 ? limit : THTTPClient::kDefaultAnswerLimit;
}

namespace {

[[noreturn]] void SendFailed(const std::string& reason) { throw EVeltError("SendRequest Failed. Error=" + reason); }

// How long the wait for the socket lasts before the caller's events are seen to again.
constexpr long kPollMilliseconds = 50;

struct EasyFree {
    void operator()(CURL* easy) const { curl_easy_cleanup(easy); }
};
struct MultiFree {
    void operator()(CURLM* multi) const { curl_multi_cleanup(multi); }
};
struct ListFree {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using HeaderList = std::unique_ptr<curl_slist, ListFree>;

// libcurl's process-wide state, made once before the first exchange.
void InitCurl() {
    static const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
    if (init != CURLE_OK) SendFailed(curl_easy_strerror(init));
}

// What one exchange gathers while libcurl runs it.
struct Exchange {
    CURL* easy = nullptr;
    std::string* body = nullptr;
    std::size_t answerLimit = 0;
    std::string limitText;        // "N bytes (HostAnswerLimit)"
    std::size_t headerBytes = 0;  // of every header block the answer had (1xx ones too)
    std::string statusLine;       // of the last one
    bool inHeaderBlock = true;    // until its empty line
    std::string refusal;
};

std::string HeaderRefusal() {
    return "The answer's header block passes the limit of " + std::to_string(THTTPClient::kHeaderLimit) + " bytes";
}

// Called by libcurl with each header line as it completes.
std::size_t OnHeaderLine(char* data, std::size_t size, std::size_t count, void* user) {
    Exchange& x = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    x.headerBytes += n;
    if (x.headerBytes > THTTPClient::kHeaderLimit) {
        x.refusal = HeaderRefusal();
        return 0;  // ends the transfer
    }
    const std::string line = TrimRight(std::string(data, n));
    if (line.rfind("HTTP/", 0) == 0) {
        x.statusLine = line;
        x.inHeaderBlock = true;
    } else if (line.empty()) {
        x.inHeaderBlock = false;
    }
    return n;
}

// Called by libcurl with each piece of the body as it arrives: the one buffer the answer has.
std::size_t OnBody(char* data, std::size_t size, std::size_t count, void* user) {
    Exchange& x = *static_cast<Exchange*>(user);
    const std::size_t n = size * count;
    if (x.body->size() + n > x.answerLimit) {
        x.refusal = "The answer passes the limit of " + x.limitText;
        return 0;  // ends the transfer
    }
    if (x.body->empty()) {
        curl_off_t length = -1;
        if (curl_easy_getinfo(x.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) == CURLE_OK && length > 0) {
            x.body->reserve(static_cast<std::size_t>(length));
        }
    }
    x.body->append(data, n);
    return n;
}

// Runs the transfer to its end, letting the caller's event loop run meanwhile (user input
// excepted, as a modal wait would).
CURLcode Perform(CURL* easy) {
    const Multi multi(curl_multi_init());
    if (!multi || curl_multi_add_handle(multi.get(), easy) != CURLM_OK) return CURLE_FAILED_INIT;
    int running = 1;
    while (running > 0) {
        if (curl_multi_perform(multi.get(), &running) != CURLM_OK || running == 0) break;
        curl_multi_poll(multi.get(), nullptr, 0, kPollMilliseconds, nullptr);
        if (QCoreApplication::instance()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
    }
    CURLcode result = CURLE_RECV_ERROR;
    int left = 0;
    while (const CURLMsg* message = curl_multi_info_read(multi.get(), &left)) {
        if (message->msg == CURLMSG_DONE && message->easy_handle == easy) result = message->data.result;
    }
    curl_multi_remove_handle(multi.get(), easy);
    return result;
}

}  // namespace

void THTTPClient::SendRequest(int timeoutSeconds) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(std::max(timeoutSeconds, 0));
    response_.clear();
    request_.hosturl = hostAddress_;
    const std::string address = RequestUrl(hostAddress_);
    const QUrl url(QString::fromStdString(address));
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) SendFailed("Invalid host address: " + hostAddress_);
    const std::string body = RequestDocument(request_);

    InitCurl();
    const Easy easy(curl_easy_init());
    if (!easy) SendFailed(curl_easy_strerror(CURLE_FAILED_INIT));
    CURL* e = easy.get();
    Exchange x;
    x.easy = e;
    x.body = &response_;
    x.answerLimit = answerLimit_;
    x.limitText = std::to_string(answerLimit_) + " bytes (HostAnswerLimit)";
    curl_slist* lines = nullptr;
    for (const char* line : {"Content-Type: text/xml", "Connection: Keep-Alive",
                             // The answer as sent: its Content-Length is then the size the body will have.
                             "Accept-Encoding: identity",
                             // The document goes at once, with no wait for a "100 Continue".
                             "Expect:"}) {
        curl_slist* longer = curl_slist_append(lines, line);
        if (!longer) {
            curl_slist_free_all(lines);
            SendFailed(curl_easy_strerror(CURLE_OUT_OF_MEMORY));
        }
        lines = longer;
    }
    const HeaderList headers(lines);
    char errorText[CURL_ERROR_SIZE] = {};
    const long remaining = static_cast<long>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    const std::string caFile = GetEnvVar("SSL_CERT_FILE");

    curl_easy_setopt(e, CURLOPT_URL, address.c_str());
    curl_easy_setopt(e, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(e, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1);
    curl_easy_setopt(e, CURLOPT_POST, 1L);
    curl_easy_setopt(e, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(e, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(e, CURLOPT_USERAGENT, kUserAgent);
    curl_easy_setopt(e, CURLOPT_HTTPHEADER, headers.get());
    // A redirect is the host's answer, not followed: the document goes only where it was sent.
    curl_easy_setopt(e, CURLOPT_FOLLOWLOCATION, 0L);
    // The host is reached directly, never through a proxy named in the environment.
    curl_easy_setopt(e, CURLOPT_PROXY, "");
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(e, CURLOPT_SSL_VERIFYHOST, 2L);
    curl_easy_setopt(e, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    if (!caFile.empty()) curl_easy_setopt(e, CURLOPT_CAINFO, caFile.c_str());
    // One deadline for connecting, TLS, sending and the whole answer; at least a millisecond, as
    // 0 would mean none.
    curl_easy_setopt(e, CURLOPT_TIMEOUT_MS, std::max(remaining, 1L));
    curl_easy_setopt(e, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(e, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(answerLimit_));
    curl_easy_setopt(e, CURLOPT_HEADERFUNCTION, OnHeaderLine);
    curl_easy_setopt(e, CURLOPT_HEADERDATA, &x);
    curl_easy_setopt(e, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(e, CURLOPT_WRITEDATA, &x);
    curl_easy_setopt(e, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode result = Perform(e);
    if (result != CURLE_OK) {
        response_.clear();
        if (!x.refusal.empty()) SendFailed(x.refusal);
        // libcurl holds one header line of at most 100 KiB (CURL_MAX_HTTP_HEADER) while it
        // arrives and reports a longer one as a failed allocation.
        long sent = 0;
        curl_easy_getinfo(e, CURLINFO_REQUEST_SIZE, &sent);
        if (result == CURLE_OUT_OF_MEMORY && sent > 0 && x.inHeaderBlock) SendFailed(HeaderRefusal());
        if (result == CURLE_OPERATION_TIMEDOUT) SendFailed("No answer within " + std::to_string(timeoutSeconds) + " seconds");
        if (result == CURLE_FILESIZE_EXCEEDED) {
            curl_header* length = nullptr;
            const std::string declared =
                curl_easy_header(e, "Content-Length", 0, CURLH_HEADER, -1, &length) == CURLHE_OK ? Trim(length->value) : "?";
            SendFailed("The answer's Content-Length " + declared + " passes the limit of " + x.limitText);
        }
        SendFailed(errorText[0] ? errorText : curl_easy_strerror(result));
    }
    long status = 0;
    curl_easy_getinfo(e, CURLINFO_RESPONSE_CODE, &status);
    if (status < 200 || status >= 300) {
        response_.clear();
        std::string reason = "The host answered " + x.statusLine;
        if (status >= 300 && status < 400) {
            const char* target = nullptr;
            curl_easy_getinfo(e, CURLINFO_REDIRECT_URL, &target);
            reason += std::string(", a redirect to ") + (target ? target : "nowhere") + ", which is not followed";
        }
        SendFailed(reason);
    }
    ProcessResponse(response_);
}

}  // namespace kv
