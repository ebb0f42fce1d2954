// What lets a view of a table cost the records that changed: the change stamp (unchanged
// records give the same stamp, any write anywhere a new one), posts committed together, and the
// index each engine keeps beside the declared ones for a filter that fixes fields; and commits
// that are not synced to disk.
#include <algorithm>
#include <optional>
#include <gtest/gtest.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <optional>
#include <unistd.h>
#include <algorithm>

#include "EngineTest.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "data/WriteBatch.h"

using namespace kv;
using kv::test::EngineTest;
using kv::test::PgTestServer;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

class ChangeStamp : public EngineTest {};
KV_ON_EVERY_ENGINE(ChangeStamp);

// Runs `work` in a child process and waits for it; true when it ended well.
bool InChild(const std::function<void()>& work) {
    const pid_t pid = ::fork();
    if (pid == 0) {
        int status = 0;
        try {
            work();
        } catch (...) {
            status = 1;
        }
        ::_exit(status);
    }
    int status = 0;
    return ::waitpid(pid, &status, 0) == pid && WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The first value of a query on the table file, through SQLite beside the layer.
std::string Query(const std::string& file, const std::string& sql) {
    sqlite3* db = nullptr;
    sqlite3_open_v2(file.c_str(), &db, SQLITE_OPEN_READONLY, nullptr);
    std::string all;
    sqlite3_exec(
        db, sql.c_str(),
        [](void* out, int columns, char** values, char**) {
            for (int i = 0; i < columns; ++i) *static_cast<std::string*>(out) += std::string(values[i] ? values[i] : "NULL") + "|";
            return 0;
        },
        &all, nullptr);
    sqlite3_close(db);
    return all;
}

}  // namespace

TEST_P(ChangeStamp, EveryWriteAndNewViewGivesANewStampNothingElseDoesWhereTheEngineCanTell) {
    TempFolder dir;
    Sample_Table view, writer;
    view.Open(dir.Path());
    writer.Open(dir.Path());
    writer.Add("A");
    EXPECT_EQ(Sample_Table().ChangeStamp(), 0u);  // closed

    std::uint64_t last = view.ChangeStamp();
    const auto changed = [&] {
        const std::uint64_t now = view.ChangeStamp();
        const bool differs = now != last;
        last = now;
        return differs;
    };
    // Reads and moves change nothing; an engine that cannot tell says "changed" every time.
    view.First();
    view.Refresh();
    EXPECT_EQ(changed(), OnServer());
    EXPECT_EQ(changed(), OnServer());

    const std::pair<const char*, std::function<void()>> cases[] = {
        {"a post through another object", [&] { writer.Add("B"); }},
        {"a post through this object", [&] { view.Add("C"); }},
        {"a delete", [&] {
             view.First();
             view.DeleteRec();
         }},
        {"another filter", [&] { view.ApplyFilter("CODE = \"B\""); }},
        {"another order", [&] { view.SetIndexName("BYDATE"); }},
        {"a reopen", [&] {
             view.CloseTable();
             view.Open(dir.Path());
         }},
        {"a post by another process", [&] {
             ASSERT_TRUE(InChild([&] {
                 Sample_Table other;
                 other.Open(dir.Path());
                 other.Add("D");
             }));
         }},
    };
    for (const auto& [what, act] : cases) {
        changed();
        act();
        EXPECT_TRUE(changed()) << what;
        EXPECT_EQ(changed(), OnServer()) << what << ", asked again";
    }
}

