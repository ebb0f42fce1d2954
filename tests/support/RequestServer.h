#pragma once
// The host's request service for the tests: certificates made with the openssl command at test
// time, and an HTTPS server on 127.0.0.1 (request_server.py) run as a child process that the
// test ends by its own PID.
#include <QProcess>
#include <QThread>

#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>

#include "TempFolder.h"

namespace kv::test {

// Runs a command line made only of the test's own paths and constant words.
inline void Run(const std::string& command) {
    if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

// A certificate authority, and server certificates it (or an authority nobody trusts) signed,
// besides one that expired and one that signed itself.
class TestCertificates {
public:
    TestCertificates() {
        MakeAuthority("ca");
        MakeAuthority("otherca");
        MakeServer("good", "ca", "IP:127.0.0.1");
        MakeServer("wronghost", "ca", "DNS:elsewhere.invalid");
        MakeServer("untrusted", "otherca", "IP:127.0.0.1");
        MakeServer("expired", "ca", "IP:127.0.0.1", -1);
        Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=selfsigned"
            " -addext subjectAltName=IP:127.0.0.1 -keyout " + Key("selfsigned") + " -out " + Cert("selfsigned"));
    }
    std::string Cert(const std::string& name) const { return folder_ / (name + ".pem"); }
    std::string Key(const std::string& name) const { return folder_ / (name + ".key"); }

    ~TestCertificates() {
        if (trusted_) ::unsetenv("SSL_CERT_FILE");
    }
    TestCertificates(const TestCertificates&) = delete;
    TestCertificates& operator=(const TestCertificates&) = delete;

    // Makes this process trust the test authority (besides the system's folder of authorities)
    // for as long as this object lives: the host channel's SSL_CERT_FILE setting.
    void TrustAuthority() {
        ::setenv("SSL_CERT_FILE", Cert("ca").c_str(), 1);
        trusted_ = true;
    }

private:
    void MakeAuthority(const std::string& name) {
        Run("openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2 -subj /CN=" + name +
            " -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign -keyout " + Key(name) +
            " -out " + Cert(name));
    }
    // `days` -1: valid until the day before it was made.
    void MakeServer(const std::string& name, const std::string& authority, const std::string& altName, int days = 2) {
        const std::string ext = folder_.Write(name + ".ext", "subjectAltName=" + altName + "\n");
        Run("openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj /CN=" + name + " -keyout " + Key(name) +
            " -out " + (folder_ / (name + ".csr")));
        Run("openssl x509 -req -days " + std::to_string(days) + " -in " + (folder_ / (name + ".csr")) + " -CA " +
            Cert(authority) + " -CAkey " + Key(authority) + " -CAcreateserial -extfile " + ext + " -out " + Cert(name));
    }
    TempFolder folder_;
    bool trusted_ = false;
};

class RequestServer {
public:
    RequestServer(const TestCertificates& certs, const std::string& name) {
        process_.setProgram(QStringLiteral(KV_PYTHON3));
        process_.setArguments({QStringLiteral(KV_REQUEST_SERVER), QString::fromStdString(certs.Cert(name)),
                               QString::fromStdString(certs.Key(name)), QString::fromStdString(folder_.Path())});
        SetAnswer("<header><status>OK</status></header>");
        process_.start();
        if (!process_.waitForStarted(20000)) throw std::runtime_error("request server did not start");
        for (int i = 0; i < 400 && !std::filesystem::exists(folder_ / "port"); ++i) QThread::msleep(50);
        port_ = ReadAll(folder_ / "port");
        if (port_.empty()) throw std::runtime_error("request server gave no port");
    }
    ~RequestServer() {
        process_.kill();  // our own child, by its PID
        process_.waitForFinished(10000);
    }
    RequestServer(const RequestServer&) = delete;
    RequestServer& operator=(const RequestServer&) = delete;

    // "https://127.0.0.1:PORT" + `path`.
    std::string Address(const std::string& path = {}) const { return "https://127.0.0.1:" + port_ + path; }
    void SetAnswer(const std::string& answer) const { folder_.Write("answer", answer); }
    void ForgetRequest() const { std::filesystem::remove(folder_ / "last_request"); }
    bool Received() const { return std::filesystem::exists(folder_ / "last_request"); }
    // The last request: its path, its User-Agent and its body.
    std::string Path() const { return Line(0); }
    std::string UserAgent() const { return Line(1); }
    std::string Body() const {
        const std::string all = ReadAll(folder_ / "last_request");
        return all.substr(std::min(all.size(), all.find('\n', all.find('\n') + 1) + 1));
    }

private:
    std::string Line(int n) const {
        std::string all = ReadAll(folder_ / "last_request");
        for (; n > 0; --n) all.erase(0, all.find('\n') + 1);
        return all.substr(0, all.find('\n'));
    }
    TempFolder folder_;
    QProcess process_;
    std::string port_;
};

}  // namespace kv::test
