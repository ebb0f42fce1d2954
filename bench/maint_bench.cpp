// The maintenance window on a table of 1,000,000 records against one of 10: open it (first page
// shown), jump to the last record, search, switch to the other index; the same by keys alone
// (Ctrl+End in the grid, the Search button, typed text, Return, Ctrl+Home); a header sort there and
// back; a find through every record. The big table should cost
// about what the small one does: the grid reads pages by key, counts in the background and keeps
// only a window of rows. Also prints the window's resident memory on each table.
#include <QApplication>
#include <QAction>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableView>
#include <QTest>
#include <QToolButton>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>

#include "RatioReporter.h"
#include "data/Installation.h"
#include "maint/FileMaintWindow.h"
#include "maint/FindBar.h"
#include "maint/MaintLog.h"
#include "util/Dialogs.h"
#include "util/StrUtil.h"

using namespace kv;

namespace {

class Bench_Table : public TKstAdsTable {
public:
    Bench_Table() : TKstAdsTable("Bench") {}
    void DefineFields() override {
        ClearFieldDefs();
        DefineField("CODE", 'C', 10, 0);
        DefineField("NAME", 'C', 30, 0);
        DefineField("QTY", 'N', 8, 2);
        DefineField("STARTDATE", 'D', 8, 0);
    }
    void Open(const std::string& folder) {
        PrepareTable(0, true, folder, "BENCH", 512);
        DefineIndex("PRIMARY", "CODE", kIndexUnique);
        DefineIndex("BYNAME", "NAME;CODE", 0);
        OpenTable();
    }
};

class TFormBenchMnt : public TFormFileMnt {
public:
    explicit TFormBenchMnt(std::string folder) : folder_(std::move(folder)) {}
    Bench_Table table;

protected:
    void OpenTables() override {
        table.Open(folder_);
        BindTable(table);
    }

private:
    std::string folder_;
};

std::string Folder(int records) { return (std::filesystem::temp_directory_path() / ("kvbench_maint_" + std::to_string(::getpid()) + "_" + std::to_string(records))).string() + "/"; }

// Creates the table through the layer, then fills it in one transaction.
void Build(int records) {
    const std::string folder = Folder(records);
    if (std::filesystem::exists(folder + "BENCH.ADT")) return;
    {
        Bench_Table t;
        t.Open(folder);
    }
    sqlite3* db = nullptr;
    sqlite3_open((folder + "BENCH.ADT").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO BENCH (_DELETED, CODE, NAME, QTY, STARTDATE) VALUES (0, ?, ?, ?, '2020-01-01')", -1, &insert, nullptr);
    for (int i = 0; i < records; ++i) {
        const std::string code = "C" + PadLeft(std::to_string((static_cast<long long>(i) * 7919) % 1000003), 7, '0');
        const std::string name = "NAME " + std::to_string((static_cast<long long>(i) * 104729) % 999983);
        sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, name.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 3, i % 100);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

long ResidentKb() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * (::sysconf(_SC_PAGESIZE) / 1024);
}

void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// One operator's visit: open (first page shown), last record, a search, the other index.
void Visit(const std::string& folder, long* residentKb) {
    const long before = ResidentKb();
    TFormBenchMnt window(folder);
    window.FormCreate();
    window.show();
    Settle();
    QTest::mouseClick(window.findChild<QToolButton*>("nbLast"), Qt::LeftButton);
    Settle();
    QTest::keyClicks(window.edtSearch, "C05");
    QTest::keyClick(window.edtSearch, Qt::Key_Return);
    Settle();
    window.cboSortBy->setCurrentIndex(1);
    emit window.cboSortBy->activated(1);
    Settle();
    benchmark::DoNotOptimize(window.cxGridView->data(window.cxGridView->index(0, 0), Qt::DisplayRole));
    if (residentKb) *residentKb = ResidentKb() - before;
}

// The same visit by keys as an operator makes it: Ctrl+End in the grid, the Search button, a key typed
// and Return, Ctrl+Home. Each step must have reached its row: an empty string, else what went wrong.
std::string KeyVisit(const std::string& folder) {
    TFormBenchMnt window(folder);
    window.FormCreate();
    window.show();
    window.activateWindow();
    Settle();
    window.cxGrid->setFocus();
    QTest::keyClick(window.cxGrid, Qt::Key_End, Qt::ControlModifier);
    Settle();
    if (window.cxGrid->currentIndex().row() != window.cxGridView->rowCount() - 1) return "Ctrl+End did not reach the last row";
    window.btnSearch->click();
    if (QApplication::focusWidget() != window.edtSearch) return "the Search button did not reach the search box";
    QTest::keyClicks(QApplication::focusWidget(), "C05");
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
    Settle();
    // The nearest key at or after the text, or past every key the last row.
    const int found = window.cxGrid->currentIndex().row();
    if (window.cxGridView->RecNoOfRow(found) != window.table.RecNo() ||
        (window.table.CurrentKey() < "C05" && found != window.cxGridView->rowCount() - 1)) {
        return "the search did not show the nearest key";
    }
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Home, Qt::ControlModifier);
    Settle();
    if (window.cxGrid->currentIndex().row() != 0 || window.table.RecNo() != window.cxGridView->RecNoOfRow(0)) return "Ctrl+Home did not reach the first row";
    return {};
}

std::map<int, long> gResident;

void BM_WindowVisit(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Build(records);
    for (auto _ : state) Visit(Folder(records), nullptr);
    long resident = 0;
    Visit(Folder(records), &resident);
    state.counters["window_rss_kb"] = static_cast<double>(resident);
}

void BM_KeyVisit(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Build(records);
    for (auto _ : state) {
        if (const std::string fault = KeyVisit(Folder(records)); !fault.empty()) {
            state.SkipWithError(fault.c_str());
            break;
        }
    }
}

// A window kept open on the table, for the operator's commands measured one by one.
struct OpenWindow {
    explicit OpenWindow(const std::string& folder) : window(folder) {
        window.FormCreate();
        window.show();
        Settle();
    }
    TFormBenchMnt window;
};

// Two clicks on the Code header: the rows backwards, then forwards again, the first page shown.
void BM_HeaderSort(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Build(records);
    OpenWindow open(Folder(records));
    QHeaderView* header = open.window.cxGrid->horizontalHeader();
    for (auto _ : state) {
        for (int click = 0; click < 2; ++click) {
            emit header->sectionClicked(0);
            Settle();
            benchmark::DoNotOptimize(open.window.cxGridView->data(open.window.cxGridView->index(0, 0), Qt::DisplayRole));
        }
    }
}

// A find of a text no record holds: every record of the table read once on the find's thread.
void BM_FindAcross(benchmark::State& state) {
    const int records = static_cast<int>(state.range(0));
    Build(records);
    OpenWindow open(Folder(records));
    FindBar* bar = open.window.pnlFind;
    bar->edtFind->setText("no such text");
    for (auto _ : state) {
        open.window.findChild<QAction*>("actFindNext")->trigger();
        while (bar->Running()) QApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
        if (bar->lblFindStatus->text() != "Not found") state.SkipWithError("the find did not end as not found");
    }
}

}  // namespace

