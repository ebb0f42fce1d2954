#pragma once
// The embedded engine: one SQLite 3 file per table (docs/storage.md).
#include "data/Engine.h"

namespace kv {

class SqliteEngine final : public Engine {
public:
    bool Exists(const std::string& path) const override;
    void CreateTable(const std::string& path, const std::vector<FieldDesc>& fields, const std::vector<IndexDesc>& indexes) override;
    void ReplaceTable(const std::string& path, const std::string& replacement) override;
    std::unique_ptr<EngineTable> Open(const std::string& path, bool exclusive) override;
    bool Remove(const std::string& path) override;
    std::vector<StoredTable> TablesIn(const std::string& folder) const override;
};

// The declared SQL type that records a field's letter, length and decimals, and back.
std::string DeclaredType(const FieldDesc& field);
bool ParseDeclaredType(const std::string& declared, FieldDesc& field);

}  // namespace kv
