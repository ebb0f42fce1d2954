// The export format, its reader, CSV and clone, on real tables in temporary folders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>
#include <fstream>
#include <limits>
#include <random>

#include "PeakMemory.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "TestHelpers.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/TextFile.h"

using namespace kv;
using kv::test::MessageOf;
using kv::test::ReadAll;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

// Every field of every record, as text, in key order.
std::vector<std::string> Dump(Sample_Table& t) {
    // Builds one string per record, in key order, so that two tables can be compared whole with a
    // single EXPECT_EQ.
    std::vector<std::string> rows;
    for (t.First(); !t.Eof(); t.Next()) {
        std::string row;
        // The format has no null for logicals (N) and memos (empty): those read back as false and "".
        for (const FieldDesc& f : t.Fields()) {
            // Logicals and memos are treated as never null, because a null there cannot survive
            // the export; comparing their null flags would report a difference on every round
            // trip.
            const bool nullable = f.type != 'L' && f.type != 'M';
            // Logicals go through BoolToYN, so both false and a null logical print as N.
            row += f.name + "=" + (f.type == 'L' ? BoolToYN(t.vBool(f.name)) : t.vStr(f.name)) +
                   (nullable && t.IsNull(f.name) ? "<null>" : "") + ";";
        }
        rows.push_back(row);
    }
    return rows;
}

// Two records: KVCOMM sets every field, with a description holding a comma and a memo holding
// CRLFs, a comma, an empty line and quotes; KVFAX sets only its key.
void Fill(Sample_Table& t) {
    t.AppendRec();
    t.sStr("CODE", "KVCOMM");
    t.sStr("DESC", "Communications, main");
    t.sBool("INACTIVE", true);
    t.sReal("QTY", 12.25);
    t.sStr("STARTDATE", "11/26/2019");
    t.sStr("NOTES", "line one\r\nline, two\r\n\r\nline \"four\"");
    t.PostRec();
    t.AppendRec();
    t.sStr("CODE", "KVFAX");  // everything else empty or null
    t.PostRec();
}

}  // namespace

TEST(ExportImport, ARoundTripKeepsEveryValue) {
    TempFolder dir;
    Sample_Table source, target;
    source.Open(dir / "a");
    Fill(source);
    source.SetExportFileName(dir / "move.exp");
    // With true every record is exported (two are imported below); with false, as in the lock
    // test, only the current record is (one is imported).
    source.ExportRec(true, "", false);
    const std::string text = ReadAll(dir / "move.exp");
    // Directive names are padded to 26 columns, and the key is padded to CODE's width of 10; the
    // six fields are CODE, DESC, INACTIVE, QTY, STARTDATE and NOTES.
    EXPECT_NE(text.find(".STARTREC\r\n.FILE                     SAMPLE.ADT\r\n.KEY                      KVCOMM    \r\n.FIELDS                   6\r\n"),
              std::string::npos);
    // A memo is written as its field name alone on a line, then its text, then .ENDMEMO, with the
    // memo's own CRLFs kept as line ends.
    EXPECT_NE(text.find("NOTES\r\nline one\r\nline, two\r\n\r\nline \"four\"\r\n.ENDMEMO\r\n"), std::string::npos);
    EXPECT_NE(text.find("INACTIVE                  Y\r\n"), std::string::npos);

    target.Open(dir / "b");
    target.SetExportFileName(dir / "move.exp");
    // Import returns the number of records it took from the file.
    EXPECT_EQ(target.Import(true, 60, false, false), 2);
    EXPECT_EQ(Dump(target), Dump(source));
    // A successful import deletes the file it read.
    EXPECT_FALSE(FileFound(dir / "move.exp"));  // consumed
    EXPECT_EQ(target.LastImportCounts().added, 2);
    EXPECT_EQ(target.LastImportCounts().updated, 0);

    // Importing the same records again updates them in place.
    source.SetExportFileName(dir / "again.exp");
    source.ExportRec(true, "", false);
    target.SetExportFileName(dir / "again.exp");
    // The second file carries the same keys, so both records are counted as updates and none as
    // adds.
    target.Import(true, 60, false, false);
    EXPECT_EQ(target.RecordCount(), 2);
    EXPECT_EQ(target.LastImportCounts().added, 0);
    EXPECT_EQ(target.LastImportCounts().updated, 2);
}

