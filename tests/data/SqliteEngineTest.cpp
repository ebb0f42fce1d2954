/*
 * Tests the table engine against a reference computed in memory. SampleRecords builds one table of
 * 150 random records with null fields, deleted records and three indexes, keeping each record's
 * stored values in `rows`. Expected sorts and filters those rows the way an order and filter
 * should, and the walks and seeks are checked against it. EveryEngine runs that data on each
 * engine through KV_ON_EVERY_ENGINE. EngineFixture runs on the embedded engine only, for value
 * storage and locks.
 */
#include "data/SqliteEngine.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "EngineTest.h"
#include "TempFolder.h"

using namespace kv;
using kv::test::TempFolder;

namespace {

// Expected, Flagged and the tests index values by position (0 CODE, 1 QTY, 2 DT, 3 FLAG), so
// reordering these fields breaks them.
const std::vector<FieldDesc> kFields = {
    {"CODE", 'C', 10, 0}, {"QTY", 'N', 5, 1}, {"DT", 'D', 8, 0}, {"FLAG", 'L', 1, 0}, {"NOTE", 'M', 10, 0}};

// A record as the engine stored it, read back after insert, plus the deleted mark the test set on
// it.
struct Row {
    long long recNo;
    std::vector<EngineValue> values;
    bool deleted;
};

// Null sorts before every value; then values; ties by record number.
int CompareValues(const EngineValue& a, const EngineValue& b) {
    const bool an = std::holds_alternative<std::monostate>(a), bn = std::holds_alternative<std::monostate>(b);
    // Two nulls tie, and a null sorts before any value: null against -3.0 gives -1.
    if (an || bn) return an == bn ? 0 : an ? -1 : 1;
    // std::variant's operator< compares the held alternatives' positions before their values, so
    // this orders values only when both hold the same type.
    if (a < b) return -1;
    return b < a ? 1 : 0;
}

std::vector<long long> Expected(std::vector<Row> rows, const std::vector<size_t>& columns, bool descending,
                                bool (*keep)(const Row&)) {
    // Deleted rows always leave the reference, since walks hide them unless shown.
    rows.erase(std::remove_if(rows.begin(), rows.end(), [&](const Row& r) { return r.deleted || !keep(r); }), rows.end());
    // Compares column by column and falls back to record number. For BYQTY, two rows with QTY 1.0
    // and the same DT come out in record-number order.
    std::sort(rows.begin(), rows.end(), [&](const Row& a, const Row& b) {
        for (size_t c : columns) {
            if (const int d = CompareValues(a.values[c], b.values[c]); d != 0) return d < 0;
        }
        return a.recNo < b.recNo;
    });
    std::vector<long long> ids;
    for (const Row& r : rows) ids.push_back(r.recNo);
    // Reversing the finished list also reverses the record-number tie order: equal keys at 4 and 9
    // give 4, 9 ascending and 9, 4 descending.
    if (descending) std::reverse(ids.begin(), ids.end());
    return ids;
}

std::vector<long long> WalkForward(EngineTable& t) {
    std::vector<long long> ids;
    for (bool ok = t.First(); ok; ok = t.Next()) ids.push_back(t.RecNo());
    // Checks that the walk stopped by running off the end rather than on a failed move.
    EXPECT_TRUE(t.Eof());
    return ids;
}

std::vector<long long> WalkBackward(EngineTable& t) {
    std::vector<long long> ids;
    for (bool ok = t.Last(); ok; ok = t.Prior()) ids.push_back(t.RecNo());
    EXPECT_TRUE(t.Bof());
    // Put back into forward order so one expected list serves both walks.
    std::reverse(ids.begin(), ids.end());
    return ids;
}

// A table of records with empty (null) key segments, ties and deleted records, in three orders.
struct SampleRecords {
    void Make(Engine& engine) {
        path = dir / "SAMPLE.ADT";
        engine.CreateTable(path, kFields, {});
        // Opened exclusively so that indexes can be created before any record exists.
        auto table = engine.Open(path, true);
        table->CreateIndex({"PRIMARY", "CODE", true, false, ""});
        table->CreateIndex({"BYQTY", "QTY;DT", false, false, ""});
        table->CreateIndex({"BYCODEDESC", "CODE", false, true, ""});
        // A fixed seed gives the same records on every run and every engine.
        std::mt19937 random(11);
        for (int i = 0; i < 150; ++i) {
            std::vector<EngineValue> v(kFields.size());
            // The "_i" suffix makes every CODE unique, which the unique PRIMARY index needs.
            v[0] = "C" + std::to_string(random() % 1000) + "_" + std::to_string(i);
            // A 0 from random() % 4 leaves QTY null, so about a quarter of the records are null
            // there. The rest hold -3 to 3.
            if (random() % 4) v[1] = static_cast<double>(static_cast<int>(random() % 7) - 3);
            if (random() % 3) v[2] = std::string(random() % 2 ? "2019-11-26" : "2020-01-05");
            if (random() % 3) v[3] = static_cast<long long>(random() % 2);
            const long long recNo = table->Insert(v);
            table->Go(recNo);
            // Reads the record back so that `rows` holds the stored form, not the values as
            // passed.
            rows.push_back({recNo, table->Current(), false});
        }
        for (Row& r : rows) {
            // Marked only after all inserts, so record numbers 9, 18, … are deleted whatever their
            // values.
            if (r.recNo % 9 == 0) {
                table->SetDeleted(r.recNo, true);
                r.deleted = true;
            }
        }
    }

