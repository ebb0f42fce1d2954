#pragma once
// TKstAdsTable: the table object every table of the system is reached through. A table class
// declares its schema (DefineFields, DefineIndex); opening creates, repairs or rebuilds the
// table from it. Field access by name, edit/post with record locks and bounded retries, finds
// and seeks, deletes, memo settings and record snapshots live here. Storage is reached only
// through the Engine interface.
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "data/Engine.h"
#include "data/FieldValues.h"
#include "data/RecordLock.h"
#include "util/STDynArray.h"
#include "util/Trace.h"

namespace kv {

class TAdsConnection;

enum class TDataSetState { dsInactive, dsBrowse, dsEdit, dsInsert };

// Options of DefineIndex.
constexpr int kIndexUnique = 1;
constexpr int kIndexDescending = 2;

class TKstAdsTable;

// Told when the current record or the data of a table changes, so bound views can follow.
class TableObserver {
public:
    virtual ~TableObserver() = default;
    virtual void DataChanged(TKstAdsTable& table) = 0;
    virtual void RecordChanged(TKstAdsTable& table) = 0;
    // The table is being destroyed: an observer that outlives it lets go of it here, so views
    // and tables may end in any order.
    virtual void TableDestroyed(TKstAdsTable& /*table*/) {}
};

class TKstAdsTable {
public:
    // `name` is the component name that prefixes the layer's own error messages.
    explicit TKstAdsTable(std::string name = {}, Engine& engine = TableEngine());
    virtual ~TKstAdsTable();
    TKstAdsTable(const TKstAdsTable&) = delete;
    TKstAdsTable& operator=(const TKstAdsTable&) = delete;

    // --- Schema declaration ---------------------------------------------------------------
    void DefineField(const std::string& name, char typeLetter, int length, int decimals);
    void DefineIndex(const std::string& name, const std::string& expression, int options,
                     const std::string& condition = {});
    void AddKeySegment(const std::string& name, int width);
    // Table classes declare their fields here (ClearFieldDefs, then DefineField per field).
    virtual void DefineFields() {}
    virtual void DefineParams() {}
    virtual void LoadParams() {}
    // The parameter definition lines DefineParams filled (format of the parameters box).
    const std::vector<std::string>& ParamDefs() const { return paramDefs_; }
    void ClearFieldDefs() { fieldDefs_.clear(); }

    // --- Life cycle ---------------------------------------------------------------------------
    void PrepareTable(int mode, bool adt, const std::string& folder, const std::string& name, int indexPageSize);
    void OpenTable();
    virtual void DoOpen();
    virtual void CloseTable();
    void ReopenExclusive(bool exclusive);
    void Zap();
    void Reindex();
    void Restructure();
    // Makes the table with its indexes; false when another process made it at the same moment.
    bool CreateDB();
    // The declared indexes as the engine takes them.
    std::vector<IndexDesc> DeclaredIndexes() const;
    bool StructureMatches();
    bool IndexesMatch() const;
    bool Active() const { return table_ != nullptr; }
    TDataSetState State() const { return state_; }
    void SetVerify(bool verify) { verify_ = verify; }
    void SetExclusive(bool exclusive) { exclusive_ = exclusive; }
    void SetRetryLimit(int seconds) { retryLimit_ = seconds; }

    // --- Connections and reconnect support ------------------------------------------------------
    // Opens `tableName` among the connection's tables (no create or repair).
    void OpenOnConnection(const std::string& tableName, const TAdsConnection& connection);
    // Binds the table to a new connection, opens it and restores index, filter and record.
    void Reattach(const TAdsConnection& connection);
    virtual void CloseForReconnect();
    virtual void ReopenAfterReconnect();
    bool ClosedForReconnect() const { return closedForReconnect_; }
    // The table objects of this process on `engine`, and those of them open (on the server
    // engine: every table behind its connection). Valid until a table object is destroyed.
    static std::vector<TKstAdsTable*> TablesOn(const Engine& engine);
    static std::vector<TKstAdsTable*> OpenTablesOn(const Engine& engine);

