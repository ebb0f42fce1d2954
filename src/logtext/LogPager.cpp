/*
 * Keeps a sliding window of log lines over a filtered table. The table cursor is moved by record
 * number from the window's edge lines. Reads return lines without touching the window. Append and
 * Prepend then add those lines and trim the far end to the capacity, clearing the AtStart or AtEnd
 * flag on the side that lost lines.
 */
#include "logtext/LogPager.h"

#include <algorithm>

namespace kv {

LogPager::LogPager(const std::string& folder, const std::string& tableName, size_t capacity)
    : tableName_(tableName), capacity_(std::max<size_t>(capacity, 1)) {
    log_.OpenLog(0, folder, tableName, false);
}

void LogPager::SetFilter(const LogFilter& filter) {
    // The expression is built and applied before anything is stored. A bad date therefore leaves
    // the previous filter and window in place.
    log_.ApplyFilter(LogFilterExpression(filter, log_.Fields()));
    filter_ = filter;
    lines_.clear();
    atStart_ = atEnd_ = false;
}

void LogPager::ShowFirst(size_t count) {
    lines_.clear();
    atStart_ = true;
    atEnd_ = false;
    Append(ReadNewer(count));
}

void LogPager::ShowLast(size_t count) {
    lines_.clear();
    std::vector<LogLine> lines;
    log_.Last();
    // Reads backwards from the last record and then reverses the result. With count 3 over records
    // 1 to 10, this gives 8, 9, 10.
    for (count = std::min(count, capacity_); !log_.Bof() && lines.size() < count; log_.Prior()) lines.push_back(LogLineOf(log_));
    atEnd_ = true;
    atStart_ = log_.Bof();
    lines_.assign(lines.rbegin(), lines.rend());
}

std::vector<LogLine> LogPager::ReadNewer(size_t count) {
    std::vector<LogLine> lines;
    if (lines_.empty()) {
        log_.First();
    } else {
        // Repositions on the last shown record each time, because the cursor may have moved since
        // the last read. The records after it are the new ones.
        log_.GetRec(lines_.back().recNo);
        log_.Next();
    }
    // One step past the last line read tells whether the end is reached.
    for (count = std::min(count, capacity_); !log_.Eof() && lines.size() < count; log_.Next()) lines.push_back(LogLineOf(log_));
    atEnd_ = log_.Eof();
    return lines;
}

std::vector<LogLine> LogPager::ReadOlder(size_t count) {
    std::vector<LogLine> lines;
    // An empty window has no edge to step back from, so nothing is read.
    if (lines_.empty()) return lines;
    log_.GetRec(lines_.front().recNo);
    log_.Prior();
    for (count = std::min(count, capacity_); !log_.Bof() && lines.size() < count; log_.Prior()) lines.push_back(LogLineOf(log_));
    atStart_ = log_.Bof();
    std::reverse(lines.begin(), lines.end());
    return lines;
}

size_t LogPager::Overflow(size_t adding) const {
    // For example, 4990 lines plus 20 more with a capacity of 5000 gives 10.
    return lines_.size() + adding > capacity_ ? lines_.size() + adding - capacity_ : 0;
}

void LogPager::DropFront(size_t count) {
    count = std::min(count, lines_.size());
    if (count == 0) return;
    lines_.erase(lines_.begin(), lines_.begin() + static_cast<long>(count));
    atStart_ = false;
}

void LogPager::DropBack(size_t count) {
    count = std::min(count, lines_.size());
    if (count == 0) return;
    lines_.erase(lines_.end() - static_cast<long>(count), lines_.end());
    atEnd_ = false;
}

void LogPager::Append(std::vector<LogLine> lines) {
    DropFront(Overflow(lines.size()));
    lines_.insert(lines_.end(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

void LogPager::Prepend(std::vector<LogLine> lines) {
    DropBack(Overflow(lines.size()));
    lines_.insert(lines_.begin(), std::make_move_iterator(lines.begin()), std::make_move_iterator(lines.end()));
}

}  // namespace kv
