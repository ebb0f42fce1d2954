/*
 * Implements the registry, guards, observers and second-cursor parts of the table object. Each
 * object enters a process-wide set under a mutex when built and leaves it when destroyed, so
 * TablesOn finds the tables behind an engine. The kept cursor is a second reader that KeptReader
 * opens lazily and brings up to the object's order, filter and deleted-records setting on each
 * use. WalkSnapshot, ChangedRecords and VisitRecords discard it whenever they fail part way, so
 * the next call opens a fresh one. Observers are told from a copy of their list, and not at all
 * while controls are disabled.
 */
#include "data/AdsTable.h"

#include <cxxabi.h>
#include <algorithm>
#include <cctype>
#include <mutex>
#include <set>
#include <typeinfo>

#include "data/FieldValues.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv {

namespace {

// Process-wide; a cursor takes it when opened or when KeptReader or SyncShowDeleted updates it, so
// a change does not reach an open cursor by itself.
bool gShowDeleted = false;

// Every table object of the process, so that the tables behind a lost server connection can be
// found and opened again. Table objects are made on the window thread, but a background job may
// make its own.
std::mutex gTablesMutex;
// Never destroyed: a table object ended by the exit handlers (a static one) must still find it.
std::set<TKstAdsTable*>& Tables() {
    static auto* const tables = new std::set<TKstAdsTable*>;
    return *tables;
}

// Strips the namespace from the demangled dynamic type, so kv::JobCtrl_Table gives JobCtrl_Table;
// when demangling fails, the raw type name is used unchanged.
std::string DemangledClassName(const std::type_info& type) {
    int status = 0;
    char* name = abi::__cxa_demangle(type.name(), nullptr, nullptr, &status);
    std::string result = status == 0 && name ? name : type.name();
    std::free(name);
    const size_t colon = result.rfind("::");
    return colon == std::string::npos ? result : result.substr(colon + 2);
}

}  // namespace

// --- Construction ----------------------------------------------------------------------------

TKstAdsTable::TKstAdsTable(std::string name, Engine& engine) : name_(std::move(name)), engine_(&engine) {
    std::lock_guard<std::mutex> lock(gTablesMutex);
    Tables().insert(this);
}

// Returns a copy taken under the lock, so callers iterate without holding it.
std::vector<TKstAdsTable*> TKstAdsTable::TablesOn(const Engine& engine) {
    std::lock_guard<std::mutex> lock(gTablesMutex);
    std::vector<TKstAdsTable*> on;
    for (TKstAdsTable* table : Tables()) {
        if (table->engine_ == &engine) on.push_back(table);
    }
    return on;
}

std::vector<TKstAdsTable*> TKstAdsTable::OpenTablesOn(const Engine& engine) {
    std::vector<TKstAdsTable*> open = TablesOn(engine);
    open.erase(std::remove_if(open.begin(), open.end(), [](const TKstAdsTable* t) { return !t->Active(); }), open.end());
    return open;
}

// Only a closed table may switch engines, so no open cursor is left on the old engine while
// engine_ points at the new one.
void TKstAdsTable::UseEngine(Engine& engine) {
    if (Active()) throw EDatabaseError("Table " + TablePath() + " is open");
    engine_ = &engine;
}

// Leaves the registry first, so a concurrent TablesOn cannot hand out this object while it is
// being destroyed. Observers are told from a copy because TableDestroyed may call RemoveObserver.
TKstAdsTable::~TKstAdsTable() {
    {
        std::lock_guard<std::mutex> lock(gTablesMutex);
        Tables().erase(this);
    }
    for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->TableDestroyed(*this);
    observers_.clear();
    try {
        CloseTable();
    } catch (...) {  // a destructor cannot report; the engine's own close releases everything
        TraceIgnored("TKstAdsTable: closing as it ends");
    }
}

const std::string& TKstAdsTable::PrimaryIndexName() {
    static const std::string name = "PRIMARY";
    return name;
}

