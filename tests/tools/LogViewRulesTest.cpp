// The log viewer's logic without a display: the folders and tables it lists, its filters on a real
// log table, the paging window (and what it reads), CSV.
#include <gtest/gtest.h>

#include <filesystem>

#include "LogTables.h"
#include "TempFolder.h"
#include "TestHelpers.h"
#include "data/Installation.h"
#include "logtext/LogCsv.h"
#include "logtext/LogFolders.h"
#include "logtext/LogPager.h"

using namespace kv;
using kv::test::MessageOf;
using kv::test::SampleLine;
using kv::test::TempFolder;
using kv::test::WriteLines;

namespace {

// Collects the message column of each line in order, for comparing with expected lists.
std::vector<std::string> Messages(const std::deque<LogLine>& lines) {
    std::vector<std::string> messages;
    for (const LogLine& line : lines) messages.push_back(line.text[kLogMessage]);
    return messages;
}

// Copies the vector into a deque so both overloads share one body.
std::vector<std::string> Messages(const std::vector<LogLine>& lines) { return Messages(std::deque<LogLine>(lines.begin(), lines.end())); }

// Lines "L1".."Ln", all information.
std::vector<SampleLine> Numbered(int from, int to) {
    std::vector<SampleLine> lines;
    // Every line has the same date and time, so the order comes only from record order.
    for (int i = from; i <= to; ++i) lines.push_back({"12/16/2026", "10:00:00", "0", "L" + std::to_string(i)});
    return lines;
}

// Gives the messages Numbered writes for the same range.
std::vector<std::string> Names(int from, int to) {
    std::vector<std::string> names;
    for (int i = from; i <= to; ++i) names.push_back("L" + std::to_string(i));
    return names;
}

// A logs folder with two program folders whose daily tables are written out of order. The errors
// folder holds only a file "261216.1", kvfile holds only a table whose name is not a daily one,
// and one folder is empty.
class LogFolderTree : public ::testing::Test {
protected:
    void SetUp() override {
        Installation().sourceMode = '1';
        for (const char* folder : {"logs/kvctrl_HOST1", "logs/KVS1", "logs/kvfile", "logs/errors", "logs/empty"}) {
            std::filesystem::create_directories(dir / folder);
        }
        WriteLines(dir / "logs/kvctrl_HOST1/", "261214", Numbered(1, 1));
        WriteLines(dir / "logs/kvctrl_HOST1/", "261216", Numbered(1, 1));
        WriteLines(dir / "logs/KVS1/", "261217", Numbered(1, 1));
        WriteLines(dir / "logs/KVS1/", "261215", Numbered(1, 1));
        // With no ".adt" table, errors is left out of the listed program folders below.
        dir.Write("logs/errors/261216.1", "a^b^c^d^e^f\n");
        dir.Write("logs/kvfile/NOTES.ADT", "not a daily table");
    }
    TempFolder dir;
};

// Tables come in descending name order whatever order they were written in. Folders with no daily
// table, or that don't exist, give an empty list.
TEST_F(LogFolderTree, ListsTheDailyTablesNewestFirstAndTheFoldersThatHoldSome) {
    EXPECT_EQ(DailyLogTables(dir / "logs/KVS1"), (std::vector<std::string>{"261217", "261215"}));
    EXPECT_EQ(DailyLogTables(dir / "logs/kvctrl_HOST1/"), (std::vector<std::string>{"261216", "261214"}));
    EXPECT_TRUE(DailyLogTables(dir / "logs/kvfile").empty());
    EXPECT_TRUE(DailyLogTables(dir / "nowhere").empty());

    // Folders come back with a trailing slash. errors, kvfile and empty are left out, since none
    // holds a daily table.
    const std::vector<std::string> programs = {dir / "logs/KVS1/", dir / "logs/kvctrl_HOST1/"};
    // From a program's folder: the programs beside it; from the logs folder: the programs in it.
    EXPECT_EQ(LogFolders(dir / "logs/KVS1"), programs);
    EXPECT_EQ(LogFolders(dir / "logs/"), programs);
    // A folder without tables still gives itself when asked directly.
    EXPECT_EQ(LogFolders(dir / "logs/empty"), (std::vector<std::string>{dir / "logs/empty/"}));
    EXPECT_EQ(StartFolder(dir / "logs/kvctrl_HOST1"), dir / "logs/kvctrl_HOST1/");
    // From the logs folder, the start is KVS1, whose 261217 is the newest table of all.
    EXPECT_EQ(StartFolder(dir / "logs"), dir / "logs/KVS1/") << "the folder with the newest table";
    // The extension may be in any case or left out, and the folder may be given with or without
    // its trailing slash.
    for (const char* name : {"261217.adt", "261217.ADT", "261217"}) {
        EXPECT_EQ(FindLogTable(dir / "logs/KVS1/", name), "261217");
        EXPECT_EQ(FindLogTable(dir / "logs/KVS1", name), "261217");
    }
    // 261216 exists only under kvctrl_HOST1, and the message quotes the folder as given.
    EXPECT_EQ(MessageOf([&] { FindLogTable(dir / "logs/KVS1/", "261216.adt"); }), "No log table 261216.adt in " + dir / "logs/KVS1/");
}

// Five lines over three dates and levels 0 to 2. They include quotes and a backslash in one
// message, NAME on two lines and SITE "0200" on one.
class LogTable : public ::testing::Test {
protected:
    void SetUp() override {
        Installation().sourceMode = '1';
        WriteLines(dir.Path(), "261216", {
            {"12/14/2026", "08:00:00", "0", "KVS1 STARTED"},
            {"12/15/2026", "09:00:00", "1", "DISK \"D:\\\" NEARLY FULL", "SMITH, JOHN"},
            {"12/15/2026", "10:00:00", "2", "KVS1 HAS CRASHED", "", "0200"},
            {"12/16/2026", "11:00:00", "0", "KVS2 STARTED", "Doe"},
            {"12/16/2026", "12:00:00", "2", "KVS2 HAS CRASHED"},
        });
    }
    TempFolder dir;
};

// Filter fields run minimumLevel, text, fromDate, toDate. The text is trimmed, matched
// case-insensitively and taken literally, against the message and the other fields. Both dates are
// inclusive: 12/15 to 12/15 keeps the two lines of that day.
TEST_F(LogTable, FiltersByLevelTextAndDateRange) {
    struct Case {
        LogFilter filter;
        std::vector<std::string> shown;
    };
    const std::vector<Case> cases = {
        {{}, {"KVS1 STARTED", "DISK \"D:\\\" NEARLY FULL", "KVS1 HAS CRASHED", "KVS2 STARTED", "KVS2 HAS CRASHED"}},
        {{1, "", "", ""}, {"DISK \"D:\\\" NEARLY FULL", "KVS1 HAS CRASHED", "KVS2 HAS CRASHED"}},
        {{2, "", "", ""}, {"KVS1 HAS CRASHED", "KVS2 HAS CRASHED"}},
        {{0, "kvs1", "", ""}, {"KVS1 STARTED", "KVS1 HAS CRASHED"}},
        {{0, "  crashed ", "", ""}, {"KVS1 HAS CRASHED", "KVS2 HAS CRASHED"}},
        {{0, "\"d:\\\"", "", ""}, {"DISK \"D:\\\" NEARLY FULL"}},  // quotes and backslashes are only text
        {{0, "doe", "", ""}, {"KVS2 STARTED"}},                     // the other fields too
        {{0, "0200", "", ""}, {"KVS1 HAS CRASHED"}},
        {{0, "", "12/15/2026", ""}, {"DISK \"D:\\\" NEARLY FULL", "KVS1 HAS CRASHED", "KVS2 STARTED", "KVS2 HAS CRASHED"}},
        {{0, "", "", "12/15/2026"}, {"KVS1 STARTED", "DISK \"D:\\\" NEARLY FULL", "KVS1 HAS CRASHED"}},
        {{0, "", "12/15/2026", "12/15/2026"}, {"DISK \"D:\\\" NEARLY FULL", "KVS1 HAS CRASHED"}},
        {{2, "kvs2", "12/16/2026", ""}, {"KVS2 HAS CRASHED"}},
        {{0, "NO SUCH TEXT", "", ""}, {}},
    };
    LogPager pager(dir.Path(), "261216");
    for (const Case& c : cases) {
        pager.SetFilter(c.filter);
        // 100 is more than the five lines, so every match fits and the window is at both ends.
        pager.ShowFirst(100);
        EXPECT_EQ(Messages(pager.Lines()), c.shown) << c.filter.minimumLevel << " " << c.filter.text << " " << c.filter.fromDate << "-" << c.filter.toDate;
        EXPECT_TRUE(pager.AtStart() && pager.AtEnd());
    }
}

// Month 13, February 30, an ISO date, a two-digit year and a word are each refused as from and as
// to dates, and the level-2 filter set first stays in force.
TEST_F(LogTable, ABadDateIsRefusedAndTheFilterInForceStays) {
    LogPager pager(dir.Path(), "261216");
    pager.SetFilter({2, "", "", ""});
    for (const char* bad : {"13/01/2026", "02/30/2026", "2026-12-15", "12/15/26", "yesterday"}) {
        EXPECT_EQ(MessageOf([&] { pager.SetFilter({0, "", bad, ""}); }), "Not a date MM/DD/YYYY: \"" + std::string(bad) + "\"");
        EXPECT_EQ(MessageOf([&] { pager.SetFilter({0, "", "", bad}); }), "Not a date MM/DD/YYYY: \"" + std::string(bad) + "\"");
    }
    EXPECT_EQ(pager.Filter().minimumLevel, 2);
    pager.ShowLast(10);
    EXPECT_EQ(Messages(pager.Lines()), (std::vector<std::string>{"KVS1 HAS CRASHED", "KVS2 HAS CRASHED"}));
}

// The level becomes the number 1, and the other non-empty fields join as "NAME=SMITH, JOHN". The
// CSV uses CRLF line ends, leaves Server and Process empty, doubles the quotes, and quotes any
// field holding a comma or a quote.
TEST_F(LogTable, ShowsEachLineWithItsLevelAndTheOtherNonEmptyFields) {
    LogPager pager(dir.Path(), "261216");
    pager.ShowFirst(2);
    ASSERT_EQ(pager.Lines().size(), 2u);
    const LogLine& line = pager.Lines()[1];
    EXPECT_EQ(line.level, 1);
    EXPECT_EQ(line.text[kLogDate], "12/15/2026");
    EXPECT_EQ(line.text[kLogTime], "09:00:00");
    EXPECT_EQ(line.text[kLogOther], "NAME=SMITH, JOHN");
    EXPECT_EQ(LogLineText(line), "12/15/2026 09:00:00 1 DISK \"D:\\\" NEARLY FULL NAME=SMITH, JOHN");
    EXPECT_EQ(LogCsv({pager.Lines().begin(), pager.Lines().end()}),
              "Date,Time,Level,Server,Process,Message,Other\r\n"
              "12/14/2026,08:00:00,0,,,KVS1 STARTED,\r\n"
              "12/15/2026,09:00:00,1,,,\"DISK \"\"D:\\\"\" NEARLY FULL\",\"NAME=SMITH, JOHN\"\r\n");
}

// Capacity is 100. ShowLast(40) shows 211 to 250. ReadOlder only reads 171 to 210, and 40 shown
// plus 40 read is 80, which fits. The next 40 (131 to 170) would make 120, so Overflow gives 20
// and Prepend drops the newest 20, leaving 131 to 230. ReadNewer then resumes at 231.
TEST(LogPaging, PagesByRecordFromEitherEndAndKeepsAWindowOfTheCapacity) {
    Installation().sourceMode = '1';
    TempFolder dir;
    WriteLines(dir.Path(), "261216", Numbered(1, 250));
    LogPager pager(dir.Path(), "261216", 100);

    pager.ShowLast(40);
    EXPECT_EQ(Messages(pager.Lines()), Names(211, 250));
    EXPECT_TRUE(pager.AtEnd());
    EXPECT_FALSE(pager.AtStart());
    EXPECT_TRUE(pager.ReadNewer(40).empty());

    std::vector<LogLine> older = pager.ReadOlder(40);
    EXPECT_EQ(Messages(older), Names(171, 210));
    EXPECT_EQ(pager.Lines().size(), 40u) << "read, not yet shown";
    EXPECT_EQ(pager.Overflow(older.size()), 0u);
    pager.Prepend(std::move(older));
    older = pager.ReadOlder(40);
    EXPECT_EQ(pager.Overflow(older.size()), 20u);
    pager.Prepend(std::move(older));
    EXPECT_EQ(Messages(pager.Lines()), Names(131, 230)) << "the newest lines dropped beyond the capacity";
    EXPECT_FALSE(pager.AtEnd());
    EXPECT_EQ(Messages(pager.ReadNewer(5)), Names(231, 235));

    // Pages of 30 from 1 to 30 fill the window past 100, so the oldest lines go and the last 100,
    // 151 to 250, remain. The loop is bounded at 10 pages.
    pager.ShowFirst(30);
    EXPECT_EQ(Messages(pager.Lines()), Names(1, 30));
    EXPECT_TRUE(pager.AtStart());
    EXPECT_TRUE(pager.ReadOlder(10).empty());
    for (int page = 0; page < 10 && !pager.AtEnd(); ++page) pager.Append(pager.ReadNewer(30));
    EXPECT_EQ(Messages(pager.Lines()), Names(151, 250));
    EXPECT_TRUE(pager.AtEnd());
    EXPECT_FALSE(pager.AtStart());
}

// A level-1 filter on five level-0 lines starts with an empty window. ReadNewer then returns only
// the matching lines written since the last read.
TEST(LogPaging, FollowingReadsOnlyTheLinesWrittenSince) {
    Installation().sourceMode = '1';
    TempFolder dir;
    WriteLines(dir.Path(), "261216", Numbered(1, 5));
    LogPager pager(dir.Path(), "261216", 100);
    pager.SetFilter({1, "", "", ""});
    pager.ShowLast(10);
    EXPECT_TRUE(pager.Lines().empty());
    WriteLines(dir.Path(), "261216", {{"12/16/2026", "10:00:01", "2", "FIRST ERROR"}});
    pager.Append(pager.ReadNewer(10));
    EXPECT_EQ(Messages(pager.Lines()), (std::vector<std::string>{"FIRST ERROR"}));
    WriteLines(dir.Path(), "261216", {{"12/16/2026", "10:00:02", "0", "NOT SHOWN"}, {"12/16/2026", "10:00:03", "1", "A WARNING"}});
    std::vector<LogLine> since = pager.ReadNewer(10);
    EXPECT_EQ(Messages(since), (std::vector<std::string>{"A WARNING"}));
    // Record numbers count every record, filtered or not: five numbered lines, FIRST ERROR, NOT
    // SHOWN, then A WARNING as the eighth.
    EXPECT_EQ(since.front().recNo, 8);
    EXPECT_TRUE(pager.AtEnd());
}

}  // namespace
