/*
 * Positions and orders the cursor of a TKstAdsTable over its engine table. It finds records by key
 * text in the selected index, chooses and reverses indexes, saves and returns to record numbers,
 * sets filters and steps through records. Moves and seeks call SyncShowDeleted, act on table_,
 * then call NotifyRecord or NotifyData. Find retries once after a Reindex when the index reports
 * damage. CurrentKey and SeekExact are a pair: a key is turned into text by swapping zero bytes
 * for 0xFF, and they are swapped back before seeking.
 */
#include "data/AdsTable.h"

#include <algorithm>
#include <new>

#include "data/FieldValues.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv {

// --- Finding and positioning -------------------------------------------------------------------

std::vector<EngineValue> TKstAdsTable::KeyFromTexts(const std::vector<std::string>& texts) {
    // Builds one engine value per text. Text i is converted to the field named by the (i+1)-th
    // ';'-separated token of the current index expression; for "NAME;CITY" with texts {"Smith"},
    // only the NAME field is used.
    std::vector<EngineValue> key;
    const std::string index = table_->Order();
    if (index.empty()) TableError("No index selected in table " + tableName_);
    const std::vector<IndexDesc> indexes = table_->Indexes();
    const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, index); });
    // Thrown with the damaged-index code so that Find can treat a vanished index like a broken one
    // and reindex.
    if (it == indexes.end()) throw EADSDatabaseError(ads::kIndexDamaged, "Index " + index + " missing in " + TablePath());
    for (size_t i = 0; i < texts.size(); ++i) {
        const std::string field = GetToken(it->expression, static_cast<int>(i) + 1, ';');
        const int at = FieldIndex(field);
        // A text past the last segment gives an empty token, which FieldIndex reports as -1.
        if (at < 0) TableError("Too many key values for index " + index + " of " + tableName_);
        try {
            key.push_back(TextToValue(Fields()[static_cast<size_t>(at)], texts[i]));
        } catch (const EConvertError& e) {
            // Conversion failures are rethrown as table errors so that callers see one error kind.
            TableError(std::string("Key value does not convert: ") + e.what());
        }
    }
    return key;
}

bool TKstAdsTable::Find(const std::vector<std::string>& values, bool nearest, bool reindexOnDamage) {
    // A pending edit is posted before the seek moves the cursor away from it.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
    SyncShowDeleted();
    // Record number 0 means there is no current record, so there is nothing to return to.
    const long long before = table_->RecNo();
    bool found = false;
    try {
        found = table_->Seek(KeyFromTexts(values), nearest);
    } catch (const EADSDatabaseError& e) {
        // Only damaged-index errors are retried, and only once, and only when the caller allows
        // it.
        if (!reindexOnDamage || e.Code() != ads::kIndexDamaged) throw;
        const std::string index = currentIndexName_;
        Reindex();
        // Clearing the name makes SetIndexName see a change and call SetOrder again on the rebuilt
        // index.
        currentIndexName_.clear();
        SetIndexName(index);
        found = table_->Seek(KeyFromTexts(values), nearest);
    }
    // A nearest seek keeps wherever the engine landed, even when nothing matched exactly.
    if (!found && !nearest && before != 0) table_->Go(before);  // a failed find leaves the cursor where it was
    NotifyRecord();
    return found;
}

bool TKstAdsTable::FindKey(const std::vector<std::string>& values) {
    CheckOpen("FindKey");
    return Find(values, false, true);
}

bool TKstAdsTable::FindPriKey(const std::vector<std::string>& values) {
    CheckOpen("FindPriKey");
    // Always searches the primary index and never reindexes, so a damaged primary index throws.
    if (currentIndexName_ != PrimaryIndexName()) SetIndexName(PrimaryIndexName());
    return Find(values, false, false);
}

bool TKstAdsTable::FindNearest(const std::vector<std::string>& values) {
    CheckOpen("FindNearest");
    return Find(values, true, true);
}

