// The CSV import on a real table in a temporary folder: the reader and the plan as a table of
// files, then the writes, whole or not at all.
#include <gtest/gtest.h>

#include "SampleTable.h"
#include "TempFolder.h"
#include "data/CsvImport.h"
#include "util/Exceptions.h"

using namespace kv;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

// The plan as text: per row "A" (add) or "U" (update), its line, its values joined by "|";
// or "error: " and the message.
std::string Outcome(Sample_Table& t, const std::string& text) {
    // ReadCsv and PlanCsvImport both run inside the try, so a reader error (quotes, field counts)
    // and a plan error (unknown column, bad value, duplicate key) both come back as "error: "
    // text. Only EFileError is caught; any other exception leaves Outcome and fails the test.
    try {
        const CsvImportPlan plan = PlanCsvImport(t, ReadCsv(text));
        // The counts come first, so a plan that updates A and adds C reads "1 add 1 upd: U2=A|x
        // A3=C|y".
        std::string out = std::to_string(plan.added) + " add " + std::to_string(plan.updated) + " upd:";
        for (const CsvImportRow& row : plan.rows) {
            out += std::string(" ") + (row.update ? "U" : "A") + std::to_string(row.line) + "=";
            // For i == 0 the separator is "", so values "C" and "" give "C|" with the empty value
            // showing only as a trailing bar.
            for (size_t i = 0; i < row.values.size(); ++i) out += (i ? "|" : "") + row.values[i];
        }
        return out;
    } catch (const EFileError& e) {
        return std::string("error: ") + e.what();
    }
}

// Walks the table from First to Eof in key order and joins CODE, DESC and QTY; a record added by
// SetUp with an empty DESC reads "A||1".
std::vector<std::string> Records(Sample_Table& t) {
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) rows.push_back(t.vStr("CODE") + "|" + t.vStr("DESC") + "|" + t.vStr("QTY"));
    return rows;
}

class CsvImport : public ::testing::Test {
public:
    // A and B are in the table before each test, so a case can name an existing key (planned as an
    // update) or a new one (planned as an add); the second argument of Add shows up as QTY.
    void SetUp() override {
        t.Open(dir.Path());
        t.Add("A", 1);
        t.Add("B", 2);
    }
    // Members are destroyed in reverse order of declaration, so t is closed before dir removes the
    // folder that holds its files.
    TempFolder dir;
    Sample_Table t;
};

}  // namespace

TEST_F(CsvImport, FilesAndWhatTheyPlan) {
    const struct {
        const char* what;
        std::string text, outcome;
    } cases[] = {
        {"plain, LF, header in any case", "code,Desc\nA,x\nC,y\n", "1 add 1 upd: U2=A|x A3=C|y"},
        {"CRLF, no line end at the end", "CODE,QTY\r\nC,1.5\r\nD,2", "2 add 0 upd: A2=C|1.5 A3=D|2"},
        {"a byte order mark is skipped", "\xEF\xBB\xBF" "CODE,DESC\r\nA,x\r\n", "0 add 1 upd: U2=A|x"},
        {"quoted fields: commas, doubled quotes, empty", "CODE,DESC\n\"C\",\"a, \"\"b\"\"\"\n\"D\",\"\"\n",
         "2 add 0 upd: A2=C|a, \"b\" A3=D|"},
        {"a line end inside quotes; lines counted from the file", "CODE,NOTES\nC,\"one\r\ntwo\nthree\"\nD,x\n",
         "2 add 0 upd: A2=C|one\r\ntwo\nthree A5=D|x"},
        {"empty lines are skipped", "CODE\n\nC\r\n\r\nD\n", "2 add 0 upd: A3=C A5=D"},
        {"UTF-8 values", "CODE,DESC\nC,Zoë Ångström\n", "1 add 0 upd: A2=C|Zoë Ångström"},
        {"the export's comma at each line's end", "CODE,DESC,\r\nA,x,\r\n", "0 add 1 upd: U2=A|x"},
        {"header only", "CODE,DESC\n", "0 add 0 upd:"},
        {"empty file", "", "error: The file has no header line"},
        {"unknown column", "CODE,COLOUR\nC,red\n", "error: Column \"COLOUR\" is not a field of SAMPLE.ADT"},
        {"column twice", "CODE,desc,DESC\nC,a,b\n", "error: Column \"DESC\" appears twice in the header"},
        {"no key column", "DESC,QTY\nx,1\n", "error: The header has no column for the primary key field CODE"},
        {"unterminated quote", "CODE,DESC\nC,x\nD,\"open\nE,y\n", "error: Line 3: a quoted field is not closed"},
        {"quote inside a field", "CODE,DESC\nC,x\"y\n", "error: Line 2: a quote inside a field that does not begin with one"},
        {"text after a closing quote", "CODE,DESC\nC,\"x\"y\n", "error: Line 2: text after the closing quote of a field"},
        {"too few fields", "CODE,DESC\nC,x\nD\n", "error: Line 3: the header has 2 fields, this line 1"},
        {"too many fields", "CODE,DESC\nC,x,\n", "error: Line 2: the header has 2 fields, this line 3"},
        {"not a number", "CODE,QTY\nC,12a\n", "error: Line 2: QTY: '12a' is not a valid floating point value"},
        {"not a date", "CODE,STARTDATE\nC,13/45/2020\n", "error: Line 2: STARTDATE: '13/45/2020' is not a valid date"},
        {"not a logical", "CODE,INACTIVE\nC,maybe\n", "error: Line 2: INACTIVE: 'maybe' is not a valid boolean value"},
        {"too long", "CODE,DESC\nC," + std::string(31, 'x') + "\n", "error: Line 2: DESC holds at most 30 bytes; the value has 31"},
        {"too long in bytes", "CODE\n" + std::string(5, 'x') + "ëëëë\n", "error: Line 2: CODE holds at most 10 bytes; the value has 13"},
        {"empty key", "CODE,DESC\n,x\n", "error: Line 2: the primary key field CODE is empty"},
        {"trailing blanks make no other key", "CODE,DESC\nC,x\nC ,z\n", "error: Line 3: the same primary key as line 2"},
        {"the same key twice", "CODE,DESC\nC,x\nD,y\n\"C\",z\n", "error: Line 4: the same primary key as line 2"},
    };
    // Every case plans against the same table, and the expectations depend on planning writing
    // nothing: the first case plans C as an add, and later cases still expect C to be an add.
    for (const auto& c : cases) EXPECT_EQ(Outcome(t, c.text), c.outcome) << c.what;
}

