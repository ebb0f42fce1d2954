// The embedded engine's list of changed records: triggers in the table's file note which records
// every writer changes, so a view rereads only those (ChangedRecords).
#include <cstdio>

#include "data/EngineValues.h"
#include "data/SqliteTable.h"
#include "util/StrUtil.h"

namespace kv::sqlite {

std::optional<std::vector<long long>> SqliteTable::ChangedRecords(const std::vector<size_t>& columns) {
    if (!db_ || exclusive_ || watchFailed_) return std::nullopt;
    const std::string what = "Changes of " + path_;
    if (!watching_ || watched_ != columns) {
        watching_ = false;
        if (!Watch(columns)) return std::nullopt;
        Statement last(db_, std::string("SELECT ifnull(max(ver), 0) FROM ") + kChangesTable, what);
        last.Step(what);
        changesSeen_ = sqlite3_column_int64(last.Get(), 0);
        watched_ = columns;
        watching_ = true;
        return std::nullopt;
    }
    Statement& s = Cached(std::string("SELECT rec, placed, ver FROM ") + kChangesTable + " WHERE ver > ? ORDER BY ver");
    const StatementUse use(s);
    s.Bind(1, EngineValue{changesSeen_});
    std::set<long long> records;
    bool placed = false;
    while (s.Step(what)) {
        records.insert(sqlite3_column_int64(s.Get(), 0));
        placed = placed || sqlite3_column_int(s.Get(), 1) != 0;
        changesSeen_ = sqlite3_column_int64(s.Get(), 2);
    }
    if (placed) return std::nullopt;
    return std::vector<long long>(records.begin(), records.end());
}

// Has every writer of the file note in the engine's list of changes the records whose `columns`
// change, and apart from them (as "placed") the records that come, go or change in what decides
// whether and where this object shows them: its order's and filter's fields and the deletion mark.
// Triggers compare old and new values, so a write of the same value is no change. The list stays
// no longer than the table: a record has at most one entry, moved to its newest change, and takes
// it along when it goes. Made once per set of columns and kept in
// the file; like the engine's indexes only a help: false when they cannot be made (read-only
// file, the writer busy), and then this object does not try again.
bool SqliteTable::Watch(const std::vector<size_t>& columns) {
    std::set<size_t> placing(cursor_.Order().begin(), cursor_.Order().end());
    if (const auto& filter = cursor_.Filter()) {
        for (size_t at : filter->FieldsUsed()) placing.insert(at);
    }
    std::vector<std::string> shown, placed{kDeleted};
    for (size_t at : columns) {
        if (!placing.count(at)) shown.push_back(fields_.at(at).name);
    }
    for (size_t at : placing) placed.push_back(fields_.at(at).name);
    // Names that stand for their sets of columns, the same in every process.
    auto name = [](const std::string& kind, const std::vector<std::string>& names) {
        std::uint64_t hash = 14695981039346656037ull;
        for (const std::string& n : names) {
            for (const char c : UpperCase(n) + ",") hash = (hash ^ static_cast<unsigned char>(c)) * 1099511628211ull;
        }
        char text[17];
        std::snprintf(text, sizeof text, "%016llx", static_cast<unsigned long long>(hash));
        return QuoteName(std::string(kEngineIndexPrefix) + kind + "_" + text);
    };
    const std::string changes = kChangesTable;
    // One entry (record 0) stands for every "placed" change: any of them makes a reader read everything.
    const std::string notePlaced = "INSERT OR REPLACE INTO " + changes + " (rec, placed) VALUES (0, 1);";
    const std::string noteShown = "INSERT OR REPLACE INTO " + changes + " (rec, placed) VALUES (NEW." + kRecNo + ", 0);";
    auto onUpdate = [&](const std::string& kind, const std::vector<std::string>& names, const std::string& note) {
        std::string of, when;
        for (const std::string& n : names) {
            of += (of.empty() ? "" : ", ") + QuoteName(n);
            when += (when.empty() ? "" : " OR ") + ("OLD." + QuoteName(n) + " IS NOT NEW." + QuoteName(n));
        }
        return "CREATE TRIGGER IF NOT EXISTS " + name(kind, names) + " AFTER UPDATE OF " + of + " ON " + QuoteName(table_) +
               " WHEN " + when + " BEGIN " + note + " END;";
    };
    std::string sql = "BEGIN IMMEDIATE; CREATE TABLE IF NOT EXISTS " + changes +
                      " (ver INTEGER PRIMARY KEY AUTOINCREMENT, rec INTEGER NOT NULL, placed INTEGER NOT NULL, UNIQUE (rec, placed));";
    sql += "CREATE TRIGGER IF NOT EXISTS " + name("came", {}) + " AFTER INSERT ON " + QuoteName(table_) + " BEGIN " + notePlaced + " END;";
    // A record that goes takes its entry along: the "placed" entry its going makes is newer.
    sql += "CREATE TRIGGER IF NOT EXISTS " + name("went", {}) + " AFTER DELETE ON " + QuoteName(table_) + " BEGIN DELETE FROM " + changes +
           " WHERE rec = OLD." + kRecNo + " AND placed = 0; " + notePlaced + " END;";
    sql += onUpdate("placed", placed, notePlaced);
    if (!shown.empty()) sql += onUpdate("shown", shown, noteShown);
    sql += "COMMIT;";
    statements_.clear();
    sqlMemo_.clear();
    sqlite3_busy_timeout(db_, kEngineIndexWaitMs);
    try {
        Exec(db_, sql, "Change list of " + path_);
    } catch (const EADSDatabaseError&) {
        // Only a help: without the triggers the view reads every record, as before.
        if (!sqlite3_get_autocommit(db_)) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
        watchFailed_ = true;
    }
    sqlite3_busy_timeout(db_, kBusyTimeoutMs);
    return !watchFailed_;
}

}  // namespace kv::sqlite
