// The export format round trip: any record exported from one table and imported into another
// arrives with every value exactly as the first table holds it.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

struct Tables {
    test::TempFolder folder;
    test::Sample_Table source, target;
    Tables() {
        source.Open(folder / "source");
        target.Open(folder / "target");
        source.SetExportFileName(folder / "move.exp");
        target.SetExportFileName(folder / "move.exp");
    }
};

// Every field of the current record as text; the format has no null for logicals and memos.
std::string Values(test::Sample_Table& t) {
    std::string row;
    for (const FieldDesc& f : t.Fields()) {
        const bool nullable = f.type != 'L' && f.type != 'M';
        row += f.name + "=[" + (f.type == 'L' ? BoolToYN(t.vBool(f.name)) : t.vStr(f.name)) + "]" +
               (nullable && t.IsNull(f.name) ? "<null>" : "") + "\n";
    }
    return row;
}

void Empty(test::Sample_Table& t) {
    while (t.RecordCount() > 0) {
        t.First();
        t.DeleteRec();
    }
}

// Writes a record of fuzzed values to the source; false when a value is refused.
bool WriteRecord(test::Sample_Table& t, FuzzedDataProvider& in) {
    try {
        t.AppendRec();
        t.sStr("CODE", in.ConsumeRandomLengthString(12));
        t.sStr("DESC", in.ConsumeRandomLengthString(40));
        t.sBool("INACTIVE", in.ConsumeBool());
        // A value is at most 255 characters in the format; the text of a larger number is cut.
        if (const double qty = in.ConsumeFloatingPoint<double>(); in.ConsumeBool() && FloatToText(255, qty).size() <= 255) {
            t.sReal("QTY", qty);
        }
        if (in.ConsumeBool()) t.sStr("STARTDATE", in.ConsumeRandomLengthString(12));
        t.sStr("NOTES", in.ConsumeRemainingBytesAsString());
        t.PostRec();
        return true;
    } catch (const Exception&) {
        return false;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Tables tables;
    Empty(tables.source);
    Empty(tables.target);
    FuzzedDataProvider in(data, size);
    if (!WriteRecord(tables.source, in)) return 0;
    tables.source.First();
    const std::string exported = Values(tables.source);
    tables.source.ExportRec(false, "", false);
    fuzz::Require(tables.target.Import(true, 0, false, false) == 1, "the record is imported");
    fuzz::Require(tables.target.RecordCount() == 1, "one record arrives");
    tables.target.First();
    const std::string imported = Values(tables.target);
    fuzz::Require(imported == exported, "exported:\n" + exported + "imported:\n" + imported);
    return 0;
}
