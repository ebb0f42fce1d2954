/*
 * Exercises the table layer through Sample_Table on each engine the EngineTest fixture provides.
 * It covers creating and restructuring tables, typed field values and their rounding, the exact
 * error texts, finds, seeks, index switching and filters, deletes and recalls, memo settings and
 * record snapshots, and locks between two opens of one file. It also covers observers, data
 * sources, and the engine's refusal of indexes it cannot keep. KV_ON_EVERY_ENGINE runs each
 * TableLayer test once per engine, and OnServer() selects the expectations that differ between
 * engines. ErrorLines captures what the layer writes to the error file while a test runs.
 */
#include "data/AdsTable.h"
#include "data/DataSource.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <limits>
#include <memory>

#include "EngineTest.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "TestHelpers.h"
#include "util/Dialogs.h"
#include "util/ErrorFile.h"
#include "util/FileUtil.h"

using namespace kv;
using kv::test::EngineTest;
using kv::test::MessageOf;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

std::vector<std::string> Codes(Sample_Table& t) {
    std::vector<std::string> codes;
    // Walks the records from First in the current index order, leaving the cursor at Eof.
    for (t.First(); !t.Eof(); t.Next()) codes.push_back(t.vStr("CODE"));
    return codes;
}

// Collects the error file lines the layer writes.
struct ErrorLines {
    ErrorLines() {
        SetErrorFileWriter([this](const std::string& routine, const std::string& site, const std::string& message, int kind,
                                  int keepDays, bool) {
            // Each line reads routine|file|message|kind|keepDays, for example
            // "ADS|SAMPLE.ADT|Reindexed|1|60"; the site is cut to its file name so the temporary
            // path does not appear.
            lines.push_back(routine + "|" + FileNameOf(site) + "|" + message + "|" + std::to_string(kind) + "|" +
                            std::to_string(keepDays));
        });
    }
    // An empty writer restores the default, so the capture ends with the object.
    ~ErrorLines() { SetErrorFileWriter({}); }
    std::vector<std::string> lines;
};

class TableLayer : public EngineTest {};
// Instantiates every TEST_P of TableLayer once for each engine.
KV_ON_EVERY_ENGINE(TableLayer);

}  // namespace

TEST_P(TableLayer, CreatesAMissingTableWithItsIndexes) {
    TempFolder dir;
    ErrorLines errors;
    Sample_Table t;
    t.Open(dir.Path() + "data");
    // A bare name gets the .ADT extension and is upper-cased.
    EXPECT_EQ(t.TableName(), "SAMPLE.ADT");
    EXPECT_TRUE(TableEngine().Exists(dir / "data/SAMPLE.ADT"));
    EXPECT_EQ(t.IndexCount(), 2);
    // Index names are looked up without regard to case, and orders count from 1, so "bydate" is
    // the second index.
    EXPECT_EQ(t.GetIndexOrder("bydate"), 2);
    EXPECT_EQ(t.CurrentIndexName(), "PRIMARY");
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Eof() && t.Bof());
    // Building the indexes of a new table is reported once, as a reindex.
    EXPECT_EQ(errors.lines, (std::vector<std::string>{"ADS|SAMPLE.ADT|Reindexed|1|60"}));
    EXPECT_EQ(t.ExportFileName(), dir.Path() + "data/SAMPLE.exp");

    Sample_Table other;
    other.indexes = [](Sample_Table&) {};
    // A name that already has an extension keeps it: "plain.dat" becomes PLAIN.DAT.
    other.Open(dir.Path(), "plain.dat");  // a name with a "." is only upper-cased
    EXPECT_EQ(other.TableName(), "PLAIN.DAT");
    EXPECT_EQ(other.IndexCount(), 0);
    other.Add("X");
    EXPECT_EQ(other.RecordCount(), 1);
}

TEST_P(TableLayer, FieldsKeepTheirTypedValues) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    t.AppendRec();
    t.sStr("code", "KVCOMM");
    // DESC holds 30 characters, so 40 'd' are stored as 30.
    t.sStr("DESC", std::string(40, 'd'));  // cut to its length
    t.sBool("INACTIVE", true);
    t.sReal("QTY", 12.345);
    t.sStr("STARTDATE", "1/5/2019");
    t.sStr("NOTES", "line 1\r\nline 2");
    t.PostRec();
    ASSERT_TRUE(t.FindKey({"KVCOMM"}));
    EXPECT_EQ(t.vStr("DESC"), std::string(30, 'd'));
    EXPECT_TRUE(t.vBool("INACTIVE"));
    // A logical field read as text gives "True".
    EXPECT_EQ(t.vStr("INACTIVE"), "True");
    // QTY keeps two decimals, so 12.345 is stored as 12.35, and vInt cuts 12.35 to 12.
    EXPECT_DOUBLE_EQ(t.vReal("QTY"), 12.35);
    EXPECT_EQ(t.vInt("QTY"), 12);
    // The date is read back in MM/DD/YYYY form with zero padding, so 1/5/2019 reads as 01/05/2019.
    EXPECT_EQ(t.vStr("STARTDATE"), "01/05/2019");
    EXPECT_EQ(t.vStr("NOTES"), "line 1\r\nline 2");
    // Numbers round to the field's decimals; one too large to hold a fraction is kept exactly.
    const double largest = std::numeric_limits<double>::max();
    // -0.125 rounds away from zero to -0.13, while 1e300 and the largest doubles are kept as
    // written.
    const std::pair<double, double> numbers[] = {{-0.125, -0.13}, {1e300, 1e300}, {largest, largest}, {-largest, -largest}};
    for (const auto& [written, read] : numbers) {
        t.sReal("QTY", written);
        t.PostRec();
        EXPECT_DOUBLE_EQ(t.vReal("QTY"), read) << written;
    }

    t.Edit();
    // Clear empties the date, and an empty text makes QTY null, which vReal then reads as 0.
    t.Clear("STARTDATE");
    t.sStr("QTY", "");
    t.Post();
    EXPECT_EQ(t.vStr("STARTDATE"), "");
    EXPECT_TRUE(t.IsNull("QTY"));
    EXPECT_EQ(t.vReal("QTY"), 0);
}