TEST(ExportImport, AChangedKeyUpdatesTheRightRecord) {
    struct Case {
        const char* what;
        // The codes in the target before the import; "after" lists the codes expected once it is
        // done, in key order.
        std::vector<std::string> present;  // codes in the target before the import
        std::vector<std::string> after;
    };
    const Case cases[] = {
        {"old key present", {"OLD", "X"}, {"NEW", "X"}},
        {"only the new key present", {"NEW"}, {"NEW"}},
        {"neither present", {"X"}, {"NEW", "X"}},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        Sample_Table source, target;
        source.Open(dir / "a");
        source.Add("OLD", 1);
        // SaveKey runs while the record still has CODE OLD, and the export then carries both that
        // key and the new one as .NEWKEY.
        ASSERT_TRUE(source.FindKey({"OLD"}));
        source.SaveKey();
        source.Edit();
        source.sStr("CODE", "NEW");
        source.sReal("QTY", 9);
        source.PostRec();
        source.SetExportFileName(dir / "key.exp");
        source.ExportRec(false, "", false);
        EXPECT_NE(ReadAll(dir / "key.exp").find(".NEWKEY                   NEW"), std::string::npos) << c.what;

        target.Open(dir / "b");
        // Three targets: one holds OLD (it must be renamed in place, leaving X alone), one holds
        // NEW already (it must be updated, not duplicated) and one holds neither (NEW must be
        // added).
        for (const std::string& code : c.present) target.Add(code, 1);
        target.SetExportFileName(dir / "key.exp");
        target.Import(true, 60, false, false);
        std::vector<std::string> codes;
        for (target.First(); !target.Eof(); target.Next()) codes.push_back(target.vStr("CODE"));
        EXPECT_EQ(codes, c.after) << c.what;
        ASSERT_TRUE(target.FindKey({"NEW"}));
        // QTY 9 is checked on NEW to show the values of the changed record went to whichever
        // record the key lookup found.
        EXPECT_DOUBLE_EQ(target.vReal("QTY"), 9) << c.what;
    }
}

