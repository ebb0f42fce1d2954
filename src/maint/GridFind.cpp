/*
 * Searches a reader row by row in the grid's order, from just past a given record, round through
 * the other end and back to that record. Setting the stop flag ends the search as Stopped, and so
 * does a database error raised while the flag is set.
 */
#include "maint/GridFind.h"

namespace kv {

FindResult FindInOrder(EngineTable& reader, long long fromRecNo, bool forward,
                       const std::function<bool(const EngineTable&)>& matches, const std::atomic<bool>& stop,
                       std::atomic<long long>& read) {
    const auto step = [&] { return forward ? reader.Next() : reader.Prior(); };
    const auto restart = [&] { return forward ? reader.First() : reader.Last(); };
    try {
        const bool placed = fromRecNo != 0 && reader.Go(fromRecNo);
        const long long start = placed ? fromRecNo : 0;
        bool on = placed ? step() : restart();
        bool wrapped = !placed;  // without a starting record one walk covers every row
        while (!stop) {
            if (!on) {
                if (wrapped) return {FindOutcome::NotFound, 0};
                wrapped = true;
                on = restart();
                continue;
            }
            ++read;
            if (matches(reader)) return {FindOutcome::Found, reader.RecNo()};
            // This check comes after matches, so the starting record is itself asked, and asked
            // last: from record 3 of rows 1..5 going forward, the rows asked are 4, 5, 1, 2, 3.
            if (wrapped && reader.RecNo() == start) return {FindOutcome::NotFound, 0};
            on = step();
        }
    } catch (const EADSDatabaseError&) {
        if (!stop) throw;  // a failure of its own, not the interruption asked for
    }
    return {FindOutcome::Stopped, 0};
}

}  // namespace kv