// A seek by raw key text in the current index (the primary one in record order).
bool TKstAdsTable::SeekKey(const char* tag, const std::string& rawKey, bool nearest) {
    CheckOpen(tag);
    // Raw keys need an index to be read against; in natural order the primary index is used.
    const std::string index = table_->Order().empty() ? PrimaryIndexName() : table_->Order();
    SyncShowDeleted();
    const bool found = table_->Seek(table_->KeyValues(index, rawKey), nearest);
    NotifyRecord();
    return found;
}

bool TKstAdsTable::SeekExact(const std::string& keyText) {
    std::string raw = keyText;
    // Reverses CurrentKey's swap of zero bytes for 0xFF.
    std::replace(raw.begin(), raw.end(), '\xFF', '\0');  // the key text as CurrentKey wrote it
    return SeekKey("SeekExact", raw, false);
}

bool TKstAdsTable::SeekNearest(const std::string& keyText) { return SeekKey("SeekNearest", keyText, true); }

void TKstAdsTable::SetIndexName(const std::string& nameText) {
    if (!Active() || table_->Indexes().empty()) return;
    // Names are compared upper-cased and right-trimmed; an empty name means the primary index.
    std::string name = UpperCase(TrimRight(nameText));
    if (name.empty()) name = PrimaryIndexName();
    // "NATURAL" drops the index, so records run in record-number order.
    if (name == "NATURAL") {
        compound_ = false;
        table_->SetOrder("");
        currentIndexName_.clear();
        First();
        return;
    }
    // Selecting the current index again skips the lookup but still goes to the first record.
    if (name != currentIndexName_) {
        const std::vector<IndexDesc> indexes = table_->Indexes();
        const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, name); });
        if (it == indexes.end()) {
            TableError("SetIndexName: Table " + folder_ + tableName_ + " does not have an index named: " + name);
        }
        // A ';' in the expression marks a multi-segment key.
        compound_ = it->expression.find(';') != std::string::npos;
        table_->SetOrder(it->name);
    }
    currentIndexName_ = name;
    First();
}

void TKstAdsTable::SetReverseOrder(bool reverse) {
    CheckOpen("SetReverseOrder");
    // In natural order there is no index to reverse, so the call does nothing.
    if (currentIndexName_.empty()) return;
    table_->SetReversed(reverse);
    First();
}

bool TKstAdsTable::ReverseOrder() const { return table_ && table_->Reversed(); }

int TKstAdsTable::GetIndexOrder(const std::string& name) const {
    // Positions are 1-based, so the second index gives 2; an unknown name, or an absent table,
    // raises a table error.
    const std::vector<IndexDesc> indexes = table_ ? table_->Indexes() : std::vector<IndexDesc>{};
    for (size_t i = 0; i < indexes.size(); ++i) {
        if (SameText(indexes[i].name, name)) return static_cast<int>(i) + 1;
    }
    TableError("GetIndexOrder: Indexname not found in IndexDefs: " + name);
}

int TKstAdsTable::IndexCount() const { return table_ ? static_cast<int>(table_->Indexes().size()) : 0; }

std::string TKstAdsTable::CurrentKey() const {
    // Returns an empty key when inactive, inserting, with no current record, or with no index
    // whose name exactly matches the primary name.
    if (!Active() || state_ == TDataSetState::dsInsert || table_->RecNo() == 0) return {};
    const std::vector<IndexDesc> indexes = table_->Indexes();
    if (std::none_of(indexes.begin(), indexes.end(), [](const IndexDesc& i) { return i.name == PrimaryIndexName(); })) return {};
    std::string key = table_->ExtractKey(PrimaryIndexName());
    std::replace(key.begin(), key.end(), '\0', '\xFF');  // so the key survives as text
    return key;
}

void TKstAdsTable::GetRec(long long recordNumber) {
    CheckOpen("GetRec");
    try {
        // A refused Go leaves the cursor and listeners untouched; exceptions are traced and
        // swallowed.
        if (table_->Go(recordNumber)) NotifyRecord();
    } catch (const std::exception&) {  // stays where it is
        TraceIgnored("GetRec");
    }
}

void TKstAdsTable::SavePosition() {
    // Cleared first, so a save without a current record leaves no stale position behind.
    savedPosition_.reset();
    if (Active() && table_->RecNo() != 0) savedPosition_ = table_->RecNo();
}

