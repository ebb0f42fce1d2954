#pragma once
// The site file overrides: for the current site, which site's files a kind of table uses
// (DOCSITE, FORMSITE, DEVSITE, DICTSITE, ADDRSITE, TEMPSITE, MPISITE, ORDERSITE, USERSSITE).
// Filled once from every record of the sites table; the controller itself does not use it.
#include <string>

namespace kv {

class TDM;

// The override named `name` for the current site: the site's column without trailing blanks,
// or the current site code when that column is empty or the site is not listed.
std::string SiteFileOverride(TDM& dm, const std::string& name);
// Forgets the cache (the next lookup reads the sites table again).
void ClearSiteFileOverrides();

}  // namespace kv
