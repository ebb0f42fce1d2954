#include "lookup/SiteLookup.h"

#include "data/AdsTable.h"
#include "util/Trace.h"

namespace kv {

TFormSiteLookup::TFormSiteLookup(TKstAdsTable& sites, QWidget* parent) : TFormLookup(parent), sites_(sites) {
    setWindowTitle("Sites Lookup");
}

void TFormSiteLookup::PrepareLookup() {
    BindTable(sites_, {{"SITE", "Site", 70}, {"SITENAME", "Site Name", 250}, {"ACCTMGR", "Acct Manager", 100}});
    SaveTableState();
    // The record the operator comes back to on Cancel; choosing the index keeps the table on it.
    sites_.SavePosition();
    sites_.SetIndexName("SITENAME");
    try {
        sites_.RestorePosition();
    } catch (const std::exception&) {
        // Nothing was current: the first site.
        TraceIgnored("site lookup: the current site");
    }
    SetupSearchFields();
}

}  // namespace kv