void TKstAdsTable::RestorePosition() {
    if (!savedPosition_) return;
    // With nothing saved this returns silently; a saved record that cannot be reached throws.
    if (!Active() || !table_->Go(*savedPosition_)) throw Exception("Could not go to bookmark for table " + tableName_);
    NotifyRecord();
    LoadParams();
}

void TKstAdsTable::SaveNextPosition() {
    savedNextPosition_.reset();
    if (!Active()) return;
    // Peeks one record ahead through the normal moves, which also post a pending edit and notify
    // twice.
    Next();
    if (!Eof()) savedNextPosition_ = table_->RecNo();
    Prior();
}

void TKstAdsTable::GotoNextPosition() {
    if (!savedNextPosition_ || !Active() || !table_->Go(*savedNextPosition_)) {
        throw Exception("Could not go to next record bookmark for table " + tableName_);
    }
    NotifyRecord();
}

void TKstAdsTable::ApplyFilter(const std::string& expression) {
    // The text and flag are kept even while inactive; they are only applied to the engine when
    // active.
    filterText_ = TrimRight(expression);
    filtered_ = !filterText_.empty();
    if (!Active()) return;
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Post();
    // A filter that is refused, or fails on its first use, is not left set.
    const auto unset = [&] {
        filtered_ = false;
        filterText_.clear();
        table_->SetFilter(std::nullopt);
    };
    if (filtered_) {
        try {
            // First runs inside the try, so a filter that fails on its first evaluation is also
            // unset.
            table_->SetFilter(Expression::ParseFilter(filterText_, ExprSchemaOf(table_->Fields())));
            First();
        } catch (const EExpressionError& e) {
            unset();
            throw EADSDatabaseError(ads::kExpressionError, e.what());
        } catch (const std::bad_alloc&) {
            unset();
            // Out of memory while parsing or filtering is reported as an expression error.
            throw EADSDatabaseError(ads::kExpressionError, "Expression error at position 1: the filter needs more memory than there is");
        } catch (...) {
            unset();
            throw;
        }
    } else {
        table_->SetFilter(std::nullopt);
        First();
    }
    NotifyData();
}

std::string TKstAdsTable::KeySegmentPrefix() const {
    std::string prefix;
    // Pads with spaces for every segment but the last; widths 4, 6 and 10 give 10 spaces.
    for (size_t i = 0; i + 1 < keySegments_.size(); ++i) prefix += std::string(static_cast<size_t>(keySegments_[i].width), ' ');
    return prefix;
}

// A cursor move: a pending edit is posted first, as a dataset always did.
void TKstAdsTable::Move(const char* tag, bool (EngineTable::*move)()) {
    CheckOpen(tag);
    // Any state other than browsing is posted before the move.
    if (state_ != TDataSetState::dsBrowse) Post();
    SyncShowDeleted();
    ((*table_).*move)();
    NotifyRecord();
}

void TKstAdsTable::First() { Move("First", &EngineTable::First); }
void TKstAdsTable::Last() { Move("Last", &EngineTable::Last); }
void TKstAdsTable::Next() { Move("Next", &EngineTable::Next); }
void TKstAdsTable::Prior() { Move("Prior", &EngineTable::Prior); }

void TKstAdsTable::Refresh() {
    CheckOpen("Refresh");
    // If the current record cannot be refreshed, the cursor falls back to the first record.
    if (table_->RecNo() != 0 && !table_->Refresh()) table_->First();
    NotifyData();
}

bool TKstAdsTable::Eof() const { return !table_ || table_->Eof(); }
bool TKstAdsTable::Bof() const { return !table_ || table_->Bof(); }
long long TKstAdsTable::RecNo() const { return table_ ? table_->RecNo() : 0; }

long long TKstAdsTable::RecordCount() const {
    CheckOpen("RecordCount");
    SyncShowDeleted();
    // respectFilter_ decides whether the filter limits the count, whereas VisibleCount always
    // applies it.
    return table_->Count(respectFilter_);
}

long long TKstAdsTable::VisibleCount() const {
    CheckOpen("RecordCount");
    SyncShowDeleted();
    return table_->Count(true);
}

}  // namespace kv
