#pragma once
// The rows of a maintenance grid: a Qt model over a table object's RowCache. It follows the
// table through its data source (a write, a new order or filter resets the cache) and tells the
// view which row is the table's current record.
#include <QAbstractTableModel>
#include <QTimer>
#include <string>
#include <vector>

#include "data/DataSource.h"
#include "maint/RowCache.h"

class QTableView;

namespace kv {

// The width a column of `view` needs to show its whole title (a narrower given width cuts it).
int TitleWidth(const QTableView& view, int column);

class TableGridModel : public QAbstractTableModel {
    Q_OBJECT
public:
    struct Column {
        std::string field, caption;
        int width = 0;  // pixels; 0 lets the view decide
    };

    explicit TableGridModel(TDataSource& source, QObject* parent = nullptr);
    ~TableGridModel() override;

    // The columns; without any, every field but memos and binaries, captioned with its name. A
    // column no declared index begins with says in its header's tooltip that it cannot sort.
    void SetColumns(std::vector<Column> columns);
    const std::vector<Column>& Columns() const;

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;

    // The field a column shows ("" beyond the columns).
    std::string FieldOfColumn(int section) const;
    // The columns shown: those set, or the fields chosen without them.
    const std::vector<Column>& ShownColumns() const { return shown_; }
    // A cell as text (a logical too), as a copy of the row gives it.
    QString CellText(int row, int column) const;

    // The record number of a row (0 when there is none), and the row of the table's current
    // record (-1 when it is not shown or not placed yet).
    long long RecNoOfRow(int row) const;
    int CurrentRow();
    // Rows the table shows, once counted.
    std::optional<long long> Count() const { return cache_->Count(); }
    bool IsEmpty() const;
    // Reads everything again (after the table's data, order or filter changed).
    void Reload();
    // Lets the table go for exclusive work until the next read.
    void Release();
    RowCache& Cache() { return *cache_; }

signals:
    // The table's current record is at another row (or the rows were read again).
    void currentRowChanged(int row);

private:
    // Reads the rows again; `reordered` when only the order changed, which keeps the count.
    void Refill(bool reordered);
    void Follow();
    void Poll();
    void ShowCount(long long count);
    void ChooseColumns();

    TDataSource& source_;
    std::unique_ptr<RowCache> cache_;
    std::vector<Column> columns_, shown_;  // as set; as shown
    int rows_ = 0;
    int dataListener_ = 0, recordListener_ = 0;
    std::string order_, filter_;
    bool reversed_ = false;
    bool showDeleted_ = false;
    QTimer poll_;  // runs while the count is being taken
};

}  // namespace kv
