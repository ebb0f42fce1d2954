#pragma once
// SQLite connections, statements and transactions held by objects: a connection is closed, a
// statement reset and a transaction rolled back on every way out of the scope that holds it,
// so no error path leaves a file open, a read snapshot pinned or a write lock taken.
#include <sqlite3.h>

#include <memory>
#include <string>
#include <vector>

#include "data/Engine.h"

namespace kv {

// The engine code (AdsError.h) of an SQLite result code.
int EngineCodeOf(int sqliteCode);
[[noreturn]] void RaiseEngineError(int code, const std::string& message);

struct CloseConnection {
    void operator()(sqlite3* db) const { sqlite3_close(db); }
};
// An open database, closed when the handle ends.
using Connection = std::unique_ptr<sqlite3, CloseConnection>;

// Opens `path` with `flags`; raises with `what` and SQLite's reason when it cannot.
Connection OpenConnection(const std::string& path, int flags, const std::string& what);

// Runs SQL without results; raises with `what` and SQLite's reason.
void Exec(sqlite3* db, const std::string& sql, const std::string& what);

// A prepared statement, finalized when it ends.
class Statement {
public:
    Statement(sqlite3* db, const std::string& sql, const std::string& what);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    sqlite3_stmt* Get() const { return stmt_; }
    void Bind(int at, const EngineValue& value);
    void BindParams(int from, const std::vector<SqlParam>& params);
    // True for a row, false when done; raises on an error.
    bool Step(const std::string& what);

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// One use of a kept statement: reset when the use ends, however it ends, so the statement
// holds no read snapshot and no lock between uses.
class StatementUse {
public:
    explicit StatementUse(Statement& statement) : statement_(statement) {}
    ~StatementUse() { sqlite3_reset(statement_.Get()); }
    StatementUse(const StatementUse&) = delete;
    StatementUse& operator=(const StatementUse&) = delete;

private:
    Statement& statement_;
};

// A write transaction taken up front (BEGIN IMMEDIATE), rolled back unless committed. Inside a
// transaction already open on the connection it does nothing: the outer one commits.
class Transaction {
public:
    Transaction(sqlite3* db, const std::string& what);
    ~Transaction();
    Transaction(const Transaction&) = delete;
    Transaction& operator=(const Transaction&) = delete;
    void Commit(const std::string& what);

private:
    sqlite3* db_;
    bool done_ = false;
};

// Another database attached to a connection under `schema` until the object ends.
class Attachment {
public:
    Attachment(sqlite3* db, const std::string& path, const std::string& schema, const std::string& what);
    ~Attachment();
    Attachment(const Attachment&) = delete;
    Attachment& operator=(const Attachment&) = delete;

private:
    sqlite3* db_;
    std::string schema_;
};

// An SQL identifier and an SQL text literal.
std::string QuoteName(const std::string& name);
std::string QuoteLiteral(const std::string& text);

}  // namespace kv
