#pragma once
// Find in a grid, without widgets: a walk of a reader (a second cursor in the grid's order and
// filter) from the record after the current one to the end and round from the other end back to
// it, until a row matches. Meant for a background thread: it can be stopped at any row, and a
// read in progress ends when the reader is interrupted.
#include <atomic>
#include <functional>

#include "data/Engine.h"

namespace kv {

enum class FindOutcome { Found, NotFound, Stopped };

struct FindResult {
    FindOutcome outcome = FindOutcome::NotFound;
    long long recNo = 0;  // the record found
};

// Walks `reader` forwards (or backwards) from the row after (before) the record `fromRecNo`, from
// the first (last) row when it is 0 or no longer shown, round to that record itself last.
// `matches` is asked for each row the reader is on; `read` counts the rows asked about. Ends as
// Stopped once `stop` is set; a read the reader's Interrupt made fail ends the same way.
FindResult FindInOrder(EngineTable& reader, long long fromRecNo, bool forward,
                       const std::function<bool(const EngineTable&)>& matches, const std::atomic<bool>& stop,
                       std::atomic<long long>& read);

}  // namespace kv
