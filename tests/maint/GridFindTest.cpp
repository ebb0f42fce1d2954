// The walk of a find over a real table: from beside the current record, round past the end, in
// the reader's order and filter, and stopped when asked.
#include "maint/GridFind.h"

#include <gtest/gtest.h>

#include "SampleTable.h"
#include "TempFolder.h"

using namespace kv;

TEST(GridFind, WalksFromBesideTheRecordRoundPastTheEnd) {
    kv::test::TempFolder dir;
    kv::test::Sample_Table t;
    t.Open(dir.Path());
    for (const char* code : {"DELTA", "ALPHA", "CHARLIE", "BRAVO", "ECHO"}) t.Add(code);
    t.SetIndexName("PRIMARY");
    const auto recNoOf = [&](const std::string& code) {
        t.FindPriKey({code});
        return t.RecNo();
    };
    const struct {
        const char* from;  // "" : no current record
        bool forward;
        const char* holding;
        const char* found;  // "" : not found
    } cases[] = {
        {"ALPHA", true, "A", "BRAVO"},     {"BRAVO", true, "A", "CHARLIE"}, {"DELTA", true, "A", "ALPHA"},  // round past the end
        {"ALPHA", false, "A", "DELTA"},    {"ECHO", false, "HO", "ECHO"},   // the record itself, last
        {"", true, "E", "CHARLIE"},        {"", false, "E", "ECHO"},        {"CHARLIE", true, "Z", ""},
        {"", true, "Z", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.from) + (c.forward ? " forward " : " back ") + c.holding);
        const long long from = *c.from ? recNoOf(c.from) : 0;
        const std::unique_ptr<EngineTable> reader = t.OpenReader();
        std::atomic<bool> stop{false};
        std::atomic<long long> read{0};
        const FindResult result = FindInOrder(*reader, from, c.forward, [&](const EngineTable& row) {
            return std::get<std::string>(row.Current()[0]).find(c.holding) != std::string::npos;
        }, stop, read);
        if (*c.found) {
            ASSERT_EQ(result.outcome, FindOutcome::Found);
            EXPECT_EQ(result.recNo, recNoOf(c.found));
        } else {
            EXPECT_EQ(result.outcome, FindOutcome::NotFound);
            EXPECT_EQ(read.load(), 5);  // every record once
        }
    }
    // Asked to stop: it ends at once, whatever it reached.
    const std::unique_ptr<EngineTable> reader = t.OpenReader();
    std::atomic<bool> stop{true};
    std::atomic<long long> read{0};
    EXPECT_EQ(FindInOrder(*reader, 0, true, [](const EngineTable&) { return true; }, stop, read).outcome, FindOutcome::Stopped);
    EXPECT_EQ(read.load(), 0);
}