    TempFolder dir;
    std::string path;
    std::vector<Row> rows;
};

class EngineFixture : public ::testing::Test, protected SampleRecords {
protected:
    void SetUp() override { Make(EmbeddedEngine()); }
};

// The keyset walks and seeks, on each engine.
class EveryEngine : public kv::test::EngineTest, protected SampleRecords {
protected:
    void SetUp() override {
        EngineTest::SetUp();
        // A skipped engine, for example one without its server, has nowhere to create the table.
        if (!IsSkipped()) Make(TableEngine());
    }
};
KV_ON_EVERY_ENGINE(EveryEngine);

bool All(const Row&) { return true; }
bool Flagged(const Row& r) {
    // FLAG counts as set only when it is stored as the integer 1; null and 0 are both left out.
    return std::holds_alternative<long long>(r.values[3]) && std::get<long long>(r.values[3]) == 1;
}

// FLAG = .T., written too long for SQL: the engine leaves it to the evaluator, row by row.
Expression EvaluatorOnlyFlagged() {
    std::string chain = "FLAG";
    // Builds 4001 copies of FLAG joined by AND. This means the same as FLAG = .T., so its walks
    // must match the Flagged reference too.
    for (int i = 0; i < 4000; ++i) chain += " AND FLAG";
    return Expression::ParseFilter(chain, ExprSchemaOf(kFields));
}

}  // namespace

TEST_P(EveryEngine, WalksEveryOrderBothWaysWithNullsFiltersAndDeletedRecords) {
    auto table = TableEngine().Open(path, false);
    struct Order {
        const char* name;
        std::vector<size_t> columns;
        bool descending;
    };
    // An empty name is record order. With no key columns, the reference sorts by record number
    // alone.
    const Order orders[] = {{"", {}, false}, {"PRIMARY", {0}, false}, {"BYQTY", {1, 2}, false}, {"BYCODEDESC", {0}, true}};
    const std::pair<const char*, bool (*)(const Row&)> filters[] = {{"", All}, {"FLAG = .T.", Flagged}, {nullptr, Flagged}};
    for (const Order& order : orders) {
        table->SetOrder(order.name);
        for (const auto& [text, keep] : filters) {
            // nullptr picks the evaluator-only chain, an empty string clears the filter, and any
            // other text is parsed as the filter.
            table->SetFilter(text == nullptr ? std::optional(EvaluatorOnlyFlagged())
                             : *text         ? std::optional(Expression::ParseFilter(text, ExprSchemaOf(kFields)))
                                             : std::nullopt);
            const std::vector<long long> expected = Expected(rows, order.columns, order.descending, keep);
            EXPECT_EQ(WalkForward(*table), expected) << order.name << " " << (text ? text : "chain");
            EXPECT_EQ(WalkBackward(*table), expected) << order.name << " " << (text ? text : "chain");
            // From any record, one step forward and back.
            for (size_t i = 0; i + 1 < expected.size(); i += 7) {
                ASSERT_TRUE(table->Go(expected[i]));
                ASSERT_TRUE(table->Next());
                EXPECT_EQ(table->RecNo(), expected[i + 1]) << order.name;
                ASSERT_TRUE(table->Prior());
                EXPECT_EQ(table->RecNo(), expected[i]) << order.name;
            }
        }
    }
    table->SetFilter(std::nullopt);
    // With no filter, the count is the number of records not marked deleted.
    EXPECT_EQ(table->Count(false), static_cast<long long>(Expected(rows, {}, false, All).size()));
    table->SetShowDeleted(true);
    table->SetOrder("");
    // Shown deleted records in record order bring the walk back to all 150.
    EXPECT_EQ(WalkForward(*table).size(), rows.size());
}

