/*
 * Keeps index samples for each file and order for the whole process, guarded by one mutex. A
 * caller takes a Ticket from Begin before walking an index and passes the result to Store. Find
 * and Entries then return samples only while the file's data_version equals the version in the
 * ticket. Files are keyed by device and inode, so a path whose file was replaced loses its watch.
 * Each watched file keeps a read-only connection, which is closed when its last order is dropped.
 */
#include "data/SqlitePositions.h"

#include <sys/stat.h>

namespace kv {

namespace {
constexpr size_t kMaxWatchedFiles = 16;  // the big tables an operator browses at once, with room
}

PositionSamples& PositionSamples::Process() {
    static auto* samples = new PositionSamples;  // outlives every table object, however the process ends
    return *samples;
}

std::optional<PositionSamples::FileId> PositionSamples::IdOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return std::nullopt;
    // Device and inode name the file itself, so the same path after a replace gives a different
    // id.
    return FileId{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino)};
}

std::optional<long long> PositionSamples::Version(Watch& watch) {
    sqlite3_stmt* s = nullptr;
    if (sqlite3_prepare_v2(watch.db.get(), "PRAGMA data_version", -1, &s, nullptr) != SQLITE_OK) return std::nullopt;
    std::optional<long long> version;
    // A failed prepare or step yields nothing. Begin then returns no ticket, and Holding drops
    // every order, since no stored version equals an empty one.
    if (sqlite3_step(s) == SQLITE_ROW) version = sqlite3_column_int64(s, 0);
    sqlite3_finalize(s);
    return version;
}

std::optional<PositionSamples::FileId> PositionSamples::Current(const std::string& path) {
    const auto id = IdOf(path);
    // A path whose file was replaced or removed: its old file is not watched any longer.
    if (const auto seen = paths_.find(path); seen != paths_.end() && (!id || seen->second != *id)) {
        watches_.erase(seen->second);
        paths_.erase(seen);
    }
    if (id) paths_[path] = *id;
    return id;
}

std::optional<PositionSamples::Ticket> PositionSamples::Begin(const std::string& path, const std::string& order) {
    const std::lock_guard lock(mutex_);
    const auto id = Current(path);
    if (!id) return std::nullopt;
    // At the cap, a new file clears every watch. Current has just recorded this path, so its entry
    // is put back.
    if (!watches_.count(*id) && watches_.size() >= kMaxWatchedFiles) {
        watches_.clear();
        paths_.clear();
        paths_[path] = *id;
    }
    Watch& watch = watches_[*id];
    if (!watch.db) {
        try {
            watch.db = OpenConnection(path, SQLITE_OPEN_READONLY | SQLITE_OPEN_NOMUTEX, "Watch of " + path);
        } catch (const std::exception&) {
            // watches_[*id] above created an empty entry, which is removed here when no connection
            // can be opened.
            watches_.erase(*id);
            return std::nullopt;
        }
    }
    const auto version = Version(watch);
    if (!version) return std::nullopt;
    if (const auto held = watch.orders.find(order); held != watch.orders.end() && held->second.first == *version) return std::nullopt;
    // The version is read before the walk, so a commit during the walk leaves the stored samples
    // with an older version, and Holding drops them on first use.
    return Ticket{*id, order, *version};
}

void PositionSamples::Store(const Ticket& ticket, std::optional<OrderSamples> samples) {
    const std::lock_guard lock(mutex_);
    const auto watch = watches_.find(ticket.file);
    // A watch forgotten or evicted since Begin drops the samples. A watch left with no orders is
    // erased, which closes its connection.
    if (watch == watches_.end()) return;
    if (samples) watch->second.orders[ticket.order] = {ticket.version, std::make_shared<const OrderSamples>(std::move(*samples))};
    else watch->second.orders.erase(ticket.order);
    if (watch->second.orders.empty()) watches_.erase(watch);
}

PositionSamples::Watch* PositionSamples::Holding(const std::string& path) {
    const auto id = Current(path);
    if (!id) return nullptr;
    const auto watch = watches_.find(*id);
    if (watch == watches_.end() || watch->second.orders.empty()) return nullptr;
    const auto version = Version(watch->second);
    for (auto held = watch->second.orders.begin(); held != watch->second.orders.end();) {
        if (held->second.first == version) ++held;
        else held = watch->second.orders.erase(held);  // written to since
    }
    return watch->second.orders.empty() ? nullptr : &watch->second;
}

std::shared_ptr<const OrderSamples> PositionSamples::Find(const std::string& path, const std::string& order) {
    const std::lock_guard lock(mutex_);
    Watch* watch = Holding(path);
    if (!watch) return nullptr;
    const auto held = watch->orders.find(order);
    return held == watch->orders.end() ? nullptr : held->second.second;
}

std::optional<long long> PositionSamples::Entries(const std::string& path) {
    const std::lock_guard lock(mutex_);
    Watch* watch = Holding(path);
    if (!watch) return std::nullopt;
    // The count comes from the first order in name order, after Holding has dropped every order
    // written to since its samples were taken.
    return watch->orders.begin()->second.second->entries;
}

void PositionSamples::Forget(const std::string& path) {
    const std::lock_guard lock(mutex_);
    if (const auto seen = paths_.find(path); seen != paths_.end()) {
        // Erasing the watch closes its connection before the file goes.
        watches_.erase(seen->second);
        paths_.erase(seen);
    }
}

}  // namespace kv
