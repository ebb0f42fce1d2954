// The embedded engine's counts: the records shown, and a record's place in the order, counted by
// key from the order's index or found from the positions prepared for the process.
#include "data/SqliteTable.h"

#include "data/EngineValues.h"

namespace kv::sqlite {

namespace {
// Entries of an order between two position samples; an order of fewer entries is counted.
constexpr long long kSampleEvery = 512;
}  // namespace

long long SqliteTable::Count(bool respectFilter) const {
    if (respectFilter && cursor_.Evaluated()) {
        long long count = 0;
        Statement all(db_, "SELECT " + Columns() + " FROM " + QuoteName(table_) + CursorState::Where(BaseConditions(false)),
                      "Count");
        while (all.Step("Count of " + path_)) count += cursor_.Keeps(RowValues(all.Get()));
        return count;
    }
    // Every record is an entry of each order: prepared positions know how many there are.
    if ((!respectFilter || !cursor_.FilterSql()) && sqlite3_get_autocommit(db_)) {
        if (const auto entries = PositionSamples::Process().Entries(path_))
            return *entries - (cursor_.ShowDeleted() ? 0 : CountDeleted(false, {KeysetQuery{}}));
    }
    return CountShown(respectFilter, {KeysetQuery{}});
}

long long SqliteTable::Position(bool fromEnd) const {
    if (!cursor_.OnRecord()) RaiseEngineError(ads::kNoCurrentRecord, "No current record in " + path_);
    // Before the record in the cursor's order: below its key in ascending order, above it
    // in a descending index; after it the other way round.
    const std::vector<KeysetQuery> parts = Keyset().Past(cursor_.CurrentKey(), cursor_.RecNo(), fromEnd == cursor_.Descending());
    if (cursor_.Evaluated()) {
        const KeysetQuery past = AnyOf(parts);
        long long count = 0;
        std::vector<std::string> where = BaseConditions(true);
        const std::vector<std::string> pastWhere = Conditions(past);
        where.insert(where.end(), pastWhere.begin(), pastWhere.end());
        Statement all(db_, "SELECT " + Columns() + " FROM " + QuoteName(table_) + CursorState::Where(where),
                      "Position in " + path_);
        BindAll(all, past.binds);
        while (all.Step("Position in " + path_)) count += cursor_.Keeps(RowValues(all.Get()));
        return count;
    }
    if (const auto entries = SampledPlace(fromEnd == cursor_.Descending()))
        return *entries - (cursor_.ShowDeleted() ? 0 : CountDeleted(false, parts));
    return CountShown(true, parts);
}

void SqliteTable::PreparePositions() {
    if (cursor_.Filter()) return;  // a filtered position is counted over the rows anyway
    const auto ticket = PositionSamples::Process().Begin(path_, cursor_.OrderName());
    if (!ticket) return;
    OrderSamples samples;
    samples.every = kSampleEvery;
    Statement walk(db_, "SELECT " + std::string(kRecNo) + " FROM " + QuoteName(table_) + " ORDER BY " + Keyset().OrderBy(true),
                   "Positions in " + path_);
    for (; walk.Step("Positions in " + path_); ++samples.entries) {
        if (samples.entries % kSampleEvery == 0) samples.placeOf.emplace(sqlite3_column_int64(walk.Get(), 0), samples.entries);
    }
    PositionSamples::Process().Store(*ticket, samples.entries > kSampleEvery ? std::optional(std::move(samples)) : std::nullopt);
}

void SqliteTable::Interrupt() {
    if (db_) sqlite3_interrupt(db_);
}

// How many index entries of the order, every record counted, come below (`below`) or above the
// current record in ascending key order: from the order's samples, by a walk back from the
// record to a sampled one. Nothing without samples, or while this connection reads or writes
// in a transaction of its own (the samples are of what is committed).
std::optional<long long> SqliteTable::SampledPlace(bool below) const {
    if (cursor_.FilterSql() || !sqlite3_get_autocommit(db_)) return std::nullopt;
    const auto samples = PositionSamples::Process().Find(path_, cursor_.OrderName());
    if (!samples) return std::nullopt;
    const auto place = [&](long long entriesBelow) { return below ? entriesBelow : samples->entries - 1 - entriesBelow; };
    if (const auto at = samples->placeOf.find(cursor_.RecNo()); at != samples->placeOf.end()) return place(at->second);
    long long steps = 0;
    for (const KeysetQuery& q : Keyset().Before(cursor_.CurrentKey(), cursor_.RecNo())) {
        Statement back(db_,
                       "SELECT " + std::string(kRecNo) + " FROM " + QuoteName(table_) + CursorState::Where(Conditions(q)) +
                           " ORDER BY " + Keyset().OrderBy(q.ascending) + " LIMIT " + std::to_string(samples->every - steps),
                       "Position in " + path_);
        BindAll(back, q.binds);
        while (back.Step("Position in " + path_)) {
            ++steps;
            if (const auto at = samples->placeOf.find(sqlite3_column_int64(back.Get(), 0)); at != samples->placeOf.end()) {
                return place(at->second + steps);
            }
        }
        if (steps >= samples->every) return std::nullopt;  // no sample where one should be
    }
    return place(steps);  // the walk reached the first entry
}

// The records shown (with the SQL filter when `withFilter`) in any of the disjoint `parts`.
// The deleted mark is in no declared index: testing it would read every row beside its index
// entry. So the records of each part are counted from an index alone, less the deleted ones
// among them all: found from the engine's index of them, or where a file lacks it, by one
// pass over the table.
long long SqliteTable::CountShown(bool withFilter, const std::vector<KeysetQuery>& parts) const {
    long long shown = 0;
    for (const KeysetQuery& part : parts) shown += CountWhere(withFilter, "", {}, part);
    return cursor_.ShowDeleted() ? shown : shown - CountDeleted(withFilter, parts);
}

// The records marked deleted in any of the disjoint `parts`.
long long SqliteTable::CountDeleted(bool withFilter, const std::vector<KeysetQuery>& parts) const {
    const std::string deleted = DeletedIndex() ? " INDEXED BY " + QuoteName(kDeletedIndex) : " NOT INDEXED";
    return CountWhere(withFilter, deleted, {std::string(kDeleted) + " <> 0"}, AnyOf(parts));
}

long long SqliteTable::CountWhere(bool withFilter, const std::string& from, std::vector<std::string> where, const KeysetQuery& part) const {
    const std::optional<SqlFragment>& filter = cursor_.FilterSql();
    const bool filtered = withFilter && filter;
    if (filtered) where.push_back("(" + filter->sql + ")");
    const std::vector<std::string> partWhere = Conditions(part);
    where.insert(where.end(), partWhere.begin(), partWhere.end());
    Statement s(db_, "SELECT count(*) FROM " + QuoteName(table_) + from + CursorState::Where(where), "Count of " + path_);
    int at = 1;
    if (filtered) {
        s.BindParams(at, filter->params);
        at += static_cast<int>(filter->params.size());
    }
    for (const EngineValue& v : part.binds) s.Bind(at++, v);
    s.Step("Count of " + path_);
    return static_cast<long long>(sqlite3_column_int64(s.Get(), 0));
}

// Whether the file holds the engine's index of deleted records. Tables get it when they are
// made; a file made before gets it at its first count here, when this connection may make it.
bool SqliteTable::DeletedIndex() const {
    if (!deletedIndex_) {
        if (!HasIndex(kDeletedIndex) && !exclusive_) MakeIndex(DeletedIndexSql(table_), "Deleted index of " + path_);
        deletedIndex_ = HasIndex(kDeletedIndex);
    }
    return *deletedIndex_;
}

}  // namespace kv::sqlite
