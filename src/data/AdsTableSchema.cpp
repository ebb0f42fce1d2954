/*
 * Declares a table's schema and manages its life on disk. Fields are kept as
 * "NAME,Type,length,decimals" texts in fieldDefs_, and indexes and key segments are kept as lists.
 * PrepareTable sets the paths and mode, and OpenTable opens the table. When opening fails,
 * OpenTable recovers from index, memo, missing-file and read-only errors by reindexing,
 * restructuring, creating the table or clearing the read-only attribute. StructureMatches and
 * IndexesMatch compare the declaration with the table. Reindex and Restructure rebuild the table
 * under exclusive use and then reopen it shared. CloseForReconnect saves the index, filter,
 * position and direction, and the reconnect methods restore them.
 */
#include "data/AdsTable.h"

#include <algorithm>

#include "data/FieldValues.h"
#include "data/Installation.h"
#include "util/ErrorFile.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv {

namespace {

// A definition text "NAME,Type,length,decimals" as a field description.
FieldDesc ParseDefinition(const std::string& definition) {
    // Tokens are counted from 1. An unknown type name becomes '?', and a length or decimals that
    // is not a number becomes 0.
    FieldDesc f;
    f.name = GetToken(definition, 1, ',');
    const std::optional<FieldType> type = FieldTypeNamed(GetToken(definition, 2, ','));
    f.type = type ? Describe(*type).letter : '?';
    f.length = static_cast<int>(StrToIntDef0(GetToken(definition, 3, ',')));
    f.decimals = static_cast<int>(StrToIntDef0(GetToken(definition, 4, ',')));
    return f;
}

}  // namespace

// --- Schema declaration ------------------------------------------------------------------------

void TKstAdsTable::DefineField(const std::string& name, char typeLetter, int length, int decimals) {
    // A length of zero is accepted only for Double. An unknown letter leaves the type part of the
    // stored text empty, and ParseDefinition later reads that as '?'.
    const std::optional<FieldType> type = FieldTypeOfLetter(typeLetter);
    if (length == 0 && type != FieldType::Double) TableError("Field definition cannot have a Length of zero. Field=" + name);
    const std::string upper = UpperCase(name);
    // Duplicate names are detected after upper-casing, so "Name" and "NAME" count as the same
    // field.
    for (const std::string& def : fieldDefs_) {
        if (GetToken(def, 1, ',') == upper) TableError("Field " + upper + " is defined twice");
    }
    fieldDefs_.push_back(upper + "," + (type ? Describe(*type).name : "") + "," + std::to_string(length) + "," + std::to_string(decimals));
}

void TKstAdsTable::DefineIndex(const std::string& name, const std::string& expression, int options,
                               const std::string& condition) {
    // The name and expression are upper-cased, but the condition is kept as written.
    indexDefs_.push_back({UpperCase(name), UpperCase(expression), condition, options});
}

void TKstAdsTable::AddKeySegment(const std::string& name, int width) {
    // The name is cut to 255 characters before the duplicate check, so two names that differ only
    // beyond that point count as one. Extra segments beyond four, and duplicates, are dropped
    // without an error.
    const std::string upper = UpperCase(name).substr(0, 255);
    if (keySegments_.size() >= 4) return;
    for (const KeySegment& s : keySegments_) {
        if (s.name == upper) return;
    }
    keySegments_.push_back({upper, width});
}

// --- Life cycle --------------------------------------------------------------------------------