TEST_P(EveryEngine, SeeksExactAndNearest) {
    auto table = TableEngine().Open(path, false);
    table->SetOrder("PRIMARY");
    const Row& some = rows[10];
    const std::string code = std::get<std::string>(some.values[0]);
    EXPECT_TRUE(table->Seek({code}, false));
    EXPECT_EQ(table->RecNo(), some.recNo);
    EXPECT_TRUE(table->Seek({code + "   "}, false));  // trailing blanks do not count
    // Every CODE is "C" followed by more characters, so an exact seek for "C" matches nothing and
    // leaves the cursor at the end.
    EXPECT_FALSE(table->Seek({std::string("C")}, false));
    EXPECT_TRUE(table->Eof());
    // A nearest seek lands on the lowest key, because "C" sorts before every CODE.
    EXPECT_TRUE(table->Seek({std::string("C")}, true));
    EXPECT_EQ(table->RecNo(), Expected(rows, {0}, false, All).front());
    // No key sorts at or after "ZZZ", so even a nearest seek fails.
    EXPECT_FALSE(table->Seek({std::string("ZZZ")}, true));

    // Raw keys survive as text and find their record again.
    table->SetOrder("BYQTY");
    for (const Row& r : rows) {
        if (r.deleted) continue;
        ASSERT_TRUE(table->Go(r.recNo));
        const std::string key = table->ExtractKey("BYQTY");
        // Seeks with the values decoded from the extracted key, then checks that the found record
        // gives back the same key.
        ASSERT_TRUE(table->Seek(table->KeyValues("BYQTY", key), false));
        EXPECT_EQ(table->ExtractKey("BYQTY"), key);
    }
}

TEST_P(EveryEngine, ExactSeekFindsOnlyARecordTheEvaluatorsFilterKeeps) {
    auto table = TableEngine().Open(path, false);
    table->SetFilter(EvaluatorOnlyFlagged());
    // A unique key: the record when the filter keeps it, else nothing.
    table->SetOrder("PRIMARY");
    for (size_t i = 0; i < rows.size(); i += 5) {
        const Row& r = rows[i];
        const bool kept = !r.deleted && Flagged(r);
        EXPECT_EQ(table->Seek({r.values[0]}, false), kept) << r.recNo;
        // A failed seek leaves record number 0 and the end of the table.
        EXPECT_EQ(table->RecNo(), kept ? r.recNo : 0) << r.recNo;
        EXPECT_EQ(table->Eof(), !kept) << r.recNo;
    }
    // A key many records share: the first of them the filter keeps, passing over the others.
    table->SetOrder("BYQTY");
    const std::vector<long long> order = Expected(rows, {1, 2}, false, Flagged);
    // Null and each of -3 to 3: every QTY the generator can store.
    const EngineValue quantities[] = {std::monostate{}, -3.0, -2.0, -1.0, 0.0, 1.0, 2.0, 3.0};
    for (const EngineValue& qty : quantities) {
        // Seeking only QTY, the first segment of QTY;DT, must land on the first filtered record in
        // BYQTY order with that quantity.
        const auto first = std::find_if(order.begin(), order.end(), [&](long long recNo) {
            const auto row = std::find_if(rows.begin(), rows.end(), [&](const Row& r) { return r.recNo == recNo; });
            return CompareValues(row->values[1], qty) == 0;
        });
        const bool found = first != order.end();
        EXPECT_EQ(table->Seek({qty}, false), found);
        EXPECT_EQ(table->RecNo(), found ? *first : 0);
    }
}