TEST_P(TableLayer, ExactErrorTexts) {
    TempFolder dir;
    Sample_Table closed;
    // Until PrepareTable gives the table a path, the closed-dataset message names the class;
    // afterward it names the file.
    EXPECT_EQ(MessageOf([&] { closed.vStr("CODE"); }),
              "Sample: Cannot perform this operation (vStr) on a closed dataset (Sample_Table)");
    closed.PrepareTable(0, true, dir.Path(), "Sample", 512);
    EXPECT_EQ(MessageOf([&] { closed.vStr("CODE"); }),
              "Sample: Cannot perform this operation (vStr) on a closed dataset (" + dir.Path() + "SAMPLE.ADT)");

    Sample_Table t;
    t.Open(dir.Path());
    t.Add("A");
    // Messages put a carriage return before the value, show reals with two decimals ("2.50"), and
    // give no value part for logicals.
    EXPECT_EQ(MessageOf([&] { t.sStr("nofield", "abc"); }), "Field NOFIELD not defined in SAMPLE.ADT\rString Value=abc");
    EXPECT_EQ(MessageOf([&] { t.sInt("nofield", 7); }), "Field NOFIELD not defined in SAMPLE.ADT\rInteger Value=7");
    EXPECT_EQ(MessageOf([&] { t.sReal("nofield", 2.5); }), "Field NOFIELD not defined in SAMPLE.ADT\rReal Value=2.50");
    EXPECT_EQ(MessageOf([&] { t.sBool("nofield", true); }), "Field NOFIELD not defined in SAMPLE.ADT");
    // A number no field can hold is refused, and the record keeps its value (0 from Add).
    const std::pair<double, const char*> infinite[] = {{std::numeric_limits<double>::infinity(), "inf"},
                                                       {-std::numeric_limits<double>::infinity(), "-inf"},
                                                       {std::numeric_limits<double>::quiet_NaN(), "nan"}};
    // Infinities and NaN get the undefined-field message, the table goes back to browse, and QTY
    // keeps the 0 that Add wrote.
    for (const auto& [value, text] : infinite) {
        EXPECT_EQ(MessageOf([&] { t.sReal("QTY", value); }), std::string("Field QTY not defined in SAMPLE.ADT\rReal Value=") + text);
        EXPECT_EQ(t.State(), TDataSetState::dsBrowse);
        EXPECT_EQ(t.vReal("QTY"), 0) << text;
    }
    EXPECT_EQ(MessageOf([&] { t.sStr("STARTDATE", "13/45/2019"); }),
              "Field STARTDATE not defined in SAMPLE.ADT\rString Value=13/45/2019");
    // After Cancel the table is no longer editing, so PostRec and LoadMemoFromFile both raise the
    // not-in-edit-mode message naming their routine.
    t.Cancel();
    EXPECT_EQ(MessageOf([&] { t.PostRec(); }), "Sample: Dataset not in edit mode. Routine=POSTREC Table=" + dir.Path() + "SAMPLE.ADT");
    EXPECT_EQ(MessageOf([&] { t.LoadMemoFromFile("notes", "/x"); }),
              "Sample: Dataset not in edit mode. Routine=LOADMEMOFROMFILE Field=NOTES Table=" + dir.Path() + "SAMPLE.ADT");
    EXPECT_EQ(MessageOf([&] { t.SetIndexName("nope"); }),
              "Sample: SetIndexName: Table " + dir.Path() + "SAMPLE.ADT does not have an index named: NOPE");
    EXPECT_EQ(MessageOf([&] { t.GetIndexOrder("nope"); }), "Sample: GetIndexOrder: Indexname not found in IndexDefs: nope");
    // A length of zero is refused for a C field but accepted for an E field.
    EXPECT_EQ(MessageOf([&] { t.DefineField("Z", 'C', 0, 0); }), "Sample: Field definition cannot have a Length of zero. Field=Z");
    EXPECT_NO_THROW(t.DefineField("Z", 'E', 0, 0));
    EXPECT_EQ(MessageOf([&] { t.vStr("NOPE"); }), "Sample: Field 'NOPE' not found");
    // A filter that fails to compile raises and leaves no filter text behind.
    EXPECT_THROW(t.ApplyFilter("CODE = "), EADSDatabaseError);
    EXPECT_EQ(t.Filter(), "");
}