TEST(ExportImport, ReaderRulesAndBadInput) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    t.SetExportFileName(dir / "in.exp");

    dir.Write("in.exp", "");
    // An empty file imports nothing, returns 0 and is deleted like a consumed one.
    EXPECT_EQ(t.Import(true, 60, false, false), 0);
    EXPECT_FALSE(FileFound(dir / "in.exp"));  // an empty file is deleted

    // A well-formed record whose DESC value is 300 characters long; DESC holds 30, so the import
    // stores the first 30 instead of refusing the record.
    const std::string block = ".STARTREC\r\n" + PadRight(".FILE", 26, ' ') + "SAMPLE.ADT\r\n" + PadRight(".KEY", 26, ' ') +
                              "A\r\n" + PadRight(".FIELDS", 26, ' ') + "6\r\n" + PadRight("CODE", 26, ' ') + "A\r\n" +
                              PadRight("DESC", 26, ' ') + std::string(300, 'd') + "\r\n.ENDREC\r\n\r\n";
    // A second record that names another table: the import stops with an error and keeps the file,
    // but the first, complete record has already been written.
    dir.Write("in.exp", block + ".STARTREC\r\n" + PadRight(".FILE", 26, ' ') + "OTHER.ADT\r\n");
    EXPECT_EQ(MessageOf([&] { t.Import(true, 60, false, false); }), "Import: File name does not match table name- OTHER.ADT");
    EXPECT_TRUE(FileFound(dir / "in.exp"));  // not consumed
    ASSERT_TRUE(t.FindKey({"A"}));           // the block before it stays
    EXPECT_EQ(t.vStr("DESC").size(), 30u);

    // Garbage, binary bytes, a block without .ENDREC, a 15 MB line, more field lines than the table has.
    std::mt19937 random(1);
    std::string junk;
    // Each call returns a 32-bit value, and the cast keeps its low byte, so any byte value can
    // appear, including zero and CR or LF.
    for (int i = 0; i < 5000; ++i) junk += static_cast<char>(random());
    std::string fields;
    // 200 field lines for names the table does not have.
    for (int i = 0; i < 200; ++i) fields += PadRight("NOFIELD" + std::to_string(i), 26, ' ') + "x\r\n";
    // A file that does not begin as an export file does is refused whole, and kept.
    for (const std::string& notExport : std::vector<std::string>{"garbage\r\n" + block, "CODE,DESC,\r\nA,x,\r\n", junk, "\r\n \r\n"}) {
        dir.Write("in.exp", notExport);
        EXPECT_EQ(MessageOf([&] { t.Import(true, 60, false, false); }), "Import: Not an export file of table SAMPLE.ADT: " + (dir / "in.exp"));
        EXPECT_TRUE(FileFound(dir / "in.exp"));
    }
    // This file starts with a valid record, so it passes the first check; then come garbage, the
    // junk bytes, a line of 15 MiB (under the 16 MiB line limit), and a record that has no .FILE
    // line, declares 300 fields, lists the 200 unknown names, and ends with a QTY that is not a
    // number and no .ENDREC.
    dir.Write("in.exp", block + "garbage\r\n" + junk + "\r\n" + std::string(15 * 1024 * 1024, 'z') + "\r\n.STARTREC\r\n" +
                            PadRight(".KEY", 26, ' ') + "B\r\n" + PadRight(".FIELDS", 26, ' ') + "300\r\n" + fields +
                            PadRight("CODE", 26, ' ') + "B\r\n" + PadRight("QTY", 26, ' ') + "notanumber\r\n");
    EXPECT_EQ(MessageOf([&] { t.Import(true, 60, false, false); }),
              "Field QTY not defined in SAMPLE.ADT\rString Value=notanumber");
    // The broken record B must not be posted in part, and the file must stay for another attempt.
    EXPECT_FALSE(t.FindKey({"B"}));  // never a partially written record
    EXPECT_TRUE(FileFound(dir / "in.exp"));
}

TEST(ExportImport, ARecordMarkedDeletedDeletesThatRecordOnly) {
    TempFolder dir;
    Sample_Table source, target;
    source.Open(dir / "a");
    source.Add("A");
    source.Add("B");
    ASSERT_TRUE(source.FindKey({"A"}));
    source.DeleteRec();
    // The deleted-records setting is static and shared by every table, so it is turned off right
    // after the export to keep it from reaching other tests.
    TKstAdsTable::SetShowDeleted(true);
    source.SetIndexName("PRIMARY");
    source.SetExportFileName(dir / "del.exp");
    source.ExportRec(true, "", false);
    TKstAdsTable::SetShowDeleted(false);
    // The deleted record A goes into the file with a .DELETE mark.
    EXPECT_NE(ReadAll(dir / "del.exp").find(".DELETE"), std::string::npos);

    target.Open(dir / "b");
    target.Add("A");
    target.Add("C");
    target.SetExportFileName(dir / "del.exp");
    target.Import(true, 60, false, false);
    std::vector<std::string> codes;
    for (target.First(); !target.Eof(); target.Next()) codes.push_back(target.vStr("CODE"));
    // The target loses A only; C, which the file does not name, stays, and B is added.
    EXPECT_EQ(codes, (std::vector<std::string>{"B", "C"}));
    EXPECT_EQ(target.LastImportCounts().deleted, 1);
    EXPECT_EQ(target.LastImportCounts().added, 1);
}

