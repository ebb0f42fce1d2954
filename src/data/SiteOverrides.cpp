/*
 * Looks up the current site's file overrides in a process-wide cache. The cache is built on first
 * use from every sites-table record, each row stored as one comma-joined, upper-cased line keyed
 * by trimmed site code. Each lookup then takes one value from that line by its position.
 */
#include "data/SiteOverrides.h"

#include <map>
#include <vector>

#include "data/DataModule.h"
#include "data/Installation.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

const char* const kColumns[] = {"SITE",     "DBPATH",  "DOCSITE",   "FORMSITE",  "DEVSITE",  "DICTSITE",
                                "ADDRSITE", "TEMPSITE", "MPISITE", "ORDERSITE", "USERSSITE", "SITENAME"};

struct Cache {
    bool filled = false;
    std::map<std::string, std::string> lines;  // site code -> "SITE,DBPATH,...,SITENAME" upper-cased
} cache;

}  // namespace

void ClearSiteFileOverrides() { cache = Cache{}; }

std::string SiteFileOverride(TDM& dm, const std::string& name) {
    const std::string site = UpperCase(Trim(Installation().siteCode));
    if (!cache.filled) {
        TSchemaTable& sites = dm.Table("Sites_Table");
        if (!sites.Active()) sites.Open(Installation().serverType, Installation().sharedFolder);
        for (sites.First(); !sites.Eof(); sites.Next()) {
            std::string line;
            for (const char* column : kColumns) line += (line.empty() ? "" : ",") + UpperCase(sites.vStr(column));
            cache.lines[UpperCase(Trim(sites.vStr("SITE")))] = line;
        }
        cache.filled = true;
    }
    int column = 0;
    // Only kColumns[2] to kColumns[10] are accepted. For example, FORMSITE (kColumns[3]) gives
    // column 4, the fourth value in the line.
    for (int i = 2; i <= 10; ++i) {
        if (SameText(name, kColumns[i])) column = i + 1;
    }
    const auto it = cache.lines.find(site);
    if (column == 0 || it == cache.lines.end()) return site;
    // Only trailing blanks are cut. The cached line is upper-cased, so the code returned is
    // upper-case.
    const std::string value = TrimRight(GetToken(it->second, column, ','));
    return value.empty() ? site : value;
}

}  // namespace kv
