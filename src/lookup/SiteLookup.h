#pragma once
// TFormSiteLookup ("Sites Lookup"): picks a site of the process's sites table, searched by site
// name (or another index from the chooser).
#include "lookup/LookupDialog.h"

namespace kv {

class TFormSiteLookup : public TFormLookup {
public:
    // `sites` is the process's open sites table; the dialog borrows it.
    explicit TFormSiteLookup(TKstAdsTable& sites, QWidget* parent = nullptr);

protected:
    void PrepareLookup() override;

private:
    TKstAdsTable& sites_;
};

}  // namespace kv
