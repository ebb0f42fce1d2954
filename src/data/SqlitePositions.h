// Positions in a big order without counting half an index: every `every`-th entry of an index
// (its record number and place), taken once by a walk of the index alone and kept for the whole
// process, so the place of any record is a walk back of fewer than `every` entries to a sampled
// one, and the number of records is known without a count. Held per file and order while nothing
// is written to the file: each file with samples has a connection of its own that never writes,
// whose data_version moves with any commit of any other connection, in this process or another.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>
#include <utility>

#include "data/SqliteHandles.h"

namespace kv {

struct OrderSamples {
    long long every = 0;
    long long entries = 0;  // every record of the file, deleted or not, when they were taken
    std::unordered_map<long long, long long> placeOf;  // record number -> entries before it, ascending key order
};

class PositionSamples {
public:
    static PositionSamples& Process();

    // The file's state before a walk: where the samples will belong and the version they will be
    // good for. Nothing when the order's samples are held already or the file cannot be watched.
    struct Ticket {
        std::pair<std::uint64_t, std::uint64_t> file;  // device, inode
        std::string order;
        long long version = 0;
    };
    std::optional<Ticket> Begin(const std::string& path, const std::string& order);
    // Keeps the samples of a walk that began with `ticket` (none: the order was too small to need them).
    void Store(const Ticket& ticket, std::optional<OrderSamples> samples);
    // The order's samples while the file is unchanged since they were taken, else nothing.
    std::shared_ptr<const OrderSamples> Find(const std::string& path, const std::string& order);
    // The records of the file (deleted or not) while the samples of any order of it hold.
    std::optional<long long> Entries(const std::string& path);
    // Lets the file at `path` go before it is removed or replaced.
    void Forget(const std::string& path);

private:
    struct Watch {
        Connection db;
        std::map<std::string, std::pair<long long, std::shared_ptr<const OrderSamples>>> orders;  // version, samples
    };
    using FileId = std::pair<std::uint64_t, std::uint64_t>;
    static std::optional<FileId> IdOf(const std::string& path);
    static std::optional<long long> Version(Watch& watch);
    // The file `path` names now; a watch of the file it named before is let go. Under mutex_.
    std::optional<FileId> Current(const std::string& path);
    // The watch of the file at `path` with only the samples that still hold; null without any. Under mutex_.
    Watch* Holding(const std::string& path);

    std::mutex mutex_;
    std::map<FileId, Watch> watches_;
    std::map<std::string, FileId> paths_;  // the file each watched path named when last seen
};

}  // namespace kv
