// The table layer over the server engine against raw libpq statements doing the same work on the
// same 100,000-record table in the same run, on a private PostgreSQL server: find by key, walk in
// index order, walk with a filter, edit + post and append + post. Beside them, a filter fixing a
// field to the value of a few records (a machine's 10 among 100,000 of others) against the same
// filter on a table holding those 10 alone.
#include <benchmark/benchmark.h>
#include <libpq-fe.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <random>
#include <string>

#include "PgTestServer.h"
#include "RatioReporter.h"
#include "data/AdsTable.h"
#include "data/PgEngine.h"

using namespace kv;

namespace {

// Codes are 'K' and (g * 7919) % 100000 in eight digits; 7919 shares no factor with 100000, so g
// from 0 to 99999 yields each code once, and Code(random() % kRecords) always names a record that
// exists. For example, g = 1 gives K00007919.
constexpr int kRecords = 100000;
constexpr int kMachineRecords = 10;
// Only the ten records appended in the constructor carry HOST1; the generated rows hold
// 'description', so this filter matches exactly kMachineRecords of them.
constexpr const char* kMachineFilter = "DESC = \"HOST1\"";
// Column 0 is _RECNO: WalkRaw sums it as WalkLayer sums RecNo(), so both walks compute the same
// kind of value.
constexpr const char* kColumns = "\"_RECNO\", \"_DELETED\", \"CODE\", \"DESC\", \"QTY\", \"INACTIVE\"";

class Bench_Table : public TKstAdsTable {
public:
    explicit Bench_Table(Engine& engine) : TKstAdsTable("Bench", engine) {}
    void DefineFields() override {
        ClearFieldDefs();
        DefineField("CODE", 'C', 12, 0);
        DefineField("DESC", 'C', 30, 0);
        DefineField("QTY", 'N', 8, 2);
        DefineField("INACTIVE", 'L', 1, 0);
    }
    void Open(const std::string& folder) {
        PrepareTable(0, true, folder, "BENCH", 512);
        DefineIndex("PRIMARY", "CODE", kIndexUnique);
        OpenTable();
    }
};

// Code(42) gives "K00000042", the form the SQL insert builds with lpad; the 16-byte buffer holds
// 'K', eight digits and the terminator for any i below 100,000,000.
std::string Code(int i) {
    char buffer[16];
    std::snprintf(buffer, sizeof buffer, "K%08d", i);
    return buffer;
}

// Members are built in declaration order: server before engine, whose initialiser starts it, and
// engine before both tables, which are given it.
struct Fixture {
    std::string folder;
    test::PgTestServer server;
    PgEngine engine;
    Bench_Table table;
    Bench_Table alone;  // the machine's records without the others
    PGconn* raw = nullptr;
    std::string name;  // the table's qualified name

    static std::string MakeFolder() {
        // mkdtemp replaces the X's in place and creates the folder readable by its owner alone,
        // hence the widened permissions below.
        char pattern[] = "/tmp/kv_pg_bench_XXXXXX";
        const std::string folder = ::mkdtemp(pattern);
        std::filesystem::permissions(folder, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                                 std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                                 std::filesystem::perms::others_exec);  // the server's account passes through
        return folder;
    }

