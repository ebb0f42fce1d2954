// The table layer between real processes: record locks, exclusive use, concurrent increments
// and writers killed in the middle of their work.
#include <gtest/gtest.h>
#include <signal.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <random>
#include <thread>

#include "EngineTest.h"
#include "SampleTable.h"
#include "TempFolder.h"
#include "util/Clock.h"

using namespace kv;
using kv::test::EngineTest;
using kv::test::Eventually;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

// Real time, but a retry wait of one second lasts 10 ms, so contention tests run quickly.
class QuickRetryClock final : public Clock {
public:
    // Every reading is passed straight to a real SystemClock, so only sleeping differs from the
    // real clock.
    LocalTime LocalNow() const override { return real_.LocalNow(); }
    int UtcBiasMinutes() const override { return real_.UtcBiasMinutes(); }
    bool IsDaylightTime() const override { return real_.IsDaylightTime(); }
    std::int64_t TickMilliseconds() const override { return real_.TickMilliseconds(); }
    // Each wait is divided by 100, so a 1000 ms retry wait lasts 10 ms while the clock readings
    // above stay real.
    void Sleep(std::chrono::milliseconds d) override { std::this_thread::sleep_for(d / 100); }

private:
    // The real clock that every reading is forwarded to.
    SystemClock real_;
};

// A child process running `work`; talks to the parent through two pipes, one byte at a time.
class Child {
public:
    // Pipe up carries bytes from child to parent and pipe down carries them from parent to child.
    // In the child, work runs and the process ends with _exit: status 0, or 1 if work threw.
    // Because of _exit, the child never returns into the parent's test code and never runs the
    // destructors of the objects it copied in the fork.
    explicit Child(const std::function<void(Child&)>& work) {
        int up[2], down[2];
        // The constructor throws before forking when a pipe cannot be made.
        if (::pipe(up) != 0 || ::pipe(down) != 0) throw std::runtime_error("pipe");
        // Both processes continue from here, and only the child sees 0.
        pid_ = ::fork();
        if (pid_ == 0) {
            ::close(up[0]);
            ::close(down[1]);
            // The child closes the ends it does not use and keeps only the write end of up and the
            // read end of down.
            toParent_ = up[1];
            fromParent_ = down[0];
            int status = 0;
            try {
                work(*this);
            } catch (const std::exception& e) {
                // The child's exit status is its only report to the parent, so the message goes to
                // stderr.
                std::fprintf(stderr, "child: %s\n", e.what());
                status = 1;
            }
            ::_exit(status);
        }
        ::close(up[1]);
        ::close(down[0]);
        // The parent closes its copy of the child's write end. Once the child dies, no writer is
        // left, so HearFromChild reads end of file and returns '\0'. The loop that counts '+'
        // after a kill depends on this.
        fromChild_ = up[0];
        toChild_ = down[1];
    }
    // Kills and reaps a child that Kill or Wait has not already reaped, so no process outlives the
    // test, then closes the parent's two ends.
    ~Child() {
        if (pid_ > 0) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
        ::close(fromChild_);
        ::close(toChild_);
    }

    // In the child.
    void Tell(char c) const { (void)!::write(toParent_, &c, 1); }
    // Blocks until the parent says something, and returns '\0' if the parent's end is closed or
    // the read fails.
    char Hear() const {
        char c = 0;
        return ::read(fromParent_, &c, 1) == 1 ? c : '\0';
    }
    // In the parent.
    char HearFromChild() const {
        // Blocks for the next byte, and returns '\0' once the child has exited and its end is
        // closed.
        char c = 0;
        return ::read(fromChild_, &c, 1) == 1 ? c : '\0';
    }
    void Say(char c) const { (void)!::write(toChild_, &c, 1); }
    // SIGKILL gives the child no chance to finish or clean up. Setting pid_ to -1 stops the
    // destructor from killing it a second time.
    void Kill() {
        ::kill(pid_, SIGKILL);
        ::waitpid(pid_, nullptr, 0);
        pid_ = -1;
    }
    int Wait() {
        int status = 0;
        ::waitpid(pid_, &status, 0);
        pid_ = -1;
        // Uses the shell convention for the result. A child that ends normally gives its exit
        // code; one killed by SIGKILL (9) gives 137, so a check against 0 fails.
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

private:
    // -1 means no child is left to kill or wait for.
    pid_t pid_ = -1;
    // In the child only the first two descriptors are set; in the parent only the last two.
    int toParent_ = -1, fromParent_ = -1, fromChild_ = -1, toChild_ = -1;
};

class TableProcesses : public EngineTest {};
KV_ON_EVERY_ENGINE(TableProcesses);

}  // namespace

