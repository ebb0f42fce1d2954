// The key-text codec as a table of cases: each value's segment, and the value back from it.
#include "data/KeyText.h"

#include <gtest/gtest.h>

using namespace kv;

// Each case is a field (name, type letter, width, decimals), a value and its segment. Width,
// encoding and decoding are all checked. 'C' pads to width with blanks ("AB" gives "AB    "). 'N'
// right-aligns with fixed decimals (12.5 at 8,2 gives "   12.50"). 'D' drops the dashes. 'L' gives
// T or F. 'I', 'A' and 'E' take 20 characters whatever their width. A null value fills the width
// with zero bytes.
TEST(KeyText, EachTypeHasItsSegmentAndComesBack) {
    const struct {
        FieldDesc field;
        EngineValue value;
        std::string segment;
    } cases[] = {
        {{"CODE", 'C', 6, 0}, std::string("AB"), "AB    "},
        {{"CODE", 'C', 3, 0}, std::string("ABC"), "ABC"},
        {{"QTY", 'N', 8, 2}, 12.5, "   12.50"},
        {{"QTY", 'N', 5, 0}, -3.0, "   -3"},
        {{"DT", 'D', 8, 0}, std::string("2019-11-26"), "20191126"},
        {{"FLAG", 'L', 1, 0}, 1LL, "T"},
        {{"FLAG", 'L', 1, 0}, 0LL, "F"},
        {{"N", 'I', 4, 0}, 42LL, std::string(18, ' ') + "42"},
        {{"ID", 'A', 1, 0}, 7LL, std::string(19, ' ') + "7"},
        {{"X", 'E', 0, 0}, 0.25, std::string(20, ' ') + "0.25"},
        {{"TS", 'T', 8, 0}, std::string("2019-11-26 07:00:00"), "2019-11-26 07:00:00"},
        {{"CODE", 'C', 4, 0}, EngineValue{}, std::string(4, '\0')},
        {{"DT", 'D', 8, 0}, EngineValue{}, std::string(8, '\0')},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.field.name + " " + c.segment);
        EXPECT_EQ(SegmentWidth(c.field), c.segment.size());
        EXPECT_EQ(EncodeKey({c.field}, {c.value}), c.segment);
        EXPECT_EQ(DecodeKey({c.field}, c.segment), std::vector<EngineValue>{c.value});
    }
}

// Segments join with no separator: 8 date characters, then "K1" padded to 4. Decoding text that
// stops after the date gives null for the code.
TEST(KeyText, SegmentsFollowEachOtherAndAShortTextLeavesTheRestNull) {
    const std::vector<FieldDesc> segments = {{"DT", 'D', 8, 0}, {"CODE", 'C', 4, 0}};
    const std::vector<EngineValue> values = {std::string("2019-11-26"), std::string("K1")};
    const std::string key = EncodeKey(segments, values);
    EXPECT_EQ(key, "20191126K1  ");
    EXPECT_EQ(DecodeKey(segments, key), values);
    EXPECT_EQ(DecodeKey(segments, "20191126"), (std::vector<EngineValue>{std::string("2019-11-26"), EngineValue{}}));
}
