#pragma once
// The request document sent to the host's request service: a flat XML text of one header with
// one element per line. Only the elements this system's requests can carry are kept; the others
// of the format are always empty and never written.
#include <string>

namespace kv {

struct THostRequest {
    std::string request;  // the request name
    std::string errstr;
    std::string scribe;
    std::string password;  // the user's password as typed; sent as its hex text
    std::string direction = "F";
    std::string filepath;
    long long filesize = 0;
    long long filecrc = 0;
    std::string hosturl;
    long long numreports = 20;
    long long maxrecords = 20;
    bool nocheckout = false;
    std::string sitecodeforusers;
    bool quintarohost = false;
    std::string string1;
    bool encrypted = false;
    long long reportVersion = 0;
    bool boolean1 = false, boolean2 = false, boolean3 = false, boolean4 = false, boolean5 = false;
};

// The document: <corvello_request>, <header>, the elements in the format's order (blank text
// elements skipped except request and errstr), </header>, </corvello_request>; CR LF after
// every line.
std::string RequestDocument(const THostRequest& request);

}  // namespace kv