void TKstAdsTable::PrepareTable(int mode, bool /*adt*/, const std::string& folder, const std::string& name,
                                int indexPageSize) {
    // Resets the filter, index, key segments and index declarations, but leaves fieldDefs_ as it
    // is.
    if (Active()) CloseTable();
    verify_ = false;
    SetShowDeleted(false);
    indexPageSize_ = indexPageSize;
    // Mode 1 and mode 3 map to 2, mode 2 maps to 4, and any other mode maps to 1. Code 4 skips
    // creating the folder below.
    serverModeCode_ = mode == 1 ? 2 : mode == 2 ? 4 : mode == 3 ? 2 : 1;
    // Path texts keep their case on Linux; the table name is a name the system makes.
    folder_ = AddBackslash(Trim(folder));
    tableName_ = UpperCase(name);
    // For example, "orders" becomes "ORDERS.ADT", and its export file becomes folder_ +
    // "ORDERS.exp".
    if (tableName_.find('.') == std::string::npos) tableName_ += ".ADT";
    exportFileName_ = folder_ + RemoveExtension(tableName_) + ".exp";
    indexDefs_.clear();
    filtered_ = false;
    filterText_.clear();
    savedKey_.clear();
    currentIndexName_.clear();
    keySegments_.clear();
    if (serverModeCode_ != 4) ForceDirectoryEx(folder_);
}

// Does no recovery. Open errors propagate to the caller.
void TKstAdsTable::DoOpen() {
    kept_.reader.reset();
    table_ = engine_->Open(TablePath(), exclusive_);
    // The name map is rebuilt for the field list of the table just opened.
    IndexFieldPositions();
    state_ = TDataSetState::dsBrowse;
    SyncShowDeleted();
    if (filtered_) {
        try {
            table_->SetFilter(Expression::ParseFilter(filterText_, ExprSchemaOf(table_->Fields())));
        } catch (const EExpressionError& e) {
            // A bad filter is reported as a database error. OpenTable does not treat that code as
            // recoverable and rethrows it.
            throw EADSDatabaseError(ads::kExpressionError, e.what());
        }
    }
    table_->First();
}

// Compares names only, without regard to case. Indexes that the table has but the declaration
// lacks are ignored, and with no declared indexes the result is true.
bool TKstAdsTable::DeclaredIndexesPresent() const {
    const std::vector<IndexDesc> indexes = table_->Indexes();
    return std::all_of(indexDefs_.begin(), indexDefs_.end(), [&](const IndexDef& def) {
        return std::any_of(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, def.name); });
    });
}

void TKstAdsTable::OpenTable() {
    if (Active()) CloseTable();
    currentIndexName_.clear();
    DisabledControls quiet(*this);
    try {
        DoOpen();
        // The engine knows no declared indexes; a missing one is index damage.
        if (!DeclaredIndexesPresent()) throw EADSDatabaseError(ads::kIndexDamaged, "Index missing in " + TablePath());
        // The structure and the indexes are compared only when verify_ is set.
        if (verify_) {
            if (!StructureMatches()) Restructure();
            if (!IndexesMatch()) Reindex();
        }
    } catch (const EADSDatabaseError& e) {
        const int code = e.Code();
        // Each branch below handles one recovery case. An error raised inside a recovery step
        // propagates.
        if (std::find(std::begin(ads::kIndexCodes), std::end(ads::kIndexCodes), code) != std::end(ads::kIndexCodes)) {
            Reindex();
        } else if (code == ads::kMemoNotFound) {
            DoOpen();
            if (!StructureMatches()) Restructure();
            Reindex();
        } else if (code == ads::kFileNotFound) {
            // The error file is written only when this process made the table and indexes are
            // declared. CreateDB returns false when another process made the table first.
            if (CreateDB() && !indexDefs_.empty()) WriteErrorFile("ADS", folder_ + tableName_, "Reindexed", 1, 60, false);
        } else if (code == ads::kReadOnlyFile) {
            ClearReadOnlyFile(TablePath());
            DoOpen();
        } else {
            throw;
        }
    }
    // Recovery paths such as creating the table leave it closed, so it is opened here.
    if (!Active()) DoOpen();
    DefineParams();
    SetIndexName(PrimaryIndexName());
}

void TKstAdsTable::CloseTable() {
    if (!table_) return;
    // A pending edit is discarded, not posted.
    if (state_ == TDataSetState::dsEdit || state_ == TDataSetState::dsInsert) Cancel();
    try {
        table_->EndWrites();  // what a batch wrote is kept
    } catch (const EADSDatabaseError&) {  // the table closes all the same
        TraceIgnored("CloseTable: ending writes");
    }
    kept_.reader.reset();
    table_.reset();
    // With table_ gone, Fields() is empty, so the name map empties too.
    IndexFieldPositions();
    state_ = TDataSetState::dsInactive;
    NotifyData();
}