TEST_P(TableProcesses, ARecordLockedInOneProcessIsSeenInAnother) {
    TempFolder dir;
    Sample_Table t;
    t.Open(dir.Path());
    t.Add("A", 1);
    t.Add("B", 2);
    // The parent stays on A, so RecordIsLocked asks about the record the child edits.
    ASSERT_TRUE(t.FindKey({"A"}));

    for (const char ending : {'p', 'c', 'k'}) {  // post, cancel, killed
        // The child edits A and reports 'e' while it holds the lock. It posts on 'p' and cancels
        // otherwise, then reports 'd'. Its last Hear keeps it alive, with the table open, until
        // the Child is destroyed at the end of the iteration. For 'k' the child receives nothing
        // and is killed mid-edit.
        Child child([&](Child& self) {
            Sample_Table mine;
            mine.Open(dir.Path());
            mine.FindKey({"A"});
            mine.Edit();
            mine.sReal("QTY", 7);
            self.Tell('e');
            if (self.Hear() == 'p') mine.Post();
            else mine.Cancel();
            self.Tell('d');
            self.Hear();
        });
        // Waiting for 'e' makes sure the child's edit exists before the lock is checked.
        ASSERT_EQ(child.HearFromChild(), 'e');
        EXPECT_TRUE(t.RecordIsLocked());
        ASSERT_TRUE(t.FindKey({"B"}));
        EXPECT_FALSE(t.RecordIsLocked());  // only that record
        ASSERT_TRUE(t.FindKey({"A"}));
        if (ending == 'k') {
            child.Kill();
        } else {
            child.Say(ending);
            ASSERT_EQ(child.HearFromChild(), 'd');
        }
        EXPECT_TRUE(Eventually([&] { return !t.RecordIsLocked(); })) << ending;
        t.Refresh();
        // Only a post keeps 7. After a cancel or a kill, the child's change never reached the
        // file, so QTY stays 1.
        EXPECT_DOUBLE_EQ(t.vReal("QTY"), ending == 'p' ? 7 : 1) << ending;
        // Setting QTY back to 1 gives each ending the same starting value, and succeeding here
        // shows the parent can now take the lock itself.
        t.Edit();
        t.sReal("QTY", 1);
        t.Post();
    }
}

TEST_P(TableProcesses, ExclusiveUseIsRefusedWhileAnotherProcessHasTheTableOpen) {
    TempFolder dir;
    {
        Sample_Table t;
        t.Open(dir.Path());
        t.Add("A");
    }
    Child child([&](Child& self) {
        Sample_Table mine;
        mine.Open(dir.Path());
        // The child opens the table, reports 'o', and then blocks in Hear, keeping the table open
        // until it is killed.
        self.Tell('o');
        self.Hear();
    });
    ASSERT_EQ(child.HearFromChild(), 'o');
    Sample_Table t;
    t.Open(dir.Path());
    try {
        t.Reindex();
        ADD_FAILURE() << "reindexed while another process had the table open";
    } catch (const EADSDatabaseError& e) {
        EXPECT_EQ(std::string(e.what()), "Sample: Reindex: Could not open SAMPLE.ADT exclusive");
    }
    // After the refused Zap, the table is opened again; a single record shows nothing was removed.
    EXPECT_THROW(t.Zap(), Exception);
    t.Open(dir.Path());
    EXPECT_EQ(t.RecordCount(), 1);
    child.Kill();
    // Once the other process is gone, exclusive use must become possible, so Reindex is retried
    // until it succeeds.
    EXPECT_TRUE(Eventually([&] {
        try {
            t.Reindex();
            return true;
        } catch (const EADSDatabaseError&) {
            return false;
        }
    }));
}

