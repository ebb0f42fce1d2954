/*
 * Prepares the forms lookup on its first show: binds the grid's columns, saves the table's view
 * and position for the dialog's close to give back, then narrows the table to the site's active
 * forms under the speed-code or primary index, starting at the first record.
 */
#include "lookup/FormsLookup.h"

#include "data/AdsTable.h"
#include "util/StrUtil.h"

namespace kv {

TFormFormsLookup::TFormFormsLookup(TKstAdsTable& forms, const std::string& site, QWidget* parent)
    : TFormLookup(parent), forms_(forms), site_(TrimRight(site)) {
    setWindowTitle("Forms Lookup");
}

void TFormFormsLookup::PrepareLookup() {
    BindTable(forms_, {{"SITE", "Site", 60},
                       {"SPEEDCODE", "Speed Code", 80},
                       {"FORMCODE", "Form Code", 110},
                       {"WORKTYPE", "Work Type", 80},
                       {"FORMDESC", "Description", 200}});
    SaveTableState();
    forms_.SavePosition();
    // A NULL INACTIVE counts as active.
    forms_.ApplyFilter("(SITE=\"" + site_ + "\") AND ((INACTIVE=.F.) OR (INACTIVE=NULL))");
    forms_.SetIndexName("SPEEDCODE");
    forms_.Last();
    // Blank speed codes sort first: a blank last one means no form of the site has one.
    if (forms_.Eof() || Trim(forms_.vStr("SPEEDCODE")).empty()) forms_.SetIndexName(TKstAdsTable::PrimaryIndexName());
    forms_.First();
    // The site goes before the typed text in each search.
    KeyPrefixes = {site_};
    setWindowTitle(QString::fromStdString("Forms Lookup (Site=" + site_ + ")"));
}

}  // namespace kv
