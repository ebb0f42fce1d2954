#pragma once
// TFormFormsLookup ("Forms Lookup"): picks an active form of one site from the process's forms
// table, in speed code order, or in form code order when no form of the site has a speed code.
#include <string>

#include "lookup/LookupDialog.h"

namespace kv {

class TFormFormsLookup : public TFormLookup {
public:
    // `forms` is the process's open forms table, prepared for `site`; the dialog borrows it.
    TFormFormsLookup(TKstAdsTable& forms, const std::string& site, QWidget* parent = nullptr);

protected:
    void PrepareLookup() override;

private:
    TKstAdsTable& forms_;
    std::string site_;
};

}  // namespace kv