TEST_P(TableProcesses, ConcurrentIncrementsLoseNothing) {
    TempFolder dir;
    {
        Sample_Table t;
        t.Open(dir.Path());
        for (int i = 0; i < 20; ++i) t.Add("R" + std::to_string(i), 0);
    }
    constexpr int kProcesses = 4, kCycles = 500;
    std::vector<std::unique_ptr<Child>> children;
    for (int p = 0; p < kProcesses; ++p) {
        children.push_back(std::make_unique<Child>([&, p](Child&) {
            QuickRetryClock clock;
            ScopedClock scope(clock);
            // Seeding with p + 1 gives each process its own repeatable order of records.
            std::mt19937 random(static_cast<unsigned>(p) + 1);
            Sample_Table mine;
            // A high limit makes a contended Edit keep waiting instead of failing.
            mine.SetRetryLimit(100000);
            mine.Open(dir.Path());
            for (int i = 0; i < kCycles; ++i) {
                if (!mine.FindKey({"R" + std::to_string(random() % 20)})) throw std::runtime_error("record missing");
                mine.Edit();  // locks, then reads what is stored now
                // The read and the write both happen while the lock is held. Two processes cannot
                // both read n and write n + 1, so no increment is lost.
                mine.sReal("QTY", mine.vReal("QTY") + 1);
                mine.PostRec();
            }
        }));
    }
    // A thrown "record missing" or a failed edit ends the child with 1, and a signal ends it with
    // 128 or more.
    for (auto& child : children) EXPECT_EQ(child->Wait(), 0);
    Sample_Table t;
    t.Open(dir.Path());
    double total = 0;
    for (t.First(); !t.Eof(); t.Next()) total += t.vReal("QTY");
    // 4 processes × 500 cycles: the 20 records must sum to 2000.
    EXPECT_EQ(total, kProcesses * kCycles);
}

TEST_P(TableProcesses, AWriterKilledMidWorkNeverDamagesTheTable) {
    TempFolder dir;
    {
        Sample_Table t;
        // The empty table is created once, so each writer only opens it.
        t.Open(dir.Path());
    }
    std::mt19937 random(5);
    long long confirmed = 0;  // records the writers reported posted
    for (int round = 0; round < 50; ++round) {
        Child child([&](Child& self) {
            Sample_Table mine;
            mine.Open(dir.Path());
            self.Tell('o');
            for (int i = 0;; ++i) {
                mine.Add("W" + std::to_string(round) + "_" + std::to_string(i), i, "11/26/2019");
                self.Tell('+');
            }
        });
        ASSERT_EQ(child.HearFromChild(), 'o') << "round " << round;  // killed at work, not while opening
        // The child is killed 5 to 44 ms after it reported the table open.
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(5 + random() % 40);
        while (std::chrono::steady_clock::now() < until) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        child.Kill();
        // Count the posts the writer confirmed before it died (the pipe ends when it does).
        for (char got = child.HearFromChild(); got == '+'; got = child.HearFromChild()) ++confirmed;
        Sample_Table t;
        ASSERT_NO_THROW(t.Open(dir.Path())) << "round " << round;
        // Both sides accumulate over the rounds, because every writer adds to the same table.
        ASSERT_GE(t.RecordCount(), confirmed) << "round " << round;
    }
    Sample_Table t;
    t.Open(dir.Path());
    EXPECT_GT(confirmed, 0);
    long long walked = 0;
    for (t.First(); !t.Eof(); t.Next()) ++walked;
    // A walk that agrees with RecordCount shows that no killed writer left records that the order
    // skips or repeats.
    EXPECT_EQ(walked, t.RecordCount());
}

