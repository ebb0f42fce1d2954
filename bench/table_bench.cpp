// The table layer against raw SQLite statements doing the same work on the same 100,000-record
// table in the same run: find by key, walk in index order, walk with a filter, edit + post and
// append + post (the raw writes with the engine's own durability settings).
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <random>
#include <string>

#include "RatioReporter.h"
#include "data/AdsTable.h"

using namespace kv;

namespace {

// The Fixture loads codes Code(i * 7919 % kRecords) for i below this count. 7919 shares no factor
// with 100000 (2^5·5^5), so each code K00000000 to K00099999 appears exactly once, inserted out of
// key order. For example, i = 13 gives 102947 % 100000 = 2947.
constexpr int kRecords = 100000;

// The benchmark table has four fields and a unique index on CODE. The raw statements name the same
// fields as columns of BENCH.
class Bench_Table : public TKstAdsTable {
public:
    void DefineFields() override {
        ClearFieldDefs();
        DefineField("CODE", 'C', 12, 0);
        DefineField("DESC", 'C', 30, 0);
        DefineField("QTY", 'N', 8, 2);
        DefineField("INACTIVE", 'L', 1, 0);
    }
    // OpenTable has to leave the table in the folder, because the Fixture then opens folder +
    // "BENCH.ADT" with SQLite and inserts straight into BENCH.
    void Open(const std::string& folder) {
        PrepareTable(0, true, folder, "BENCH", 512);
        DefineIndex("PRIMARY", "CODE", kIndexUnique);
        OpenTable();
    }
};

// Builds "K" plus eight zero-padded digits, so 42 gives "K00000042". The fixed width makes text
// order match numeric order. Ten characters and the NUL fit the buffer.
std::string Code(int i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "K%08d", i);
    return buffer;
}

struct Fixture {
    std::string folder;
    std::string path;
    Bench_Table table;
    sqlite3* raw = nullptr;

    Fixture() {
        // The process id keeps concurrent runs apart. The trailing "/" is needed because file
        // paths are built by plain concatenation.
        folder = (std::filesystem::temp_directory_path() / ("kv_table_bench_" + std::to_string(getpid()))).string() + "/";
        std::filesystem::create_directories(folder);
        table.Open(folder);
        path = folder + "BENCH.ADT";
        sqlite3_open(path.c_str(), &raw);
        // The raw connection and the table layer share one file, so a write that meets the other's
        // lock waits up to 15 s instead of failing with SQLITE_BUSY.
        sqlite3_busy_timeout(raw, 15000);
        Exec("PRAGMA journal_mode=WAL");
        Exec("PRAGMA synchronous=FULL");
        // One transaction around all 100,000 inserts means the load pays for a single commit, not
        // one per row.
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(raw, "INSERT INTO BENCH (CODE, DESC, QTY, INACTIVE) VALUES (?, ?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kRecords; ++i) {
            const std::string code = Code(i * 7919 % kRecords);
            // SQLITE_TRANSIENT makes SQLite copy the text because code dies each iteration; the
            // literal on the next line can stay SQLITE_STATIC.
            sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_text(insert, 2, "description", -1, SQLITE_STATIC);
            // QTY cycles through 0.0 to 99.9 (i = 905 gives 90.5), and INACTIVE alternates between
            // 0 and 1.
            sqlite3_bind_double(insert, 3, (i % 1000) / 10.0);
            sqlite3_bind_int(insert, 4, i % 2);
            sqlite3_step(insert);
            // Reset is required before the statement can be stepped again with new bindings.
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
        table.First();
    }
    // The destructor runs at program exit because the instance is static: it closes the raw
    // connection first, then the table, then deletes the folder.
    ~Fixture() {
        sqlite3_close(raw);
        table.CloseTable();
        std::filesystem::remove_all(folder);
    }
    void Exec(const char* sql) { sqlite3_exec(raw, sql, nullptr, nullptr, nullptr); }
};

// Constructed once, on the first call. main calls this before any benchmark, so the load is timed
// by none of them.
Fixture& Shared() {
    static Fixture fixture;
    return fixture;
}

// Prepares on the shared raw connection; each caller finalizes what it gets.
sqlite3_stmt* Prepare(const char* sql) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(Shared().raw, sql, -1, &stmt, nullptr);
    return stmt;
}

void FindByKeyLayer(benchmark::State& state) {
    Bench_Table& t = Shared().table;
    std::mt19937 random(1);
    // Seed 1 is shared with FindByKeyRaw, so both look up the same key sequence, and every key
    // exists.
    for (auto _ : state) benchmark::DoNotOptimize(t.FindKey({Code(static_cast<int>(random() % kRecords))}));
}

