#include "maint/RowCache.h"

#include <algorithm>
#include <cstdlib>

namespace kv {

RowCache::RowCache(ReaderFactory openReader, size_t capacity, long long markEvery)
    : openReader_(std::move(openReader)), capacity_(std::max<size_t>(capacity, 8)), markEvery_(std::max(markEvery, 1LL)) {
    StartCount();
}

RowCache::~RowCache() {
    StopCount(false);
    for (auto& [thread, state] : stopping_) thread.detach();  // each keeps its state alive until it ends
}

void RowCache::Reset() {
    StopCount(false);
    reader_.reset();
    rows_.clear();
    first_ = 0;
    stepped_ = 0;
    marks_.clear();
    markIndex_.clear();
    StartCount();
}

void RowCache::Release() {
    StopCount(true);
    reader_.reset();
    rows_.clear();
    first_ = 0;
    stepped_ = 0;
    marks_.clear();
    markIndex_.clear();
}

void RowCache::StopCount(bool wait) {
    if (state_) {
        std::lock_guard lock(state_->mutex);
        state_->stop = true;
        state_->wake.notify_all();
    }
    if (counter_.joinable()) stopping_.emplace_back(std::move(counter_), state_);
    state_.reset();
    for (auto it = stopping_.begin(); it != stopping_.end();) {
        if (wait || it->second->finished) {
            it->first.join();
            it = stopping_.erase(it);
        } else {
            ++it;
        }
    }
}

void RowCache::StartCount() {
    state_ = std::make_shared<CountState>();
    std::unique_ptr<EngineTable> reader;
    try {
        reader = openReader_();
    } catch (const std::exception&) {
        state_->complete = true;  // nothing to count (the table is closed); reads will report the error
        return;
    }
    counter_ = std::thread([state = state_, reader = std::move(reader), every = markEvery_]() mutable {
        struct Finished {
            CountState& state;
            std::unique_ptr<EngineTable>& reader;
            ~Finished() {
                reader.reset();  // the table is let go before anyone is told
                std::lock_guard lock(state.mutex);
                state.finished = true;
                state.wake.notify_all();
            }
        } finished{*state, reader};
        long long position = 0;
        std::vector<long long> marks;
        try {
            const long long count = reader->Count(true);
            {
                std::unique_lock lock(state->mutex);
                state->count = count;
                state->wake.notify_all();
                state->wake.wait(lock, [&] { return state->marksWanted || state->stop; });
            }
            for (bool on = !state->stop && reader->First(); on && !state->stop; on = reader->Next(), ++position) {
                if (position % every == 0) marks.push_back(reader->RecNo());
            }
        } catch (const std::exception&) {
            // The table changed under the walk; the count taken first stands, jumps walk.
            marks.clear();
            position = state->count;
        }
        if (state->stop) return;
        std::lock_guard lock(state->mutex);
        state->marks = std::move(marks);
        state->count = position;
        state->complete = true;
    });
}

void RowCache::WantMarks() {
    if (!state_) return;
    std::lock_guard lock(state_->mutex);
    state_->marksWanted = true;
    state_->wake.notify_all();
}

bool RowCache::Complete() const {
    if (!state_) return false;
    if (state_->complete) return true;
    std::lock_guard lock(state_->mutex);
    return state_->count >= 0 && !state_->marksWanted;
}

void RowCache::WaitUntilComplete() {
    WantMarks();
    if (counter_.joinable()) counter_.join();
    AdoptMarks();
}

std::optional<long long> RowCache::WaitForCount() {
    if (state_) {
        std::unique_lock lock(state_->mutex);
        state_->wake.wait(lock, [&] { return state_->count >= 0 || state_->complete || state_->finished; });
    }
    return Count();
}

std::optional<long long> RowCache::Count() const {
    const long long count = state_ ? state_->count.load() : -1;
    if (count < 0) return std::nullopt;
    return count;
}

void RowCache::AdoptMarks() {
    if (!state_ || !state_->complete || !marks_.empty()) return;
    std::lock_guard lock(state_->mutex);
    marks_ = std::move(state_->marks);
    state_->marks.clear();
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
    AdoptMarks();
    if (recNo == 0 || !Reader().Go(recNo)) return std::nullopt;
    const long long near = std::min<long long>(static_cast<long long>(capacity_), 64);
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
    Surround(position);
    return position;
}

}  // namespace kv
