// Fault injection: an engine that reports index damage on demand, to show the table layer's
// reindex-and-retry on finds.
#include <gtest/gtest.h>

#include "SampleTable.h"
#include "TempFolder.h"
#include "util/ErrorFile.h"

using namespace kv;
using kv::test::Sample_Table;
using kv::test::TempFolder;

namespace {

// Forwards every operation to the embedded engine's table; Seek raises index damage while
// `damagedSeeks` is above zero.
class FaultyTable final : public EngineTable {
public:
    FaultyTable(std::unique_ptr<EngineTable> inner, int& damagedSeeks) : inner_(std::move(inner)), damaged_(damagedSeeks) {}
    const std::vector<FieldDesc>& Fields() const override { return inner_->Fields(); }
    std::vector<IndexDesc> Indexes() const override { return inner_->Indexes(); }
    bool Exclusive() const override { return inner_->Exclusive(); }
    void CreateIndex(const IndexDesc& index) override { inner_->CreateIndex(index); }
    void DropIndexes() override { inner_->DropIndexes(); }
    void Zap() override { inner_->Zap(); }
    void SetOrder(const std::string& name) override { inner_->SetOrder(name); }
    std::string Order() const override { return inner_->Order(); }
    void SetFilter(const std::optional<Expression>& filter) override { inner_->SetFilter(filter); }
    void SetShowDeleted(bool show) override { inner_->SetShowDeleted(show); }
    bool First() override { return inner_->First(); }
    bool Last() override { return inner_->Last(); }
    bool Next() override { return inner_->Next(); }
    bool Prior() override { return inner_->Prior(); }
    bool Go(long long recNo) override { return inner_->Go(recNo); }
    bool Refresh() override { return inner_->Refresh(); }
    bool Seek(const std::vector<EngineValue>& key, bool nearest) override {
        if (damaged_ > 0) {
            --damaged_;
            throw EADSDatabaseError(ads::kIndexDamaged, "index damaged (injected)");
        }
        return inner_->Seek(key, nearest);
    }
    bool Eof() const override { return inner_->Eof(); }
    bool Bof() const override { return inner_->Bof(); }
    long long RecNo() const override { return inner_->RecNo(); }
    const std::vector<EngineValue>& Current() const override { return inner_->Current(); }
    bool CurrentDeleted() const override { return inner_->CurrentDeleted(); }
    long long Count(bool respectFilter) const override { return inner_->Count(respectFilter); }
    long long Insert(std::vector<EngineValue> values) override { return inner_->Insert(std::move(values)); }
    void Update(long long recNo, std::vector<EngineValue> values) override { inner_->Update(recNo, std::move(values)); }
    void SetDeleted(long long recNo, bool deleted) override { inner_->SetDeleted(recNo, deleted); }
    void LockRecord(long long recNo) override { inner_->LockRecord(recNo); }
    void UnlockRecord(long long recNo) override { inner_->UnlockRecord(recNo); }
    bool HoldsLock(long long recNo) const override { return inner_->HoldsLock(recNo); }
    std::string ExtractKey(const std::string& index) const override { return inner_->ExtractKey(index); }
    std::vector<EngineValue> KeyValues(const std::string& index, const std::string& key) const override {
        return inner_->KeyValues(index, key);
    }
    void CopyContentsTo(EngineTable& target) override { inner_->CopyContentsTo(target); }

private:
    std::unique_ptr<EngineTable> inner_;
    int& damaged_;
};

class FaultyEngine final : public Engine {
public:
    bool Exists(const std::string& path) const override { return EmbeddedEngine().Exists(path); }
    void CreateTable(const std::string& path, const std::vector<FieldDesc>& fields) override {
        EmbeddedEngine().CreateTable(path, fields);
    }
    std::unique_ptr<EngineTable> Open(const std::string& path, bool exclusive) override {
        return std::make_unique<FaultyTable>(EmbeddedEngine().Open(path, exclusive), damagedSeeks);
    }
    int damagedSeeks = 0;
};

}  // namespace

TEST(TableFaults, AFindThatMeetsIndexDamageReindexesAndTriesOnce) {
    TempFolder dir;
    FaultyEngine engine;
    Sample_Table t(engine);
    t.Open(dir.Path());
    t.Add("A", 1);
    t.Add("B", 2);
    std::vector<std::string> lines;
    SetErrorFileWriter([&](const std::string&, const std::string&, const std::string& message, int, int, bool) {
        lines.push_back(message);
    });
    engine.damagedSeeks = 1;
    EXPECT_TRUE(t.FindKey({"B"}));
    EXPECT_EQ(t.vStr("CODE"), "B");
    EXPECT_EQ(lines, (std::vector<std::string>{"Reindexed"}));
    EXPECT_EQ(t.CurrentIndexName(), "PRIMARY");

    engine.damagedSeeks = 2;  // damaged again after the reindex: the error reaches the caller
    EXPECT_THROW(t.FindKey({"A"}), EADSDatabaseError);
    engine.damagedSeeks = 1;  // FindPriKey does not reindex
    EXPECT_THROW(t.FindPriKey({"A"}), EADSDatabaseError);
    SetErrorFileWriter({});
}