void TKstAdsTable::SetShowDeleted(bool show) { gShowDeleted = show; }
bool TKstAdsTable::ShowDeleted() { return gShowDeleted; }

EngineTable& TKstAdsTable::Table() const { return *table_; }

// The new cursor copies the table's order and reversal and parses the filter text against its own
// fields, so it shows what this object's cursor shows.
std::unique_ptr<EngineTable> TKstAdsTable::OpenReader() const {
    if (!table_) throw EDatabaseError("Table " + TablePath() + " is not open");
    std::unique_ptr<EngineTable> reader = engine_->Open(TablePath(), false);
    reader->SetShowDeleted(gShowDeleted);
    reader->SetOrder(table_->Order());
    reader->SetReversed(table_->Reversed());
    if (filtered_) reader->SetFilter(Expression::ParseFilter(filterText_, ExprSchemaOf(reader->Fields())));
    return reader;
}

EngineTable& TKstAdsTable::KeptReader() const {
    if (!table_) throw EDatabaseError("Table " + TablePath() + " is not open");
    KeptCursor& k = kept_;
    const std::optional<std::string> filter = filtered_ ? std::optional(filterText_) : std::nullopt;
    // Only the settings that differ from those recorded in kept_ are applied again, sparing a
    // re-sort or re-parse when nothing changed.
    if (!k.reader) {
        k.reader = OpenReader();
    } else {
        ScopeExit drop([&k] { k.reader.reset(); });  // half brought over: the next call opens a new one
        if (k.showDeleted != gShowDeleted) k.reader->SetShowDeleted(gShowDeleted);
        if (k.order != table_->Order() || k.reversed != table_->Reversed()) {
            k.reader->SetOrder(table_->Order());
            k.reader->SetReversed(table_->Reversed());
        }
        // Comparing the optionals also catches a filter switched on or off with the same text.
        if (k.filter != filter) {
            k.reader->SetFilter(filter ? std::optional(Expression::ParseFilter(*filter, ExprSchemaOf(k.reader->Fields())))
                                       : std::nullopt);
        }
        drop.Release();
    }
    // The recorded settings are updated only after every change succeeded, and for a newly opened
    // reader as well.
    k.showDeleted = gShowDeleted;
    k.order = table_->Order();
    k.reversed = table_->Reversed();
    k.filter = filter;
    return *k.reader;
}

void TKstAdsTable::WalkSnapshot(const std::function<void(const EngineTable&)>& visit) const {
    EngineTable& reader = KeptReader();
    ScopeExit drop([this] { kept_.reader.reset(); });  // its close ends its read
    // HoldSnapshot pins one view for the whole walk. If a visit or a move throws, drop discards
    // the kept reader, so the held read never outlives the call.
    reader.HoldSnapshot();
    for (bool on = reader.First(); on; on = reader.Next()) visit(reader);
    // A read left open would keep the journal from being folded into the table meanwhile.
    reader.EndSnapshot();
    drop.Release();
}

std::optional<std::vector<long long>> TKstAdsTable::ChangedRecords(const std::vector<std::string>& fields) const {
    // Names are resolved before the kept reader is touched, so an unknown field raises without
    // disturbing the reader.
    std::vector<size_t> columns;
    for (const std::string& name : fields) {
        const int at = FieldIndex(name);
        if (at < 0) throw EDatabaseError(Name() + ": Field '" + name + "' not found");
        columns.push_back(static_cast<size_t>(at));
    }
    ScopeExit drop([this] { kept_.reader.reset(); });
    auto changed = KeptReader().ChangedRecords(columns);
    drop.Release();
    return changed;
}

void TKstAdsTable::VisitRecords(const std::vector<long long>& recNos, const std::function<void(const EngineTable&)>& visit) const {
    EngineTable& reader = KeptReader();
    ScopeExit drop([this] { kept_.reader.reset(); });
    for (long long recNo : recNos) {
        // A record Go cannot reach is skipped without raising.
        if (reader.Go(recNo)) visit(reader);
    }
    drop.Release();
}

