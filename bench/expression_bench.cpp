// Filtering a 100,000-record table: compiled to SQL versus evaluated in C++ on every record,
// and a filter on an indexed field versus the same query written by hand.
#include <benchmark/benchmark.h>
#include <sqlite3.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include "RatioReporter.h"
#include "data/Expression.h"
#include "data/SqliteFunctions.h"

using namespace kv;

namespace {

// The schema's field order matches result columns 1 to 3 of the SELECTs, since column 0 is rowid.
// Row relies on this order.
const ExprSchema kSchema = {{"NAME", ExprType::Text}, {"QTY", ExprType::Number}, {"FLAG", ExprType::Logical}};
constexpr int kRecords = 100000;

class Table {
public:
    // The functions are registered on this connection, which every query of the benchmarks uses.
    Table() {
        path_ = (std::filesystem::temp_directory_path() / ("kv_expr_bench_" + std::to_string(getpid()) + ".db")).string();
        sqlite3_open(path_.c_str(), &db_);
        RegisterExpressionFunctions(db_);
        Exec("CREATE TABLE T (NAME TEXT COLLATE RTRIM, QTY REAL, FLAG INTEGER)");
        Exec("CREATE INDEX NAMEIDX ON T (NAME)");
        Exec("BEGIN");
        sqlite3_stmt* insert = nullptr;
        sqlite3_prepare_v2(db_, "INSERT INTO T VALUES (?, ?, ?)", -1, &insert, nullptr);
        for (int i = 0; i < kRecords; ++i) {
            // 7919 shares no factor with 100,000, so the names run through N0 to N99999 once each,
            // in scattered order. For example, i = 13 gives 102947 % 100000, which is N2947. N4242
            // therefore matches exactly one row.
            const std::string name = "N" + std::to_string(i * 7919 % kRecords);
            sqlite3_bind_text(insert, 1, name.c_str(), -1, SQLITE_TRANSIENT);
            sqlite3_bind_double(insert, 2, (i % 1000) / 10.0);
            // Every fifth row has a NULL FLAG, and the others alternate between 0 and 1. QTY runs
            // from 0 to 99.9; for example, i = 1234 gives 23.4.
            if (i % 5 == 0) sqlite3_bind_null(insert, 3);
            else sqlite3_bind_int(insert, 3, i % 2);
            sqlite3_step(insert);
            sqlite3_reset(insert);
        }
        sqlite3_finalize(insert);
        Exec("COMMIT");
    }
    ~Table() {
        sqlite3_close(db_);
        std::filesystem::remove(path_);
    }
    sqlite3* Db() const { return db_; }
    void Exec(const char* sql) { sqlite3_exec(db_, sql, nullptr, nullptr, nullptr); }

private:
    std::string path_;
    sqlite3* db_ = nullptr;
};

// The table is built on the first call and shared by all benchmarks and rounds. It is closed and
// its file deleted at exit.
Table& Shared() {
    static Table table;
    return table;
}

// Row exposes the row the statement currently stands on. It is valid only between a step that
// returns SQLITE_ROW and the next step.
class Row : public ExprRecord {
public:
    explicit Row(sqlite3_stmt* s) : stmt(s) {}
    ExprValue FieldValue(size_t field) const override {
        const int col = static_cast<int>(field) + 1;
        // A NULL column becomes a null of the field's schema type, not a text null.
        if (sqlite3_column_type(stmt, col) == SQLITE_NULL) return ExprValue::Null(kSchema[field].type);
        switch (kSchema[field].type) {
            case ExprType::Number: return ExprValue::OfNumber(sqlite3_column_double(stmt, col));
            case ExprType::Logical: return ExprValue::OfLogical(sqlite3_column_int(stmt, col) != 0);
            default: return ExprValue::OfText(reinterpret_cast<const char*>(sqlite3_column_text(stmt, col)));
        }
    }
    sqlite3_stmt* stmt;
};

int CountSql(sqlite3* db, const std::string& sql, const std::vector<SqlParam>& params) {
    sqlite3_stmt* stmt = nullptr;
    sqlite3_prepare_v2(db, sql.c_str(), -1, &stmt, nullptr);
    // Parameters are bound by position from 1. A double or a string is bound, and any other
    // alternative is left unbound.
    for (size_t i = 0; i < params.size(); ++i) {
        if (const auto* d = std::get_if<double>(&params[i])) sqlite3_bind_double(stmt, static_cast<int>(i + 1), *d);
        else if (const auto* s = std::get_if<std::string>(&params[i]))
            sqlite3_bind_text(stmt, static_cast<int>(i + 1), s->c_str(), -1, SQLITE_TRANSIENT);
    }
    int count = 0;
    while (sqlite3_step(stmt) == SQLITE_ROW) ++count;
    sqlite3_finalize(stmt);
    return count;
}

const char* kWalkFilter = "((FLAG=.F.) OR (FLAG=NULL)) AND (QTY > 50) AND (\"9\" $ NAME)";

void FilterThroughSql(benchmark::State& state) {
    const Expression e = Expression::ParseFilter(kWalkFilter, kSchema);
    // Parsing stays outside the loop, but ToSql runs inside it, so the compile is timed with the
    // query.
    for (auto _ : state) {
        const SqlFragment f = e.ToSql();
        benchmark::DoNotOptimize(CountSql(Shared().Db(), "SELECT rowid, NAME, QTY, FLAG FROM T WHERE " + f.sql, f.params));
    }
}

void FilterEvaluatedInCpp(benchmark::State& state) {
    const Expression e = Expression::ParseFilter(kWalkFilter, kSchema);
    for (auto _ : state) {
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(Shared().Db(), "SELECT rowid, NAME, QTY, FLAG FROM T", -1, &stmt, nullptr);
        int count = 0;
        // The Row is made once. It reads whichever row each step leaves the statement on, and each
        // match adds 1 to the count.
        const Row row(stmt);
        while (sqlite3_step(stmt) == SQLITE_ROW) count += e.Matches(row);
        sqlite3_finalize(stmt);
        benchmark::DoNotOptimize(count);
    }
}

void IndexedFilterCompiled(benchmark::State& state) {
    for (auto _ : state) {
        // Parsing, compiling and the indexed query are all timed, against the same value bound by
        // hand below.
        const Expression e = Expression::ParseFilter("NAME = \"N4242\"", kSchema);
        const SqlFragment f = e.ToSql();
        benchmark::DoNotOptimize(CountSql(Shared().Db(), "SELECT rowid FROM T WHERE " + f.sql, f.params));
    }
}

void IndexedFilterHandWritten(benchmark::State& state) {
    for (auto _ : state) {
        benchmark::DoNotOptimize(CountSql(Shared().Db(), "SELECT rowid FROM T WHERE NAME = ?", {std::string("N4242")}));
    }
}

BENCHMARK(FilterThroughSql)->Unit(benchmark::kMillisecond);
BENCHMARK(FilterEvaluatedInCpp)->Unit(benchmark::kMillisecond);
BENCHMARK(IndexedFilterCompiled)->Unit(benchmark::kMicrosecond);
BENCHMARK(IndexedFilterHandWritten)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    // The table is built before the first benchmark, so the build is not timed.
    Shared();
    return kv::bench::RunWithRatios(
        argc, argv,
        {{"FilterThroughSql", "FilterEvaluatedInCpp", "the database filters instead of the C++ walk"},
         {"IndexedFilterCompiled", "IndexedFilterHandWritten", "parse + compile + indexed query vs hand SQL (goal near 1)"}});
}