TEST_P(TableLayer, StructureCheckRaisesOnImpossibleDeclarations) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    // Declarations that differ from the table only in one field's size.
    auto with = [](char type, int length, int decimals) {
        return [=](Sample_Table& s) {
            s.DefineField("CODE", 'C', 10, 0);
            s.DefineField("DESC", 'C', 30, 0);
            s.DefineField("INACTIVE", 'L', 1, 0);
            s.DefineField("QTY", type, length, decimals);
            s.DefineField("STARTDATE", 'D', type == 'D' ? length : 8, 0);
            s.DefineField("NOTES", 'M', 10, 0);
        };
    };
    const std::pair<std::function<void(Sample_Table&)>, std::string> cases[] = {
        {with('N', 1, 0), "Sample: Field QTY must have Length of 2 or greater"},
        {with('N', 2, 2), "Sample: Field QTY must have Length of 3 or greater"},
        {with('D', 6, 0), "Sample: Field QTY must have Length of 8"},
        {[](Sample_Table& s) { s.DefineField("CODE", 'C', 10, 0); s.DefineField("CODE", 'C', 5, 0); },
         "Sample: Field CODE is defined twice"},
    };
    for (const auto& [declare, message] : cases) {
        t.declare = declare;
        EXPECT_EQ(MessageOf([&] { t.StructureMatches(); }), message);
    }
    // A legal but different QTY size makes StructureMatches return false rather than raise.
    t.declare = with('N', 9, 2);  // a different size is a difference, not an error
    EXPECT_FALSE(t.StructureMatches());
    // AutoInc, Integer and TimeStamp are checked by name and position only.
    t.declare = [](Sample_Table& s) {
        s.DefineField("CODE", 'C', 10, 0);
        s.DefineField("DESC", 'C', 30, 0);
        s.DefineField("INACTIVE", 'L', 1, 0);
        s.DefineField("QTY", 'N', 8, 2);
        s.DefineField("STARTDATE", 'D', 8, 0);
        s.DefineField("NOTES", 'T', 8, 0);
    };
    EXPECT_TRUE(t.StructureMatches());
}

TEST_P(TableLayer, AChangedStructureIsRebuiltWithNoRecordLost) {
    TempFolder dir;
    ErrorLines errors;
    {
        Sample_Table t;
        t.Open(dir.Path());
        // QTY is i / 4, so K17 holds 4.25; deleting record 3 leaves 49 to carry over.
        for (int i = 0; i < 50; ++i) t.Add("K" + std::to_string(i), i / 4.0, "11/26/2019");
        t.GetRec(3);
        t.DeleteRec();
    }
    Sample_Table t;
    // The new declaration shortens CODE, drops DESC and NOTES, adds NEWFIELD and reorders the
    // rest.
    t.declare = [](Sample_Table& s) {
        s.DefineField("CODE", 'C', 6, 0);  // shorter
        s.DefineField("NEWFIELD", 'C', 5, 0);
        s.DefineField("QTY", 'N', 8, 2);
        s.DefineField("STARTDATE", 'D', 8, 0);
        s.DefineField("INACTIVE", 'L', 1, 0);
    };
    // The table is opened in steps with verification on, so OpenTable compares the declaration and
    // rebuilds the file.
    t.PrepareTable(0, true, dir.Path(), "Sample", 512);
    t.indexes(t);
    t.SetVerify(true);
    t.OpenTable();
    EXPECT_EQ(t.Fields().size(), 5u);
    EXPECT_EQ(t.RecordCount(), 49);
    ASSERT_TRUE(t.FindKey({"K17"}));
    EXPECT_DOUBLE_EQ(t.vReal("QTY"), 4.25);
    EXPECT_EQ(t.vStr("STARTDATE"), "11/26/2019");
    EXPECT_EQ(t.vStr("NEWFIELD"), "");
    // The rebuild is logged as "Restructured" among the error lines.
    EXPECT_TRUE(std::find(errors.lines.begin(), errors.lines.end(), "ADS|SAMPLE.ADT|Restructured|1|60") != errors.lines.end());
    std::vector<std::string> left;
    ListFiles(dir.Path(), "*", "NAME", left, true);
    for (const std::string& name : left) {
        // Dot-files are skipped; no temporary or saved copy may remain after the rebuild.
        if (name[0] == '.') continue;  // lock files stay
        EXPECT_EQ(name.find("ADSTEMP"), std::string::npos) << name;
        EXPECT_EQ(name.find("_saved"), std::string::npos) << name;
    }

    // A left-over saved file from an earlier restructure stops the next one.
    dir.Write("SAMPLE_saved.ADT", "old");
    EXPECT_EQ(MessageOf([&] { t.Restructure(); }),
              "Sample: Restructure: Table has left over SAMPLE_SAVED.* files from previous restructure.");
}

