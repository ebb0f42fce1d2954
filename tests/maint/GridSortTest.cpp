// Which index a click on a grid's column header sorts by, and which way the rows then go.
#include "maint/GridSort.h"

#include <gtest/gtest.h>

using namespace kv;

namespace {

const std::vector<IndexDesc> kIndexes = {
    {"PRIMARY", "CODE", true, false, ""},
    {"BYDATE", "STARTDATE;CODE", false, false, ""},
    {"BYQTY", "QTY;CODE", false, true, ""},
    {"BYDATE2", "StartDate;QTY", false, false, ""},
};

}  // namespace

TEST(GridSort, AClickSortsByTheColumnsIndexAndASecondClickTurnsItRound) {
    struct Case {
        const char* field;
        GridOrder current;
        std::optional<GridOrder> after;
    } cases[] = {
        {"CODE", {"", false}, GridOrder{"PRIMARY", false}},
        {"code", {"BYDATE", false}, GridOrder{"PRIMARY", false}},
        {"CODE", {"PRIMARY", false}, GridOrder{"PRIMARY", true}},
        {"CODE", {"PRIMARY", true}, GridOrder{"PRIMARY", false}},
        {"STARTDATE", {"PRIMARY", true}, GridOrder{"BYDATE", false}},  // the first declared of two
        {"STARTDATE", {"BYDATE2", false}, GridOrder{"BYDATE2", true}},  // the one shown is turned round
        {"QTY", {"PRIMARY", false}, GridOrder{"BYQTY", false}},
        {"DESC", {"PRIMARY", true}, std::nullopt},  // no index begins with it
        {"", {"PRIMARY", false}, std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.field) + " on " + c.current.index + (c.current.reversed ? " reversed" : ""));
        EXPECT_EQ(OrderAfterHeaderClick(kIndexes, c.field, c.current), c.after);
    }
}

TEST(GridSort, TheDirectionShownAndTheColumnOfAnOrder) {
    EXPECT_TRUE(Ascending(kIndexes, {"PRIMARY", false}));
    EXPECT_FALSE(Ascending(kIndexes, {"PRIMARY", true}));
    EXPECT_FALSE(Ascending(kIndexes, {"BYQTY", false}));  // a descending index
    EXPECT_TRUE(Ascending(kIndexes, {"BYQTY", true}));
    EXPECT_EQ(FirstKeyOf(kIndexes, "byqty"), "QTY");
    EXPECT_EQ(FirstKeyOf(kIndexes, ""), "");
    EXPECT_EQ(FirstKeyOf(kIndexes, "NONE"), "");
    EXPECT_EQ(IndexForColumn(kIndexes, "DESC"), "");
}
