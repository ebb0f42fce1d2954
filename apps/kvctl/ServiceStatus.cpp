/*
 * Builds what `kvctl status` shows of each service. StatusRowOf copies the trimmed fields of the
 * current record into a ServiceStatusRow. RunsByRecord decides whether that row counts as running,
 * and StatusText and StatusJson render a list of rows as aligned columns or as a JSON array.
 */
#include "ServiceStatus.h"

#include <cstdio>

#include "data/AdsTable.h"
#include "data/ServiceRecord.h"
#include "util/StrUtil.h"

namespace kv {

namespace R = ServiceRecord;

namespace {

std::string JsonText(const std::string& text) {
    std::string out = "\"";
    for (const char c : text) {
        if (c == '"' || c == '\\') {
            out += '\\';
            out += c;
        } else if (static_cast<unsigned char>(c) < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
        } else {
            out += c;
        }
    }
    return out + "\"";
}

// Pads the text to the column width plus one separating space. "MODE" in a column 9 wide becomes
// 10 characters. A text at or over the width still gets one space.
std::string Padded(const std::string& text, size_t width) {
    return text.size() >= width ? text + " " : text + std::string(width - text.size() + 1, ' ');
}

}  // namespace

ServiceStatusRow StatusRowOf(TKstAdsTable& jobCtrl) {
    ServiceStatusRow row;
    row.code = Trim(jobCtrl.vStr(R::kCode));
    row.mode = Trim(jobCtrl.vStr(R::kMode));
    row.loaded = jobCtrl.vBool(R::kLoaded);
    row.responding = jobCtrl.vBool(R::kResponding);
    row.status = Trim(jobCtrl.vStr(R::kStatus));
    row.pid = Trim(jobCtrl.vStr(R::kPid));
    // The outer Trim makes since empty when both date and time are blank, instead of a single
    // space.
    row.since = Trim(Trim(jobCtrl.vStr(R::kStartDate)) + " " + Trim(jobCtrl.vStr(R::kStartTime)));
    return row;
}

// The PID text must be all digits. Any other character makes the result false, and so does an
// empty text, which leaves pid at 0. The bound is checked before each multiply, so the value stays
// far inside long long: "1234" gives 1234, "12a" gives false.
bool RunsByRecord(const ServiceStatusRow& row, bool onThisMachine, const std::function<bool(long long pid)>& isService) {
    if (!onThisMachine) return row.loaded;
    long long pid = 0;
    for (const char c : row.pid) {
        if (!std::isdigit(static_cast<unsigned char>(c)) || pid > 1'000'000'000) return false;
        pid = pid * 10 + (c - '0');
    }
    return pid > 0 && isService(pid);
}

std::string StatusText(const std::vector<ServiceStatusRow>& rows) {
    const std::vector<std::string> header = {"CODE", "MODE", "LOADED", "RESPONDING", "STATUS", "PID", "SINCE"};
    std::vector<std::vector<std::string>> table = {header};
    for (const ServiceStatusRow& r : rows) {
        table.push_back({r.code, r.mode, r.loaded ? "yes" : "no", r.responding ? "yes" : "no", r.status, r.pid, r.since});
    }
    // Each column is as wide as its longest entry, the header included.
    std::vector<size_t> widths(header.size(), 0);
    for (const auto& line : table) {
        for (size_t i = 0; i < line.size(); ++i) widths[i] = std::max(widths[i], line[i].size());
    }
    std::string out;
    for (const auto& line : table) {
        std::string text;
        // The last column gets no padding. TrimRight then strips the padding a line gets when its
        // last columns are empty.
        for (size_t i = 0; i < line.size(); ++i) text += i + 1 < line.size() ? Padded(line[i], widths[i]) : line[i];
        out += TrimRight(text) + "\n";
    }
    return out;
}

// One object per row, separated by ",\n ". pid is written as a JSON string, not a number. An empty
// list gives "[]\n".
std::string StatusJson(const std::vector<ServiceStatusRow>& rows) {
    std::string out = "[";
    for (size_t i = 0; i < rows.size(); ++i) {
        const ServiceStatusRow& r = rows[i];
        out += (i ? ",\n " : "") + std::string("{\"code\":") + JsonText(r.code) + ",\"mode\":" + JsonText(r.mode) +
               ",\"loaded\":" + (r.loaded ? "true" : "false") + ",\"responding\":" +
               (r.responding ? "true" : "false") + ",\"status\":" + JsonText(r.status) + ",\"pid\":" +
               JsonText(r.pid) + ",\"since\":" + JsonText(r.since) + "}";
    }
    return out + "]\n";
}

}  // namespace kv