// A view that keeps what it read learns which records changed in the fields it shows, by any
// writer; a write of another field costs it nothing, and records that come, go or change in what
// decides whether and where they are shown (order, filter) make it read them all again.
TEST_P(ChangeStamp, TheRecordsChangedInWatchedFieldsAreNamedOthersCostNothing) {
    TempFolder dir;
    Sample_Table view, writer;
    writer.Open(dir.Path());
    for (const char* code : {"A", "B", "C"}) writer.Add(code);
    view.Open(dir.Path());
    view.SetIndexName("PRIMARY");
    view.ApplyFilter("INACTIVE = .F.");
    auto recNo = [&](const char* code) {
        writer.SetIndexName("PRIMARY");
        EXPECT_TRUE(writer.FindKey({code}));
        return writer.RecNo();
    };
    auto write = [&](const char* code, const char* field, const std::string& value) {
        recNo(code);
        writer.Edit();
        writer.sStr(field, value);
        writer.PostRec();
    };
    const std::vector<std::string> watched{"DESC", "QTY"};
    using Answer = std::optional<std::vector<long long>>;
    EXPECT_EQ(view.ChangedRecords(watched), std::nullopt);  // the first look reads everything
    const Answer nothing = OnServer() ? Answer() : Answer(std::vector<long long>{});
    const std::pair<const char*, std::function<Answer()>> cases[] = {
        {"nothing written", [&] { return nothing; }},
        {"a field not watched", [&] {
             write("A", "STARTDATE", "01/02/2020");
             return nothing;
         }},
        {"a watched field", [&] {
             write("B", "DESC", "changed");
             return Answer(std::vector<long long>{recNo("B")});
         }},
        {"the same value again", [&] {
             write("B", "DESC", "changed");
             return nothing;
         }},
        {"two records by another process", [&] {
             EXPECT_TRUE(InChild([&] {
                 write("C", "QTY", "7");
                 write("A", "DESC", "other");
             }));
             return Answer(std::vector<long long>{recNo("A"), recNo("C")});
         }},
        {"a field of the filter", [&] {
             recNo("A");
             writer.Edit();
             writer.sBool("INACTIVE", true);
             writer.PostRec();
             return Answer();
         }},
        {"after it, nothing", [&] { return nothing; }},
        {"a record that came", [&] {
             writer.Add("D");
             return Answer();
         }},
        {"a deleted record", [&] {
             recNo("D");
             writer.DeleteRec();
             return Answer();
         }},
        {"another order", [&] {
             view.SetIndexName("BYDATE");
             return Answer();
         }},
        {"a reopen", [&] {
             view.CloseTable();
             view.Open(dir.Path());
             return Answer();
         }},
        {"after it, a watched field", [&] {
             write("C", "DESC", "again");
             return OnServer() ? Answer() : Answer(std::vector<long long>{recNo("C")});
         }},
    };
    for (const auto& [what, step] : cases) {
        if (OnServer() && std::string(what) == "two records by another process") continue;  // the server is this process's
        const Answer expected = step();
        EXPECT_EQ(view.ChangedRecords(watched), OnServer() ? Answer() : expected) << what;
    }
}

// The list of changed records stays no longer than the table however much is written, and a
// reader that asks after every write, or only now and then, misses no change.
TEST(ChangeStamp, TheListOfChangedRecordsStaysBoundedAndNoReaderMissesAChange) {
    TempFolder dir;
    Sample_Table writer, often, seldom;
    writer.Open(dir.Path());
    for (const char* code : {"A", "B", "C"}) writer.Add(code);
    writer.SetIndexName("PRIMARY");
    const std::vector<std::string> watched{"DESC", "QTY"};
    using Answer = std::optional<std::vector<long long>>;
    for (Sample_Table* view : {&often, &seldom}) {
        view->Open(dir.Path());
        view->SetIndexName("PRIMARY");
        EXPECT_EQ(view->ChangedRecords(watched), std::nullopt);
    }
    auto recNo = [&](const std::string& code) {
        EXPECT_TRUE(writer.FindKey({code}));
        return writer.RecNo();
    };
    auto write = [&](const std::string& code, const std::string& value) {
        recNo(code);
        writer.Edit();
        writer.sStr("DESC", value);
        writer.PostRec();
    };
    for (int round = 0; round < 300; ++round) {
        const std::string n = std::to_string(round);
        if (round % 2 == 0) {
            write("A", "a" + n);
            write("C", "c" + n);
            EXPECT_EQ(often.ChangedRecords(watched), Answer(std::vector<long long>{recNo("A"), recNo("C")})) << round;
        } else {
            writer.Add("X" + n);  // a record that comes and goes
            recNo("X" + n);
            writer.DeleteRec();
            EXPECT_EQ(often.ChangedRecords(watched), std::nullopt) << round;
        }
    }
    EXPECT_EQ(seldom.ChangedRecords(watched), std::nullopt);  // behind records that came and went
    write("B", "last");
    for (Sample_Table* view : {&often, &seldom}) EXPECT_EQ(view->ChangedRecords(watched), Answer(std::vector<long long>{recNo("B")}));
    // One entry per record written (A, B, C) and one for all the records that came and went.
    EXPECT_EQ(Query(dir / "SAMPLE.ADT", "SELECT count(*) FROM kv_changes"), "4|");
}