void FindByKeyRaw(benchmark::State& state) {
    sqlite3_stmt* find = Prepare("SELECT _RECNO, _DELETED, CODE, DESC, QTY, INACTIVE FROM BENCH WHERE CODE = ? AND _DELETED = 0 LIMIT 1");
    std::mt19937 random(1);
    for (auto _ : state) {
        const std::string code = Code(static_cast<int>(random() % kRecords));
        sqlite3_bind_text(find, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        // Only the step is timed; the found row's columns are not read out.
        benchmark::DoNotOptimize(sqlite3_step(find));
        sqlite3_reset(find);
    }
    sqlite3_finalize(find);
}

// The filter is set before timing, and cleared afterwards so later benchmarks on the shared table
// see every record.
void WalkLayer(benchmark::State& state, const char* filter) {
    Bench_Table& t = Shared().table;
    t.ApplyFilter(filter);
    for (auto _ : state) {
        long long n = 0;
        // Summing record numbers gives the walk a result the optimizer cannot drop.
        for (t.First(); !t.Eof(); t.Next()) n += t.RecNo();
        benchmark::DoNotOptimize(n);
    }
    t.ApplyFilter("");
}

void WalkRaw(benchmark::State& state, const char* sql) {
    sqlite3_stmt* walk = Prepare(sql);
    for (auto _ : state) {
        long long n = 0;
        while (sqlite3_step(walk) == SQLITE_ROW) n += sqlite3_column_int64(walk, 0);
        // Reset rewinds the statement so the next iteration walks from the first row again.
        sqlite3_reset(walk);
        benchmark::DoNotOptimize(n);
    }
    sqlite3_finalize(walk);
}

void WalkIndexOrderLayer(benchmark::State& state) { WalkLayer(state, ""); }
void WalkIndexOrderRaw(benchmark::State& state) {
    // _RECNO breaks ties after CODE, giving a fully determined order.
    WalkRaw(state, "SELECT _RECNO, _DELETED, CODE, DESC, QTY, INACTIVE FROM BENCH WHERE _DELETED = 0 ORDER BY CODE, _RECNO");
}
// For the loaded data, rows with i % 1000 from 902 to 998 and even i pass (49 per 1000), so 4,900
// records.
void WalkFilteredLayer(benchmark::State& state) { WalkLayer(state, "QTY > 90 .AND. .NOT. INACTIVE"); }
void WalkFilteredRaw(benchmark::State& state) {
    WalkRaw(state, "SELECT _RECNO, _DELETED, CODE, DESC, QTY, INACTIVE FROM BENCH WHERE _DELETED = 0 AND QTY > 90 AND NOT INACTIVE ORDER BY CODE, _RECNO");
}

void EditPostLayer(benchmark::State& state) {
    Bench_Table& t = Shared().table;
    // Seed 2 is shared with EditPostRaw, so both edit the same keys in the same order.
    std::mt19937 random(2);
    for (auto _ : state) {
        t.FindKey({Code(static_cast<int>(random() % kRecords))});
        t.Edit();
        t.sReal("QTY", t.vReal("QTY") + 1);
        t.Post();
    }
}

void EditPostRaw(benchmark::State& state) {
    sqlite3_stmt* find = Prepare("SELECT _RECNO, QTY FROM BENCH WHERE CODE = ? LIMIT 1");
    sqlite3_stmt* update = Prepare("UPDATE BENCH SET QTY = ? WHERE _RECNO = ?");
    std::mt19937 random(2);
    for (auto _ : state) {
        const std::string code = Code(static_cast<int>(random() % kRecords));
        sqlite3_bind_text(find, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(find);
        // Both columns are read before the reset, which releases the row.
        const long long recNo = sqlite3_column_int64(find, 0);
        const double qty = sqlite3_column_double(find, 1);
        sqlite3_reset(find);
        // BEGIN IMMEDIATE takes the write lock at once. Each edit commits on its own, paying a WAL
        // sync under synchronous=FULL.
        Shared().Exec("BEGIN IMMEDIATE");
        sqlite3_bind_double(update, 1, qty + 1);
        sqlite3_bind_int64(update, 2, recNo);
        sqlite3_step(update);
        sqlite3_reset(update);
        Shared().Exec("COMMIT");
    }
    sqlite3_finalize(find);
    sqlite3_finalize(update);
}

void AppendPostLayer(benchmark::State& state) {
    Bench_Table& t = Shared().table;
    static int i = 0;  // the benchmark runs this more than once: codes stay unique
    for (auto _ : state) {
        t.AppendRec();
        // The "L" prefix keeps these codes clear of the loaded "K" codes and the raw "R" ones
        // under the unique index.
        t.sStr("CODE", "L" + std::to_string(i++));
        t.sReal("QTY", 1);
        t.Post();
    }
}

void AppendPostRaw(benchmark::State& state) {
    // _DELETED is set explicitly so the appended row passes the `_DELETED = 0` filters of the
    // other queries.
    sqlite3_stmt* insert = Prepare("INSERT INTO BENCH (_DELETED, CODE, DESC, QTY, INACTIVE) VALUES (0, ?, '', 1, NULL)");
    static int i = 0;
    for (auto _ : state) {
        const std::string code = "R" + std::to_string(i++);
        Shared().Exec("BEGIN IMMEDIATE");
        sqlite3_bind_text(insert, 1, code.c_str(), -1, SQLITE_TRANSIENT);
        sqlite3_step(insert);
        sqlite3_reset(insert);
        Shared().Exec("COMMIT");
    }
    sqlite3_finalize(insert);
}

// The benchmarks run in registration order, so the walks see the data as loaded, before any edits
// or appends.
BENCHMARK(FindByKeyLayer);
BENCHMARK(FindByKeyRaw);
BENCHMARK(WalkIndexOrderLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkIndexOrderRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkFilteredLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkFilteredRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(EditPostLayer);
BENCHMARK(EditPostRaw);
BENCHMARK(AppendPostLayer);
BENCHMARK(AppendPostRaw);

}  // namespace

int main(int argc, char** argv) {
    // Builds the fixture up front, so the first benchmark does not absorb the load.
    Shared();
    // Each triple names a layer benchmark, its raw counterpart and a label stating the goal for
    // their ratio.
    return kv::bench::RunWithRatios(argc, argv,
                                    {{"FindByKeyLayer", "FindByKeyRaw", "find by key (goal <= 2)"},
                                     {"WalkIndexOrderLayer", "WalkIndexOrderRaw", "walk in index order (goal <= 2)"},
                                     {"WalkFilteredLayer", "WalkFilteredRaw", "walk with a filter (goal <= 2)"},
                                     {"EditPostLayer", "EditPostRaw", "edit + post (goal <= 1.25)"},
                                     {"AppendPostLayer", "AppendPostRaw", "append + post (goal <= 1.25)"}});
}