BENCHMARK(BM_WindowVisit)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_HeaderSort)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_FindAcross)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_KeyVisit)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    SetRootFolder((std::filesystem::temp_directory_path() / ("kvbench_maint_root_" + std::to_string(::getpid()))).string());
    Installation().sourceMode = '1';
    const int result = kv::bench::RunWithRatios(
        argc, argv, {{"BM_WindowVisit/1000000/min_time:2.000", "BM_WindowVisit/10/min_time:2.000", "1,000,000 records against 10 (goal: 2 or less)"},
                         {"BM_KeyVisit/1000000/min_time:2.000", "BM_KeyVisit/10/min_time:2.000",
                          "by keys: 1,000,000 records against 10 (goal: 2 or less)"},
                         {"BM_HeaderSort/1000000/min_time:1.000", "BM_HeaderSort/10/min_time:1.000",
                          "a header sort there and back, 1,000,000 records against 10 (goal: 2 or less)"},
                         {"BM_FindAcross/1000000/min_time:1.000", "BM_FindAcross/10/min_time:1.000",
                          "a find through every record, 1,000,000 records against 10 (a read of each: about 100,000 or less)"}});
    CloseMaintLog();
    for (int records : {10, 1000000}) std::filesystem::remove_all(Folder(records));
    std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("kvbench_maint_root_" + std::to_string(::getpid())));
    return result;
}
