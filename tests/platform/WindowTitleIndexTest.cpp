/*
 * Tests WindowTitleIndex. After Rebuild with a list of windows ordered topmost first,
 * Starting(prefix) returns the positions in that list whose titles begin with the prefix, in list
 * order. Only ASCII letters are compared without regard to case. A second test checks the index
 * against StartsText applied to every title in turn, for every beginning of every title and small
 * variations of it. A third test checks that a Rebuild replaces everything indexed before.
 */
#include "platform/WindowTitleIndex.h"

#include <gtest/gtest.h>

#include "util/StrUtil.h"

using namespace kv;

namespace {

// Topmost first; titles alike but for case, titles that begin other titles, bytes above ASCII.
const std::vector<TopLevelWindow> kWindows = {
    {11, "kvcomm2", 0},
    {12, "KVCOMM - Idle", 0},
    {13, "Unrelated window 001", 0},
    {14, "KVCOMM", 0},
    {15, "KV", 0},
    {16, "kvcomm - idle", 0},
    {17, "\xc3\xa9t\xc3\xa9 KV", 0},
    {18, "KVCOMM~", 0},
    {19, "KVCOMM - Idle", 0},
    {20, "kvd", 0},
};

}  // namespace

TEST(WindowTitleIndex, FindsTheTitlesBeginningWithATextTopmostFirst) {
    WindowTitleIndex index;
    index.Rebuild(kWindows);
    const struct {
        std::string prefix;
        // Positions are indexes into kWindows, not window ids; for example, "KVD" matches position
        // 9, the window with id 20.
        std::vector<std::size_t> positions;
    } cases[] = {
        {"KVCOMM", {0, 1, 3, 5, 7, 8}},
        {"kvcomm -", {1, 5, 8}},
        {"KVCOMM - IDLE", {1, 5, 8}},
        {"KVCOMM2", {0}},
        {"KVCOMM~", {7}},
        {"KV", {0, 1, 3, 4, 5, 7, 8, 9}},
        {"KVD", {9}},
        {"KVE", {}},
        {"KVCOMMX", {}},
        {"KVCOMM - Idle and more", {}},
        {"\xc3\xa9t\xc3\xa9", {6}},
        {"\xc3\x89", {}},  // only ASCII letters have a case
        {"u", {2}},
        {"", {0, 1, 2, 3, 4, 5, 6, 7, 8, 9}},
    };
    for (const auto& c : cases) EXPECT_EQ(index.Starting(c.prefix), c.positions) << c.prefix;
}

// Every beginning of every title, and each with a character more, finds what comparing each
// title in turn finds.
TEST(WindowTitleIndex, AgreesWithComparingEveryTitle) {
    WindowTitleIndex index;
    index.Rebuild(kWindows);
    for (const TopLevelWindow& w : kWindows) {
        for (std::size_t length = 0; length <= w.title.size(); ++length) {
            for (const std::string& prefix :
                 {w.title.substr(0, length), w.title.substr(0, length) + "~", UpperCase(w.title.substr(0, length)) + " "}) {
                std::vector<std::size_t> expected;
                for (std::size_t i = 0; i < kWindows.size(); ++i) {
                    if (StartsText(prefix, kWindows[i].title)) expected.push_back(i);
                }
                EXPECT_EQ(index.Starting(prefix), expected) << prefix;
            }
        }
    }
}

TEST(WindowTitleIndex, ARebuildForgetsTheFormerList) {
    WindowTitleIndex index;
    // Before any Rebuild, the index answers nothing, even for the empty prefix that matches every
    // title.
    EXPECT_TRUE(index.Starting("").empty());
    index.Rebuild(kWindows);
    index.Rebuild({{30, "KVNEW", 0}, {31, "kvcomm", 0}});
    // Only the second list counts: "kvcomm" is position 1 there, and none of the KVCOMM titles of
    // kWindows remain.
    EXPECT_EQ(index.Starting("KVCOMM"), std::vector<std::size_t>{1});
    EXPECT_EQ(index.Starting("KVN"), std::vector<std::size_t>{0});
}
