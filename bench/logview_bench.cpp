// The log viewer's grid model on a daily log table of 1,000,000 lines against one of 10: open the
// table (the model starts at its end), jump to the first line, jump back to the last. The big
// table should cost about what the small one does: the model reads pages by record number and
// never the whole table.
#include <QCoreApplication>
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>

#include "RatioReporter.h"
#include "data/CommLogTable.h"
#include "data/Installation.h"
#include "kvlogv/LogLinesModel.h"

using namespace kv;

namespace {

constexpr const char* kTable = "261216";

std::string Folder(int lines) {
    return (std::filesystem::temp_directory_path() / ("kvbench_logview_" + std::to_string(::getpid()) + "_" + std::to_string(lines))).string() + "/";
}

// Creates the log table through the layer, then fills it in one transaction.
void Build(int lines) {
    const std::string folder = Folder(lines);
    if (std::filesystem::exists(folder + kTable + ".ADT")) return;
    std::filesystem::create_directories(folder);
    {
        CommLog_Table log;
        log.OpenLog(0, folder, kTable, false);
    }
    sqlite3* db = nullptr;
    sqlite3_open((folder + kTable + ".ADT").c_str(), &db);
    sqlite3_exec(db, "BEGIN", nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO \"261216\" (_DELETED, SERVERNAME, DATE, TIME, ROUTINE, LEVEL, MSG) VALUES (0, 'HOST1', '2026-12-16', ?, '4242', ?, ?)",
                       -1, &insert, nullptr);
    for (int i = 0; i < lines; ++i) {
        char time[16];
        std::snprintf(time, sizeof time, "%02d:%02d:%02d", (i / 3600) % 24, (i / 60) % 60, i % 60);
        const std::string level = std::to_string(i % 7 == 0 ? 2 : i % 5 == 0 ? 1 : 0);
        const std::string message = "KVS" + std::to_string(i % 40) + " LINE " + std::to_string(i) + " OF THE SERVICE LOG";
        sqlite3_bind_text(insert, 1, time, -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 2, level.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_bind_text(insert, 3, message.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    sqlite3_close(db);
}

void BM_OpenAndJumpToEnd(benchmark::State& state) {
    const int lines = static_cast<int>(state.range(0));
    Build(lines);
    for (auto _ : state) {
        LogLinesModel model;
        model.SetPager(std::make_unique<LogPager>(Folder(lines), kTable));
        model.ShowFirst();
        model.ShowLast();
        const QVariant last = model.index(model.rowCount() - 1, kLogMessage).data();
        if (last.toString() != QString("KVS%1 LINE %2 OF THE SERVICE LOG").arg((lines - 1) % 40).arg(lines - 1)) {
            state.SkipWithError("the last line is not the table's last");
            break;
        }
        benchmark::DoNotOptimize(last);
    }
}

}  // namespace

BENCHMARK(BM_OpenAndJumpToEnd)->Arg(10)->Arg(1000000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Installation().sourceMode = '1';
    const int result = kv::bench::RunWithRatios(
        argc, argv,
        {{"BM_OpenAndJumpToEnd/1000000/min_time:2.000", "BM_OpenAndJumpToEnd/10/min_time:2.000", "1,000,000 log lines against 10 (goal: 2 or less)"}});
    for (int lines : {10, 1000000}) std::filesystem::remove_all(Folder(lines));
    return result;
}
