#include "net/HTTPClient.h"

#include <QEventLoop>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>
#include <QUrl>

#include "util/Exceptions.h"
#include "util/StrUtil.h"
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

namespace {

[[noreturn]] void SendFailed(const std::string& reason) { throw EVeltError("SendRequest Failed. Error=" + reason); }

}  // namespace

void THTTPClient::SendRequest(int timeoutSeconds) {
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
    QNetworkReply* reply = manager.post(post, body);
    QByteArray received;
    QEventLoop loop;
    QTimer timer;
    timer.setSingleShot(true);
    bool timedOut = false;
    QObject::connect(reply, &QNetworkReply::readyRead, &loop, [&] { received += reply->readAll(); });
    QObject::connect(reply, &QNetworkReply::finished, &loop, &QEventLoop::quit);
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] {
        timedOut = true;
        reply->abort();
    });
    timer.start(timeoutSeconds * 1000);
    if (!reply->isFinished()) loop.exec(QEventLoop::ExcludeUserInputEvents);
    timer.stop();
    if (reply->isOpen()) received += reply->readAll();
    const QNetworkReply::NetworkError error = reply->error();
    const std::string reason = reply->errorString().toStdString();
    delete reply;
    if (timedOut) SendFailed("No answer within " + std::to_string(timeoutSeconds) + " seconds");
    if (error != QNetworkReply::NoError) SendFailed(reason);
    response_ = received.toStdString();
    ProcessResponse(response_);
}

}  // namespace kv