    // --- Field access -------------------------------------------------------------------------
    std::string vStr(const std::string& name) const;
    bool vBool(const std::string& name) const;
    int vInt(const std::string& name) const;
    double vReal(const std::string& name) const;
    bool IsNull(const std::string& name) const;
    // Field assignments. Browsing, the first assignment starts an edit (Edit, so at record 0 a
    // new record). An assignment that raises (no such field, a value that does not convert, the
    // edit's lock refused) cancels the whole edit: no part of it reaches the table.
    void sStr(const std::string& name, const std::string& text);
    void sBool(const std::string& name, bool value);
    void sInt(const std::string& name, int value);
    void sReal(const std::string& name, double value);
    // Sets a field empty (null; blank for character fields).
    void Clear(const std::string& name);
    void LoadMemoFromFile(const std::string& field, const std::string& fileName);
    void SaveMemoToStrings(const std::string& field);
    // The lines SaveMemoToStrings read last.
    const std::vector<std::string>& MemoStrings() const { return settings_; }
    bool MemoBool(const std::string& key, bool defaultValue) const;
    int MemoInt(const std::string& key, int defaultValue) const;
    double MemoReal(const std::string& key, double defaultValue) const;
    std::string MemoStr(const std::string& key, const std::string& defaultValue) const;
    void SaveToDynArray(STDynArray& list, bool asText) const;
    void LoadFromDynArray(const STDynArray& list, bool clearFirst);
    void LoadFromTable3(TKstAdsTable& other);
    void InitLogicals();

    // --- Edit, post and locks -----------------------------------------------------------------
    // The table is in one of three states while open: browsing (dsBrowse), editing the current
    // record (dsEdit) or holding a new record not yet written (dsInsert). Every operation below
    // that raises leaves the table browsing with nothing pending: a failed write is dropped
    // whole, with the lock its edit took, and is never written by a later move.

    // REQUIRES: open. In edit or insert already: nothing. On no record (RecNo() == 0): the same as
    // AppendRec. Otherwise takes the record's lock (waiting up to the retry limit while another
    // holds it; a lock the table holds already, for instance from RLock, is used and left to its
    // holder), re-reads the record and enters dsEdit. The implicit lock ends with Post, Cancel or
    // DeleteRec. Raises, browsing, when the lock cannot be had.
    void Edit();
    // As Edit, but never waits for the record's lock: false, still browsing, while another
    // holds it. For operator commands, which refuse such a record at once.
    bool TryEdit();
    // REQUIRES: open. Writes a pending edit or insert first (retrying an engine refusal once a
    // second up to the retry limit, then cancelling it and raising "Unable to do Append..."),
    // then enters dsInsert with an empty record: character fields blank, others null.
    virtual void AppendRec();
    // Writes the pending edit or insert and returns to browsing; the edit's lock is released.
    // Browsing: nothing. An edit writes only the fields whose value changed, and nothing at
    // all when none did. When the engine refuses the write, the edit is cancelled (lock released)
    // and the engine's error raised. The cursor stays on the record that was edited.
    virtual void Post();
    // As Post, but raises "Dataset not in edit mode..." while browsing.
    virtual void PostRec();
    // Drops a pending edit or insert and its lock; browsing: nothing. Never writes.
    void Cancel();
    // Puts back an edit (on the current record) or a new record that a refused post dropped,
    // holding `values` and marked modified, so the operator's input is not lost. False, browsing,
    // when another took the record's lock meanwhile.
    bool ResumeEdit(const std::vector<EngineValue>& values, bool newRecord);
    // REQUIRES: open, on a record. Locks the current record (the edited one while editing) until
    // the table closes; the layer never releases it. Another holder: with askUser the operator
    // is asked whether to try again (No raises); without, retries once a second up to the retry
    // limit, then raises.
    void RLock(bool askUser);
    // RLock for a scope: the returned guard releases the lock when it ends, unless the table
    // held the lock before (then the guard owns nothing).
    [[nodiscard]] RecordLock RLockScoped(bool askUser);
    // RLockScoped without waiting: nothing while another holds the lock.
    [[nodiscard]] std::optional<RecordLock> TryRLock();
    // Whether another holds the current record's lock. False while editing or inserting, and
    // without a current record. Leaves the table's own locks as they were.
    bool RecordIsLocked() const;
    // The records others hold locked now, learnt at once for the whole table (for a walk that
    // would otherwise ask record by record); none where the engine can only tell one by one.
    std::optional<LockedRecords> LockedByOthers() const;
    // RecordIsLocked answered from `locked` (LockedByOthers taken before) without asking the engine.
    bool RecordIsLocked(const LockedRecords& locked) const;
    virtual void SetModified(bool modified) { modified_ = modified; }
    bool Modified() const { return modified_; }