TEST_P(ChangeStamp, PostsCommittedTogetherEachStillSucceedOrFailAlone) {
    TempFolder dir;
    Sample_Table t, reader;
    t.Open(dir.Path());
    for (const char* code : {"A", "B", "C", "D", "E"}) t.Add(code);
    reader.Open(dir.Path());
    {
        WriteBatch batch(t, 2);
        for (t.First(); !t.Eof(); t.Next()) {
            t.Edit();
            t.sStr("DESC", "reset " + t.vStr("CODE"));
            t.PostRec();
            batch.Posted();
        }
        // A post the engine refuses (a duplicate key) fails alone; the batch goes on.
        t.First();
        t.Edit();
        t.sStr("CODE", "B");
        EXPECT_THROW(t.PostRec(), EADSDatabaseError);
        t.Last();
        t.Edit();
        t.sStr("DESC", "last");
        t.PostRec();
        batch.Commit();
    }
    std::vector<std::string> seen;
    for (reader.First(); !reader.Eof(); reader.Next()) seen.push_back(reader.vStr("CODE") + "=" + reader.vStr("DESC"));
    EXPECT_EQ(seen, (std::vector<std::string>{"A=reset A", "B=reset B", "C=reset C", "D=reset D", "E=last"}));
}

TEST(ChangeStamp, ABatchIsSeenByOthersWhenItIsCommittedAndClosingKeepsIt) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    t.Add("A");
    t.Add("B");
    const std::string file = dir / "SAMPLE.ADT";
    WriteBatch batch(t, 2);
    t.First();
    t.Edit();
    t.sStr("DESC", "one");
    t.PostRec();
    batch.Posted();
    EXPECT_EQ(Query(file, "SELECT \"DESC\" FROM SAMPLE WHERE CODE = 'A'"), "|");  // not committed yet
    t.Next();
    t.Edit();
    t.sStr("DESC", "two");
    t.PostRec();
    batch.Posted();  // the second post ends the batch
    EXPECT_EQ(Query(file, "SELECT group_concat(\"DESC\") FROM SAMPLE"), "one,two|");
    t.First();
    t.Edit();
    t.sStr("DESC", "three");
    t.PostRec();
    t.CloseTable();  // ends the open batch with what it wrote
    EXPECT_EQ(Query(file, "SELECT \"DESC\" FROM SAMPLE WHERE CODE = 'A'"), "three|");
}

// A walk over the whole table (the service grid's read) that holds a snapshot gives the rows of
// one moment: a record another connection changes behind the rows read ahead is seen as it was.
TEST(ChangeStamp, AReaderHoldingASnapshotWalksOneMomentsRows) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    for (int i = 0; i < 100; ++i) t.Add("R" + std::to_string(100 + i));
    const auto qty = [&](const EngineTable& reader) { return std::get<double>(reader.Current()[3]); };
    for (const bool hold : {false, true}) {
        const std::unique_ptr<EngineTable> reader = t.OpenReader();
        if (hold) reader->HoldSnapshot();
        ASSERT_TRUE(reader->First());  // reads the first page ahead
        const double before = qty(*reader);
        ASSERT_TRUE(t.FindKey({"R100"}));
        t.Edit();
        t.sReal("QTY", before + 1);
        t.PostRec();
        ASSERT_TRUE(t.FindKey({"R199"}));
        t.Edit();
        t.sReal("QTY", before + 1);
        t.PostRec();
        int rows = 1;
        double last = 0;
        for (; reader->Next(); ++rows) last = qty(*reader);
        EXPECT_EQ(rows, 100) << hold;
        EXPECT_EQ(last, hold ? before : before + 1) << hold;
        ASSERT_TRUE(reader->First());
        EXPECT_EQ(qty(*reader), hold ? before : before + 1) << hold;
    }
}

