// The CSV reader and the import plan on any file: a clear refusal or records that read back the
// same when written out again; a plan that is applied whole, leaving the table browsing.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "data/CsvImport.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

struct Target {
    test::TempFolder folder;
    test::Sample_Table table;
    Target() { table.Open(folder.Path()); }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Target target;
    test::Sample_Table& t = target.table;
    if (t.RecordCount() > 200) t.Zap();  // the table stays small, so every run is quick
    const std::string text(reinterpret_cast<const char*>(data), size);
    std::vector<CsvRecord> records;
    try {
        records = ReadCsv(text);
    } catch (const EFileError&) {
        return 0;
    }
    // A mark first: a first field that begins with the mark's bytes keeps them when read back.
    std::string written = "\xEF\xBB\xBF";
    int lastLine = 0;
    for (const CsvRecord& r : records) {
        fuzz::Require(r.line > lastLine, "records begin on rising lines");
        lastLine = r.line;
        // A record of one empty field is written quoted: an empty line is no record.
        if (r.fields.size() == 1 && r.fields[0].empty()) written += "\"\"";
        for (size_t i = 0; i < r.fields.size(); ++i) written += (i ? "," : "") + CsvValue(r.fields[i]);
        written += "\r\n";
    }
    std::vector<CsvRecord> again = ReadCsv(written);
    fuzz::Require(again.size() == records.size(), "as many records read back");
    for (size_t i = 0; i < again.size(); ++i) fuzz::Require(again[i].fields == records[i].fields, "the same fields read back");
    try {
        const CsvImportPlan plan = PlanCsvImport(t, records);
        const long long before = t.RecordCount();
        ApplyCsvImport(t, plan, 0);
        fuzz::Require(t.RecordCount() == before + plan.added, "each planned add is a record more");
    } catch (const Exception&) {
    }
    fuzz::Require(t.State() == TDataSetState::dsBrowse, "the table is browsing after an import");
    return 0;
}