    // --- Finding and positioning --------------------------------------------------------------
    // Finds post a pending edit first, as moves do. A failed exact find leaves the cursor where
    // it was; FindNearest leaves it on the first record at or after the key, or off the end.
    bool FindKey(const std::vector<std::string>& values);
    bool FindPriKey(const std::vector<std::string>& values);
    virtual bool FindNearest(const std::vector<std::string>& values);
    virtual bool SeekExact(const std::string& keyText);
    virtual bool SeekNearest(const std::string& keyText);
    void SetIndexName(const std::string& name);
    int GetIndexOrder(const std::string& name) const;
    int IndexCount() const;
    const std::string& CurrentIndexName() const { return currentIndexName_; }
    // Walks the current index backwards (true) or as declared, and goes to the first record of
    // that walk. Choosing an index (SetIndexName with another name) walks it as declared again.
    // Nothing in record order.
    void SetReverseOrder(bool reverse);
    bool ReverseOrder() const;
    // The names of the declared indexes, in declaration order.
    std::vector<std::string> IndexDefNames() const;
    // The first field the primary index's expression names; "" without indexes.
    std::string PrimaryKeyField() const;
    // Whether the current index has more than one segment.
    bool Compound() const { return compound_; }
    std::string CurrentKey() const;
    void SaveKey() { savedKey_ = CurrentKey(); }
    const std::string& SavedKey() const { return savedKey_; }
    void ClearSavedKey() { savedKey_.clear(); }
    void GetRec(long long recordNumber);
    void SavePosition();
    virtual void RestorePosition();
    void SaveNextPosition();
    void GotoNextPosition();
    void ApplyFilter(const std::string& expression);
    const std::string& Filter() const { return filterText_; }
    bool Filtered() const { return filtered_; }
    void RespectFilterInCounts() { respectFilter_ = true; }
    // The records a walk from First to the end visits: the filter and the deleted-records
    // setting respected, whatever RecordCount counts.
    long long VisibleCount() const;
    std::string KeySegmentPrefix() const;

    // Cursor moves. REQUIRE: open. Each first posts a pending edit or insert (Post: a refused
    // write raises with the edit cancelled and the cursor where it was). Afterwards the cursor
    // is on a record of the current order and filter, or off an end: Eof() after First on an
    // empty table or Next past the last, Bof() after Prior before the first. Next from Bof()
    // gives the first record, Prior from Eof() the last. Off an end RecNo() is 0 and Edit
    // appends.
    void First();
    void Last();
    void Next();
    void Prior();
    // Re-reads the current record; when it is gone or left the filter, the first record.
    void Refresh();
    bool Eof() const;
    bool Bof() const;
    // The physical number of the current record, 0 when off an end.
    long long RecNo() const;
    long long RecordCount() const;

    // --- Deleting ---------------------------------------------------------------------------
    // Inserting: cancels the new record. Otherwise marks the current (or edited) record deleted
    // under its lock (taken and released here unless held before) and ends an edit of it with
    // its lock, whether the write succeeds or not. The cursor then moves to the following record
    // (the last when none follows) unless deleted records are shown.
    virtual void DeleteRec();
    // Clears the current record's deleted mark under its lock (waiting as Edit does).
    void Recall();
    bool IsDeleted() const;
    // From the current record to the end in primary-key order, deletes every record whose key
    // equals the one before it. The cursor's order is restored afterwards, also when it raises;
    // no record lock taken here outlives it.
    void DeleteDuplicates();

    // --- Export and import (ExportImport.cpp; the formats are in docs/export-format.md) -------
    void SetExportFileName(const std::string& name) { exportFileName_ = name; }
    const std::string& ExportFileName() const { return exportFileName_; }
    // The block of the current record; `excludedFields` (comma-separated) becomes the exclusion list.
    void ExportRecToStringList(std::vector<std::string>& lines, const std::string& excludedFields);
    // Appends the current record, or all records (the file replaced, ".ZAP" first when asked).
    void ExportRec(bool allRecords, const std::string& excludedFields, bool zap);
    // Applies the export file to the table and consumes it. Returns the records posted.
    // A file whose first line is neither ".STARTREC" nor ".ZAP" is refused and kept. The fields
    // of LocalState never come from the file.
    int Import(bool usePrimaryKey, int lockWaitSeconds, bool ignoreKeys, bool skipBlankValues);
    struct ImportCounts {
        int added = 0, updated = 0, deleted = 0;
    };
    // What the last Import did, also when it raised part way.
    const ImportCounts& LastImportCounts() const { return importCounts_; }
    // The fields that describe what happens on this installation's machines rather than what
    // was configured (a service's run), each with the value a new record starts with. An
    // import leaves them as they are in a record it updates and gives a record it adds these
    // values, whatever the file says: a file carries another table's moment, which is not
    // true here. None by default.
    virtual const std::vector<std::pair<std::string, std::string>>& LocalState() const;
    // Writes the current record as one CSV line (RFC 4180 quoting); `fields` empty means all.
    void CreateCSVFile(const std::string& folder, const std::string& fileName, const std::string& fields,
                       bool eraseFirst, bool withHeader);
    // Copies the current record under `newCode` in `keyFieldName`, emptying `blankFields`
    // (comma-separated). Returns "" when cloned (the copy is current), else the message to show.
    std::string CloneRecord(const std::string& keyFieldName, const std::string& newCode,
                            const std::string& blankFields);