namespace {

// Another writer that tries to post a record whenever the restructured table tells its views
// it changed while it is closed: the moments another process could open the file.
class LateWriter final : public TableObserver {
public:
    explicit LateWriter(std::string folder) : folder_(std::move(folder)) {}
    void DataChanged(TKstAdsTable& table) override {
        // Acts only while the restructured table is closed; writing_ keeps a nested notification
        // from starting a second write.
        if (table.Active() || writing_) return;
        writing_ = true;
        try {
            Sample_Table other;
            other.Open(folder_);
            // Codes run LATE0, LATE1 and so on by the number of records already posted.
            const std::string code = "LATE" + std::to_string(posted.size());
            other.Add(code);
            // A code is recorded only after its Add returned, so posted lists just the records
            // that were really written.
            posted.push_back(code);
        } catch (const EADSDatabaseError&) {  // kept out: nothing to miss
        }
        writing_ = false;
    }
    void RecordChanged(TKstAdsTable&) override {}
    std::vector<std::string> posted;

private:
    std::string folder_;
    bool writing_ = false;
};

}  // namespace

TEST_P(TableLayer, ARestructureLosesNoRecordAnotherWriterPostsMeanwhile) {
    TempFolder dir;
    {
        Sample_Table t;
        t.Open(dir.Path());
        for (int i = 0; i < 5; ++i) t.Add("K" + std::to_string(i));
    }
    Sample_Table t;
    const auto before = t.declare;
    // The old declaration plus NEWFIELD forces Restructure to rebuild the file.
    t.declare = [before](Sample_Table& s) {
        before(s);
        s.DefineField("NEWFIELD", 'C', 5, 0);
    };
    t.PrepareTable(0, true, dir.Path(), "Sample", 512);
    t.indexes(t);
    t.OpenTable();
    LateWriter writer(dir.Path());
    // The observer must be attached before Restructure so that it hears the notifications made
    // while the table is closed.
    t.AddObserver(&writer);
    t.Restructure();
    t.RemoveObserver(&writer);
    t.OpenTable();
    ASSERT_FALSE(writer.posted.empty());
    // The five original records and every late post must all be in the rebuilt table.
    EXPECT_EQ(t.RecordCount(), 5 + static_cast<long long>(writer.posted.size()));
    for (const std::string& code : writer.posted) EXPECT_TRUE(t.FindKey({code})) << code;
    EXPECT_FALSE(FileFound(dir / "SAMPLE_saved.ADT"));
}

TEST_P(TableLayer, OpensAReadOnlyTableAndReindexesAMissingIndex) {
    TempFolder dir;
    {
        Sample_Table t;
        t.Open(dir.Path());
        t.Add("A");
    }
    ::chmod((dir / "SAMPLE.ADT").c_str(), 0444);
    {
        Sample_Table t;
        t.Open(dir.Path());
        // Opening makes a read-only file writable again.
        EXPECT_FALSE(IsReadOnlyFile(dir / "SAMPLE.ADT"));
        EXPECT_EQ(t.RecordCount(), 1);
    }
    ErrorLines errors;
    Sample_Table t;
    // BYQTY is new, so this open builds it, and exactly one error line reports it.
    t.indexes = [](Sample_Table& s) {
        s.DefineIndex("PRIMARY", "CODE", kIndexUnique);
        s.DefineIndex("BYDATE", "STARTDATE;CODE", 0);
        s.DefineIndex("BYQTY", "QTY", 0);
    };
    t.Open(dir.Path());
    EXPECT_EQ(t.IndexCount(), 3);
    EXPECT_EQ(errors.lines.size(), 1u);
    // A declaration without PRIMARY fails when the open selects PRIMARY as the current index, and
    // IndexesMatch names the missing index.
    t.indexes = [](Sample_Table& s) {
        s.DefineIndex("BYQTY", "QTY", 0);
        s.DefineIndex("BYDATE", "STARTDATE;CODE", 0);
        s.DefineIndex("BYCODE", "CODE", 0);
    };
    EXPECT_EQ(MessageOf([&] { t.Open(dir.Path()); }),
              "Sample: SetIndexName: Table " + dir.Path() + "SAMPLE.ADT does not have an index named: PRIMARY");
    EXPECT_EQ(MessageOf([&] { t.IndexesMatch(); }), "Sample: Table does not have an index named \"PRIMARY\"");
}

