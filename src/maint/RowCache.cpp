#include "maint/RowCache.h"
#include "util/Trace.h"

#include <algorithm>
#include <cstdlib>

namespace kv {

RowCache::RowCache(ReaderFactory openReader, size_t capacity, long long markEvery)
    : openReader_(std::move(openReader)), capacity_(std::max<size_t>(capacity, 8)), markEvery_(std::max(markEvery, 1LL)) {
    StartCount();
}

RowCache::~RowCache() {
    Leave(preparing_);
    Stop(marking_, false);
    Stop(count_, false);
    for (Running& running : stopping_) running.thread.detach();  // each keeps its state alive until it ends
}

void RowCache::ForgetRows() {
    reader_.reset();
    rows_.clear();
    first_ = 0;
    stepped_ = 0;
    marks_.clear();
    markIndex_.clear();
    placed_.reset();
}

void RowCache::Reset() {
    Leave(preparing_);
    Stop(marking_, false);
    Stop(count_, false);
    ForgetRows();
    StartCount();
}

void RowCache::Reorder() {
    Leave(preparing_);
    Stop(marking_, false);
    ForgetRows();
    if (!count_.job || (count_.job->finished && !count_.job->done)) StartCount();  // none, or it failed
}

void RowCache::Release() {
    Stop(preparing_, true);
    Stop(marking_, true);
    Stop(count_, true);
    ForgetRows();
}

void RowCache::Interrupt(Job& job) {
    std::lock_guard lock(job.mutex);
    job.stop = true;
    if (job.reader) job.reader->Interrupt();
}

void RowCache::Leave(Running& running) {
    if (running.thread.joinable()) stopping_.push_back(std::move(running));
    running = {};
}

void RowCache::Stop(Running& running, bool wait) {
    if (running.job) Interrupt(*running.job);
    Leave(running);
    for (auto it = stopping_.begin(); it != stopping_.end();) {
        if (wait) Interrupt(*it->job);  // a job left to finish, too
        if (wait || it->job->finished) {
            it->thread.join();
            it = stopping_.erase(it);
        } else {
            ++it;
        }
    }
}

RowCache::Running RowCache::Start(std::function<void(EngineTable&, Job&)> work) {
    Running running{{}, std::make_shared<Job>()};
    std::unique_ptr<EngineTable> reader;
    try {
        reader = openReader_();
    } catch (const std::exception&) {
        running.job->finished = true;  // nothing to read (the table is closed); reads will report the error
        return running;
    }
    running.job->reader = reader.get();
    running.thread = std::thread([job = running.job, reader = std::move(reader), work = std::move(work)]() mutable {
        try {
            if (!job->stop) work(*reader, *job);
        } catch (const std::exception&) {
            // Interrupted, or the table changed under a walk: what was taken before stands.
            TraceIgnored("RowCache: a background walk");
        }
        {
            std::lock_guard lock(job->mutex);
            job->reader = nullptr;
        }
        reader.reset();  // the table is let go before anyone is told
        std::lock_guard lock(job->mutex);
        job->finished = true;
        job->wake.notify_all();
    });
    return running;
}

void RowCache::StartCount() {
    count_ = Start([](EngineTable& reader, Job& job) {
        const long long count = reader.Count(true);
        std::lock_guard lock(job.mutex);
        job.count = count;
        job.done = true;
        job.wake.notify_all();
    });
}

void RowCache::WantMarks() {
    if (!count_.job || marking_.job) return;
    marking_ = Start([every = markEvery_](EngineTable& reader, Job& job) {
        std::vector<long long> marks;
        long long position = 0;
        for (bool on = reader.First(); on && !job.stop; on = reader.Next(), ++position) {
            if (position % every == 0) marks.push_back(reader.RecNo());
        }
        if (job.stop) return;
        std::lock_guard lock(job.mutex);
        job.marks = std::move(marks);
        job.count = position;
        job.done = true;
        job.wake.notify_all();
    });
}

// Positions in the order prepared after a placement had to count: once per order, and left to
// finish when the cache moves on, since any later window on the table gains from them.
void RowCache::WantPositions() {
    if (preparing_.job || Reader().PositionsPrepared()) return;
    preparing_ = Start([](EngineTable& reader, Job&) { reader.PreparePositions(); });
}

bool RowCache::Complete() const {
    if (!count_.job) return false;
    const bool counted = count_.job->done || count_.job->finished;
    return counted && (!marking_.job || marking_.job->done || marking_.job->finished) && (!preparing_.job || preparing_.job->finished);
}

void RowCache::WaitUntilComplete() {
    WantMarks();
    if (count_.thread.joinable()) count_.thread.join();
    if (marking_.thread.joinable()) marking_.thread.join();
    if (preparing_.thread.joinable()) preparing_.thread.join();
    AdoptMarks();
}

std::optional<long long> RowCache::WaitForCount() {
    if (count_.job) {
        std::unique_lock lock(count_.job->mutex);
        count_.job->wake.wait(lock, [&] { return count_.job->done || count_.job->finished; });
    }
    return Count();
}

std::optional<long long> RowCache::Count() const {
    // The walk for marks counts too, later: its number is the newer one.
    long long count = marking_.job && marking_.job->done ? marking_.job->count.load() : -1;
    if (count < 0 && count_.job) count = count_.job->count;
    if (count < 0) return std::nullopt;
    return count;
}

void RowCache::AdoptMarks() {
    if (!marking_.job || !marking_.job->done || !marks_.empty()) return;
    std::lock_guard lock(marking_.job->mutex);
    marks_ = std::move(marking_.job->marks);
    marking_.job->marks.clear();
    for (size_t i = 0; i < marks_.size(); ++i) markIndex_[marks_[i]] = static_cast<long long>(i);
}

EngineTable& RowCache::Reader() {
    if (!reader_) reader_ = openReader_();
    return *reader_;
}

bool RowCache::GoTo(long long recNo) {
    EngineTable& reader = Reader();
    return reader.RecNo() == recNo || reader.Go(recNo);
}

bool RowCache::Step(bool forward) {
    ++stepped_;
    return forward ? Reader().Next() : Reader().Prior();
}

CachedRow RowCache::Current() const { return {reader_->RecNo(), reader_->CurrentDeleted(), reader_->Current()}; }

void RowCache::ExtendForward(size_t count) {
    if (rows_.empty() || !GoTo(rows_.back().recNo)) return;
    for (size_t i = 0; i < count && Step(true); ++i) {
        rows_.push_back(Current());
        if (rows_.size() > capacity_) {
            rows_.pop_front();
            ++first_;
        }
    }
}

void RowCache::ExtendBackward(size_t count) {
    if (rows_.empty() || !GoTo(rows_.front().recNo)) return;
    for (size_t i = 0; i < count && Step(false); ++i) {
        rows_.push_front(Current());
        --first_;
        if (rows_.size() > capacity_) rows_.pop_back();
    }
}

// Walks to `position` from the nearest row whose position is known and makes a new window
// around it. False when there is no row at that position.
bool RowCache::Jump(long long position) {
    AdoptMarks();
    struct Start {
        long long position, recNo;  // recNo 0: the first or last row of the table
        bool last = false;
    };
    std::vector<Start> starts{{0, 0, false}};
    if (const auto count = Count(); count && *count > 0) starts.push_back({*count - 1, 0, true});
    if (!rows_.empty()) {
        starts.push_back({first_, rows_.front().recNo});
        starts.push_back({first_ + static_cast<long long>(rows_.size()) - 1, rows_.back().recNo});
    }
    if (!marks_.empty()) {
        const size_t below = std::min(static_cast<size_t>(position / markEvery_), marks_.size() - 1);
        starts.push_back({static_cast<long long>(below) * markEvery_, marks_[below]});
        if (below + 1 < marks_.size()) starts.push_back({static_cast<long long>(below + 1) * markEvery_, marks_[below + 1]});
    }
    const Start start = *std::min_element(starts.begin(), starts.end(), [&](const Start& a, const Start& b) {
        return std::llabs(a.position - position) < std::llabs(b.position - position);
    });
    if (std::llabs(start.position - position) > markEvery_) WantMarks();  // the next jump this far will be short
    EngineTable& reader = Reader();
    bool on = start.recNo ? GoTo(start.recNo) : start.last ? reader.Last() : reader.First();
    for (long long at = start.position; on && at != position;) {
        const bool forward = at < position;
        on = Step(forward);
        at += forward ? 1 : -1;
    }
    rows_.clear();
    if (!on) return false;
    Surround(position);
    return true;
}

void RowCache::Surround(long long position) {
    rows_.clear();
    first_ = position;
    rows_.push_back(Current());
    const size_t page = std::min<size_t>(capacity_ / 2, 64);
    ExtendBackward(page / 2);
    ExtendForward(page);
}

const CachedRow* RowCache::RowAt(long long position) {
    if (position < 0) return nullptr;
    if (const auto count = Count(); count && position >= *count) return nullptr;
    const long long end = first_ + static_cast<long long>(rows_.size());
    if (rows_.empty() || position < first_ - 1 || position > end) {
        if (!Jump(position)) return nullptr;
    } else if (position == end) {
        ExtendForward(std::min<size_t>(capacity_ / 2, 64));
    } else if (position == first_ - 1) {
        ExtendBackward(std::min<size_t>(capacity_ / 2, 64));
    }
    if (position < first_ || position >= first_ + static_cast<long long>(rows_.size())) return nullptr;
    return &rows_[static_cast<size_t>(position - first_)];
}

std::optional<long long> RowCache::WindowPosition(long long recNo) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].recNo == recNo) return first_ + static_cast<long long>(i);
    }
    return std::nullopt;
}

