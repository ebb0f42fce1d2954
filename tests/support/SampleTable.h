#pragma once
// A table class for the table layer's tests: a service-like schema whose declaration a test
// can change between opens.
#include <functional>

#include "data/AdsTable.h"

namespace kv::test {

class Sample_Table : public TKstAdsTable {
public:
    explicit Sample_Table(Engine& engine = TableEngine()) : TKstAdsTable("Sample", engine) {}

    // The declaration; tests replace it to change the structure.
    std::function<void(Sample_Table&)> declare = [](Sample_Table& t) {
        t.DefineField("CODE", 'C', 10, 0);
        t.DefineField("DESC", 'C', 30, 0);
        t.DefineField("INACTIVE", 'L', 1, 0);
        t.DefineField("QTY", 'N', 8, 2);
        t.DefineField("STARTDATE", 'D', 8, 0);
        t.DefineField("NOTES", 'M', 10, 0);
    };
    std::function<void(Sample_Table&)> indexes = [](Sample_Table& t) {
        t.DefineIndex("PRIMARY", "CODE", kIndexUnique);
        t.DefineIndex("BYDATE", "STARTDATE;CODE", 0);
    };

    void DefineFields() override {
        ClearFieldDefs();
        declare(*this);
    }

    void Open(const std::string& folder, const std::string& name = "Sample") {
        PrepareTable(0, true, folder, name, 512);
        indexes(*this);
        OpenTable();
    }

    // Appends one record and posts it.
    void Add(const std::string& code, double qty = 0, const std::string& date = {}, bool inactive = false) {
        AppendRec();
        sStr("CODE", code);
        sReal("QTY", qty);
        if (!date.empty()) sStr("STARTDATE", date);
        sBool("INACTIVE", inactive);
        PostRec();
    }
};

}  // namespace kv::test
