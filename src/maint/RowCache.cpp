#include "maint/RowCache.h"

#include <algorithm>
#include <cstdlib>

namespace kv {

RowCache::RowCache(ReaderFactory openReader, size_t capacity, long long markEvery)
    : openReader_(std::move(openReader)), capacity_(std::max<size_t>(capacity, 8)), markEvery_(std::max(markEvery, 1LL)) {
    StartCount();
}

RowCache::~RowCache() { StopCount(); }

void RowCache::Reset() {
    Release();
    StartCount();
}

void RowCache::Release() {
    StopCount();
    reader_.reset();
    rows_.clear();
    first_ = 0;
    stepped_ = 0;
    marks_.clear();
    markIndex_.clear();
}

void RowCache::StopCount() {
    if (counter_.joinable()) {
        counter_.request_stop();
        counter_.join();
    }
    count_ = -1;
    complete_ = false;
    std::lock_guard lock(mutex_);
    counted_ = {};
}

void RowCache::StartCount() {
    std::unique_ptr<EngineTable> reader;
    try {
        reader = openReader_();
    } catch (const std::exception&) {
        complete_ = true;  // nothing to count (the table is closed); reads will report the error
        return;
    }
    counter_ = std::jthread([this, reader = std::move(reader)](std::stop_token stop) {
        long long position = 0;
        Counted counted;
        try {
            count_ = reader->Count(true);
            for (bool on = reader->First(); on && !stop.stop_requested(); on = reader->Next(), ++position) {
                if (position % markEvery_ == 0) counted.marks.push_back(reader->RecNo());
            }
        } catch (const std::exception&) {
            // The table changed under the walk; the count taken first stands, jumps walk.
            counted.marks.clear();
            position = count_;
        }
        if (stop.stop_requested()) return;
        counted.count = position;
        std::lock_guard lock(mutex_);
        counted_ = std::move(counted);
        count_ = counted_.count;
        complete_ = true;
    });
}

void RowCache::WaitUntilComplete() {
    if (counter_.joinable()) counter_.join();
    AdoptMarks();
}

std::optional<long long> RowCache::Count() const {
    const long long count = count_.load();
    if (count < 0) return std::nullopt;
    return count;
}

void RowCache::AdoptMarks() {
    if (!complete_ || !marks_.empty()) return;
    std::lock_guard lock(mutex_);
    marks_ = std::move(counted_.marks);
    counted_.marks.clear();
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
    EngineTable& reader = Reader();
    bool on = start.recNo ? GoTo(start.recNo) : start.last ? reader.Last() : reader.First();
    for (long long at = start.position; on && at != position;) {
        const bool forward = at < position;
        on = Step(forward);
        at += forward ? 1 : -1;
    }
    rows_.clear();
    if (!on) return false;
    first_ = position;
    rows_.push_back(Current());
    const size_t page = std::min<size_t>(capacity_ / 2, 64);
    ExtendBackward(page / 2);
    ExtendForward(page);
    return true;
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

std::optional<long long> RowCache::PositionOf(long long recNo) {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].recNo == recNo) return first_ + static_cast<long long>(i);
    }
    AdoptMarks();
    if (recNo == 0 || !Reader().Go(recNo)) return std::nullopt;
    const long long limit = marks_.empty() ? static_cast<long long>(capacity_) : markEvery_;
    // Back from the record until a row of known position: a window row, a mark, or the start...
    for (long long steps = 0; steps <= limit; ++steps) {
        const long long at = Reader().RecNo();
        for (size_t i = 0; i < rows_.size(); ++i) {
            if (rows_[i].recNo == at) return first_ + static_cast<long long>(i) + steps;
        }
        if (const auto mark = markIndex_.find(at); mark != markIndex_.end()) return mark->second * markEvery_ + steps;
        if (!Step(false)) return steps;  // the record is `steps` rows after the first
    }
    // ...or, once counted, forward to the end.
    const auto count = Count();
    if (!count || !Reader().Go(recNo)) return std::nullopt;
    for (long long steps = 0; steps <= limit; ++steps) {
        if (!Step(true)) return *count - 1 - steps;
    }
    return std::nullopt;
}

}  // namespace kv