    // --- Schema queries ---------------------------------------------------------------------
    std::string FieldTypeName(const std::string& name);
    void FieldNames(std::vector<std::string>& list);
    std::string FieldDefString() const;
    const std::vector<std::string>& FieldDefs() const { return fieldDefs_; }
    // The open table's fields.
    const std::vector<FieldDesc>& Fields() const;
    // The position of a field in Fields() (names without regard to case), -1 when there is none.
    // A lookup in a map made at open, so callers may ask on every read.
    int FieldIndex(const std::string& name) const;
    // Changes whenever the table's records may have changed since the last call (a write here, in
    // another object or process, or a new order, filter or open); 0 while closed. See
    // EngineTable::ChangeStamp.
    std::uint64_t ChangeStamp() const;
    // Posts until EndWrites are committed together, with one disk sync (EngineTable::BeginWrites;
    // WriteBatch pairs the calls). Closing the table ends the batch, keeping what it wrote.
    void BeginWrites();
    void EndWrites();
    // Drops the open batch's writes (EngineTable::CancelWrites).
    void CancelWrites();
    // Whether the open table's commits are synced to disk (EngineTable::SetDurable); until it is
    // closed.
    void SetDurable(bool durable);
    // Syncs the commits made while not durable to disk now (EngineTable::SyncToDisk).
    void SyncToDisk();

    // --- Guards and names ---------------------------------------------------------------------
    void CheckOpen(const std::string& tag) const;
    void CheckEditMode(const std::string& routine, const std::string& field = {}) const;
    [[noreturn]] void TableError(const std::string& message) const;
    const std::string& Name() const { return name_; }
    const std::string& DatabaseFolder() const { return folder_; }
    const std::string& TableName() const { return tableName_; }
    std::string TablePath() const { return folder_ + tableName_; }
    static const std::string& PrimaryIndexName();

    // Process-wide: whether records marked deleted are shown.
    static void SetShowDeleted(bool show);
    static bool ShowDeleted();

    // --- Bound views ------------------------------------------------------------------------
    void AddObserver(TableObserver* observer);
    void RemoveObserver(TableObserver* observer);
    void DisableControls() { ++disabled_; }
    void EnableControls();
    bool ControlsDisabled() const { return disabled_ > 0; }

    // The record being shown or edited: the edit buffer while editing, else the cursor's record.
    const std::vector<EngineValue>& RecordValues() const;
    // A second cursor over the same table, in this object's current order and filter and with the
    // process-wide deleted-records setting, for views that page through the table without moving
    // this object's cursor. It holds a shared open: close it before an exclusive reopen.
    std::unique_ptr<EngineTable> OpenReader() const;
    // Gives `visit` every record this object's order, filter and the deleted-records setting show,
    // as they were at one moment, on a second cursor kept while the table is open: for a view
    // that reads the whole table often, where opening a cursor would cost more than the read.
    void WalkSnapshot(const std::function<void(const EngineTable&)>& visit) const;
    // Of the records WalkSnapshot gives, those whose named fields changed since the last call
    // (EngineTable::ChangedRecords on the kept cursor); nullopt: walk them all again.
    std::optional<std::vector<long long>> ChangedRecords(const std::vector<std::string>& fields) const;
    // Gives `visit` each record of `recNos` that still exists, read now on the kept cursor.
    void VisitRecords(const std::vector<long long>& recNos, const std::function<void(const EngineTable&)>& visit) const;

    // The engine the table is stored in.
    Engine& StorageEngine() const { return *engine_; }

protected:
    EngineTable& Table() const;
    // Moves a closed table to another engine (a class that follows the installation's choice).
    void UseEngine(Engine& engine);

private:
    struct IndexDef {
        std::string name, expression, condition;
        int options = 0;
    };
    struct KeySegment {
        std::string name;
        int width = 0;
    };