// The index each engine keeps for a filter that fixes fields, seen from beside the layer.
class FilterIndex : public EngineTest {
protected:
    // The answer of a query on the table SAMPLE.ADT of `dir` (%T on the server): each row's
    // first value followed by "|". The server plans without sequential scans, as over a table of
    // many rows.
    std::string Ask(const TempFolder& dir, const std::string& sqlite, const std::string& server) const {
        if (!OnServer()) return Query(dir / "SAMPLE.ADT", sqlite);
        const PgTableName n = PgTableNameOf(dir / "SAMPLE.ADT", "");
        PgConnection db(PgTestServer::Shared()->ConnInfo());
        db.Run("SET enable_seqscan = off", "Test query");
        const PgResult r = db.Exec(ReplaceString(server, "%T", PgQuote(n.schema) + "." + PgQuote(n.table)), "Test query");
        std::string all;
        for (int row = 0; row < r.Rows(); ++row) all += r.Text(row, 0) + "|";
        return all;
    }

    std::string FilterIndexes(const TempFolder& dir) const {
        return Ask(dir, "SELECT name FROM sqlite_master WHERE name LIKE 'kv_filter_%' ORDER BY name",
                   "SELECT c.relname FROM pg_index i JOIN pg_class c ON c.oid = i.indexrelid WHERE i.indrelid = '%T'::regclass "
                   "AND c.relname LIKE 'kv\\_filter\\_%' ORDER BY c.relname");
    }
};
KV_ON_EVERY_ENGINE(FilterIndex);

TEST_P(FilterIndex, AFilterThatFixesAFieldIsServedByAnIndexTheDeclarationNeverSees) {
    TempFolder dir;
    const std::string filter = "(INACTIVE = .F.) AND (DESC = \"HERE\")";
    // The plan of the query the cursor runs for the next page of the filter.
    const auto nextPage = [&] {
        return Ask(
            dir,
            "EXPLAIN QUERY PLAN SELECT CODE FROM SAMPLE WHERE _DELETED = 0 AND ((\"INACTIVE\" = 0) AND "
            "(\"DESC\" = 'HERE' COLLATE RTRIM)) AND (CODE, _RECNO) > ('C105', 6) ORDER BY CODE ASC, _RECNO ASC LIMIT 32",
            "EXPLAIN SELECT \"CODE\" FROM %T WHERE \"_DELETED\" = 0 AND ((((\"INACTIVE\" <> 0)) = FALSE) AND "
            "(rtrim((\"DESC\"), ' ') COLLATE \"C\" = rtrim(('HERE'::text), ' '))) AND (\"CODE\", \"_RECNO\") > ('C105', 6) "
            "ORDER BY \"CODE\" ASC, \"_RECNO\" ASC LIMIT 32");
    };
    const std::string name = OnServer() ? "kv_filter_SAMPLE/INACTIVE_DESC__CODE" : "kv_filter_INACTIVE_DESC__CODE";
    std::vector<std::string> expected;
    {
        Sample_Table t;
        t.Open(dir.Path());
        for (int i = 0; i < 50; ++i) {
            t.Add("C" + std::to_string(100 + i));
            t.sStr("DESC", i % 5 == 0 ? "HERE" : "ELSEWHERE");
            t.PostRec();
            if (i % 5 == 0) expected.push_back("C" + std::to_string(100 + i));
        }
        EXPECT_EQ(FilterIndexes(dir), "");
        t.ApplyFilter(filter);
        t.RespectFilterInCounts();
        EXPECT_EQ(t.RecordCount(), 10);
        std::vector<std::string> codes;
        for (t.First(); !t.Eof(); t.Next()) codes.push_back(t.vStr("CODE"));
        EXPECT_EQ(codes, expected);
        EXPECT_EQ(t.IndexCount(), 2);
        EXPECT_TRUE(t.IndexesMatch());
        EXPECT_TRUE(t.StructureMatches());
    }
    // The index holds the fixed fields and then the order's, so the filtered rows come in order.
    EXPECT_EQ(FilterIndexes(dir), name + "|");
    EXPECT_NE(nextPage().find(name), std::string::npos) << nextPage();
    EXPECT_EQ(nextPage().find(OnServer() ? "Sort" : "TEMP B-TREE"), std::string::npos) << nextPage();

    // A reopen finds the indexes as declared; a reindex keeps the filter's.
    Sample_Table t;
    t.Open(dir.Path());
    EXPECT_TRUE(t.IndexesMatch());
    t.Reindex();
    EXPECT_EQ(FilterIndexes(dir), name + "|");
    t.ApplyFilter(filter);
    std::vector<std::string> codes;
    for (t.First(); !t.Eof(); t.Next()) codes.push_back(t.vStr("CODE"));
    EXPECT_EQ(codes, expected);
}

