// Where the parameters box places its controls.
#include "editors/ParamLayout.h"

#include <gtest/gtest.h>

using namespace kv;

TEST(ParamLayout, TopsOfHeadingsAndFields) {
    const struct {
        std::vector<std::string> lines;
        std::vector<int> tops;
    } cases[] = {
        {{"#First", "A;a", "B;b"}, {8, 32, 56}},
        {{"A;a", "B;b", "#Third", "C;c"}, {8, 32, 76, 100}},
        {{"A;a", "", "B;b"}, {8, -1, 32}},
        {{"#One", "#Two"}, {8, 52}},
        {{}, {}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ParamLineTops(ParseParamDefinitions(c.lines)), c.tops) << testing::PrintToString(c.lines);
    }
}

TEST(ParamLayout, LinesBeyondTheSlotsHaveNoPlace) {
    const std::vector<std::string> lines(kParamSlots + 5, "K;k");
    const std::vector<int> tops = ParamLineTops(ParseParamDefinitions(lines));
    EXPECT_EQ(tops[kParamSlots - 1], 8 + 24 * (kParamSlots - 1));
    EXPECT_EQ(tops[kParamSlots], -1);
    EXPECT_EQ(ParamContentHeight(ParseParamDefinitions(lines)), 8 + 24 * (kParamSlots - 1) + 20 + 8);
}

TEST(ParamLayout, EditAndHeadingWidths) {
    const struct {
        std::string line;
        int boxWidth;
        int width;
    } cases[] = {
        {"K;k;c;2", 762, 25},     // 24 is below the minimum
        {"K;k;c;60", 762, 488},   // 720 + 250 would pass 762 - 15
        {"K;k;c;40", 762, 480},
        {"K;k;c;41", 762, 492},   // 492 + 250 = 742 still fits in 747
        {"K;k;c;42", 762, 488},   // 504 + 250 = 754 does not
        {"K;k;c;3", 300, 26},     // a narrow box cuts even a short field
        {"K;k;b;60", 762, 25},    // yes/no fields are 25 whatever the length
        {"K;k;c;abc", 762, 120},  // not a number: 10 characters
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        EXPECT_EQ(ParamEditWidth(ParseParamDefinition(c.line), c.boxWidth), c.width);
    }
    EXPECT_EQ(ParamHeadingWidth(ParseParamDefinition("#Connection")), 12 * 10);
}
