#include "LogLines.h"

#include <chrono>
#include <filesystem>
#include <ostream>
#include <thread>

#include "data/CommLogTable.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

bool WantedLevel(TKstAdsTable& log, int minimumLevel) {
    const std::string level = Trim(log.vStr("LEVEL"));
    return minimumLevel <= 0 || (!level.empty() && std::isdigit(static_cast<unsigned char>(level[0])) &&
                                 level[0] - '0' >= minimumLevel);
}

}  // namespace

std::string FindLogTable(const std::string& folder, const std::string& fileName) {
    const std::string wanted = UpperCase(std::filesystem::path(fileName).stem().string());
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(folder, ec)) {
        const std::filesystem::path& path = entry.path();
        if (SameText(path.extension().string(), ".ADT") && UpperCase(path.stem().string()) == wanted) {
            return path.stem().string();
        }
    }
    throw EVeltError("No log table " + fileName + " in " + folder);
}

std::string LogLineText(TKstAdsTable& log) {
    std::string line = Trim(log.vStr("DATE")) + " " + Trim(log.vStr("TIME")) + " " + Trim(log.vStr("LEVEL"));
    const std::string server = Trim(log.vStr("SERVERNAME")), routine = Trim(log.vStr("ROUTINE"));
    if (!server.empty()) line += " " + server;
    if (!routine.empty()) line += " " + routine + ":";
    line += " " + Trim(log.vStr("MSG"));
    static const std::vector<std::string> shown = {"DATE", "TIME", "LEVEL", "SERVERNAME", "ROUTINE", "MSG", "TIMESTAMP"};
    for (const FieldDesc& field : log.Fields()) {
        if (std::find(shown.begin(), shown.end(), field.name) != shown.end() || field.type == 'L') continue;
        const std::string value = Trim(log.vStr(field.name));
        if (!value.empty()) line += " " + field.name + "=" + value;
    }
    return line;
}

void PrintLog(const std::string& folder, const std::string& tableName, const LogPrintOptions& options,
              std::ostream& out) {
    CommLog_Table log;
    log.OpenLog(0, folder, tableName, false);
    long long last = 0;
    for (log.First(); !log.Eof(); log.Next()) {
        if (WantedLevel(log, options.minimumLevel)) out << LogLineText(log) << '\n';
        last = std::max(last, log.RecNo());
    }
    out.flush();
    while (options.follow && !options.stop()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(options.pollMilliseconds));
        // Only the records after the last one printed are read.
        for (;;) {
            log.GetRec(last + 1);
            if (log.RecNo() != last + 1) break;
            last = log.RecNo();
            if (WantedLevel(log, options.minimumLevel)) out << LogLineText(log) << '\n';
        }
        out.flush();
    }
}

}  // namespace kv