void TKstAdsTable::ReopenExclusive(bool exclusive) {
    if (Active()) CloseTable();
    exclusive_ = exclusive;
    DoOpen();
    currentIndexName_.clear();
    SetIndexName(PrimaryIndexName());
}

// Returns true when this call made the table. It returns false only when creation failed but the
// table now exists. Any other failure propagates.
bool TKstAdsTable::CreateDB() {
    DefineFields();
    if (fieldDefs_.empty()) TableError("CreateDB: No fields defined");
    std::vector<FieldDesc> fields;
    for (const std::string& def : fieldDefs_) fields.push_back(ParseDefinition(def));
    try {
        engine_->CreateTable(TablePath(), fields, DeclaredIndexes());
        return true;
    } catch (const EADSDatabaseError&) {
        // Another process made the table at the same moment: the same table this one would make.
        if (!engine_->Exists(TablePath())) throw;
        return false;
    }
}

std::vector<IndexDesc> TKstAdsTable::DeclaredIndexes() const {
    std::vector<IndexDesc> indexes;
    for (const IndexDef& def : indexDefs_) {
        indexes.push_back({def.name, def.expression, (def.options & kIndexUnique) != 0, (def.options & kIndexDescending) != 0,
                           def.condition});
    }
    return indexes;
}

// Fields are compared by position. A difference returns false, which leads to Restructure, but an
// invalid declaration raises an error. For example, a Numeric field with 2 decimals and length 2
// fails with "Length of 3 or greater".
bool TKstAdsTable::StructureMatches() {
    if (!Active()) return false;
    DefineFields();
    if (fieldDefs_.empty()) return false;
    const std::vector<FieldDesc>& fields = table_->Fields();
    if (fields.size() != fieldDefs_.size()) return false;
    for (size_t i = 0; i < fieldDefs_.size(); ++i) {
        const FieldDesc def = ParseDefinition(fieldDefs_[i]);
        const FieldDesc& f = fields[i];
        if (!SameText(f.name, def.name)) return false;
        switch (def.Type()) {
            case FieldType::Char:
                if (def.length == 0) TableError("Field " + def.name + " must have Length of 1 or greater");
                if (f.Type() != FieldType::Char || f.length != def.length) return false;
                break;
            case FieldType::Numeric:
                if (def.length < 2) TableError("Field " + def.name + " must have Length of 2 or greater");
                if (def.decimals > 0 && def.length < 3) TableError("Field " + def.name + " must have Length of 3 or greater");
                if (f.Type() != FieldType::Numeric || f.length != def.length || f.decimals != def.decimals) return false;
                break;
            case FieldType::Date:
                if (def.length != 8) TableError("Field " + def.name + " must have Length of 8");
                if (f.Type() != FieldType::Date) return false;
                break;
            case FieldType::Logical:
            case FieldType::Memo:
            case FieldType::Binary:
            case FieldType::Double:
                if (f.type != def.type) return false;
                break;
            default:  // AutoInc, Integer, TimeStamp: name and position only
                break;
        }
    }
    return true;
}

// The table must have exactly as many indexes as are declared. The declaration must include
// PRIMARY, or an error is raised. Index conditions are not compared.
bool TKstAdsTable::IndexesMatch() const {
    if (indexDefs_.empty()) return true;
    const std::vector<IndexDesc> indexes = table_->Indexes();
    if (indexes.size() != indexDefs_.size()) return false;
    if (std::none_of(indexDefs_.begin(), indexDefs_.end(), [](const IndexDef& d) { return d.name == PrimaryIndexName(); })) {
        TableError("Table does not have an index named \"PRIMARY\"");
    }
    try {
        for (const IndexDef& def : indexDefs_) {
            const auto it = std::find_if(indexes.begin(), indexes.end(), [&](const IndexDesc& i) { return SameText(i.name, def.name); });
            if (it == indexes.end()) return false;
            if (!SameText(it->expression, def.expression)) return false;
            if (it->unique != ((def.options & kIndexUnique) != 0) || it->descending != ((def.options & kIndexDescending) != 0)) {
                return false;
            }
        }
    } catch (const std::exception&) {
        return false;
    }
    return true;
}

