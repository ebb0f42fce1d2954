#pragma once
// TDataSource: what views bind to instead of a table. It tells its listeners when the table's
// current record or its data changed, and lets a view move the table to the row the operator
// selected, so a grid and the table object follow each other.
#include <functional>
#include <map>

#include "data/AdsTable.h"

namespace kv {

class TDataSource final : public TableObserver {
public:
    using Listener = std::function<void()>;

    explicit TDataSource(TKstAdsTable* table = nullptr);
    ~TDataSource() override;
    TDataSource(const TDataSource&) = delete;
    TDataSource& operator=(const TDataSource&) = delete;

    void SetDataSet(TKstAdsTable* table);
    TKstAdsTable* DataSet() const { return table_; }

    // Listeners; the returned number removes one again.
    int OnDataChange(Listener listener);
    int OnRecordChange(Listener listener);
    void RemoveListener(int id);

    // Moves the table to a record a view selected; false when it is gone.
    bool GoTo(long long recNo);

    void DataChanged(TKstAdsTable& table) override;
    void RecordChanged(TKstAdsTable& table) override;
    // The table went first: the source is left without one (its views then show nothing).
    void TableDestroyed(TKstAdsTable& table) override;

private:
    TKstAdsTable* table_ = nullptr;
    int nextId_ = 1;
    std::map<int, Listener> dataListeners_, recordListeners_;
};

}  // namespace kv