TEST_P(TableLayer, FindsSeeksAndKeysThatSurviveAsText) {
    TempFolder dir;
    Sample_Table t;
    t.indexes = [](Sample_Table& s) {
        // Unique over CODE and STARTDATE, so two A records can coexist with different dates.
        s.DefineIndex("PRIMARY", "CODE;STARTDATE", kIndexUnique);
        s.DefineIndex("BYQTY", "QTY", 0);
    };
    t.Open(dir.Path());
    t.Add("B", 3);
    t.Add("A", 2, "11/26/2019");
    t.Add("C", 1);
    t.Add("A", 5);
    EXPECT_EQ(Codes(t), (std::vector<std::string>{"A", "A", "B", "C"}));
    ASSERT_TRUE(t.FindKey({"A"}));
    // A partial key finds the first A; the null date sorts before 11/26/2019, so that A is the QTY
    // 5 record.
    EXPECT_DOUBLE_EQ(t.vReal("QTY"), 5);  // a null date sorts first
    ASSERT_TRUE(t.FindKey({"A", "11/26/2019"}));
    EXPECT_DOUBLE_EQ(t.vReal("QTY"), 2);
    const long long at = t.RecNo();
    EXPECT_FALSE(t.FindKey({"AA"}));
    // FindNearest lands on the next key in order, B.
    EXPECT_EQ(t.RecNo(), at);  // a failed find stays put
    EXPECT_TRUE(t.FindNearest({"AA"}));
    EXPECT_EQ(t.vStr("CODE"), "B");

    ASSERT_TRUE(t.FindKey({"C"}));
    const std::string key = t.CurrentKey();
    // The null date shows as 0xFF bytes and the key holds no NUL, so it survives as std::string
    // and SeekExact finds C again.
    EXPECT_NE(key.find('\xFF'), std::string::npos);  // the null date's zero bytes
    EXPECT_EQ(key.find('\0'), std::string::npos);
    t.First();
    ASSERT_TRUE(t.SeekExact(key));
    EXPECT_EQ(t.vStr("CODE"), "C");
    t.AppendRec();
    // A record being appended has an empty key.
    EXPECT_EQ(t.CurrentKey(), "");
    t.Cancel();

    t.SetIndexName("byqty");
    // The quantities 1, 2, 3 and 5 give the order C, A, B, A.
    EXPECT_EQ(Codes(t), (std::vector<std::string>{"C", "A", "B", "A"}));
    // "natural" selects record-number order and reports an empty index name; an empty name goes
    // back to PRIMARY.
    t.SetIndexName("natural");
    EXPECT_EQ(t.CurrentIndexName(), "");
    EXPECT_EQ(Codes(t), (std::vector<std::string>{"B", "A", "C", "A"}));
    t.SetIndexName("");
    EXPECT_EQ(t.CurrentIndexName(), "PRIMARY");
    EXPECT_TRUE(t.FindPriKey({"B"}));

    t.ApplyFilter("QTY > 2  ");
    // Trailing spaces are trimmed from the stored filter text.
    EXPECT_EQ(t.Filter(), "QTY > 2");
    EXPECT_EQ(Codes(t), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(t.RecordCount(), 4);  // counts ignore the filter...
    t.RespectFilterInCounts();
    EXPECT_EQ(t.RecordCount(), 2);  // ...unless told
    // Another writer moves the current record out of the filter: a refresh no longer shows it.
    Sample_Table other;
    other.indexes = t.indexes;
    other.Open(dir.Path());
    ASSERT_TRUE(t.FindKey({"B"}));
    ASSERT_TRUE(other.FindKey({"B"}));
    other.Edit();
    other.sReal("QTY", 1);
    other.PostRec();
    t.Refresh();
    // After the refresh, the cursor moves to the A record with QTY 5, the one still inside the
    // filter.
    EXPECT_EQ(t.vStr("CODE"), "A");
    EXPECT_DOUBLE_EQ(t.vReal("QTY"), 5);
    ASSERT_TRUE(other.FindKey({"A"}));  // and deletes the one left
    other.DeleteRec();
    t.Refresh();
    // With nothing left inside the filter, the refresh ends at Eof.
    EXPECT_TRUE(t.Eof());
    t.ApplyFilter("");
    EXPECT_FALSE(t.Filtered());
}

TEST_P(TableLayer, DeletesRecallsAndDuplicates) {
    TempFolder dir;
    Sample_Table t;
    // A non-unique primary index, so the duplicates below can be stored.
    t.indexes = [](Sample_Table& s) { s.DefineIndex("PRIMARY", "CODE", 0); };
    t.Open(dir.Path());
    for (const char* code : {"A", "B", "B", "B", "C", "C", "D"}) t.Add(code);
    ASSERT_TRUE(t.FindKey({"A"}));
    // One record of each key is kept: A, B, B, B, C, C, D becomes A, B, C, D.
    t.DeleteDuplicates();
    EXPECT_EQ(Codes(t), (std::vector<std::string>{"A", "B", "C", "D"}));

    ASSERT_TRUE(t.FindKey({"B"}));
    t.DeleteRec();
    EXPECT_EQ(t.vStr("CODE"), "C");  // on the following record
    EXPECT_EQ(Codes(t), (std::vector<std::string>{"A", "C", "D"}));
    // ShowDeleted is shared by every table, so it is switched off again before the PRIMARY order
    // is checked.
    TKstAdsTable::SetShowDeleted(true);
    t.SetIndexName("NATURAL");
    t.GetRec(2);
    EXPECT_TRUE(t.IsDeleted());
    // Recall undeletes the record, so B is back in the PRIMARY order.
    t.Recall();
    EXPECT_FALSE(t.IsDeleted());
    TKstAdsTable::SetShowDeleted(false);
    t.SetIndexName("PRIMARY");
    EXPECT_EQ(Codes(t), (std::vector<std::string>{"A", "B", "C", "D"}));
    t.Last();
    t.DeleteRec();
    // When the last record is deleted, the cursor moves to the new last record.
    EXPECT_EQ(t.vStr("CODE"), "C");  // the last one deleted: on the new last

    t.Zap();
    EXPECT_EQ(t.RecordCount(), 0);
    EXPECT_TRUE(t.Active());
    // On an empty table DeleteRec does nothing and does not raise.
    t.DeleteRec();  // nothing to delete
}

TEST_P(TableLayer, MemoSettingsSnapshotsAndPositions) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    t.AppendRec();
    t.sStr("CODE", "KVFAX");
    t.sStr("NOTES", "Retry=1\r\nPort=0\r\nColor=yes\r\nSpeed= 9600 \r\nRate=1.5\r\nEmpty=");
    t.sReal("QTY", 2.5);
    t.sBool("INACTIVE", false);
    t.PostRec();
    // Settings are looked up without regard to case; "1" and "0" are read as true and false, and
    // any other value keeps the default. " 9600 " is trimmed to 9600, and an empty value gives the
    // default, 42.
    t.SaveMemoToStrings("NOTES");
    EXPECT_TRUE(t.MemoBool("retry", false));
    EXPECT_FALSE(t.MemoBool("PORT", true));
    EXPECT_TRUE(t.MemoBool("Color", true));  // "yes" is neither 1 nor 0
    EXPECT_EQ(t.MemoInt("Speed", 0), 9600);
    EXPECT_EQ(t.MemoInt("Empty", 42), 42);
    EXPECT_DOUBLE_EQ(t.MemoReal("Rate", 0), 1.5);
    EXPECT_EQ(t.MemoStr("missing", "dflt"), "dflt");

    STDynArray list;
    t.SaveToDynArray(list, false);
    // A false logical is saved as "N", and 2.5 is saved as "2.5".
    EXPECT_EQ(DynValueText(list.Value("INACTIVE")), "N");
    EXPECT_EQ(DynValueText(list.Value("QTY")), "2.5");
    list.Assign("CODE", std::string("KVCOPY"));
    list.Assign("STARTDATE", std::string("not a date"));  // skipped
    t.AppendRec();
    t.LoadFromDynArray(list, true);
    t.PostRec();
    ASSERT_TRUE(t.FindKey({"KVCOPY"}));
    EXPECT_DOUBLE_EQ(t.vReal("QTY"), 2.5);
    EXPECT_EQ(t.vStr("STARTDATE"), "");

    Sample_Table other;
    other.Open(dir.Path() + "other");
    other.AppendRec();
    // Copies the fields of t's current record, KVCOPY, where the FindKey above left it.
    other.LoadFromTable3(t);
    other.PostRec();
    EXPECT_EQ(other.vStr("CODE"), "KVCOPY");
    EXPECT_EQ(other.vStr("NOTES"), t.vStr("NOTES"));

    t.SavePosition();
    t.First();
    t.RestorePosition();
    EXPECT_EQ(t.vStr("CODE"), "KVCOPY");
    t.First();
    // In CODE order KVCOPY comes before KVFAX; SaveNextPosition leaves the cursor where it is, and
    // GotoNextPosition then moves to the record after it.
    t.SaveNextPosition();
    EXPECT_EQ(t.vStr("CODE"), "KVCOPY");  // back where it was
    t.GotoNextPosition();
    EXPECT_EQ(t.vStr("CODE"), "KVFAX");
}