// On failure, exclusive_ goes back to false so later opens are shared, and the caller's message
// replaces the original error.
void TKstAdsTable::OpenExclusiveOr(const std::string& message) {
    if (Active()) CloseTable();
    exclusive_ = true;
    try {
        DoOpen();
    } catch (const std::exception&) {
        exclusive_ = false;
        TableError(message);
    }
}

// With no declared indexes, the method only makes sure the table is open. Otherwise the table is
// always closed and reopened shared, even after a failure. The first failure is rethrown after the
// reopen, and the error file is written only on success.
void TKstAdsTable::Reindex() {
    if (indexDefs_.empty()) {
        if (!Active()) DoOpen();
        return;
    }
    OpenExclusiveOr("Reindex: Could not open " + tableName_ + " exclusive");
    DisabledControls quiet(*this);
    std::exception_ptr failure;
    try {
        table_->DropIndexes();
        for (const IndexDesc& index : DeclaredIndexes()) table_->CreateIndex(index);
    } catch (...) {
        failure = std::current_exception();
    }
    CloseTable();
    exclusive_ = false;
    try {
        DoOpen();
    } catch (...) {
        if (!failure) failure = std::current_exception();
    }
    if (failure) std::rethrow_exception(failure);
    WriteErrorFile("ADS", folder_ + tableName_, "Reindexed", 1, 60, false);
}

void TKstAdsTable::Restructure() {
    DefineFields();
    if (fieldDefs_.empty()) return;
    const std::string base = RemoveExtension(tableName_);
    // The extension is taken from the last dot of tableName_, or is ".adt" when the name has none.
    const std::string extension = tableName_.find('.') != std::string::npos ? tableName_.substr(tableName_.rfind('.')) : ".adt";
    if (FileFound(folder_ + base + "_saved" + extension) || FileFound(folder_ + base + "_SAVED" + extension)) {
        TableError("Restructure: Table has left over " + base + "_SAVED.* files from previous restructure.");
    }
    // The table stays exclusive from the copy of its records until the new file has replaced
    // it, so no other process writes a record the new file would miss. The new file is made
    // whole (records and indexes) beside the table and then put in its place in one step: a
    // restructure killed at any moment leaves the old table or the new one, never neither.
    OpenExclusiveOr("Unable to open table " + folder_ + tableName_ + " for restructuring");
    const std::string temporary = folder_ + base + "_new" + extension;
    std::vector<FieldDesc> fields;
    for (const std::string& def : fieldDefs_) fields.push_back(ParseDefinition(def));
    // A pending edit is dropped before the handle moves to held.
    Cancel();
    // held keeps the exclusive handle while table_ is null, so the table counts as inactive for
    // the rest of the copy.
    std::unique_ptr<EngineTable> held = std::move(table_);
    state_ = TDataSetState::dsInactive;
    exclusive_ = false;
    try {
        engine_->Remove(temporary);  // left by a restructure that was killed
        engine_->CreateTable(temporary, fields, DeclaredIndexes());
        {
            // The target is closed at the end of this block, before the replace.
            const auto target = engine_->Open(temporary, true);
            held->CopyContentsTo(*target);
        }
        held->CloseKeepingExclusiveUse();
        engine_->ReplaceTable(TablePath(), temporary);
    } catch (...) {
        // On failure the old handle is closed and the temporary file removed. The table is left
        // closed and the error propagates.
        held.reset();
        try {
            engine_->Remove(temporary);
        } catch (const std::exception&) {  // the restructure's own failure is the one to report
            TraceIgnored("restructure: removing the temporary table");
        }
        NotifyData();
        throw;
    }
    held.reset();
    engine_->Remove(temporary);  // its lock file
    DoOpen();
    NotifyData();
    WriteErrorFile("ADS", folder_ + tableName_, "Restructured", 1, 60, false);
}

