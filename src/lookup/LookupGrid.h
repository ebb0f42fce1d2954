#pragma once
// The read-only, row-select grid of the lookup dialogs and the file wizard: a view over a table
// through its data source that follows the table's current record, and moves the table to the
// row the operator selects.
#include <QTableView>

class QBoxLayout;
class QPushButton;
#include <vector>

#include "data/DataSource.h"
#include "maint/TableGridModel.h"

namespace kv {

class TLookupGrid : public QTableView {
public:
    explicit TLookupGrid(QWidget* parent = nullptr);
    // The model goes before the data source it listens to.
    ~TLookupGrid() override;
    // Binds the grid to a table (its own data source) with these columns.
    void Bind(TKstAdsTable& table, std::vector<TableGridModel::Column> columns);
    TDataSource& DataSource() { return source_; }
    TableGridModel* Model() const { return model_; }

private:
    void SyncRow(int row);

    TDataSource source_;
    TableGridModel* model_ = nullptr;
    bool syncing_ = false;
};

// The navigator of a lookup grid: first, prior, next and last record of the grid's table.
class TLookupNavigator : public QWidget {
public:
    explicit TLookupNavigator(QWidget* parent = nullptr);
    void SetDataSource(TDataSource* source) { source_ = source; }

private:
    TDataSource* source_ = nullptr;
};

// The bottom row of every lookup dialog: the navigator, then "Use" and "Cancel" on the right,
// added to `layout`.
struct LookupButtonRow {
    TLookupNavigator* navigator;
    QPushButton* use;
    QPushButton* cancel;
};
LookupButtonRow AddLookupButtonRow(QBoxLayout& layout);

}  // namespace kv
