// The controller's service grid over a service table of 100,000 records for this machine against
// one of 10, and with 100,000 records of other machines beside the 10: the grid shown (the table
// opened and filtered to this machine, its rows read, the view painted), and the clock tick's
// refresh when nothing changed, when one record changed and while the services renew their
// activity stamps. The grid should appear within twice the
// 10-record time plus one read of the records, cost nothing per tick while nothing changes, and
// records of other machines should cost nothing. Also the start-up reset's posts, one commit each
// against committed together.
#include <QApplication>
#include <QTableView>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RatioReporter.h"
#include "app/ServiceListModel.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "data/WriteBatch.h"

using namespace kv;

namespace {

const std::string kFilter = R"(((INACTIVE=.F.) OR (INACTIVE=NULL)) AND (SERVERNAME="HERE"))";

std::string Folder(int mine, int others) {
    return (std::filesystem::temp_directory_path() /
            ("kvbench_grid_" + std::to_string(::getpid()) + "_" + std::to_string(mine) + "_" + std::to_string(others)))
               .string() +
           "/";
}

// The service table with `mine` records for this machine and `others` for other machines,
// interleaved by code; made through the layer, filled in one transaction.
std::string Build(int mine, int others) {
    const std::string folder = Folder(mine, others);
    if (std::filesystem::exists(folder + "JOBCTRL.ADT")) return folder;
    {
        JobCtrl_Table t;
        t.Open(0, folder);
    }
    sqlite3* db = nullptr;
    sqlite3_open((folder + "JOBCTRL.ADT").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db,
                       "INSERT INTO JOBCTRL (_DELETED, CODE, DESC, SERVERNAME, MODE, PROGRAM, STATUS, LOADED, RESPONDING, INACTIVE) "
                       "VALUES (0, ?, 'A service of the benchmark', ?, 'MANUAL', 'kvsample', 'Closed', 0, 0, 0)",
                       -1, &insert, nullptr);
    for (int i = 0; i < mine + others; ++i) {
        const bool here = others == 0 || (mine > 0 && i % ((mine + others) / mine) == 0 && i / ((mine + others) / mine) < mine);
        const std::string code = "S" + std::to_string(1000000 + i);
        sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, here ? "HERE" : "ELSEWHERE", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    return folder;
}

void Settle() {
    for (int i = 0; i < 3; ++i) QApplication::processEvents();
}

// The table as the controller opens it for its grid.
struct Grid {
    explicit Grid(const std::string& folder) {
        table.Open(0, folder);
        table.ApplyFilter(kFilter);
        view.setModel(&model);
        model.Reload();
        view.show();
        Settle();
    }
    void Tick() {
        table.Refresh();
        model.Reload();
        Settle();
    }
    JobCtrl_Table table;
    ServiceListModel model{table};
    QTableView view;
};

void BM_GridAppears(benchmark::State& state) {
    const std::string folder = Build(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    for (auto _ : state) {
        Grid grid(folder);
        if (grid.model.rowCount() != state.range(0)) state.SkipWithError("wrong number of rows");
    }
}

// The reference: the records of this machine read once through the table layer.
void BM_ReadOnce(benchmark::State& state) {
    const std::string folder = Build(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    JobCtrl_Table table;
    table.Open(0, folder);
    table.ApplyFilter(kFilter);
    for (auto _ : state) {
        long long rows = 0;
        for (table.First(); !table.Eof(); table.Next()) {
            benchmark::DoNotOptimize(table.vStr("CODE"));
            ++rows;
        }
        if (rows != state.range(0)) state.SkipWithError("wrong number of rows");
    }
}

// One clock tick of the shown grid when no record changed.
void BM_TickUnchanged(benchmark::State& state) {
    Grid grid(Build(static_cast<int>(state.range(0)), 0));
    for (auto _ : state) grid.Tick();
    // CPU seconds per tick x 100: the share of a core the grid takes at one tick a second.
    state.counters["core_pct_at_1_tick_per_s"] =
        benchmark::Counter(static_cast<double>(state.iterations()) / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}

// One clock tick after another connection changed one record.
void BM_TickOneChanged(benchmark::State& state) {
    const std::string folder = Build(static_cast<int>(state.range(0)), 0);
    Grid grid(folder);
    JobCtrl_Table writer;
    writer.Open(0, folder);
    writer.ApplyFilter(kFilter);
    writer.First();
    int n = 0;
    for (auto _ : state) {
        state.PauseTiming();
        writer.sStr("TRANTOTAL", std::to_string(++n));
        writer.PostRec();
        state.ResumeTiming();
        grid.Tick();
    }
}

// One clock tick of the shown grid of `services` records after another connection renewed the
// activity stamps of 17 of them (in turn, committed together), as 50 services that stamp every 3
// seconds do between two ticks. The reference is the same tick after the same writes to a copy of
// the table in another file: nothing the grid reads changed, the machine did the same work. A
// field the grid does not show should cost it nothing.
void BM_TickWhileStamping(benchmark::State& state) {
    const int services = static_cast<int>(state.range(0)), stamped = 17;
    const bool here = state.range(1) != 0;
    const std::string folder = Build(services, 0), elsewhere = Build(services, 1);
    Grid grid(folder);
    JobCtrl_Table writer;
    writer.Open(0, here ? folder : elsewhere);
    writer.ApplyFilter(kFilter);
    writer.First();
    grid.Tick();  // the grid's first look at what changes
    const std::uint64_t rowsRead = grid.model.RowsRead();
    int second = 0;
    for (auto _ : state) {
        state.PauseTiming();
        WriteBatch batch(writer, stamped);
        const std::string time = "09:" + std::to_string(10 + second / 60 % 50) + ":" + std::to_string(10 + second % 50);
        ++second;
        for (int i = 0; i < stamped; ++i) {
            if (writer.Eof()) writer.First();
            writer.Edit();
            writer.sStr("ACTIVETIME", time);
            writer.PostRec();
            batch.Posted();
            writer.Next();
        }
        batch.Commit();
        state.ResumeTiming();
        grid.Tick();
    }
    if (grid.model.RowsRead() != rowsRead) state.SkipWithError("the grid read rows again for the stamps");
}

// The start-up reset's writes over `n` records: one commit per post, or committed together.
void ResetPosts(benchmark::State& state, bool together) {
    const std::string folder = Build(static_cast<int>(state.range(0)), 0);
    JobCtrl_Table table;
    table.Open(0, folder);
    for (auto _ : state) {
        auto post = [&](auto&& posted) {
            for (table.First(); !table.Eof(); table.Next()) {
                table.Edit();
                table.sStr("STATUS", "Closed");
                table.sStr("PID", "");
                table.PostRec();
                posted();
            }
        };
        if (together) {
            WriteBatch batch(table, 500);
            post([&] { batch.Posted(); });
            batch.Commit();
        } else {
            post([] {});
        }
    }
}
void BM_ResetEachCommitted(benchmark::State& state) { ResetPosts(state, false); }
void BM_ResetCommittedTogether(benchmark::State& state) { ResetPosts(state, true); }

}  // namespace

BENCHMARK(BM_GridAppears)->Args({10, 0})->Args({100000, 0})->Args({10, 100000})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ReadOnce)->Args({100000, 0})->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TickUnchanged)->Arg(10)->Arg(100000)->Unit(benchmark::kMicrosecond)->MinTime(1.0);
BENCHMARK(BM_TickOneChanged)->Arg(100000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_TickWhileStamping)->Args({50, 0})->Args({50, 1})->Unit(benchmark::kMicrosecond)->Iterations(300);
BENCHMARK(BM_ResetEachCommitted)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);
BENCHMARK(BM_ResetCommittedTogether)->Arg(1000)->Unit(benchmark::kMillisecond)->MinTime(1.0);

int main(int argc, char** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    Installation().sourceMode = '1';  // tables open in the folders given
    const std::string kMin = "/min_time:1.000";  // part of each benchmark's name
    const int code = kv::bench::RunWithRatios(
        argc, argv,
        {{"BM_GridAppears/100000/0" + kMin, "BM_GridAppears/10/0" + kMin, "grid of 100,000 records of this machine against 10 (with the read below: goal <= 2 + read/10-record time)"},
         {"BM_ReadOnce/100000/0" + kMin, "BM_GridAppears/10/0" + kMin, "one read of the 100,000 records against the 10-record grid"},
         {"BM_GridAppears/10/100000" + kMin, "BM_GridAppears/10/0" + kMin, "100,000 records of other machines beside 10 against none (goal ~1)"},
         {"BM_TickUnchanged/100000" + kMin, "BM_TickUnchanged/10" + kMin, "clock tick, nothing changed: 100,000 records against 10 (goal ~1)"},
         {"BM_TickWhileStamping/50/1/iterations:300", "BM_TickWhileStamping/50/0/iterations:300",
          "clock tick, 50 services stamping every 3 s against the same stamps written to another file (goal <= 1.2)"},
         {"BM_ResetCommittedTogether/1000" + kMin, "BM_ResetEachCommitted/1000" + kMin, "start-up reset of 1,000 records committed together against one commit each"}});
    for (const auto& entry : std::filesystem::directory_iterator(std::filesystem::temp_directory_path())) {
        if (entry.path().filename().string().rfind("kvbench_grid_" + std::to_string(::getpid()) + "_", 0) == 0)
            std::filesystem::remove_all(entry.path());
    }
    return code;
}
