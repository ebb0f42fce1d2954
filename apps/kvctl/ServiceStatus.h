#pragma once
// What `kvctl status` shows of a service record: as aligned text lines or as JSON.
#include <functional>
#include <string>
#include <vector>

namespace kv {

class TKstAdsTable;

struct ServiceStatusRow {
    std::string code, mode;
    bool loaded = false, responding = false;
    std::string status, pid, since;  // since: STARTDATE and STARTTIME, blank when never started
};

// The current record's row.
ServiceStatusRow StatusRowOf(TKstAdsTable& jobCtrl);
// Whether a service counts as running for a change that needs it stopped: on this machine, its
// recorded PID is the service's own process as `isService` tells (a record left "loaded" by a
// crash does not count); on another machine, whose processes cannot be seen, its record says it
// is loaded.
bool RunsByRecord(const ServiceStatusRow& row, bool onThisMachine, const std::function<bool(long long pid)>& isService);

// A header line and one line per row, in columns.
std::string StatusText(const std::vector<ServiceStatusRow>& rows);
// A JSON array of objects with the keys code, mode, loaded, responding, status, pid, since.
std::string StatusJson(const std::vector<ServiceStatusRow>& rows);

}  // namespace kv