TEST(ExportImport, WaitsForTheFileAndForRecordLocks) {
    TempFolder dir;
    // With the fake clock installed for this scope, the import's waiting advances fake time rather
    // than real time, so the wait can be measured exactly.
    FakeClock clock(MakeLocalTime(2019, 11, 26, 9));
    ScopedClock scope(clock);
    Sample_Table t, other;
    t.Open(dir.Path());
    t.Add("A", 1);
    t.SetExportFileName(dir / "x.exp");
    t.FindKey({"A"});
    t.ExportRec(false, "", false);
    {
        // The holder keeps the file open for appending until the end of this block, so the import
        // finds it in use and gives up.
        TextFile holder;  // another writer holds the file
        OpenForAppend(holder, dir / "x.exp");
        EXPECT_EQ(MessageOf([&] { t.Import(true, 60, false, false); }), "Import File in use after 120 seconds: " + (dir / "x.exp"));
    }
    other.Open(dir.Path());
    other.FindKey({"A"});
    // Editing the same record from a second table object holds its lock while the import tries to
    // write it.
    other.Edit();  // holds the record
    const auto before = clock.TickMilliseconds();
    EXPECT_EQ(MessageOf([&] { t.Import(true, 2, false, false); }),
              "Import: Record lock failed after 1 minute. Table=" + dir.Path() + "SAMPLE.ADT Key=A         ");
    // The wait is counted on the fake clock: with 2 as the import's second argument it lasts
    // exactly 2000 ms.
    EXPECT_EQ(clock.TickMilliseconds() - before, 2000);
    other.Cancel();
    // Once the lock is released, the same file imports its one record.
    EXPECT_EQ(t.Import(true, 2, false, false), 1);
}

TEST(ExportImport, CsvIsReadBackByAnIndependentReader) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    Fill(t);
    t.Add("Q\"UOTE", 1);
    t.Add("Q\"UOTE2", 1);
    // Each call appends the current record; the first call also writes the header, because it
    // creates the file.
    for (t.First(); !t.Eof(); t.Next()) t.CreateCSVFile(dir.Path(), "out.csv", "", false, true);
    t.First();
    t.CreateCSVFile(dir.Path(), "out.csv", "", false, true);  // header only for a new file
    // After First, the record is KVCOMM again: the first call writes its line a second time and
    // this one writes nothing. The file ends up with a header plus KVCOMM, KVFAX, Q"UOTE, Q"UOTE2
    // and KVCOMM again, six rows in all.
    t.CreateCSVFile(dir.Path(), "out.csv", "", false, true);  // the same line again: suppressed
    const std::string csv = ReadAll(dir / "out.csv");
    // The header has no NOTES, so the memo is left out of the CSV, and every line ends with a
    // comma.
    EXPECT_EQ(csv.substr(0, csv.find("\r\n")), "CODE,DESC,INACTIVE,QTY,STARTDATE,");
    EXPECT_NE(csv.find("KVCOMM,\"Communications, main\",Y,12.25,11/26/2019,\r\n"), std::string::npos);
    // The check with Python's csv module runs only where python3 is installed. Row 1 is KVCOMM,
    // with its quoted comma read back whole. Row 3 is Q"UOTE, with the doubled quote undone.
    // KVCOMM's row has six fields because of the trailing comma.
    if (::access("/usr/bin/python3", X_OK) == 0 || ::access("/usr/local/bin/python3", X_OK) == 0) {
        const std::string script = dir.Write("read.py",
                                             "import csv,sys\n"
                                             "rows=list(csv.reader(open(sys.argv[1],newline='')))\n"
                                             "print(len(rows)); print(rows[1][1]); print(rows[3][0]); print(len(rows[1]))\n");
        const std::string command = "python3 " + script + " " + (dir / "out.csv") + " > " + (dir / "py.txt");
        ASSERT_EQ(std::system(command.c_str()), 0);
        EXPECT_EQ(ReadAll(dir / "py.txt"), "6\nCommunications, main\nQ\"UOTE\n6\n");
    }
    // The field list is matched without regard to case. "!Site:0200" makes a column SITE that
    // holds the text 0200 on every line, and the unknown NOFIELD gives an empty column. Only the
    // current record, KVCOMM, is written.
    t.CreateCSVFile(dir.Path(), "const.csv", "code,!Site:0200,NOFIELD", true, true);
    EXPECT_EQ(ReadAll(dir / "const.csv"), "CODE,SITE,NOFIELD,\r\nKVCOMM,0200,,\r\n");
}

