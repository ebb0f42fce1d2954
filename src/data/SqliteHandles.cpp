/*
 * Wraps SQLite's C handles in scope-bound objects and turns each failing SQLite result into an
 * EADSDatabaseError that carries an engine code and a message starting with the caller's `what`.
 * OpenConnection, Exec, Statement and Step raise through RaiseEngineError after mapping the code
 * with EngineCodeOf. Transaction and Attachment pair a start statement with its undo in their
 * destructors, which ignore the undo's result. QuoteName and QuoteLiteral escape text for the SQL
 * that these helpers build.
 */
#include "data/SqliteHandles.h"

namespace kv {

int EngineCodeOf(int sqliteCode) {
    // Masking keeps the primary code of an extended one. For example, SQLITE_CONSTRAINT_UNIQUE
    // (2067) & 0xff is 19, SQLITE_CONSTRAINT, so any constraint failure maps to a duplicate key.
    switch (sqliteCode & 0xff) {
        case SQLITE_CONSTRAINT: return ads::kDuplicateKey;
        case SQLITE_NOTADB:
        case SQLITE_CORRUPT: return ads::kNotATable;
        case SQLITE_BUSY:
        case SQLITE_LOCKED: return ads::kBusy;
        case SQLITE_READONLY: return ads::kReadOnlyFile;
        case SQLITE_CANTOPEN: return ads::kFileNotFound;
        default: return ads::kIoError;
    }
}

void RaiseEngineError(int code, const std::string& message) { throw EADSDatabaseError(code, message); }

Connection OpenConnection(const std::string& path, int flags, const std::string& what) {
    sqlite3* raw = nullptr;
    const int rc = sqlite3_open_v2(path.c_str(), &raw, flags, nullptr);
    // The handle is owned before rc is checked, because SQLite can return a handle that must be
    // closed even when the open fails; the raise then closes it.
    Connection db(raw);
    if (rc != SQLITE_OK) RaiseEngineError(EngineCodeOf(rc), what + ": " + (raw ? sqlite3_errmsg(raw) : "out of memory"));
    return db;
}

void Exec(sqlite3* db, const std::string& sql, const std::string& what) {
    char* error = nullptr;
    const int rc = sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &error);
    if (rc != SQLITE_OK) {
        // SQLite's own message is preferred, and it is freed before the raise, which would
        // otherwise leave it allocated.
        const std::string message = error ? error : sqlite3_errmsg(db);
        sqlite3_free(error);
        RaiseEngineError(EngineCodeOf(rc), what + ": " + message);
    }
}

Statement::Statement(sqlite3* db, const std::string& sql, const std::string& what) : db_(db) {
    const int rc = sqlite3_prepare_v2(db, sql.c_str(), static_cast<int>(sql.size()), &stmt_, nullptr);
    if (rc != SQLITE_OK) RaiseEngineError(EngineCodeOf(rc), what + ": " + sqlite3_errmsg(db));
}

Statement::~Statement() { sqlite3_finalize(stmt_); }

void Statement::Bind(int at, const EngineValue& v) {
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            // SQLITE_TRANSIENT makes SQLite copy text and blobs, so the bound value may end before
            // the statement steps.
            if constexpr (std::is_same_v<T, std::monostate>) sqlite3_bind_null(stmt_, at);
            else if constexpr (std::is_same_v<T, long long>) sqlite3_bind_int64(stmt_, at, x);
            else if constexpr (std::is_same_v<T, double>) sqlite3_bind_double(stmt_, at, x);
            else if constexpr (std::is_same_v<T, std::string>)
                sqlite3_bind_text(stmt_, at, x.data(), static_cast<int>(x.size()), SQLITE_TRANSIENT);
            else sqlite3_bind_blob(stmt_, at, x.bytes.data(), static_cast<int>(x.bytes.size()), SQLITE_TRANSIENT);
        },
        v);
}

void Statement::BindParams(int from, const std::vector<SqlParam>& params) {
    for (size_t i = 0; i < params.size(); ++i) {
        const int at = from + static_cast<int>(i);
        // Parameters bind in order starting at `from`: a double or text as it is, and any other
        // alternative as NULL.
        if (const auto* d = std::get_if<double>(&params[i])) sqlite3_bind_double(stmt_, at, *d);
        else if (const auto* s = std::get_if<std::string>(&params[i]))
            sqlite3_bind_text(stmt_, at, s->data(), static_cast<int>(s->size()), SQLITE_TRANSIENT);
        else sqlite3_bind_null(stmt_, at);
    }
}

bool Statement::Step(const std::string& what) {
    const int rc = sqlite3_step(stmt_);
    if (rc == SQLITE_ROW) return true;
    if (rc == SQLITE_DONE) return false;
    RaiseEngineError(EngineCodeOf(rc), what + ": " + sqlite3_errmsg(db_));
}

Transaction::Transaction(sqlite3* db, const std::string& what) : db_(db) {
    // With autocommit off, a transaction is already open, so this object neither begins nor rolls
    // back; setting done_ here also makes Commit do nothing.
    if (!sqlite3_get_autocommit(db)) {
        done_ = true;  // inside a transaction already: its writes are committed with it
        return;
    }
    // IMMEDIATE takes the write lock at once, so a busy file fails here as kBusy rather than at
    // the first write.
    Exec(db, "BEGIN IMMEDIATE", what);
}

Transaction::~Transaction() {
    if (!done_) sqlite3_exec(db_, "ROLLBACK", nullptr, nullptr, nullptr);
}

void Transaction::Commit(const std::string& what) {
    if (done_) return;
    Exec(db_, "COMMIT", what);
    // done_ is set only after COMMIT succeeds, so a failed commit is still rolled back by the
    // destructor.
    done_ = true;
}

Attachment::Attachment(sqlite3* db, const std::string& path, const std::string& schema, const std::string& what)
    : db_(db), schema_(schema) {
    Exec(db, "ATTACH DATABASE " + QuoteLiteral(path) + " AS " + QuoteName(schema), what);
}

Attachment::~Attachment() { sqlite3_exec(db_, ("DETACH DATABASE " + QuoteName(schema_)).c_str(), nullptr, nullptr, nullptr); }

std::string QuoteName(const std::string& name) {
    std::string q = "\"";
    // Embedded double quotes are doubled, so a"b becomes "a""b".
    for (char c : name) q += c == '"' ? std::string("\"\"") : std::string(1, c);
    return q + "\"";
}

std::string QuoteLiteral(const std::string& text) {
    std::string q = "'";
    for (char c : text) q += c == '\'' ? std::string("''") : std::string(1, c);
    return q + "'";
}

}  // namespace kv