    // The comma expression starts the server before its connection string reaches the engine.
    Fixture()
        : folder(MakeFolder()), server(folder + "/server"), engine((server.Start(), server.ConnInfo()), ""), table(engine),
          alone(engine) {
        std::filesystem::create_directories(folder + "/data");
        std::filesystem::create_directories(folder + "/alone");
        table.Open(folder + "/data/");
        alone.Open(folder + "/alone/");
        // Both tables get the same ten machine records through the layer; only table then receives
        // the 100,000 others, so the two machine walks differ by those others alone.
        for (Bench_Table* t : {&table, &alone}) {
            for (int i = 0; i < kMachineRecords; ++i) {
                t->AppendRec();
                t->sStr("CODE", "M" + std::to_string(i));
                t->sStr("DESC", "HOST1");
                t->Post();
            }
        }
        // The quoted schema and table name of the table behind data/BENCH.ADT, so the raw
        // statements work on the table the layer has open.
        const PgTableName n = PgTableNameOf(folder + "/data/BENCH.ADT", "");
        name = "\"" + n.schema + "\".\"" + n.table + "\"";
        raw = PQconnectdb(server.ConnInfo().c_str());
        // One statement fills the table on the server side; for g = 1 it writes code K00007919,
        // QTY (1 % 1000) / 10.0 = 0.1 and INACTIVE 1.
        Exec("INSERT INTO " + name + " (\"CODE\", \"DESC\", \"QTY\", \"INACTIVE\") SELECT 'K' || lpad(((g * 7919) % " +
             std::to_string(kRecords) + ")::text, 8, '0'), 'description', (g % 1000) / 10.0, g % 2 FROM generate_series(0, " +
             std::to_string(kRecords - 1) + ") g");
        // Gives the planner statistics for the new rows before any statement is timed.
        Exec("ANALYZE " + name);
        table.First();
    }
    ~Fixture() {
        PQfinish(raw);
        table.CloseTable();
        alone.CloseTable();
    }
    // Exec and Prepare clear their results at once; Run returns its result, which the caller must
    // clear with PQclear.
    void Exec(const std::string& sql) { PQclear(PQexec(raw, sql.c_str())); }
    void Prepare(const char* id, const std::string& sql) { PQclear(PQprepare(raw, id, sql.c_str(), 0, nullptr)); }
    // Parameters go as text strings (null lengths and formats) and the result comes back as text
    // (format 0).
    PGresult* Run(const char* id, std::initializer_list<const char*> values) {
        const std::vector<const char*> v(values);
        return PQexecPrepared(raw, id, static_cast<int>(v.size()), v.data(), nullptr, nullptr, 0);
    }
};

// A static behind a function, so main creates it only after checking for the server binaries and
// resets it before removing the folder.
std::unique_ptr<Fixture>& Shared() {
    static std::unique_ptr<Fixture> fixture;
    return fixture;
}

void FindByKeyLayer(benchmark::State& state) {
    Bench_Table& t = Shared()->table;
    // FindByKeyRaw seeds its generator with 1 as well, so both sides look up the same codes in the
    // same order.
    std::mt19937 random(1);
    for (auto _ : state) benchmark::DoNotOptimize(t.FindKey({Code(static_cast<int>(random() % kRecords))}));
}

void FindByKeyRaw(benchmark::State& state) {
    Fixture& f = *Shared();
    // Prepared once outside the timed loop; ORDER BY and LIMIT 1 return the first live record with
    // the code.
    f.Prepare("find", std::string("SELECT ") + kColumns + " FROM " + f.name + " WHERE \"CODE\" = $1 AND \"_DELETED\" = 0 ORDER BY \"CODE\", \"_RECNO\" LIMIT 1");
    std::mt19937 random(1);
    for (auto _ : state) {
        const std::string code = Code(static_cast<int>(random() % kRecords));
        PGresult* r = f.Run("find", {code.c_str()});
        benchmark::DoNotOptimize(PQntuples(r));
        PQclear(r);
    }
}

// The filter is set before the loop and cleared afterwards, so later benchmarks see the whole
// table.
void WalkLayer(benchmark::State& state, const char* filter) {
    Bench_Table& t = Shared()->table;
    t.ApplyFilter(filter);
    for (auto _ : state) {
        long long n = 0;
        for (t.First(); !t.Eof(); t.Next()) n += t.RecNo();
        benchmark::DoNotOptimize(n);
    }
    t.ApplyFilter("");
}

// where is appended after the _DELETED test, so it must be empty or begin with " AND".
void WalkRaw(benchmark::State& state, const std::string& where) {
    Fixture& f = *Shared();
    const std::string sql = std::string("SELECT ") + kColumns + " FROM " + f.name + " WHERE \"_DELETED\" = 0" + where + " ORDER BY \"CODE\", \"_RECNO\"";
    for (auto _ : state) {
        PGresult* r = PQexec(f.raw, sql.c_str());
        long long n = 0;
        for (int i = 0; i < PQntuples(r); ++i) n += std::atoll(PQgetvalue(r, i, 0));
        PQclear(r);
        benchmark::DoNotOptimize(n);
    }
}

void WalkIndexOrderLayer(benchmark::State& state) { WalkLayer(state, ""); }
void WalkIndexOrderRaw(benchmark::State& state) { WalkRaw(state, ""); }
// The same condition in each dialect: the layer's filter expression and its SQL twin, with
// INACTIVE compared as 0.
void WalkFilteredLayer(benchmark::State& state) { WalkLayer(state, "QTY > 90 .AND. .NOT. INACTIVE"); }
void WalkFilteredRaw(benchmark::State& state) { WalkRaw(state, " AND \"QTY\" > 90 AND \"INACTIVE\" = 0"); }

void WalkMachine(benchmark::State& state, Bench_Table& t) {
    t.ApplyFilter(kMachineFilter);
    for (auto _ : state) {
        int n = 0;
        for (t.First(); !t.Eof(); t.Next()) ++n;
        // A count other than ten stops the measurement being taken as valid.
        if (n != kMachineRecords) state.SkipWithError("the filter missed records of the machine");
    }
    t.ApplyFilter("");
}

void WalkMachineAmongOthers(benchmark::State& state) { WalkMachine(state, Shared()->table); }
void WalkMachineAlone(benchmark::State& state) { WalkMachine(state, Shared()->alone); }

// Seed 2 matches EditPostRaw, so both edit the same records; each pass adds 1 to their QTY.
void EditPostLayer(benchmark::State& state) {
    Bench_Table& t = Shared()->table;
    std::mt19937 random(2);
    for (auto _ : state) {
        t.FindKey({Code(static_cast<int>(random() % kRecords))});
        t.Edit();
        t.sReal("QTY", t.vReal("QTY") + 1);
        t.Post();
    }
}

void EditPostRaw(benchmark::State& state) {
    Fixture& f = *Shared();
    // The raw edit takes two round trips: read the record number and QTY by code, then update by
    // record number.
    f.Prepare("findqty", "SELECT \"_RECNO\", \"QTY\" FROM " + f.name + " WHERE \"CODE\" = $1 LIMIT 1");
    f.Prepare("update", "UPDATE " + f.name + " SET \"QTY\" = $1::float8 WHERE \"_RECNO\" = $2::int8");
    std::mt19937 random(2);
    for (auto _ : state) {
        const std::string code = Code(static_cast<int>(random() % kRecords));
        PGresult* r = f.Run("findqty", {code.c_str()});
        // Row 0 exists because every code Code yields for 0 to 99999 is in the table.
        const std::string recNo = PQgetvalue(r, 0, 0);
        const std::string qty = std::to_string(std::atof(PQgetvalue(r, 0, 1)) + 1);
        PQclear(r);
        PQclear(f.Run("update", {qty.c_str(), recNo.c_str()}));
    }
}

void AppendPostLayer(benchmark::State& state) {
    Bench_Table& t = Shared()->table;
    static int i = 0;  // the benchmark runs this more than once: codes stay unique
    for (auto _ : state) {
        t.AppendRec();
        t.sStr("CODE", "L" + std::to_string(i++));
        t.sReal("QTY", 1);
        t.Post();
    }
}

void AppendPostRaw(benchmark::State& state) {
    Fixture& f = *Shared();
    f.Prepare("insert", "INSERT INTO " + f.name + " (\"_DELETED\", \"CODE\", \"DESC\", \"QTY\", \"INACTIVE\") VALUES (0, $1, '', 1, NULL) RETURNING \"_RECNO\"");
    // The prefixes L and R keep the two append benchmarks' codes apart from each other and from
    // the K and M codes.
    static int i = 0;
    for (auto _ : state) {
        const std::string code = "R" + std::to_string(i++);
        PQclear(f.Run("insert", {code.c_str()}));
    }
}

// Each layer benchmark is registered beside its raw counterpart and both run in the same process
// on the same table.
BENCHMARK(FindByKeyLayer);
BENCHMARK(FindByKeyRaw);
BENCHMARK(WalkIndexOrderLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkIndexOrderRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkFilteredLayer)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkFilteredRaw)->Unit(benchmark::kMillisecond);
BENCHMARK(WalkMachineAmongOthers);
BENCHMARK(WalkMachineAlone);
BENCHMARK(EditPostLayer);
BENCHMARK(EditPostRaw);
BENCHMARK(AppendPostLayer);
BENCHMARK(AppendPostRaw);

}  // namespace