TEST(ExportImport, CloneCopiesUnderANewKeyOrSaysWhy) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    Fill(t);
    ASSERT_TRUE(t.FindKey({"KVCOMM"}));
    // The new key is stored in upper case. The list names the fields the copy leaves empty: DESC
    // is cleared, and the empty item after it ends the list, so QTY is copied.
    EXPECT_EQ(t.CloneRecord("CODE", "kvcopy", "DESC,,QTY"), "");
    EXPECT_EQ(t.vStr("CODE"), "KVCOPY");
    EXPECT_EQ(t.vStr("DESC"), "");
    EXPECT_DOUBLE_EQ(t.vReal("QTY"), 12.25);  // the list ends at its first empty item
    EXPECT_EQ(t.vStr("NOTES"), "line one\r\nline, two\r\n\r\nline \"four\"");
    ASSERT_TRUE(t.FindKey({"KVCOMM"}));
    // A key that already exists gives a message, not an exception, and nothing is added.
    EXPECT_EQ(t.CloneRecord("CODE", "KVFAX", ""), "A record with this key (KVFAX) already exists");
    EXPECT_EQ(t.vStr("CODE"), "KVCOMM");  // back on the record it was cloned from
    // KVCOMM, KVFAX and KVCOPY: the failed clone added nothing.
    EXPECT_EQ(t.RecordCount(), 3);
}

// Each case puts text into a memo, DESC or the key that looks like the format's own lines
// (.ENDMEMO, .ENDREC, .KEY, field lines) or holds bare CR, bare LF or backslashes; none of it may
// end a value, start a record or set a field.
TEST(ExportImport, EveryValueComesBackExactlyAndNoValueMakesLinesOfItsOwn) {
    struct Case {
        const char* what;
        std::string code, desc, notes;
    };
    const Case cases[] = {
        {"memo line ending the memo", "M1", "kept", "a\r\n.ENDMEMO\r\nDESC                      injected"},
        {"memo line ending the record", "M2", "kept", "a\r\n.ENDREC\r\n.STARTREC"},
        {"memo end with blanks", "M3", "kept", ".ENDMEMO  \r\nb"},
        {"memo end already with a dot", "M4", "kept", "..ENDMEMO\r\n...ENDREC\r\n."},
        {"memo naming a key", "M5", "kept", ".KEY                      OTHER\r\n.FIELDS                   1"},
        {"memo with LF alone", "M6", "kept", "one\ntwo\n"},
        {"memo with CR alone", "M7", "kept", "one\rtwo\r"},
        {"memo with backslashes and mixed ends", "M8", "kept", "C:\\new\\r\\n\r\n\\\n\r\r\n"},
        {"memo of line ends only", "M9", "kept", "\r\n\r\n"},
        {"character value with LF", "C1", "x\nPROGRAM                   ../../../usr/bin/env", ""},
        {"character value with CR", "C2", "x\r.ENDREC", ""},
        {"character value with a backslash escape", "C3", "C:\\r\\n\\\\", ""},
        {"key with a line end", "K\r\n1", "kept", ""},
    };
    for (const Case& c : cases) {
        TempFolder dir;
        Sample_Table source, target;
        source.Open(dir / "a");
        source.AppendRec();
        source.sStr("CODE", c.code);
        source.sStr("DESC", c.desc);
        source.sStr("NOTES", c.notes);
        source.sBool("INACTIVE", true);
        source.sReal("QTY", 4);
        source.PostRec();
        // OTHER follows the record under test, so a value that cut its record short or started a
        // new one would disturb the count of 2 or OTHER's values.
        source.Add("OTHER", 8);
        source.SetExportFileName(dir / "move.exp");
        source.ExportRec(true, "", false);

        target.Open(dir / "b");
        target.SetExportFileName(dir / "move.exp");
        EXPECT_EQ(target.Import(true, 60, false, false), 2) << c.what;
        EXPECT_EQ(Dump(target), Dump(source)) << c.what;
        ASSERT_TRUE(target.FindKey({c.code})) << c.what;
        EXPECT_EQ(target.vStr("NOTES"), c.notes) << c.what;
        ASSERT_TRUE(source.FindKey({c.code}));
        EXPECT_EQ(target.vStr("DESC"), source.vStr("DESC")) << c.what;
        // DESC holds 30 bytes, so a long value is stored cut short in both tables; comparing the
        // first two characters with the text that was set shows the stored value still begins as
        // it did.
        EXPECT_EQ(target.vStr("DESC").substr(0, 2), c.desc.substr(0, 2)) << c.what;
        EXPECT_TRUE(target.vBool("INACTIVE")) << c.what;
    }
}