// The header puts DESC before CODE, so columns are matched to fields by name, not by position; B
// exists and is updated, C is new and is added.
TEST_F(CsvImport, AddsAndUpdatesByThePrimaryKey) {
    const CsvImportPlan plan = PlanCsvImport(t, ReadCsv("DESC,CODE,QTY\r\n\"new, b\",B,7\r\nadded,C,3\r\n"));
    ApplyCsvImport(t, plan, 0);
    // A is not in the file and keeps its values; B's quoted "new, b" is stored without quotes and
    // with its comma.
    EXPECT_EQ(Records(t), (std::vector<std::string>{"A||1", "B|new, b|7", "C|added|3"}));
}

TEST_F(CsvImport, AFailedWriteLeavesNoPartOfTheImport) {
    // A unique index the plan does not check: the engine refuses the third row's write, after
    // the first two were written in the same batch.
    Sample_Table fresh;
    // The plan checks only the primary key, so it accepts rows that break the unique DESC index: A
    // is updated to "one", C is added, and D's "one" collides with A's new DESC on the third
    // write.
    fresh.indexes = [](Sample_Table& s) {
        s.DefineIndex("PRIMARY", "CODE", kIndexUnique);
        s.DefineIndex("BYDESC", "DESC", kIndexUnique);
    };
    // The index definitions are assigned before Open; the table is opened in the same temporary
    // folder as the fixture's table, with "Other" as its second argument.
    fresh.Open(dir.Path(), "Other");
    fresh.Add("A", 1);
    const CsvImportPlan plan = PlanCsvImport(fresh, ReadCsv("CODE,DESC\nA,one\nC,two\nD,one\n"));
    EXPECT_EQ(plan.updated, 1);
    EXPECT_EQ(plan.added, 2);
    EXPECT_THROW(ApplyCsvImport(fresh, plan, 0), std::exception);
    std::vector<std::string> rows;
    // Only A with its old, empty DESC remains: the update of A and the add of C from the same
    // batch are gone as well.
    for (fresh.First(); !fresh.Eof(); fresh.Next()) rows.push_back(fresh.vStr("CODE") + "|" + fresh.vStr("DESC"));
    EXPECT_EQ(rows, (std::vector<std::string>{"A|"}));
    // The table takes writes as before.
    ApplyCsvImport(fresh, PlanCsvImport(fresh, ReadCsv("CODE,DESC\nC,two\n")), 0);
    EXPECT_EQ(fresh.RecordCount(), 2);
}
