// The column layout kept between sessions and the text a grid copies out.
#include "maint/GridLayout.h"

#include <gtest/gtest.h>

using namespace kv;

// The width 0 of DESC is written and read back, so zero is a valid width and only the parts the
// next cases reject are left out.
TEST(GridLayout, TheSettingsTextReadsBackAndBadPartsAreLeftOut) {
    const std::vector<ColumnLayout> columns = {{"CODE", 90}, {"DESC", 0}, {"QTY", 61}};
    EXPECT_EQ(LayoutText(columns), "CODE:90,DESC:0,QTY:61");
    EXPECT_EQ(ParseLayout(LayoutText(columns)), columns);
    const struct {
        const char* text;
        // Names are trimmed and upper-cased. In "CODE:x,DESC:-4,:5,QTY,NOTES:7" only NOTES:7
        // survives, because a width that is not a number, a negative width, an empty name and a
        // missing colon each drop their part. A width too large to hold is dropped rather than
        // clipped, and empty parts between commas are skipped.
        std::vector<ColumnLayout> parsed;
    } cases[] = {
        {"", {}},
        {" code : 12 ,desc:3", {{"CODE", 12}, {"DESC", 3}}},
        {"CODE:x,DESC:-4,:5,QTY,NOTES:7", {{"NOTES", 7}}},
        {"CODE:99999999999999,DESC:8", {{"DESC", 8}}},
        {",,CODE:1,", {{"CODE", 1}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseLayout(c.text), c.parsed);
    }
}

// Kept fields come first in their kept order, then each declared field not named, in declared
// order. Names match whatever their case: "qty:70" sets QTY.
TEST(GridLayout, TheKeptOrderAndWidthsOverTheDeclaredColumns) {
    const std::vector<ColumnLayout> declared = {{"CODE", 90}, {"DESC", 200}, {"QTY", 60}};
    const struct {
        const char* kept;
        std::vector<ColumnLayout> shown;
    } cases[] = {
        {"", declared},
        {"QTY:30,CODE:120,DESC:10", {{"QTY", 30}, {"CODE", 120}, {"DESC", 10}}},
        {"DESC:0", {{"DESC", 200}, {"CODE", 90}, {"QTY", 60}}},              // a width of 0 keeps the declared one
        {"GONE:50,qty:70", {{"QTY", 70}, {"CODE", 90}, {"DESC", 200}}},      // a field no longer shown is dropped
        {"CODE:5,CODE:9,DESC:1", {{"CODE", 5}, {"DESC", 1}, {"QTY", 60}}},  // a field named twice counts once
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kept);
        EXPECT_EQ(ApplyLayout(declared, ParseLayout(c.kept)), c.shown);
    }
}

// A tab or a line break inside a cell becomes a space, so "two\twords\nand a line" stays in one
// cell of one line. With no rows only the header line is written.
TEST(GridLayout, RowsCopyAsTabSeparatedTextWithAHeader) {
    EXPECT_EQ(TabSeparated({"Code", "Description"}, {{"A", "first"}, {"B", "two\twords\nand a line"}}),
              "Code\tDescription\nA\tfirst\nB\ttwo words and a line\n");
    EXPECT_EQ(TabSeparated({"Code"}, {}), "Code\n");
    EXPECT_EQ(GridSection("sample.adt"), "Grid SAMPLE.ADT");
}