// Numbers of every size travel whole: each line keeps within the value column and each value
// comes back bit for bit (RATE, a double) or as the source holds it (QTY, rounded to its decimals).
TEST(ExportImport, NumbersOfEverySizeComeBackExactly) {
    using Limits = std::numeric_limits<double>;
    // The values span the largest and smallest doubles, the smallest normal and subnormal ones,
    // values near 1e255, negatives, fractions and zero.
    const double values[] = {1e255,         -1e300,         Limits::max(), Limits::lowest(), 1e254,  9.999999999999999e254,
                             Limits::min(), -Limits::min(), Limits::denorm_min(), 1e-300, -1e-20, 0.1,
                             -12.25,        123456789.125,  -7,            0};
    TempFolder dir;
    // RATE is an 8-byte 'E' field and QTY an 'N' field 20 wide with 2 decimals; the same layout is
    // given to both tables before they are opened.
    const auto declare = [](Sample_Table& s) {
        s.DefineField("CODE", 'C', 10, 0);
        s.DefineField("RATE", 'E', 8, 0);
        s.DefineField("QTY", 'N', 20, 2);
    };
    Sample_Table source, target;
    source.declare = target.declare = declare;
    source.indexes = target.indexes = [](Sample_Table& s) { s.DefineIndex("PRIMARY", "CODE", kIndexUnique); };
    source.Open(dir / "a");
    for (size_t i = 0; i < std::size(values); ++i) {
        source.AppendRec();
        source.sStr("CODE", "V" + std::to_string(i));
        source.sReal("RATE", values[i]);
        source.sReal("QTY", values[i]);
        source.PostRec();
    }
    source.SetExportFileName(dir / "move.exp");
    source.ExportRec(true, "", false);
    const std::string text = ReadAll(dir / "move.exp");
    // Splits the file at each CRLF: every line must fit within the 26-column name area plus
    // kMaxValueText.
    for (size_t start = 0, end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2) {
        EXPECT_LE(end - start, 26 + kMaxValueText) << text.substr(start, 40);
    }
    target.Open(dir / "b");
    target.SetExportFileName(dir / "move.exp");
    EXPECT_EQ(target.Import(true, 60, false, false), static_cast<int>(std::size(values)));
    for (size_t i = 0; i < std::size(values); ++i) {
        const std::string code = "V" + std::to_string(i);
        SCOPED_TRACE(code);
        ASSERT_TRUE(source.FindKey({code}));
        ASSERT_TRUE(target.FindKey({code}));
        // EXPECT_EQ compares doubles exactly, so RATE must come back with every bit as set.
        EXPECT_EQ(source.vReal("RATE"), values[i]);
        EXPECT_EQ(target.vReal("RATE"), values[i]);
        // QTY is compared with what the source holds after its rounding to 2 decimals, not with
        // the value that was set.
        EXPECT_EQ(target.vReal("QTY"), source.vReal("QTY"));
        EXPECT_EQ(target.vStr("RATE"), source.vStr("RATE"));
    }
}