std::vector<std::string> TKstAdsTable::IndexDefNames() const {
    std::vector<std::string> names;
    for (const IndexDef& index : indexDefs_) names.push_back(index.name);
    return names;
}

std::string TKstAdsTable::PrimaryKeyField() const {
    // The primary index is the one named PRIMARY in any case (the last such, since the loop
    // overwrites), or else the first declared.
    const IndexDef* primary = indexDefs_.empty() ? nullptr : &indexDefs_.front();
    for (const IndexDef& index : indexDefs_) {
        if (SameText(index.name, PrimaryIndexName())) primary = &index;
    }
    if (!primary) return {};
    // The expression's words in order (functions such as UPPER are no fields).
    const std::string& e = primary->expression;
    // Scans for identifier-like words and returns the first one that is a field. For
    // UPPER(CODE)+DESC, UPPER is passed over and CODE returned.
    for (size_t at = 0; at < e.size();) {
        if (!std::isalnum(static_cast<unsigned char>(e[at])) && e[at] != '_') {
            ++at;
            continue;
        }
        size_t end = at;
        while (end < e.size() && (std::isalnum(static_cast<unsigned char>(e[end])) || e[end] == '_')) ++end;
        const std::string word = e.substr(at, end - at);
        if (FieldIndex(word) >= 0) return word;
        at = end;
    }
    return {};
}

void TKstAdsTable::SyncShowDeleted() const {
    if (table_) table_->SetShowDeleted(gShowDeleted);
}

// --- Guards ----------------------------------------------------------------------------------

void TKstAdsTable::TableError(const std::string& message) const {
    // Every layer error carries code kTableError and the table's path as its location; the
    // component name, when set, prefixes the message.
    throw EADSDatabaseError(ads::kTableError, name_.empty() ? message : name_ + ": " + message, folder_ + tableName_);
}

void TKstAdsTable::CheckOpen(const std::string& tag) const {
    if (Active()) return;
    // Before a folder is known, the dynamic class name is named in the message instead of a path.
    const std::string where = folder_.empty() ? DemangledClassName(typeid(*this)) : folder_ + tableName_;
    TableError("Cannot perform this operation (" + tag + ") on a closed dataset (" + where + ")");
}

void TKstAdsTable::CheckEditMode(const std::string& routine, const std::string& field) const {
    if (state_ != TDataSetState::dsEdit && state_ != TDataSetState::dsInsert) {
        TableError("Dataset not in edit mode. Routine=" + UpperCase(routine) +
                   (field.empty() ? std::string() : " Field=" + UpperCase(field)) + " Table=" + folder_ + tableName_);
    }
}

// --- Bound views ---------------------------------------------------------------------------------

void TKstAdsTable::AddObserver(TableObserver* observer) { observers_.push_back(observer); }

void TKstAdsTable::RemoveObserver(TableObserver* observer) {
    // Removes every occurrence, so an observer added twice goes with one call.
    observers_.erase(std::remove(observers_.begin(), observers_.end(), observer), observers_.end());
}

void TKstAdsTable::EnableControls() {
    // DisableControls calls nest as a count. Only the call that brings it back to zero notifies,
    // and a call at zero does nothing.
    if (disabled_ > 0 && --disabled_ == 0) NotifyData();
}

void TKstAdsTable::NotifyData() {
    // Changes made while disabled are not replayed; the single DataChanged that EnableControls
    // sends is all the observers get.
    if (disabled_ > 0) return;
    for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->DataChanged(*this);
}

void TKstAdsTable::NotifyRecord() {
    if (disabled_ > 0) return;
    for (TableObserver* o : std::vector<TableObserver*>(observers_)) o->RecordChanged(*this);
}

}  // namespace kv