TEST_P(TableLayer, BadFilesGiveADatabaseErrorAndStayUntouched) {
    TempFolder dir;
    // Something of the table's name that is no table of this system: a file of junk, or a
    // server table of other columns.
    const std::string junk = dir.Write("SAMPLE.ADT", std::string(3000, 'j'));
    // On the server engine, a table of other columns also stands under the same name.
    if (OnServer()) {
        kv::test::PgSql(dir.Path(), "CREATE TABLE %T (ID int8); INSERT INTO %T VALUES (42)");
    }
    Sample_Table t;
    try {
        t.Open(dir.Path());
        ADD_FAILURE() << "opened a file that is not a table";
    } catch (const EADSDatabaseError& e) {
        // The engines report the bad file with different codes.
        EXPECT_EQ(e.Code(), OnServer() ? ads::kStructureDamaged : ads::kNotATable);
    }
    // Neither the junk file nor the server row may be changed by the failed open.
    EXPECT_EQ(kv::test::ReadAll(junk), std::string(3000, 'j'));
    if (OnServer()) {
        EXPECT_EQ(kv::test::PgSql(dir.Path(), "SELECT ID FROM %T"), "42");
    }

    Sample_Table bad;
    // An index over a field that does not exist makes the open fail.
    bad.indexes = [](Sample_Table& s) { s.DefineIndex("PRIMARY", "NOSUCHFIELD", 0); };
    EXPECT_THROW(bad.Open(dir.Path() + "sub"), EADSDatabaseError);
}