std::optional<long long> RowCache::PositionOf(long long recNo) {
    if (const auto at = WindowPosition(recNo)) return at;
    if (placed_ && placed_->first == recNo) return placed_->second;  // the window has moved on since
    AdoptMarks();
    if (recNo == 0 || !Reader().Go(recNo)) return std::nullopt;
    // A record the grid moves to is read into the window first; one the table moved to (a search,
    // the last record) is either next to an end or far, where the count by key costs less than
    // steps over whole rows.
    const long long near = std::min<long long>(static_cast<long long>(capacity_), 16);
    // A few rows back from the record to a row of known position: a window row, a mark, or the start...
    for (long long steps = 0; steps <= near; ++steps) {
        const long long at = Reader().RecNo();
        if (const auto known = WindowPosition(at)) return *known + steps;
        if (const auto mark = markIndex_.find(at); mark != markIndex_.end()) return mark->second * markEvery_ + steps;
        if (!Step(false)) return steps;  // the record is `steps` rows after the first
    }
    // ...or a few forward to the end, once counted...
    if (!Reader().Go(recNo)) return std::nullopt;
    for (long long steps = 0; steps <= near; ++steps) {
        if (Step(true)) continue;
        const auto count = WaitForCount();
        return count ? std::optional<long long>(*count - 1 - steps) : std::nullopt;
    }
    // ...or, far from both, counted by key, with a window made around it for the rows shown next.
    // A record the reader does not show (deleted or filtered out meanwhile) is not placed: a step
    // back and forth from it lands elsewhere.
    if (!Reader().Go(recNo)) return std::nullopt;
    Step(false);
    if (!Step(true) || Reader().RecNo() != recNo) return std::nullopt;
    const long long position = Reader().Position(false);
    WantPositions();
    placed_ = {recNo, position};
    Surround(position);
    return position;
}

}  // namespace kv
