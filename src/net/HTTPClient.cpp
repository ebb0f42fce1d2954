#include "net/HTTPClient.h"

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include <algorithm>
#include <chrono>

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

// What Qt holds for the answer between two reads of it: it stops reading the socket while this
// much waits.
constexpr qint64 kReadChunk = 64 * 1024;

std::size_t HeaderBlockSize(const QNetworkReply& reply) {
    std::size_t size = 0;
    for (const QNetworkReply::RawHeaderPair& pair : reply.rawHeaderPairs()) size += pair.first.size() + pair.second.size() + 4;
    return size;
}

}  // namespace

void THTTPClient::SendRequest(int timeoutSeconds) {
    const QDeadlineTimer deadline(std::chrono::seconds(std::max(timeoutSeconds, 0)));
    response_.clear();
    request_.hosturl = hostAddress_;
    const QUrl url(QString::fromStdString(RequestUrl(hostAddress_)));
    if (!url.isValid() || url.scheme().isEmpty() || url.host().isEmpty()) SendFailed("Invalid host address: " + hostAddress_);
    const QByteArray body = QByteArray::fromStdString(RequestDocument(request_));

    QNetworkAccessManager manager;
    QNetworkRequest post(url);
    post.setHeader(QNetworkRequest::UserAgentHeader, kUserAgent);
    post.setHeader(QNetworkRequest::ContentTypeHeader, "text/xml");
    post.setRawHeader("Connection", "Keep-Alive");
    // The answer as sent: its Content-Length is then the size the body will have.
    post.setRawHeader("Accept-Encoding", "identity");
    QNetworkReply* reply = manager.post(post, body);
    reply->setReadBufferSize(kReadChunk);
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    timer.setTimerType(Qt::PreciseTimer);
    bool timedOut = false;
    std::string refusal;
    const auto giveUp = [&] {
        timedOut = true;
        reply->abort();
    };
    const auto refuse = [&](const std::string& reason) {
        refusal = reason;
        reply->abort();
    };
    const std::string limitText = std::to_string(answerLimit_) + " bytes (HostAnswerLimit)";
    QObject::connect(reply, &QNetworkReply::metaDataChanged, &loop, [&] {
        if (HeaderBlockSize(*reply) > kHeaderLimit) {
            return refuse("The answer's header block passes the limit of " + std::to_string(kHeaderLimit) + " bytes");
        }
        const QVariant length = reply->header(QNetworkRequest::ContentLengthHeader);
        if (!length.isValid()) return;
        if (length.toULongLong() > answerLimit_) {
            return refuse("The answer's Content-Length " + length.toString().toStdString() + " passes the limit of " + limitText);
        }
        response_.reserve(length.toULongLong());
    });
    // Moves what Qt holds into the answer's one buffer.
    const auto take = [&] {
        const qint64 available = reply->bytesAvailable();
        if (available <= 0 || !refusal.empty()) return;
        if (response_.size() + static_cast<std::size_t>(available) > answerLimit_) {
            return refuse("The answer passes the limit of " + limitText);
        }
        const std::size_t at = response_.size();
        response_.resize(at + static_cast<std::size_t>(available));
        const qint64 read = reply->read(response_.data() + at, available);
        response_.resize(at + static_cast<std::size_t>(std::max<qint64>(read, 0)));
    };
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] {
        // Checked here too: a stream of data must not keep the timer's event waiting.
        if (deadline.hasExpired()) return giveUp();
        take();
    });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, giveUp);
    timer.start(std::chrono::milliseconds(std::max<qint64>(deadline.remainingTime(), 0)));
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    if (!timedOut && reply->isOpen()) take();
    const QNetworkReply::NetworkError error = reply->error();
    const std::string reason = reply->errorString().toStdString();
    delete reply;
    if (timedOut) {
        response_.clear();
        SendFailed("No answer within " + std::to_string(timeoutSeconds) + " seconds");
    }
    if (!refusal.empty()) {
        response_.clear();
        SendFailed(refusal);
    }
    if (error != QNetworkReply::NoError) {
        response_.clear();
        SendFailed(reason);
    }
    ProcessResponse(response_);
}

}  // namespace kv