TEST_P(FilterIndex, ATableHoldsAFewAtMostAndAFilterWithoutFixedFieldsMakesNone) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    t.Add("A");
    t.ApplyFilter("(CODE = \"A\") OR (QTY > 1)");
    EXPECT_EQ(FilterIndexes(dir), "");
    for (const char* filter : {"CODE = \"A\"", "QTY = 1", "DESC = \"X\"", "INACTIVE = .T.", "STARTDATE = CTOD(\"01/02/2020\")"}) {
        t.ApplyFilter(filter);
    }
    const std::string made = FilterIndexes(dir);
    EXPECT_EQ(std::count(made.begin(), made.end(), '|'), 4) << made;
    t.ApplyFilter("CODE = \"A\"");
    t.RespectFilterInCounts();
    EXPECT_EQ(t.RecordCount(), 1);
}

// The records marked deleted have an index of the engine's: tables get it when made, a file made
// before at its first count that may write; the declared structure never shows it and a reindex
// keeps it.
TEST(DeletedIndex, TheEnginesIndexOfDeletedRecordsIsNeverDeclaredAndAReindexKeepsIt) {
    TempFolder dir;
    const std::string file = dir / "SAMPLE.ADT";
    const std::string listed = "SELECT name FROM sqlite_master WHERE name = 'kv_deleted'";
    Sample_Table t;
    t.Open(dir.Path());
    EXPECT_EQ(Query(file, listed), "kv_deleted|");
    for (int i = 0; i < 30; ++i) {
        t.Add("C" + std::to_string(100 + i));
        if (i % 4 == 0) t.DeleteRec();
    }
    EXPECT_EQ(t.IndexCount(), 2);
    EXPECT_TRUE(t.IndexesMatch());
    EXPECT_TRUE(t.StructureMatches());
    t.Reindex();
    EXPECT_EQ(Query(file, listed), "kv_deleted|");
    t.CloseTable();

    // A file without it: counted right all the same, and given it by the first count that may write.
    for (bool exclusive : {true, false}) {
        SCOPED_TRACE(exclusive ? "exclusive" : "shared");
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(file.c_str(), &db), SQLITE_OK);
        sqlite3_exec(db, "DROP INDEX IF EXISTS kv_deleted", nullptr, nullptr, nullptr);
        sqlite3_close(db);
        t.SetExclusive(exclusive);
        t.OpenTable();
        EXPECT_EQ(t.RecordCount(), 22);
        t.SetIndexName("PRIMARY");
        ASSERT_TRUE(t.FindKey({"C117"}));
        if (!exclusive) {
            const std::unique_ptr<EngineTable> reader = t.OpenReader();
            ASSERT_TRUE(reader->Go(t.RecNo()));
            EXPECT_EQ(reader->Position(false), 12);
        }
        EXPECT_EQ(Query(file, listed), exclusive ? "" : "kv_deleted|");
        EXPECT_TRUE(t.IndexesMatch());
        t.CloseTable();
    }
}

