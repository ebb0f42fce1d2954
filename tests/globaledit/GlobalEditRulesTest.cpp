// The global edit's value rules and checks, without a display.
#include <gtest/gtest.h>

#include "TempFolder.h"
#include "data/AdsTable.h"
#include "globaledit/GlobalEditPass.h"
#include "util/Exceptions.h"

namespace kv {
namespace {

TEST(GlobalEditValueTest, EachOperationShapesTheValue) {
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
    for (const auto& c : cases) EXPECT_EQ(GlobalEditValue(c.op, c.v, c.args), c.result) << kGlobalEditOperations[c.op] << " " << c.v;
}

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
    const auto check = [&](GlobalEditRequest r, const std::string& answer = "") -> std::string {
        try {
            return ValidateGlobalEdit(table, r, [&] { return answer; }) ? "ok" : "cancelled";
        } catch (const EFileError& e) {
            return e.what();
        }
    };
    EXPECT_EQ(check({}), "Table is not open");
    table.PrepareTable(0, true, folder.Path(), "NAMES", 512);
    table.OpenTable();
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

}  // namespace
}  // namespace kv