TEST(ExportImport, AFileCutShortPostsNoPartOfItsLastRecord) {
    TempFolder dir;
    std::string whole;
    {
        Sample_Table source;
        source.Open(dir / "a");
        Fill(source);
        source.SetExportFileName(dir / "whole.exp");
        source.ExportRec(true, "", false);
        whole = ReadAll(dir / "whole.exp");
    }
    // The search for .STARTREC starts at 1 to skip the first record's header at 0, so this finds
    // the second record's .KEY line.
    const size_t second = whole.find(".KEY", whole.find(".STARTREC", 1));
    const size_t end = whole.find(".ENDREC", second);
    ASSERT_NE(end, std::string::npos);
    // Every cut from the second record's key line up to its end line, inside lines and between them.
    for (size_t cut = second; cut < end + 7; ++cut) {
        TempFolder folder;
        Sample_Table target;
        target.Open(folder.Path());
        target.SetExportFileName(folder / "in.exp");
        folder.Write("in.exp", whole.substr(0, cut));
        EXPECT_EQ(MessageOf([&] { target.Import(true, 60, false, false); }),
                  "Import: File ends inside a record (no .ENDREC): " + (folder / "in.exp"))
            << cut;
        EXPECT_TRUE(FileFound(folder / "in.exp")) << cut;
        // The table must be back in browse mode, not left inside an append or edit from the record
        // that was cut short.
        EXPECT_EQ(target.State(), TDataSetState::dsBrowse) << cut;
        EXPECT_EQ(target.RecordCount(), 1) << cut;  // the first record, whole
        EXPECT_FALSE(target.FindKey({"KVFAX"})) << cut;
        // Adding one record brings the count to 2, which shows no blank record from the cut-off
        // one was pending and got posted with it.
        target.Add("NEXT", 2);
        EXPECT_EQ(target.RecordCount(), 2) << cut;  // no blank record posted with it
    }
    TempFolder folder;
    Sample_Table target;
    target.Open(folder.Path());
    target.SetExportFileName(folder / "in.exp");
    // end + 9 takes in ".ENDREC" and its CRLF, and with that line complete both records import.
    folder.Write("in.exp", whole.substr(0, end + 9));  // through the end line
    EXPECT_EQ(target.Import(true, 60, false, false), 2);
}