// Counts the disk syncs of the SQLite files opened while it is the default VFS: each file's
// methods are those of the default VFS but for a sync, which is counted first.
class SyncCounter {
public:
    SyncCounter() : base_(sqlite3_vfs_find(nullptr)), vfs_(*base_) {
        self_ = this;
        vfs_.zName = "kv-sync-counter";
        vfs_.szOsFile = Offset() + static_cast<int>(sizeof(Extra));
        vfs_.xOpen = [](sqlite3_vfs*, sqlite3_filename name, sqlite3_file* file, int flags, int* outFlags) {
            const int rc = self_->base_->xOpen(self_->base_, name, file, flags, outFlags);
            if (rc != SQLITE_OK || !file->pMethods) return rc;
            Extra& extra = ExtraOf(file);
            extra.original = file->pMethods;
            extra.methods = *file->pMethods;
            extra.methods.xSync = [](sqlite3_file* f, int syncFlags) {
                ++self_->syncs_;
                return ExtraOf(f).original->xSync(f, syncFlags);
            };
            file->pMethods = &extra.methods;
            return rc;
        };
        sqlite3_vfs_register(&vfs_, 1);
    }
    ~SyncCounter() {
        sqlite3_vfs_unregister(&vfs_);
        sqlite3_vfs_register(base_, 1);
        self_ = nullptr;
    }
    int Syncs() const { return syncs_; }

private:
    struct Extra {
        const sqlite3_io_methods* original;
        sqlite3_io_methods methods;
    };
    static int Offset() { return (self_->base_->szOsFile + 15) / 16 * 16; }
    static Extra& ExtraOf(sqlite3_file* file) { return *reinterpret_cast<Extra*>(reinterpret_cast<char*>(file) + Offset()); }

    static inline SyncCounter* self_ = nullptr;
    sqlite3_vfs* base_;
    sqlite3_vfs vfs_;
    int syncs_ = 0;
};

TEST(Durable, ACommitIsSyncedToDiskUnlessTheOpenTableIsMadeNotDurable) {
    TempFolder dir;
    const std::string file = dir / "SAMPLE.ADT";
    SyncCounter counter;
    // Another process's connection keeps the journal (a new journal's first write is synced
    // whatever the setting, as is the checkpoint when the last connection closes).
    Sample_Table other;
    other.Open(dir.Path());
    other.Add("0");
    struct Case {
        std::optional<bool> durable;  // none: as opened
        const char* code;
        bool synced;
    };
    for (const Case& c : {Case{false, "A", false}, Case{std::nullopt, "B", true}, Case{true, "C", true}, Case{false, "D", false}}) {
        SCOPED_TRACE(c.code);
        Sample_Table t;
        t.Open(dir.Path());
        if (c.durable) t.SetDurable(*c.durable);
        const int before = counter.Syncs();
        t.Add(c.code);
        EXPECT_EQ(counter.Syncs() > before, c.synced);
        // Committed either way: another connection reads it.
        EXPECT_EQ(Query(file, std::string("SELECT CODE FROM SAMPLE WHERE CODE = '") + c.code + "'"), std::string(c.code) + "|");
        t.CloseTable();
    }
}

// A writer not durable syncs when it chooses: its commits are read by others at once, and one
// sync puts all of them on disk.
TEST(Durable, SyncToDiskSyncsTheCommitsMadeSinceOnce) {
    TempFolder dir;
    const std::string file = dir / "SAMPLE.ADT";
    SyncCounter counter;
    Sample_Table other;
    other.Open(dir.Path());
    other.Add("0");
    Sample_Table t;
    t.Open(dir.Path());
    t.SetDurable(false);
    const int before = counter.Syncs();
    for (const char* code : {"A", "B", "C"}) {
        t.Add(code);
        EXPECT_EQ(Query(file, std::string("SELECT CODE FROM SAMPLE WHERE CODE = '") + code + "'"), std::string(code) + "|");
    }
    EXPECT_EQ(counter.Syncs(), before);
    t.SyncToDisk();
    EXPECT_EQ(counter.Syncs(), before + 1);
    t.CloseTable();
}
