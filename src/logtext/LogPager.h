#pragma once
// LogPager: a window of the lines of one daily log table, read by record number (the order the
// lines were written in), so a table of any size opens, jumps to its end and follows new lines
// by reading only the lines shown. No widget in it; the viewer's grid model shows its window.
//
// The window holds at most `capacity` consecutive lines of the filtered table. Moves replace it
// (ShowFirst, ShowLast) or grow it at one end by lines read first (ReadNewer then Append,
// ReadOlder then Prepend), so a grid model can announce each change before it happens. Every
// read steps from a known record number.
#include <deque>
#include <string>
#include <vector>

#include "data/CommLogTable.h"
#include "logtext/LogFilter.h"
#include "logtext/LogLines.h"

namespace kv {

class LogPager {
public:
    // Opens the log table `tableName` of `folder` (which must exist: FindLogTable).
    LogPager(const std::string& folder, const std::string& tableName, size_t capacity = 5000);

    const std::string& TableName() const { return tableName_; }
    // Narrows the lines to `filter` and empties the window. Raises EVeltError for a bad date;
    // the filter in force stays then.
    void SetFilter(const LogFilter& filter);
    const LogFilter& Filter() const { return filter_; }

    const std::deque<LogLine>& Lines() const { return lines_; }
    size_t Capacity() const { return capacity_; }

    // The window becomes the first (the last) `count` lines.
    void ShowFirst(size_t count);
    void ShowLast(size_t count);

    // Reads up to `count` (at most the capacity) lines after the window's last one: the next page,
    // or the lines written since (following); an empty window reads from the start of the table.
    // The window is unchanged until the lines are appended.
    std::vector<LogLine> ReadNewer(size_t count);
    // Reads up to `count` (at most the capacity) lines before the window's first one, in table order.
    std::vector<LogLine> ReadOlder(size_t count);

    // Lines that would have to go to make room for `adding` more.
    size_t Overflow(size_t adding) const;
    void DropFront(size_t count);
    void DropBack(size_t count);
    // Puts read lines at the end (the start) of the window, dropping lines at the other end
    // beyond the capacity.
    void Append(std::vector<LogLine> lines);
    void Prepend(std::vector<LogLine> lines);

    // Whether the last read towards that end found it (more lines may be written later).
    bool AtStart() const { return atStart_; }
    bool AtEnd() const { return atEnd_; }

private:

    std::string tableName_;
    size_t capacity_;
    CommLog_Table log_;
    LogFilter filter_;
    std::deque<LogLine> lines_;
    bool atStart_ = false, atEnd_ = false;
};

}  // namespace kv