TEST_P(TableLayer, LocksOfOneProcessAndTheEditCycle) {
    TempFolder dir;
    Sample_Table a, b;
    a.Open(dir.Path());
    a.Add("A", 1);
    b.Open(dir.Path());
    ASSERT_TRUE(b.FindKey({"A"}));
    a.Edit();
    // An edit locks the record for the other open, not for its own.
    EXPECT_FALSE(a.RecordIsLocked());  // its own edit
    EXPECT_TRUE(b.RecordIsLocked());
    a.sReal("QTY", 2);
    a.Post();
    EXPECT_FALSE(b.RecordIsLocked());

    a.RLock(false);
    FakeClock clock(MakeLocalTime(2019, 1, 1));
    ScopedClock scope(clock);
    // b retries for 60 fake seconds before raising; the fake clock has moved 61000 ms by then.
    EXPECT_EQ(MessageOf([&] { b.RLock(false); }).rfind("Sample: RLock: Unable to lock record for table: SAMPLE.ADT after 60 seconds. Key=A", 0), 0u);
    EXPECT_EQ(clock.TickMilliseconds(), 61000);
    int asked = 0;
    // RLock(true) asks the operator each time; the dialog answers yes twice and no the third time,
    // which aborts the lock.
    SetOperatorDialogs({[&](const std::string& q) {
                            EXPECT_EQ(q, "SAMPLE.ADT record is locked. Try again?");
                            return ++asked < 3;
                        },
                        {}});
    EXPECT_EQ(MessageOf([&] { b.RLock(true); }), "Sample: RLock: User aborted attempt to lock record in table: SAMPLE.ADT");
    EXPECT_EQ(asked, 3);
    SetOperatorDialogs({});
    // Edit waits in the same way, raises, and leaves b browsing.
    EXPECT_THROW(b.Edit(), EADSDatabaseError);  // waits its 60 (fake) seconds, then gives up
    EXPECT_EQ(b.State(), TDataSetState::dsBrowse);
}

namespace {
class CountingObserver : public TableObserver {
public:
    void DataChanged(TKstAdsTable&) override { ++data; }
    void RecordChanged(TKstAdsTable&) override { ++records; }
    int data = 0, records = 0;
};
}  // namespace

TEST_P(TableLayer, BoundViewsHearOfChanges) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    CountingObserver observer;
    t.AddObserver(&observer);
    t.Add("A");
    t.Add("B");
    // Each Add sends one data change.
    EXPECT_EQ(observer.data, 2);
    const int records = observer.records;
    t.First();
    t.Next();
    // Each move sends one record change; DisableControls holds them back, and EnableControls sends
    // a single data change in their place.
    EXPECT_EQ(observer.records, records + 2);
    t.DisableControls();
    t.First();
    EXPECT_EQ(observer.records, records + 2);
    t.EnableControls();
    EXPECT_EQ(observer.data, 3);
    t.RemoveObserver(&observer);
}

TEST_P(TableLayer, ADataSourceFollowsTheTableAndMovesIt) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    t.Add("A");
    t.Add("B");
    TDataSource source(&t);
    int data = 0, records = 0;
    source.OnDataChange([&] { ++data; });
    // The id returned here is what RemoveListener takes.
    const int id = source.OnRecordChange([&] { ++records; });
    t.First();
    EXPECT_EQ(records, 1);
    t.Last();
    const long long last = t.RecNo();
    t.First();
    // GoTo moves the table to a record number; a number that does not exist, such as 999, returns
    // false.
    ASSERT_TRUE(source.GoTo(last));  // a view selected the last row
    EXPECT_EQ(t.vStr("CODE"), "B");
    EXPECT_FALSE(source.GoTo(999));
    source.RemoveListener(id);
    t.Add("C");
    // The Add of C reaches the data listener, which is still registered.
    EXPECT_EQ(data, 1);
    EXPECT_EQ(records, 4);  // First, Last, First and the view's move; none after removal
    // Detached from the source, the table's moves reach no listener.
    source.SetDataSet(nullptr);
    t.First();
    EXPECT_EQ(data, 1);
    // A table that ends before its data source (a window's table member, destroyed before the
    // base window's source) leaves the source without a table; the source then ends cleanly.
    auto gone = std::make_unique<Sample_Table>();
    gone->Open(dir.Path());
    {
        TDataSource later(gone.get());
        // Destroying the table clears the source's data set, and GoTo then returns false.
        gone.reset();
        EXPECT_EQ(later.DataSet(), nullptr);
        EXPECT_FALSE(later.GoTo(1));
    }
}

