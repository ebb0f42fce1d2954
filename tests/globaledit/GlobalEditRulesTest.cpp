// The global edit's value rules and checks, without a display.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "data/AdsError.h"
#include "data/AdsTable.h"
#include "globaledit/GlobalEditPass.h"
#include "util/Exceptions.h"

namespace kv {
namespace {

TEST(GlobalEditValueTest, EachOperationShapesTheValue) {
    // Args are given as old string, new string and a number (the zero-fill length). Zero-fill
    // trims and left-pads with zeros: " -1.5" at 7 becomes "-1.5" plus three zeros, "1234567" at 6
    // is already longer, and "ABC" is left as it is. Replace matches "st" in "St" regardless of
    // case. Removing leading zeros trims first and can leave an empty result.
    const struct {
        GlobalEditOperation op;
        std::string v, result;
        GlobalEditArgs args;
    } cases[] = {
        {geUpperCase, "john smith", "JOHN SMITH", {}},
        {geLowerCase, "John SMITH", "john smith", {}},
        {geProperCase, "john smith", "John Smith", {}},
        {geBlank, "John", "", {}},
        {geSetValue, "John", "Mary", {"", "Mary", 0}},
        {geFirstLast, "SMITH, JOHN Q", "JOHN Q. SMITH", {}},
        {geLastFirst, "John Q Smith", "SMITH, JOHN Q", {}},
        {geLastNameOnly, "John Q Smith", "SMITH", {}},
        {geZeroFill, "0012", "000012", {"", "", 6}},
        {geZeroFill, "", "000000", {"", "", 6}},
        {geZeroFill, "ABC", "ABC", {"", "", 6}},
        {geZeroFill, " -1.5", "000-1.5", {"", "", 7}},
        {geZeroFill, "1234567", "1234567", {"", "", 6}},
        {geFixAbbreviations, "St. Mary Hosp", "St. Mary Hosp", {}},
        {geInitials, "SMITH, JOHN Q", "JQS", {}},
        {geReplaceString, "Main St St", "Main Street Street", {"st", "Street", 0}},
        {geTrimBlanks, "  x y  ", "x y", {}},
        {geRemoveLeadingZeros, " 000120 ", "120", {}},
        {geRemoveLeadingZeros, "0000", "", {}},
    };
    // kGlobalEditOperations is indexed by operation, so a failure names the operation and its
    // input.
    for (const auto& c : cases) EXPECT_EQ(GlobalEditValue(c.op, c.v, c.args), c.result) << kGlobalEditOperations[c.op] << " " << c.v;
}

// Names match whole and in any case, including the .ADT extension. A bare "USERS", a longer
// "USERS.ADT.BAK" and an empty name do not match.
TEST(GlobalEditValueTest, RemoteExportTablesByNameInAnyCase) {
    for (const char* name : {"CALCS.ADT", "device.adt", "Users.ADT", "WORKFLOW.ADT", "RSDEFORMATS.ADT", "SYS.ADT"}) {
        EXPECT_TRUE(IsRemoteExportTable(name)) << name;
    }
    for (const char* name : {"JOBCTRL.ADT", "USERS", "USERS.ADT.BAK", ""}) EXPECT_FALSE(IsRemoteExportTable(name)) << name;
}

TEST(GlobalEditValueTest, ChecksComeInTheOperatorsOrder) {
    test::TempFolder folder;
    TKstAdsTable table("Names");
    table.DefineField("NAME", 'C', 40, 0);
    table.DefineField("ACTIVE", 'L', 1, 0);
    // Results are reduced to one string each: "ok" when validation passes, "cancelled" when it
    // returns false, or the EFileError text. The zero-fill length prompt is answered with
    // `answer`.
    const auto check = [&](GlobalEditRequest r, const std::string& answer = "") -> std::string {
        try {
            return ValidateGlobalEdit(table, r, [&] { return answer; }) ? "ok" : "cancelled";
        } catch (const EFileError& e) {
            return e.what();
        }
    };
    // Fields are defined but no file is open, so validation stops at the first check.
    EXPECT_EQ(check({}), "Table is not open");
    table.PrepareTable(0, true, folder.Path(), "NAMES", 512);
    table.OpenTable();
    // Requests are given as operation, source, target, value expression, filter, args and test
    // mode. The cases follow the order of the checks: the source field before type, an empty
    // prompt answer as "cancelled", "6x" as not a number, and "1" as too short.
    const struct {
        GlobalEditRequest request;
        std::string answer, result;
    } cases[] = {
        {{geUpperCase, "", "", "", "", {}, false}, "", "Please select a Source field"},
        {{geDeleteRecords, "", "", "", "", {}, false}, "", "Delete records operation requires a filter expression"},
        {{geDeleteRecords, "", "", "", "NAME='X'", {}, false}, "", "ok"},
        {{geUndeleteAll, "", "", "", "", {}, false}, "", "ok"},
        {{geSetValue, "NAME", "", "", "", {}, false}, "", "Please enter a new value or new value expression"},
        {{geSetValue, "NAME", "", "UPPER(NAME)", "", {"", "X", 0}, false}, "", "Cannot have a new value AND a new value expression"},
        {{geSetValue, "NAME", "", "UPPER(NAME)", "", {}, false}, "", "ok"},
        {{geCopyField, "NAME", "", "", "", {}, false}, "", "Please select a Target field"},
        {{geSetTrue, "NAME", "", "", "", {}, false}, "", "Source field is not a LOGICAL (True/False) field"},
        {{geSetFalse, "ACTIVE", "", "", "", {}, false}, "", "ok"},
        {{geZeroFill, "NAME", "", "", "", {}, false}, "", "cancelled"},
        {{geZeroFill, "NAME", "", "", "", {}, false}, "6x", "Invalid field length"},
        {{geZeroFill, "NAME", "", "", "", {}, false}, "1", "Field length must be greater than 1"},
        {{geZeroFill, "NAME", "", "", "", {}, false}, "12", "ok"},
        {{geInitials, "NAME", "", "", "", {}, false}, "", "Please select a Target field where the initials will be stored"},
        {{geReplaceString, "NAME", "", "", "", {"", "b", 0}, false}, "", "Please enter the string value to replace"},
        {{geReplaceString, "NAME", "", "", "", {"a", "", 0}, false}, "", "Please enter the replacement string"},
        {{geFixAbbreviations, "NAME", "", "", "", {}, false}, "", "ok"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(check(c.request, c.answer), c.result) << kGlobalEditOperations[c.request.op] << " " << c.answer;
    }
}

TEST(GlobalEditPassTest, ARecordAnotherHoldsStopsThePassAndTheTableIsRestored) {
    test::TempFolder folder;
    // Both table objects open the same NAMES file in the folder, so an edit through one holds a
    // record that the other's pass reaches.
    const auto open = [&](TKstAdsTable& t) {
        t.DefineField("CODE", 'C', 4, 0);
        t.DefineField("NAME", 'C', 20, 0);
        t.PrepareTable(0, true, folder.Path(), "NAMES", 512);
        t.DefineIndex("PRIMARY", "CODE", kIndexUnique);
        t.DefineIndex("BYNAME", "NAME", 0);
        t.OpenTable();
    };
    TKstAdsTable table("Names"), other("Other");
    open(table);
    open(other);
    for (const char* name : {"ann", "bob", "cy"}) {
        table.AppendRec();
        table.sStr("CODE", name);
        table.sStr("NAME", name);
        table.PostRec();
    }
    ASSERT_TRUE(other.FindKey({"bob"}));
    // Under BYNAME the order is ann, bob, cy, so the held record is the second one the pass
    // visits.
    other.Edit();  // holds the record
    table.SetIndexName("BYNAME");
    std::vector<std::string> statuses;
    GlobalEditRequest request;
    request.op = geUpperCase;
    request.sourceField = "NAME";
    // Refused as the operator's matter (shown, the program goes on), never as a database failure.
    std::string refused;
    try {
        // The cancel callback always answers false, so only the held record stops the pass.
        RunGlobalEdit(table, request, [&](const std::string& s) { statuses.push_back(s); }, [] { return false; });
    } catch (const EFileError& e) {
        refused = e.what();
    }
    EXPECT_EQ(refused, "Record 2 of " + folder.Path() + "NAMES.ADT is in-use by another program");
    // ann was changed and the pass stopped at bob, record 2 of 3.
    EXPECT_EQ(statuses.back(), "Processing 2 of 3. Modified = 1");
    // Even after the refusal, the table is back on its primary index, in browse state, with
    // controls enabled.
    EXPECT_EQ(table.CurrentIndexName(), TKstAdsTable::PrimaryIndexName());
    EXPECT_EQ(table.State(), TDataSetState::dsBrowse);
    EXPECT_FALSE(table.ControlsDisabled());
    // Cancelling the edit releases bob. The stored values then show ANN changed and bob and cy
    // untouched.
    other.Cancel();
    std::vector<std::string> stored;
    for (other.SetIndexName("NATURAL"); !other.Eof(); other.Next()) stored.push_back(other.vStr("NAME"));
    EXPECT_EQ(stored, std::vector<std::string>({"ANN", "bob", "cy"}));
}

// The progress counts the records the pass visits: those the table's filter shows, not the
// whole table; a whole-table pass of more records than one batch stores every change.
TEST(GlobalEditPassTest, TheTotalIsWhatThePassVisitsAndBatchesStoreEverything) {
    test::TempFolder folder;
    const auto open = [&](TKstAdsTable& t) {
        t.DefineField("CODE", 'C', 6, 0);
        t.DefineField("NAME", 'C', 20, 0);
        t.PrepareTable(0, true, folder.Path(), "NAMES", 512);
        t.DefineIndex("PRIMARY", "CODE", kIndexUnique);
        t.OpenTable();
    };
    TKstAdsTable table("Names"), reader("Reader");
    open(table);
    constexpr int kRecords = 1203;  // two full batches and a part
    for (int i = 0; i < kRecords; ++i) {
        table.AppendRec();
        table.sStr("CODE", std::to_string(i));
        // Every third code (0, 3, …, 1200) gets "keep": 401 records. The other 802 get "low".
        table.sStr("NAME", i % 3 == 0 ? "keep" : "low");
        table.PostRec();
    }
    GlobalEditRequest request;
    request.op = geUpperCase;
    request.sourceField = "NAME";
    std::string last;
    table.ApplyFilter("NAME = \"keep\"");
    // Under the filter the pass visits and changes only the 401 "keep" records.
    RunGlobalEdit(table, request, [&](const std::string& s) { last = s; }, [] { return false; });
    EXPECT_EQ(last, "Processed 401 of 401. Modified = 401");
    table.ApplyFilter("");
    RunGlobalEdit(table, request, [&](const std::string& s) { last = s; }, [] { return false; });
    // Without a filter all 1203 records are visited. Only the 802 "low" records change, because
    // KEEP is already upper case.
    EXPECT_EQ(last, "Processed 1203 of 1203. Modified = 802");
    open(reader);  // another view of the file: what is stored
    int upper = 0;
    // The comparison adds 1 for each record stored in upper case, so the total must equal the
    // record count.
    for (reader.First(); !reader.Eof(); reader.Next()) upper += reader.vStr("NAME") == "KEEP" || reader.vStr("NAME") == "LOW";
    EXPECT_EQ(upper, kRecords);
}

}  // namespace
}  // namespace kv
