// What a post writes, seen from a second, plain SQLite connection on the same file: nothing for
// an edit that changes no value, only the changed fields otherwise; and a walk that posts on
// every record still sees every record once, with the values written, and what others commit.
#include <gtest/gtest.h>

#include <memory>

#include "SampleTable.h"
#include "SqliteTestDb.h"
#include "TempFolder.h"

using namespace kv;
using kv::test::Sample_Table;
using kv::test::SqliteTestDb;
using kv::test::TempFolder;

namespace {

class TablePost : public ::testing::Test {
protected:
    void SetUp() override {
        t.Open(dir.Path());
        for (int i = 0; i < 100; ++i) t.Add("K" + std::to_string(1000 + i), i, "11/26/2019");
        rawDb = std::make_unique<SqliteTestDb>(dir / "SAMPLE.ADT");  // once the table exists
        raw().Exec("PRAGMA busy_timeout=15000");
    }
    // Changes whenever another connection (here: the table object's) commits to the file.
    long long DataVersion() { return Scalar("PRAGMA data_version"); }
    long long Scalar(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw().Handle(), sql.c_str(), -1, &s, nullptr);
        const long long value = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
        sqlite3_finalize(s);
        return value;
    }
    std::string Text(const std::string& sql) {
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(raw().Handle(), sql.c_str(), -1, &s, nullptr);
        std::string value = sqlite3_step(s) == SQLITE_ROW ? reinterpret_cast<const char*>(sqlite3_column_text(s, 0)) : "?";
        sqlite3_finalize(s);
        return value;
    }

    TempFolder dir;
    Sample_Table t;
    std::unique_ptr<SqliteTestDb> rawDb;
    SqliteTestDb& raw() { return *rawDb; }
};

}  // namespace

TEST_F(TablePost, AnEditThatChangesNoValueWritesNothing) {
    ASSERT_TRUE(t.FindKey({"K1005"}));
    const long long before = DataVersion();
    // The same values again, in the forms a caller gives them (trailing blanks, a number
    // rounded to the field's decimals).
    t.Edit();
    t.sStr("CODE", "K1005   ");
    t.sReal("QTY", 5.001);
    t.sStr("STARTDATE", "11/26/2019");
    t.sBool("INACTIVE", false);
    t.PostRec();
    EXPECT_EQ(DataVersion(), before);
    EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
    // The edit's lock went with it: another object can edit the record at once.
    Sample_Table other;
    other.SetRetryLimit(-1);
    other.Open(dir.Path());
    ASSERT_TRUE(other.FindKey({"K1005"}));
    other.sStr("DESC", "changed");
    other.PostRec();
    EXPECT_NE(DataVersion(), before);
    EXPECT_EQ(Text("SELECT DESC FROM SAMPLE WHERE CODE = 'K1005'"), "changed");
}

TEST_F(TablePost, APostWritesOnlyTheFieldsThatChanged) {
    ASSERT_TRUE(t.FindKey({"K1007"}));
    t.Edit();
    // A program that writes the file without the layer's record locks changes another field
    // while the edit is open: the post keeps what it wrote.
    raw().Exec("UPDATE SAMPLE SET DESC = 'by another' WHERE CODE = 'K1007'");
    t.sReal("QTY", 42.5);
    t.PostRec();
    EXPECT_EQ(Text("SELECT DESC || '|' || QTY FROM SAMPLE WHERE CODE = 'K1007'"), "by another|42.5");
    EXPECT_DOUBLE_EQ(t.vReal("QTY"), 42.5);
}

TEST_F(TablePost, AWalkThatPostsOnEveryRecordSeesEveryRecordAndWhatIsWritten) {
    // By the primary key and by a compound index whose key the posts leave alone.
    for (const char* index : {"PRIMARY", "BYDATE"}) {
        t.SetIndexName(index);
        std::vector<std::string> seen;
        for (t.First(); !t.Eof(); t.Next()) {
            seen.push_back(t.vStr("CODE"));
            t.Edit();
            t.sStr("DESC", std::string(index) + " " + t.vStr("CODE"));
            t.PostRec();
            EXPECT_EQ(t.vStr("DESC"), std::string(index) + " " + seen.back());
        }
        ASSERT_EQ(seen.size(), 100u) << index;
        for (int i = 0; i < 100; ++i) EXPECT_EQ(seen[static_cast<size_t>(i)], "K" + std::to_string(1000 + i)) << index;
        EXPECT_EQ(Scalar("SELECT count(*) FROM SAMPLE WHERE DESC = '" + std::string(index) + " ' || CODE"), 100) << index;
    }
}

TEST_F(TablePost, AWalkSeesWhatAnotherProgramCommitsAheadOfIt) {
    t.First();
    t.Next();  // rows after this one are read ahead
    raw().Exec("UPDATE SAMPLE SET DESC = 'fresh' WHERE CODE = 'K1003'");
    t.Edit();
    t.sStr("DESC", "mine");
    t.PostRec();
    t.Next();
    EXPECT_EQ(t.vStr("CODE"), "K1002");
    t.Next();
    EXPECT_EQ(t.vStr("CODE"), "K1003");
    EXPECT_EQ(t.vStr("DESC"), "fresh");
}

TEST_F(TablePost, APostThatMovesTheRecordInTheOrderWalksOnFromItsNewPlace) {
    t.SetIndexName("BYDATE");
    t.First();
    ASSERT_EQ(t.vStr("CODE"), "K1000");
    t.Edit();
    t.sStr("STARTDATE", "12/31/2019");  // now the last in date order
    t.PostRec();
    t.Next();
    EXPECT_TRUE(t.Eof());
}