TEST_F(EngineFixture, StoresValuesInTheirDocumentedForm) {
    auto table = EmbeddedEngine().Open(path, false);
    const long long recNo = table->Insert({std::string("  padded   and long"), 12.345, std::string("2019-11-26"), 5LL,
                                           std::string("memo\r\nline  ")});
    ASSERT_TRUE(table->Go(recNo));
    // CODE keeps its first 10 characters, "  padded  ", and loses the trailing blanks. Leading
    // blanks stay.
    EXPECT_EQ(std::get<std::string>(table->Current()[0]), "  padded");
    // QTY is stored with one decimal: 12.345 becomes 12.3.
    EXPECT_DOUBLE_EQ(std::get<double>(table->Current()[1]), 12.3);
    // Any nonzero logical value is stored as 1.
    EXPECT_EQ(std::get<long long>(table->Current()[3]), 1);
    // The NOTE field keeps line breaks and trailing blanks that CODE would lose.
    EXPECT_EQ(std::get<std::string>(table->Current()[4]), "memo\r\nline  ");
    try {
        // After trimming, "  padded" equals the stored CODE, so the unique PRIMARY index refuses
        // it.
        table->Insert({std::string("  padded"), 1.0, std::monostate{}, std::monostate{}, std::monostate{}});
        ADD_FAILURE() << "duplicate accepted";
    } catch (const EADSDatabaseError& e) {
        EXPECT_EQ(e.Code(), ads::kDuplicateKey);
    }
    FieldDesc parsed;
    // A declared type written by DeclaredType must parse back to the same type, length and
    // decimals.
    ASSERT_TRUE(ParseDeclaredType(DeclaredType({"X", 'N', 10, 2}), parsed));
    EXPECT_EQ(parsed.type, 'N');
    EXPECT_EQ(parsed.length, 10);
    EXPECT_EQ(parsed.decimals, 2);
}

TEST_F(EngineFixture, ExclusiveUseAndRecordLocksBetweenOpenTables) {
    auto a = EmbeddedEngine().Open(path, false);
    auto b = EmbeddedEngine().Open(path, false);
    try {
        // With a and b open, an exclusive open is refused as locked by another.
        EmbeddedEngine().Open(path, true);
        ADD_FAILURE() << "exclusive open granted while others have the table";
    } catch (const EADSDatabaseError& e) {
        EXPECT_EQ(e.Code(), ads::kLockedByOther);
    }
    a->LockRecord(3);
    try {
        b->LockRecord(3);
        ADD_FAILURE();
    } catch (const EADSDatabaseError& e) {
        EXPECT_EQ(e.Code(), ads::kLockedByOther);
    }
    a->LockRecord(3);  // again by its holder
    a->UnlockRecord(3);
    b->LockRecord(3);
    try {
        // Unlocking a lock that another table object holds is refused, not ignored.
        a->UnlockRecord(3);
        ADD_FAILURE();
    } catch (const EADSDatabaseError& e) {
        EXPECT_EQ(e.Code(), ads::kNotLocked);
    }
    b.reset();  // closing drops its locks
    a->LockRecord(3);
}

TEST(Engine, RefusesFilesThatAreNotTables) {
    TempFolder dir;
    auto codeOf = [](const std::string& path) {
        try {
            EmbeddedEngine().Open(path, false);
        } catch (const EADSDatabaseError& e) {
            return e.Code();
        }
        return 0;
    };
    EXPECT_EQ(codeOf(dir / "MISSING.ADT"), ads::kFileNotFound);
    const std::string text = dir.Write("TEXT.ADT", std::string(5000, 'x'));
    EXPECT_EQ(codeOf(text), ads::kNotATable);
    // A refused open must leave the file's bytes unchanged.
    EXPECT_EQ(kv::test::ReadAll(text), std::string(5000, 'x'));  // nothing written into it
    EmbeddedEngine().CreateTable(dir / "FULL.ADT", kFields, {});
    {
        auto t = EmbeddedEngine().Open(dir / "FULL.ADT", false);
        for (int i = 0; i < 200; ++i) t->Insert({std::string("K") + std::to_string(i), 1.0, std::monostate{}, 1LL, std::string(500, 'm')});
    }
    const std::string whole = kv::test::ReadAll(dir / "FULL.ADT");
    dir.Write("TRUNC.ADT", whole.substr(0, whole.size() / 3));
    const int truncated = codeOf(dir / "TRUNC.ADT");
    // A file cut to a third of its size may be refused as not a table or may open; both outcomes
    // are accepted.
    EXPECT_TRUE(truncated == ads::kNotATable || truncated == 0) << truncated;
}
