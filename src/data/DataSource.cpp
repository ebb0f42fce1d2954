/*
 * Observes at most one table, keeps numbered listeners for data changes and record changes, passes
 * the table's notices on to them, and moves the table to a record a view chose.
 */
#include "data/DataSource.h"

#include <vector>

namespace kv {

TDataSource::TDataSource(TKstAdsTable* table) { SetDataSet(table); }

TDataSource::~TDataSource() { SetDataSet(nullptr); }

// Detaches from the old table before attaching, so the source observes one table at most.
void TDataSource::SetDataSet(TKstAdsTable* table) {
    if (table_) table_->RemoveObserver(this);
    table_ = table;
    if (table_) table_->AddObserver(this);
}

// Both kinds draw from one counter, so no number is given twice and RemoveListener can erase it
// from both maps.
int TDataSource::OnDataChange(Listener listener) {
    dataListeners_[nextId_] = std::move(listener);
    return nextId_++;
}

int TDataSource::OnRecordChange(Listener listener) {
    recordListeners_[nextId_] = std::move(listener);
    return nextId_++;
}

void TDataSource::RemoveListener(int id) {
    dataListeners_.erase(id);
    recordListeners_.erase(id);
}

bool TDataSource::GoTo(long long recNo) {
    if (!table_ || !table_->Active()) return false;
    // Already on the record needs no read; otherwise the table reads it, and the move counts only
    // if it landed there.
    if (table_->RecNo() == recNo) return true;
    table_->GetRec(recNo);
    return table_->RecNo() == recNo;
}

namespace {
// Listeners may remove themselves while being told.
void Tell(const std::map<int, TDataSource::Listener>& listeners) {
    std::vector<TDataSource::Listener> copy;
    for (const auto& [id, listener] : listeners) copy.push_back(listener);
    for (const auto& listener : copy) listener();
}
}  // namespace

void TDataSource::DataChanged(TKstAdsTable&) { Tell(dataListeners_); }

void TDataSource::RecordChanged(TKstAdsTable&) { Tell(recordListeners_); }

void TDataSource::TableDestroyed(TKstAdsTable& table) {
    if (table_ == &table) table_ = nullptr;
}

}  // namespace kv
