// Export of 100,000 records and import of 10,000, beside raw SQLite reading and inserting the
// same values in the same run (inserts one transaction each, with the engine's durability).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "RatioReporter.h"
#include "data/AdsTable.h"

using namespace kv;

namespace {

// SOURCE holds kExported records, written once by main before any benchmark runs. kImported is
// both the size of SMALL, rebuilt on each ImportLayer iteration, and the number of rows each
// ImportRaw iteration inserts.
constexpr int kExported = 100000;
constexpr int kImported = 10000;

// A five-field table with a unique index on CODE. The raw SQL below names the same columns, so the
// layer and raw benchmarks work on the same layout and the same file.
class Exp_Table : public TKstAdsTable {
public:
    void DefineFields() override {
        ClearFieldDefs();
        DefineField("CODE", 'C', 12, 0);
        DefineField("DESC", 'C', 30, 0);
        DefineField("QTY", 'N', 8, 2);
        DefineField("FLAG", 'L', 1, 0);
        DefineField("NOTES", 'M', 10, 0);
    }
    void Open(const std::string& folder, const std::string& name) {
        PrepareTable(0, true, folder, name, 512);
        DefineIndex("PRIMARY", "CODE", kIndexUnique);
        OpenTable();
    }
};

// One folder per process, named after the PID so that two runs at once share no files. It is built
// on the first call and ends in "/" so callers append file names directly.
std::string Folder() {
    static const std::string folder =
        (std::filesystem::temp_directory_path() / ("kv_export_bench_" + std::to_string(getpid()))).string() + "/";
    return folder;
}

// The result and any error of the statement are dropped.
void Exec(sqlite3* db, const char* sql) { sqlite3_exec(db, sql, nullptr, nullptr, nullptr); }

// A table of `count` records written in one transaction, as raw SQL.
void Populate(const std::string& name, int count) {
    // The layer creates the file with its schema and then closes it. The rows then go in over a
    // raw connection to the same file, around the layer.
    Exp_Table t;
    t.Open(Folder(), name);
    t.CloseTable();
    sqlite3* db = nullptr;
    sqlite3_open((Folder() + name + ".ADT").c_str(), &db);
    Exec(db, "BEGIN");
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, ("INSERT INTO " + name + " (CODE, DESC, QTY, FLAG, NOTES) VALUES (?, 'a description', ?, 1, ?)").c_str(),
                       -1, &insert, nullptr);
    for (int i = 0; i < count; ++i) {
        char code[16];
        // For example, i = 42 gives "K00000042", which is 9 characters plus the terminator in the
        // 16-byte buffer. QTY gets i / 4.0, so that row stores 10.5.
        std::snprintf(code, sizeof code, "K%08d", i);
        // SQLITE_TRANSIENT has SQLite copy the buffer, because the next pass overwrites it. The
        // literal below lives for the whole program, so SQLITE_STATIC is enough for it.
        sqlite3_bind_text(insert, 1, code, -1, SQLITE_TRANSIENT);
        sqlite3_bind_double(insert, 2, i / 4.0);
        sqlite3_bind_text(insert, 3, "line one\r\nline two", -1, SQLITE_STATIC);
        sqlite3_step(insert);
        sqlite3_reset(insert);
    }
    sqlite3_finalize(insert);
    // All rows share one BEGIN/COMMIT, so the build costs one commit rather than one per row.
    Exec(db, "COMMIT");
    sqlite3_close(db);
}

// Each iteration exports the whole SOURCE table to out.exp through the layer.
void ExportLayer(benchmark::State& state) {
    Exp_Table t;
    t.Open(Folder(), "SOURCE");
    t.SetExportFileName(Folder() + "out.exp");
    for (auto _ : state) t.ExportRec(true, "", false);
}

