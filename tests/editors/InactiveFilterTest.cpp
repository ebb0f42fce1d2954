// The hide-inactive filter on a real service control table.
#include "editors/InactiveFilter.h"

#include <gtest/gtest.h>

#include "ServiceTables.h"

using namespace kv;

namespace {

// The codes the table shows, in key order.
std::vector<std::string> Shown(TKstAdsTable& table) {
    // Only the records the current filter lets through are collected, from First to Eof.
    std::vector<std::string> codes;
    for (table.First(); !table.Eof(); table.Next()) codes.push_back(table.vStr("CODE"));
    return codes;
}

}  // namespace

TEST(InactiveFilter, FilterTexts) {
    // With no base filter, the condition accepts both false and null, so records never given a
    // value stay visible.
    EXPECT_EQ(InactiveFilterText("", false), "(Inactive = False) or (Inactive = Null)");
    EXPECT_EQ(InactiveFilterText("", true), "");
    EXPECT_EQ(InactiveFilterText("MODE = \"MANUAL\"", false),
              "(MODE = \"MANUAL\") and ((Inactive = False) or (Inactive = Null))");
    // A base filter of its own alternatives stays one condition.
    EXPECT_EQ(InactiveFilterText("CODE = \"A\" or CODE = \"B\"", false),
              "(CODE = \"A\" or CODE = \"B\") and ((Inactive = False) or (Inactive = Null))");
    // When inactive records are shown, the base comes back unchanged and without added
    // parentheses.
    EXPECT_EQ(InactiveFilterText("MODE = \"MANUAL\"", true), "MODE = \"MANUAL\"");
}

TEST(InactiveFilter, HidesOnlyInactiveRecords) {
    test::ServiceTables t;
    const struct {
        const char* code;
        int inactive;  // -1 null
        const char* mode;
    } records[] = {{"ACTIVE", 0, "MANUAL"}, {"GONE", 1, "MANUAL"}, {"NULLED", -1, "AUTOMATIC"}, {"OLD", 1, "AUTOMATIC"}};
    for (const auto& r : records) {
        t.jobCtrl.AppendRec();
        t.jobCtrl.sStr("CODE", r.code);
        t.jobCtrl.sStr("MODE", r.mode);
        // A value of -1 leaves INACTIVE unset, which the check below confirms is null.
        if (r.inactive >= 0) t.jobCtrl.sBool("INACTIVE", r.inactive == 1);
        t.jobCtrl.PostRec();
    }
    ASSERT_TRUE(t.jobCtrl.FindKey({"NULLED"}));
    ASSERT_TRUE(t.jobCtrl.IsNull("INACTIVE"));
    using Codes = std::vector<std::string>;
    std::string base;
    // With the third argument true, the table's current filter is copied into base; it is empty
    // here. With the fourth false, inactive records are hidden.
    ApplyInactiveFilter(t.jobCtrl, base, true, false);
    EXPECT_EQ(base, "");
    // NULLED stays visible because a null INACTIVE counts as active.
    EXPECT_EQ(Shown(t.jobCtrl), (Codes{"ACTIVE", "NULLED"}));
    ApplyInactiveFilter(t.jobCtrl, base, false, true);
    EXPECT_EQ(Shown(t.jobCtrl), (Codes{"ACTIVE", "GONE", "NULLED", "OLD"}));

    // A filter set meanwhile is remembered only when asked; otherwise rebuilt from the base.
    t.jobCtrl.ApplyFilter("  MODE = \"AUTOMATIC\"  ");
    // With the third argument false, the filter set meanwhile is discarded and rebuilt from the
    // empty base, so the AUTOMATIC restriction is lost.
    ApplyInactiveFilter(t.jobCtrl, base, false, false);
    EXPECT_EQ(Shown(t.jobCtrl), (Codes{"ACTIVE", "NULLED"}));
    t.jobCtrl.ApplyFilter("  MODE = \"AUTOMATIC\"  ");
    ApplyInactiveFilter(t.jobCtrl, base, true, false);
    // The remembered filter is trimmed of its surrounding spaces.
    EXPECT_EQ(base, "MODE = \"AUTOMATIC\"");
    // NULLED is the only AUTOMATIC record that is not inactive; OLD is AUTOMATIC but inactive.
    EXPECT_EQ(Shown(t.jobCtrl), (Codes{"NULLED"}));
    ApplyInactiveFilter(t.jobCtrl, base, false, true);
    // Showing inactive records keeps the remembered base, so OLD returns while the MANUAL records
    // stay out.
    EXPECT_EQ(Shown(t.jobCtrl), (Codes{"NULLED", "OLD"}));
}