int main(int argc, char** argv) {
    // Without the server binaries the run prints why and ends with success, measuring nothing.
    if (!test::PgTestServer::BinariesPresent()) {
        std::printf("PostgreSQL server binaries not found in %s; nothing measured\n", test::PgTestServer::kBinaries);
        return 0;
    }
    Shared() = std::make_unique<Fixture>();
    // Each triple names a benchmark, the one it is set against, and the label shown with their
    // ratio and goal.
    const int rc = kv::bench::RunWithRatios(
        argc, argv,
        {{"FindByKeyLayer", "FindByKeyRaw", "find by key (goal <= 2)"},
         {"WalkIndexOrderLayer", "WalkIndexOrderRaw", "walk in index order (goal <= 2)"},
         {"WalkFilteredLayer", "WalkFilteredRaw", "walk with a filter (goal <= 2)"},
         {"WalkMachineAmongOthers", "WalkMachineAlone", "a machine's 10 records among 100,000 of others / alone (goal <= 2)"},
         {"EditPostLayer", "EditPostRaw", "edit + post (goal <= 1.25)"},
         {"AppendPostLayer", "AppendPostRaw", "append + post (goal <= 1.25)"}});
    // Copied first, since the folder's name lives in the fixture that the next line destroys.
    const std::string folder = Shared()->folder;
    Shared().reset();  // the server stops with it
    std::filesystem::remove_all(folder);
    return rc;
}
