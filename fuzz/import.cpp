// The import reader on any file: it applies whole records or raises a clear error, never leaves the
// table editing (holding a lock, with a record half read) and keeps a file it did not apply whole.
#include <cstdint>
#include <string>

#include "FuzzCheck.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "util/FileUtil.h"

using namespace kv;

namespace {

struct Target {
    test::TempFolder folder;
    test::Sample_Table table;
    Target() {
        table.Open(folder.Path());
        table.SetExportFileName(folder / "in.exp");
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Target target;
    test::Sample_Table& t = target.table;
    if (t.RecordCount() > 200) t.Zap();  // the table stays small, so every run is quick
    target.folder.Write("in.exp", std::string(reinterpret_cast<const char*>(data), size));
    bool applied = true;
    try {
        t.Import(true, 0, false, false);
    } catch (const Exception&) {
        applied = false;
    }
    fuzz::Require(t.State() == TDataSetState::dsBrowse, "the table is browsing after an import");
    fuzz::Require(FileFound(target.folder / "in.exp") != applied, applied ? "an applied file is consumed" : "a refused file is kept");
    EraseFile(target.folder / "in.exp");
    return 0;
}