TEST_P(TableLayer, FiltersOfAnySizeOrNestingFilterOrAreRefusedAndNotLeftSet) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    for (const char* code : {"A", "B", "C", "D"}) t.Add(code, code[0] == 'B' ? 5 : 1);
    // `depth` copies of `open`, the innermost text, then `depth` copies of `close`.
    const auto nested = [](int depth, const std::string& open, const std::string& inner, const std::string& close) {
        std::string text;
        for (int i = 0; i < depth; ++i) text += open;
        text += inner;
        for (int i = 0; i < depth; ++i) text += close;
        return text;
    };
    // Eighteen CODE terms joined by seventeen subtractions.
    std::string subtractions = "CODE";
    for (int i = 0; i < 17; ++i) subtractions += " - CODE";
    std::string overflow = "(QTY - 3)";  // past every number a double holds: the server refuses it, the evaluator goes on
    // Seventy factors of 100000 give 1e350, so B's (5 - 3) becomes +infinity and passes "> 0",
    // while the others' (1 - 3) becomes -infinity; D passes through the OR, giving B and D.
    for (int i = 0; i < 70; ++i) overflow += " * 100000";
    struct Case {
        const char* what;
        std::string filter;
        std::vector<std::string> codes;  // empty: refused
    };
    std::vector<Case> cases = {
        {"17 text subtractions", "LEFT(" + subtractions + ", 1) = 'B'", {"B"}},
        {"13 nested IIF", nested(13, "IIF(QTY > 2, ", "CODE = 'B'", ", .F.)"), {"B"}},
        {"40 nested IIF", nested(40, "IIF(QTY > 2, ", "CODE = 'B'", ", .F.)"), {"B"}},
        {"23 nested AND", nested(23, "(QTY > 0 AND ", "CODE <> 'C'", ")"), {"A", "B", "D"}},
        {"60 nested OR", nested(60, "(CODE = 'Z' OR ", "CODE = 'D'", ")"), {"D"}},
        {"overflow", overflow + " > 0 .OR. CODE = 'D'", {"B", "D"}},
        {"SUBSTR, which the server leaves to the evaluator", "SUBSTR(CODE, 1, 1) $ 'CD' .AND. QTY < 2", {"C", "D"}},
        {"nested past the parser's limit", nested(300, "(", "CODE = 'A'", ")"), {}},
        {"not logical", "CODE", {}},
    };
    // Around SQLite's parser limit, where a filter that prepares alone may not inside a query.
    for (int depth = 24; depth <= 36; ++depth) {
        cases.push_back({"nested NOT", nested(depth, ".NOT. (", "CODE = 'A'", ")"),
                         depth % 2 ? std::vector<std::string>{"B", "C", "D"} : std::vector<std::string>{"A"}});
    }
    for (const Case& c : cases) {
        // A case without expected codes must be refused with kExpressionError and a message
        // starting "Expression error", and it must leave no filter in place.
        if (c.codes.empty()) {
            try {
                t.ApplyFilter(c.filter);
                ADD_FAILURE() << c.what << ": not refused";
            } catch (const EADSDatabaseError& e) {
                EXPECT_EQ(e.Code(), ads::kExpressionError) << c.what;
                EXPECT_EQ(std::string(e.what()).rfind("Expression error", 0), 0u) << c.what << ": " << e.what();
            }
            EXPECT_FALSE(t.Filtered()) << c.what;
            EXPECT_EQ(t.Filter(), "") << c.what;
            EXPECT_EQ(Codes(t), (std::vector<std::string>{"A", "B", "C", "D"})) << c.what;
        } else {
            ASSERT_NO_THROW(t.ApplyFilter(c.filter)) << c.what << ": " << c.filter;
            EXPECT_EQ(Codes(t), c.codes) << c.what << ": " << c.filter;
        }
        // Each case starts from an unfiltered table.
        t.ApplyFilter("");
    }
}

// What no engine indexes is refused with the same message on each, whether the index comes with
// a new table (which is then not made) or is added to an open one.
TEST_P(TableLayer, DeclaredIndexesNoEngineKeepsAreRefused) {
    TempFolder dir;
    const std::vector<FieldDesc> fields = {{"CODE", 'C', 10, 0}, {"NOTES", 'M', 10, 0}, {"PICTURE", 'B', 10, 0}, {"QTY", 'N', 8, 2}};
    const struct {
        IndexDesc index;
        std::string message;
    } cases[] = {
        {{"ACTIVE", "CODE", false, false, "QTY > 0"}, "Index conditions are not supported: ACTIVE"},
        {{"BYSITE", "CODE;SITE", false, false, ""}, "Index BYSITE names an unknown field: SITE"},
        {{"BYNOTES", "CODE;NOTES", false, false, ""}, "Index BYNOTES cannot hold memo or binary field NOTES"},
        {{"BYPIC", "PICTURE", true, false, ""}, "Index BYPIC cannot hold memo or binary field PICTURE"},
    };
    // The key text " code ; qty " is accepted in lower case and with spaces.
    TableEngine().CreateTable(dir / "OPEN.ADT", fields, {{"PRIMARY", " code ; qty ", true, false, ""}});
    const std::unique_ptr<EngineTable> open = TableEngine().Open(dir / "OPEN.ADT", true);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        int code = 0;
        // The inner catch records the error code and rethrows, so both the code and the message
        // are checked.
        EXPECT_EQ(MessageOf([&] {
                      try {
                          TableEngine().CreateTable(dir / "NEW.ADT", fields, {c.index});
                      } catch (const EADSDatabaseError& e) {
                          code = e.Code();
                          throw;
                      }
                  }),
                  c.message);
        EXPECT_EQ(code, ads::kExpressionError);
        // A refused index means the new table is not created at all.
        EXPECT_FALSE(TableEngine().Exists(dir / "NEW.ADT"));
        EXPECT_EQ(MessageOf([&] { open->CreateIndex(c.index); }), c.message);
    }
    // The open table keeps the index it was made with, and nothing else.
    ASSERT_EQ(open->Indexes().size(), 1u);
    EXPECT_EQ(open->Indexes()[0].name, "PRIMARY");
}

// The process keeps a list of its table objects; one that lives until the exit handlers (a static
// one, made before the list was) leaves it without touching freed memory.
TEST(TableObjects, OneEndedByTheExitHandlersLeavesTheProcessCleanly) {
    // The threadsafe style runs the statement in a freshly started process, so the table list is
    // created inside it; the static object is then destroyed by the exit handlers, and the process
    // must still exit with code 0.
    GTEST_FLAG_SET(death_test_style, "threadsafe");  // a fresh process: the list is made inside
    EXPECT_EXIT(
        {
            static std::unique_ptr<Sample_Table> held;
            held = std::make_unique<Sample_Table>();
            std::exit(0);
        },
        ::testing::ExitedWithCode(0), "");
}
