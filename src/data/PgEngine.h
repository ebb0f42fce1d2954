#pragma once
// The server engine: every table of the installation in one PostgreSQL database, reached through
// libpq (docs/storage.md, "The server engine"). Chosen by installations whose machines share
// their tables (server type 1).
#include <memory>
#include <string>

#include "data/Engine.h"

namespace kv {

class PgConnection;

// Where a table path lives in the database.
struct PgTableName {
    std::string schema;  // the folder: relative to the installation root when under it
    std::string table;   // the file name, upper case, without ".ADT"
};
PgTableName PgTableNameOf(const std::string& path, const std::string& rootFolder);

class PgEngine final : public Engine {
public:
    // `connInfo` is a libpq connection string; `rootFolder` the installation root, so machines
    // with different roots share the same schemas.
    PgEngine(std::string connInfo, std::string rootFolder);
    ~PgEngine() override;

    bool Exists(const std::string& path) const override;
    void CreateTable(const std::string& path, const std::vector<FieldDesc>& fields,
                     const std::vector<IndexDesc>& indexes) override;
    std::unique_ptr<EngineTable> Open(const std::string& path, bool exclusive) override;
    bool Remove(const std::string& path) override;
    void ReplaceTable(const std::string& path, const std::string& replacement) override;
    std::vector<StoredTable> TablesIn(const std::string& folder) const override;

    // Whether the server answers (a new session is made when the last one was lost).
    bool Reachable() const override;
    // A session advisory lock on a session of its own, so that no table's session ending gives it back.
    std::unique_ptr<SharedNameLock> LockName(const std::string& name, const std::string& holder) override;

private:
    PgConnection& Session() const;

    std::string connInfo_, rootFolder_;
    mutable std::unique_ptr<PgConnection> session_;
    mutable int sessionPid_ = 0;     // the process that made the session
    mutable bool answered_ = false;  // a session was made once: failing to make one now is a lost server
};

}  // namespace kv