TEST_P(TableProcesses, ImportWhileAnotherProcessExportsLosesNoRecord) {
    TempFolder dir;
    Sample_Table target;
    target.Open(dir / "target");
    // The source exports into the very file the target imports from.
    const std::string exportFile = target.ExportFileName();
    constexpr int kRecords = 150;

    Child exporter([&](Child&) {
        Sample_Table source;
        source.Open(dir / "source");
        source.SetExportFileName(exportFile);
        for (int i = 0; i < kRecords; ++i) {
            source.Add("C" + std::to_string(1000 + i), i);
            source.ExportRec(false, {}, false);  // one block appended per record
        }
    });
    int imported = 0;
    // The target imports repeatedly while the exporter is still appending, adding up what each
    // pass reports.
    for (int pass = 0; pass < 100000 && imported < kRecords; ++pass) imported += target.Import(true, 60, false, false);
    EXPECT_EQ(exporter.Wait(), 0);
    // A last import after the exporter has exited takes whatever was written after the final pass.
    imported += target.Import(true, 60, false, false);
    EXPECT_EQ(imported, kRecords);
    // Both the count reported and the records stored must be 150, so no record was lost or
    // imported twice.
    EXPECT_EQ(target.RecordCount(), kRecords);
}

namespace {

// How long `work` takes here, to spread kills over the time the same work takes in a child.
std::chrono::microseconds Duration(const std::function<void()>& work) {
    const auto start = std::chrono::steady_clock::now();
    work();
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

// Runs `work` in a child and kills it at a random moment within about twice `span` of its start.
void KillDuring(const std::function<void()>& work, std::chrono::microseconds span, std::mt19937& random) {
    Child child([&](Child& self) {
        self.Tell('s');
        work();
        self.Tell('d');
        self.Hear();
    });
    ASSERT_EQ(child.HearFromChild(), 's');
    // The sleep is uniform over 0 to 2 × span µs, so some kills land during the work and some
    // after it. The child's final Hear keeps a finished child alive until the kill.
    std::this_thread::sleep_for(std::chrono::microseconds(random() % (2 * span.count() + 1)));
    child.Kill();
}

}  // namespace

TEST(TableProcesses, ACreationKilledAtAnyMomentLeavesNoTableOrAWholeOne) {
    TempFolder dir;
    const auto span = Duration([&] {
        Sample_Table t;
        // Timed under its own name, so that table does not affect the rounds.
        t.Open(dir.Path(), "Measure");
    });
    std::mt19937 random(9);
    for (int round = 0; round < 300; ++round) {
        // A new name each round means every creation starts with no file.
        const std::string name = "MADE" + std::to_string(round);
        KillDuring(
            [&] {
                Sample_Table t;
                t.Open(dir.Path(), name);
                t.Add("A", 1);
            },
            span, random);
        Sample_Table t;
        ASSERT_NO_THROW(t.Open(dir.Path(), name)) << "round " << round;
        EXPECT_LE(t.RecordCount(), 1) << "round " << round;
        // Opened directly through the engine, the file must have two indexes, the same as any
        // whole table.
        EXPECT_EQ(EmbeddedEngine().Open(dir / (name + ".ADT"), false)->Indexes().size(), 2u) << "round " << round;
    }
}

TEST(TableProcesses, ProcessesOpeningAMissingTableAtOnceAllOpenTheOneTable) {
    TempFolder dir;
    constexpr int kProcesses = 4, kRounds = 50;
    for (int round = 0; round < kRounds; ++round) {
        const std::string name = "Shared" + std::to_string(round);
        std::vector<std::unique_ptr<Child>> children;
        for (int p = 0; p < kProcesses; ++p) {
            children.push_back(std::make_unique<Child>([&, p](Child& self) {
                self.Hear();  // all start together
                Sample_Table mine;
                mine.Open(dir.Path(), name);
                mine.Add("P" + std::to_string(p), p);
            }));
        }
        // Every child is forked before any of them is released, so their opens race.
        for (auto& child : children) child->Say('g');
        for (auto& child : children) EXPECT_EQ(child->Wait(), 0) << "round " << round;
        Sample_Table t;
        t.Open(dir.Path(), name);
        // Each process's record lands in the single table, so none is lost to a second creation.
        EXPECT_EQ(t.RecordCount(), kProcesses) << "round " << round;
    }
}

TEST(TableProcesses, AFileLeftWithoutATableByAKilledCreationIsMadeAgain) {
    for (const bool database : {false, true}) {
        TempFolder dir;
        // An empty file carries the table's name.
        const std::string path = dir.Write("SAMPLE.ADT", "");
        if (database) {  // a database whose table was never made
            sqlite3* db = nullptr;
            ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
            // Setting user_version makes SQLite write a real database file with no table in it;
            // the size check confirms it is no longer empty.
            ASSERT_EQ(sqlite3_exec(db, "PRAGMA user_version = 1", nullptr, nullptr, nullptr), SQLITE_OK);
            sqlite3_close(db);
            ASSERT_GT(std::filesystem::file_size(path), 0u);
        }
        Sample_Table t;
        ASSERT_NO_THROW(t.Open(dir.Path())) << database;
        t.Add("A", 3);
        ASSERT_TRUE(t.FindKey({"A"}));
        EXPECT_DOUBLE_EQ(t.vReal("QTY"), 3);
        EXPECT_EQ(EmbeddedEngine().Open(path, false)->Indexes().size(), 2u);
    }
}

TEST(TableProcesses, ARestructureKilledAtAnyMomentKeepsEveryRecord) {
    TempFolder dir;
    constexpr int kRecords = 40;
    // Declarations differ only in DESC length, so alternating between 30 and 31 forces a
    // restructure on every open.
    const auto declare = [](int descLength) {
        return [descLength](Sample_Table& t) {
            t.DefineField("CODE", 'C', 10, 0);
            t.DefineField("DESC", 'C', descLength, 0);
            t.DefineField("INACTIVE", 'L', 1, 0);
            t.DefineField("QTY", 'N', 8, 2);
            t.DefineField("STARTDATE", 'D', 8, 0);
            t.DefineField("NOTES", 'M', 10, 0);
        };
    };
    {
        Sample_Table t;
        t.declare = declare(30);
        t.Open(dir.Path());
        for (int i = 0; i < kRecords; ++i) t.Add("R" + std::to_string(i), i);
    }
    // The DESC length the file has after the last open that completed.
    int length = 30;
    // Opened as declared now, restructured when the file is of another declaration.
    const auto openAs = [&](Sample_Table& t, int descLength) {
        t.declare = declare(descLength);
        t.Open(dir.Path());
        if (t.StructureMatches()) return;
        t.Restructure();
        t.OpenTable();
    };
    // The timing run also moves the file to 31, and length records that.
    const auto span = Duration([&] {
        Sample_Table t;
        openAs(t, length = 31);
    });
    std::mt19937 random(11);
    for (int round = 0; round < 200; ++round) {
        const int next = length == 30 ? 31 : 30;
        KillDuring(
            [&] {
                Sample_Table t;
                openAs(t, next);
            },
            span, random);
        Sample_Table t;
        // This open either finishes the killed restructure or performs it again, depending on how
        // far the child got.
        ASSERT_NO_THROW(openAs(t, length = next)) << "round " << round;
        ASSERT_TRUE(t.StructureMatches());
        ASSERT_EQ(t.RecordCount(), kRecords) << "round " << round;
        ASSERT_TRUE(t.FindKey({"R" + std::to_string(round % kRecords)})) << "round " << round;
        // For example, round 45 checks that R5 still has QTY 5.
        EXPECT_DOUBLE_EQ(t.vReal("QTY"), round % kRecords);
    }
}