// The reference reads the same live rows in CODE order and formats each record by hand. Labels are
// padded to 26 columns, the memo stands between NOTES and .ENDMEMO, and FLAG is written as Y or N.
void ExportRaw(benchmark::State& state) {
    sqlite3* db = nullptr;
    sqlite3_open((Folder() + "SOURCE.ADT").c_str(), &db);
    sqlite3_stmt* select = nullptr;
    sqlite3_prepare_v2(db, "SELECT CODE, DESC, QTY, FLAG, NOTES FROM SOURCE WHERE _DELETED = 0 ORDER BY CODE", -1, &select, nullptr);
    for (auto _ : state) {
        std::FILE* out = std::fopen((Folder() + "raw.exp").c_str(), "wb");
        while (sqlite3_step(select) == SQLITE_ROW) {
            std::fprintf(out, ".STARTREC\r\n%-26sSOURCE.ADT\r\n%-26s%-12s\r\n%-26s5\r\n%-26s%s\r\n%-26s%s\r\n%-26s%g\r\n%-26s%s\r\nNOTES\r\n%s\r\n.ENDMEMO\r\n.ENDREC\r\n\r\n",
                         ".FILE", ".KEY", sqlite3_column_text(select, 0), ".FIELDS", "CODE", sqlite3_column_text(select, 0),
                         "DESC", sqlite3_column_text(select, 1), "QTY", sqlite3_column_double(select, 2), "FLAG",
                         sqlite3_column_int(select, 3) ? "Y" : "N", sqlite3_column_text(select, 4));
        }
        // The statement is prepared once. Resetting it rewinds it, so the next iteration reads
        // every row again.
        sqlite3_reset(select);
        std::fclose(out);
    }
    sqlite3_finalize(select);
    sqlite3_close(db);
}

void ImportLayer(benchmark::State& state) {
    for (auto _ : state) {
        // The setup stays out of the time. It rebuilds SMALL, exports it to small.exp, and then
        // opens an empty SMALL in a fresh target folder that imports that file. Only Import is
        // timed.
        state.PauseTiming();
        Populate("SMALL", kImported);
        {
            Exp_Table small;
            small.Open(Folder(), "SMALL");
            small.SetExportFileName(Folder() + "small.exp");
            small.ExportRec(true, "", false);
        }
        // The target folder is removed first, so each import starts on an empty table.
        std::filesystem::remove_all(Folder() + "target");
        Exp_Table target;  // the same table in another folder
        target.Open(Folder() + "target", "SMALL");
        target.SetExportFileName(Folder() + "small.exp");
        state.ResumeTiming();
        benchmark::DoNotOptimize(target.Import(true, 60, false, false));
    }
}

// The file is deleted and recreated empty through the layer on each iteration. The timed loop
// gives each row its own BEGIN IMMEDIATE/COMMIT under WAL with synchronous=FULL.
void ImportRaw(benchmark::State& state) {
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove(Folder() + "RAWTARGET.ADT");
        { Exp_Table t; t.Open(Folder(), "RAWTARGET"); }
        sqlite3* db = nullptr;
        sqlite3_open((Folder() + "RAWTARGET.ADT").c_str(), &db);
        Exec(db, "PRAGMA journal_mode=WAL");
        Exec(db, "PRAGMA synchronous=FULL");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db, "INSERT INTO RAWTARGET (CODE, DESC, QTY, FLAG, NOTES) VALUES (?, 'a description', ?, 1, ?)", -1,
                           &insert, nullptr);
        state.ResumeTiming();
        for (int i = 0; i < kImported; ++i) {
            char code[16];
            std::snprintf(code, sizeof code, "K%08d", i);
            Exec(db, "BEGIN IMMEDIATE");
            sqlite3_bind_text(insert, 1, code, -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 2, i / 4.0);
            sqlite3_bind_text(insert, 3, "line one\r\nline two", -1, SQLITE_STATIC);
            sqlite3_step(insert);
            sqlite3_reset(insert);
            Exec(db, "COMMIT");
        }
        // Finalizing and closing the connection are kept out of the time.
        state.PauseTiming();
        sqlite3_finalize(insert);
        sqlite3_close(db);
        state.ResumeTiming();
    }
}

// The fixed iteration counts become part of the names ("/iterations:3"), and main's ratios must
// spell them out exactly.
BENCHMARK(ExportLayer)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ExportRaw)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(ImportLayer)->Unit(benchmark::kMillisecond)->Iterations(2);
BENCHMARK(ImportRaw)->Unit(benchmark::kMillisecond)->Iterations(2);

}  // namespace

int main(int argc, char** argv) {
    // SOURCE is built once before the first round, so every round exports the same 100,000 rows.
    // The folder is removed only after all rounds.
    std::filesystem::create_directories(Folder());
    Populate("SOURCE", kExported);
    const int rc = kv::bench::RunWithRatios(
        argc, argv,
        {{"ExportLayer/iterations:3", "ExportRaw/iterations:3", "export 100,000 records vs raw select + format"},
         {"ImportLayer/iterations:2", "ImportRaw/iterations:2", "import 10,000 records vs raw insert, one transaction each"}});
    std::filesystem::remove_all(Folder());
    return rc;
}