TEST(ExportImport, ALineOrAMemoPastTheValueLimitIsRefusedWithoutBeingHeld) {
    // 16 MiB is 16777216 bytes, the limit named in both expected messages.
    constexpr std::size_t kLimit = 16 * 1024 * 1024;
    constexpr std::uintmax_t kGiB = std::uintmax_t{1} << 30;
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    const std::string path = dir / "in.exp";
    t.SetExportFileName(path);
    const std::string head = ".STARTREC\r\n" + PadRight(".FILE", 26, ' ') + "SAMPLE.ADT\r\n" + PadRight(".KEY", 26, ' ') + "A\r\n" +
                             PadRight(".FIELDS", 26, ' ') + "2\r\n" + PadRight("CODE", 26, ' ') + "A\r\n";
    // A gigabyte of zero bytes after the head that takes no room on disk: one endless line, or
    // memo lines of 1 MiB each.
    const auto write = [&](const std::string& text, bool memoLines) {
        dir.Write("in.exp", text);
        // Extending the file fills it with zero bytes up to 1 GiB.
        std::filesystem::resize_file(path, kGiB);
        if (!memoLines) return;
        const int fd = ::open(path.c_str(), O_WRONLY | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        // A CRLF is written every MiB after the head, so the memo is made of 1 MiB lines, each
        // under the line limit, whose total goes past the memo limit.
        for (std::uintmax_t at = text.size() + (1 << 20); at < kGiB; at += 1 << 20) {
            ASSERT_EQ(::pwrite(fd, "\r\n", 2, static_cast<off_t>(at)), 2);
        }
        ::close(fd);
    };
    const struct {
        std::string text;
        bool memoLines;
        std::string error;
    } cases[] = {
        {head + PadRight("DESC", 26, ' '), false, "Line of more than 16777216 bytes in " + path},
        {head + "NOTES\r\n", true, "Import: Memo of more than 16777216 bytes in " + path},
    };
    for (const auto& c : cases) {
        write(c.text, c.memoLines);
        const test::PeakMemoryGrowth memory;
        EXPECT_EQ(MessageOf([&] { t.Import(true, 60, false, false); }), c.error);
        // 4 × 16 MiB is 64 MiB, far below the 1 GiB file, so the import must refuse the value
        // while reading it, without holding the whole of it in memory.
        EXPECT_TRUE(memory.Below(4 * kLimit)) << c.error << ": " << memory.Bytes();
        EXPECT_FALSE(t.FindKey({"A"}));  // nothing of the record written
        EXPECT_TRUE(FileFound(path));    // and the file left as it was
    }
}

// Service records carry their configuration between tables, never their run: a record the
// import adds starts closed, one it updates keeps its own run; the maintenance window and kvctl
// both import through this.
TEST(ExportImport, AServiceRecordsRunStaysWithItsOwnTable) {
    TempFolder dir;
    Installation().sourceMode = '1';  // the tables in the folders given
    JobCtrl_Table source, target;
    source.Open(0, dir / "a");
    target.Open(0, dir / "b");
    // Adds the record if its key is missing, or else edits it, and gives it the fields of a
    // running job: loaded, responding, a PID, IDLE and an active date and time.
    const auto running = [](JobCtrl_Table& t, const std::string& code, const std::string& desc, const std::string& pid) {
        if (!t.FindKey({code})) {
            t.AppendRec();
            t.sStr("CODE", code);
        } else {
            t.Edit();
        }
        t.sStr("DESC", desc);
        t.sStr("PROGRAM", "kvsample");
        t.sBool("LOADED", true);
        t.sBool("RESPONDING", true);
        t.sStr("PID", pid);
        t.sStr("STATUS", "IDLE");
        t.sStr("ACTIVEDATE", "11/26/2019");
        t.sStr("ACTIVETIME", "07:00:00");
        t.sStr("STARTDATE", "11/26/2019");
        t.PostRec();
    };
    running(source, "KVA", "From a", "4645");
    running(source, "KVB", "From a", "4646");
    running(target, "KVB", "Here", "777");
    source.SetExportFileName(dir / "jobs.exp");
    source.First();
    source.ExportRec(true, "", false);
    target.SetExportFileName(dir / "jobs.exp");
    // Both records are imported: KVA as an add, KVB as an update of the target's own running
    // record.
    EXPECT_EQ(target.Import(true, 1, false, false), 2);

    const struct {
        const char* code;
        std::vector<std::pair<const char*, std::string>> fields;
    } cases[] = {
        {"KVA", {{"DESC", "From a"}, {"STARTDATE", "11/26/2019"}, {"LOADED", "False"}, {"RESPONDING", "False"}, {"PID", ""},
                 {"STATUS", "Closed"}, {"ACTIVEDATE", ""}, {"ACTIVETIME", ""}}},
        {"KVB", {{"DESC", "From a"}, {"LOADED", "True"}, {"RESPONDING", "True"}, {"PID", "777"}, {"STATUS", "IDLE"},
                 {"ACTIVEDATE", "11/26/2019"}, {"ACTIVETIME", "07:00:00"}}},
    };
    for (const auto& c : cases) {
        ASSERT_TRUE(target.FindKey({c.code})) << c.code;
        // KVA keeps the source's configuration (DESC, STARTDATE) but starts not loaded, not
        // responding, without a PID and Closed, with no active date or time. KVB takes DESC from
        // the source but keeps the target's PID 777, status and active times. Logicals read as
        // "True" or "False" through vStr.
        for (const auto& [field, value] : c.fields) EXPECT_EQ(target.vStr(field), value) << c.code << " " << field;
    }
}