    void IndexFieldPositions();
    EngineValue& FieldForWrite(const std::string& name);
    const EngineValue& FieldForRead(const std::string& name, const std::string& tag) const;
    void SetField(const std::string& name, const EngineValue& value, const std::string& tag);
    std::vector<EngineValue> KeyFromTexts(const std::vector<std::string>& texts);
    bool Find(const std::vector<std::string>& values, bool nearest, bool reindexOnDamage);
    bool DeclaredIndexesPresent() const;
    // The engine write of the edit buffer: an edited record's changed fields only, nothing
    // when none changed; the state stays as it is.
    void WriteBuffer();
    // The fields whose value in the edit buffer differs from the record as stored at Edit.
    std::vector<size_t> ChangedColumns() const;
    // After a successful write: browse, the edit's lock released.
    void FinishPost();
    // The lock for a write on `recNo`: taken (waiting as RLock does) unless the table holds it.
    RecordLock LockForWrite(long long recNo);
    // The lock of `recNo` taken without waiting (owning nothing when the table holds it);
    // nothing while another holds it.
    std::optional<RecordLock> LockNow(long long recNo);
    bool BeginEdit(bool wait);
    void LockWithRetries(long long recNo, bool askUser);
    // A field assignment: an edit is cancelled when it raises; any failure other than a
    // database error becomes the layer's "not defined" message with `valueText`.
    void Assign(const std::string& name, const std::string& valueText, const std::function<void()>& action);
    void Move(const char* tag, bool (EngineTable::*move)());
    bool SeekKey(const char* tag, const std::string& rawKey, bool nearest);
    // Closes, reopens exclusively, and raises TableError(message) when that is refused.
    void OpenExclusiveOr(const std::string& message);
    void NotifyData();
    void NotifyRecord();
    void RestoreAfterReconnect();
    void SyncShowDeleted() const;

    std::string name_;
    Engine* engine_;
    std::unique_ptr<EngineTable> table_;
    // WalkSnapshot's cursor brought to the current order, filter and deleted-records setting.
    EngineTable& KeptReader() const;
    // Its cursor, and the order, filter and deleted-records setting it was given.
    struct KeptCursor {
        std::unique_ptr<EngineTable> reader;
        std::string order;
        bool reversed = false;
        std::optional<std::string> filter;
        bool showDeleted = false;
    };
    mutable KeptCursor kept_;
    std::unordered_map<std::string, int> fieldPositions_;  // of table_'s fields, by upper-case name
    std::vector<std::string> fieldDefs_;
    std::vector<IndexDef> indexDefs_;
    std::vector<KeySegment> keySegments_;
    std::string folder_, tableName_, exportFileName_;
    ImportCounts importCounts_;
    int serverModeCode_ = 1;
    int indexPageSize_ = 512;
    bool verify_ = false;
    bool exclusive_ = false;
    int retryLimit_ = 60;
    std::string currentIndexName_;
    bool compound_ = false;
    std::string savedKey_;
    std::string filterText_;
    bool filtered_ = false;
    bool respectFilter_ = false;
    std::optional<long long> savedPosition_, savedNextPosition_;
    std::vector<std::string> settings_;
protected:
    std::vector<std::string> paramDefs_;
private:
    std::vector<std::string> exclusions_;
    std::string lastCsvLine_;

    TDataSetState state_ = TDataSetState::dsInactive;
    std::vector<EngineValue> buffer_;
    std::vector<EngineValue> stored_;  // the edited record as stored when the edit began
    bool modified_ = false;
    RecordLock editLock_;  // the lock Edit took; released by Post, Cancel and DeleteRec
    long long editRecNo_ = 0;

    struct ReconnectMemory {
        std::string indexName, filterText;
        bool filtered = false;
        long long recNo = 0;
        bool reversed = false;
    } reconnect_;
    bool closedForReconnect_ = false;

    std::vector<TableObserver*> observers_;
    int disabled_ = 0;
};

// Keeps a table's bound views quiet while it lives and tells them once at its end, however the
// work in between ended. A view's own failure at that moment propagates unless an error is
// already on its way out, which stays the one the caller sees.
class DisabledControls {
public:
    explicit DisabledControls(TKstAdsTable& table) : table_(table) { table_.DisableControls(); }
    ~DisabledControls() noexcept(false) {
        if (std::uncaught_exceptions() == 0) {
            table_.EnableControls();
            return;
        }
        try {
            table_.EnableControls();
        } catch (...) {  // the error on its way out is the one to report
            TraceIgnored("DisabledControls: enabling while an error leaves");
        }
    }
    DisabledControls(const DisabledControls&) = delete;
    DisabledControls& operator=(const DisabledControls&) = delete;

private:
    TKstAdsTable& table_;
};

}  // namespace kv