// Reopens the table exclusive, empties it, then reopens it shared. After a failure it still tries
// the shared reopen, and an error from that second step is only traced.
void TKstAdsTable::Zap() {
    {
        DisabledControls quiet(*this);
        try {
            try {
                ReopenExclusive(true);
            } catch (const std::exception&) {
                exclusive_ = false;
                throw Exception("Could not open table " + folder_ + tableName_ + " exclusive for ZAP");
            }
            table_->Zap();
            table_->First();
        } catch (...) {
            try {
                ReopenExclusive(false);
            } catch (...) {  // the zap's own failure is the one to report
                TraceIgnored("Zap: reopening after a failure");
            }
            throw;
        }
        ReopenExclusive(false);
    }
    // Runs after the block has ended, so DisabledControls is out of scope when this notification
    // is sent.
    NotifyData();
}

// --- Reconnect -------------------------------------------------------------------------------

void TKstAdsTable::OpenOnConnection(const std::string& tableName, const TAdsConnection& connection) {
    // Opens through DoOpen directly, so none of OpenTable's recovery or verification runs.
    if (Active()) CloseTable();
    verify_ = false;
    filtered_ = false;
    filterText_.clear();
    savedKey_.clear();
    currentIndexName_.clear();
    tableName_ = UpperCase(tableName);
    if (tableName_.find('.') == std::string::npos) tableName_ += ".ADT";
    folder_ = AddBackslash(connection.Folder());
    serverModeCode_ = 4;
    DoOpen();
    DefineParams();
    SetIndexName(PrimaryIndexName());
}

void TKstAdsTable::Reattach(const TAdsConnection& connection) {
    folder_ = AddBackslash(connection.Folder());
    OpenTable();
    RestoreAfterReconnect();
}

void TKstAdsTable::CloseForReconnect() {
    // Cleared first, so the flag stays false when CloseTable throws.
    closedForReconnect_ = false;
    if (Active()) {
        reconnect_ = {currentIndexName_, filterText_, filtered_, RecNo(), ReverseOrder()};
        CloseTable();
    }
    closedForReconnect_ = true;
}

void TKstAdsTable::ReopenAfterReconnect() {
    // Acts only after CloseForReconnect and only while the table is closed.
    if (!closedForReconnect_ || Active()) return;
    OpenTable();
    RestoreAfterReconnect();
}

// The index and direction are set before the filter and GetRec, so the saved position is found
// under the restored order.
void TKstAdsTable::RestoreAfterReconnect() {
    closedForReconnect_ = false;
    SetIndexName(reconnect_.indexName);
    table_->SetReversed(reconnect_.reversed);
    if (reconnect_.filtered) ApplyFilter(reconnect_.filterText);
    GetRec(reconnect_.recNo);
    LoadParams();
}

// --- Schema queries ------------------------------------------------------------------------------

std::string TKstAdsTable::FieldTypeName(const std::string& name) {
    // Returns the type name upper-cased, or an empty string for an undeclared name.
    DefineFields();
    for (const std::string& def : fieldDefs_) {
        if (SameText(GetToken(def, 1, ','), name)) return UpperCase(GetToken(def, 2, ','));
    }
    return {};
}

void TKstAdsTable::FieldNames(std::vector<std::string>& list) {
    DefineFields();
    // Appends to list without clearing it.
    for (const std::string& def : fieldDefs_) list.push_back(GetToken(def, 1, ','));
}

std::string TKstAdsTable::FieldDefString() const {
    std::string joined;
    // Joins the texts with ';', for example "A,...;B,...".
    for (const std::string& def : fieldDefs_) joined += (joined.empty() ? "" : ";") + def;
    return joined;
}

}  // namespace kv
