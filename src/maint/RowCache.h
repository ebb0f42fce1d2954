#pragma once
// RowCache: the rows of a table as a grid sees them, by position in the table's current order,
// without holding the table in memory and without moving the table object's own cursor.
//
// - Rows are read through a reader (a second cursor over the table, same order, filter and
//   deleted-records setting) by stepping from a row whose position is known: the first row, the
//   last row, a row of the window, or a mark. The engine steps by key (WHERE key > last ...), so
//   no read ever skips rows by counting them (no OFFSET).
// - At most `capacity` rows are kept: one run of consecutive positions (the window).
// - The count is taken by a background thread on a reader of its own, so the window never waits
//   for it; until it is known, Count() is empty. It does not depend on the order, so a new order
//   keeps it. A mark every `markEvery` positions (the record number found there) is taken by
//   another thread only once a read needs one (a jump far from every known row); until then such
//   reads walk from the nearest known row.
// - A count or a walk for marks no longer wanted is interrupted and let go: nothing waits for it.
// - A record's position comes from the engine's count by key when it is far from every known
//   row, so a record found anywhere is placed at once. After such a count in a big order, a
//   third thread has the engine prepare positions in that order, so that later placements, from
//   this cache or any other on the same table, are short walks instead of counts; it is left to
//   finish when the cache moves on (only Release interrupts it).
// The cache is a snapshot: after the table's data, order or filter changed, call Reset.
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>
#include <unordered_map>
#include <utility>
#include <deque>
#include <vector>

#include "data/Engine.h"

namespace kv {

struct CachedRow {
    long long recNo = 0;
    bool deleted = false;
    std::vector<EngineValue> values;
};

class RowCache {
public:
    using ReaderFactory = std::function<std::unique_ptr<EngineTable>()>;

    // `openReader` opens a reader in the table's current order and filter; it is called on the
    // caller's thread only.
    explicit RowCache(ReaderFactory openReader, size_t capacity = 512, long long markEvery = 1024);
    ~RowCache();
    RowCache(const RowCache&) = delete;
    RowCache& operator=(const RowCache&) = delete;

    // Forgets every row, closes the readers and starts counting again.
    void Reset();
    // Forgets the rows and marks after the order changed (the filter and the deleted-records
    // setting unchanged); the count, taken or being taken, stays.
    void Reorder();
    // Closes the readers (and stops the count) until the next read; for exclusive work on the table.
    void Release();

    // The row at a position (0-based), or nullptr beyond the last row. Reads the rows around it
    // when it is not in the window; the pointer holds until the next call.
    const CachedRow* RowAt(long long position);
    // The position of a record in the current order, or nothing when it is not shown. Near a
    // known row or an end it is found by stepping; far from them by one count by key, and the
    // window moves around it, so the rows a grid shows next are at hand.
    std::optional<long long> PositionOf(long long recNo);

    // The number of rows, once counted.
    std::optional<long long> Count() const;
    // The number of rows, waiting for the count when it is not known yet (nothing when it failed).
    std::optional<long long> WaitForCount();
    // True when the count is known, no marks are wanted or the marks are taken, and positions
    // wanted are prepared.
    bool Complete() const;
    // Takes the marks now and blocks until the count, the marks and the positions are done (tests,
    // benchmarks).
    void WaitUntilComplete();

    size_t CachedRows() const { return rows_.size(); }
    // Rows stepped over by the reader since the last Reset (how far reads walked).
    long long RowsStepped() const { return stepped_; }

private:
    // What a background job (the count, or the marks) shares with the cache. A job no longer
    // wanted is told to stop and its reader interrupted; it keeps this state alive until it ends.
    struct Job {
        std::atomic<bool> stop{false}, done{false}, finished{false};
        std::atomic<long long> count{-1};
        std::mutex mutex;
        std::condition_variable wake;  // done, or finished
        EngineTable* reader = nullptr;  // under mutex, until the job lets it go
        std::vector<long long> marks;   // record number at position i * markEvery, under mutex
    };
    struct Running {
        std::thread thread;
        std::shared_ptr<Job> job;
    };
    // Runs `work` on a new reader in a thread; a job that cannot open one is finished at once.
    Running Start(std::function<void(EngineTable&, Job&)> work);
    // Stops a job; with `wait` until its reader is closed, and those of the jobs left to finish
    // too (before exclusive work).
    void Stop(Running& running, bool wait);
    // Lets a job finish on its own, no longer wanted here.
    void Leave(Running& running);
    static void Interrupt(Job& job);
    void StartCount();
    void ForgetRows();
    void AdoptMarks();
    void WantMarks();
    void WantPositions();
    EngineTable& Reader();
    bool GoTo(long long recNo);
    bool Step(bool forward);
    CachedRow Current() const;
    void ExtendForward(size_t rows);
    void ExtendBackward(size_t rows);
    bool Jump(long long position);
    // Makes the window the rows around the reader's current row, which is at `position`.
    void Surround(long long position);
    std::optional<long long> WindowPosition(long long recNo) const;

    ReaderFactory openReader_;
    size_t capacity_;
    long long markEvery_;
    std::unique_ptr<EngineTable> reader_;
    std::deque<CachedRow> rows_;
    long long first_ = 0;        // position of rows_.front()
    long long stepped_ = 0;

    Running count_, marking_, preparing_;
    // Jobs told to stop that may still be reading: joined once finished, or by Release.
    std::vector<Running> stopping_;
    std::vector<long long> marks_;                       // adopted from the counter
    std::unordered_map<long long, long long> markIndex_;  // record number -> mark number
    std::optional<std::pair<long long, long long>> placed_;  // the last record counted by key, and its position
};

}  // namespace kv
