/*
 * Presents a table's rows to a Qt view through a RowCache that reads around the position asked
 * for. The data-source listeners drive it: a data change refills everything, and a record change
 * refills only if the order, filter or deleted setting moved, and otherwise reports the current
 * row. Until the background count arrives, only the first rows are shown, and a timer polls for
 * the count and then grows or shrinks the row count to match it.
 */
#include "maint/TableGridModel.h"

#include <QColor>
#include <QHeaderView>
#include <QStyle>
#include <QTableView>

#include "maint/GridSort.h"

namespace kv {

int TitleWidth(const QTableView& view, int column) {
    const QHeaderView* header = view.horizontalHeader();
    const QString title = view.model() ? view.model()->headerData(column, Qt::Horizontal).toString() : QString();
    const int margin = header->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, header);
    // Four header margins plus 4 pixels are added to the text's advance.
    return header->fontMetrics().horizontalAdvance(title) + 4 * margin + 4;
}

namespace {
constexpr int kFirstRows = 64;  // rows shown before the count arrives

// Counts past INT_MAX are clamped, because Qt rows are ints.
int ShownRows(long long count) { return static_cast<int>(std::min<long long>(count, std::numeric_limits<int>::max())); }
}

TableGridModel::TableGridModel(TDataSource& source, QObject* parent) : QAbstractTableModel(parent), source_(source) {
    setObjectName("cxGridView");
    // Readers are opened through this factory; it throws instead of returning a reader when the
    // source has no open table.
    cache_ = std::make_unique<RowCache>([this]() -> std::unique_ptr<EngineTable> {
        TKstAdsTable* table = source_.DataSet();
        if (!table || !table->Active()) throw std::runtime_error("no table");
        return table->OpenReader();
    });
    // Both listeners are removed in the destructor, so no callback reaches a destroyed model.
    dataListener_ = source_.OnDataChange([this] { Reload(); });
    recordListener_ = source_.OnRecordChange([this] { Follow(); });
    poll_.setInterval(20);
    connect(&poll_, &QTimer::timeout, this, [this] { Poll(); });
    Reload();
}

TableGridModel::~TableGridModel() {
    source_.RemoveListener(dataListener_);
    source_.RemoveListener(recordListener_);
}

void TableGridModel::SetColumns(std::vector<Column> columns) {
    beginResetModel();
    columns_ = std::move(columns);
    ChooseColumns();
    endResetModel();
}

const std::vector<TableGridModel::Column>& TableGridModel::Columns() const { return columns_; }

void TableGridModel::ChooseColumns() {
    shown_ = columns_;
    TKstAdsTable* table = source_.DataSet();
    // Columns that were set win. Otherwise every field except types 'M' and 'B' is shown,
    // captioned with its name and given width 0.
    if (!shown_.empty() || !table || !table->Active()) return;
    for (const FieldDesc& f : table->Fields()) {
        if (f.type != 'M' && f.type != 'B') shown_.push_back({f.name, f.name, 0});
    }
}

void TableGridModel::Reload() { Refill(false); }

void TableGridModel::Refill(bool reordered) {
    TKstAdsTable* table = source_.DataSet();
    beginResetModel();
    if (reordered) cache_->Reorder();
    else cache_->Reset();
    // These are snapshots that Follow compares against to tell what changed.
    order_ = table && table->Active() ? table->CurrentIndexName() : "";
    reversed_ = table && table->Active() && table->ReverseOrder();
    filter_ = table && table->Active() && table->Filtered() ? table->Filter() : "";
    showDeleted_ = TKstAdsTable::ShowDeleted();
    ChooseColumns();
    rows_ = 0;
    if (table && table->Active()) {
        if (const auto count = cache_->Count()) {
            // After Reorder the count survives, so every row is shown at once.
            rows_ = ShownRows(*count);  // kept from the order before
        } else {
            while (rows_ < kFirstRows && cache_->RowAt(rows_)) ++rows_;
            poll_.start();
        }
    }
    endResetModel();
    // If the count is already known, this stops the timer and makes the rows match it.
    Poll();
    emit currentRowChanged(CurrentRow());
}

void TableGridModel::Release() {
    beginResetModel();
    cache_->Release();
    // With no rows, the view asks for no data, so nothing reopens the readers.
    rows_ = 0;
    endResetModel();
}

void TableGridModel::Poll() {
    const auto count = cache_->Count();
    if (!count) return;
    poll_.stop();
    ShowCount(*count);
    emit currentRowChanged(CurrentRow());
}

// The difference is inserted or removed. For example, with 64 rows shown and a count of 1000, rows
// 64 to 999 are inserted.
void TableGridModel::ShowCount(long long count) {
    const int total = ShownRows(count);
    if (total > rows_) {
        beginInsertRows({}, rows_, total - 1);
        rows_ = total;
        endInsertRows();
    } else if (total < rows_) {
        beginRemoveRows({}, total, rows_ - 1);
        rows_ = total;
        endRemoveRows();
    }
}

void TableGridModel::Follow() {
    TKstAdsTable* table = source_.DataSet();
    if (!table || !table->Active()) return;
    const std::string filter = table->Filtered() ? table->Filter() : "";
    const bool sameRows = filter == filter_ && TKstAdsTable::ShowDeleted() == showDeleted_;
    if (table->CurrentIndexName() != order_ || table->ReverseOrder() != reversed_ || !sameRows) {
        // Only an order change keeps the count, because it does not depend on the order; a new
        // filter or deleted setting resets the cache.
        Refill(sameRows);
        return;
    }
    emit currentRowChanged(CurrentRow());
}

int TableGridModel::rowCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : rows_; }

int TableGridModel::columnCount(const QModelIndex& parent) const {
    return parent.isValid() ? 0 : static_cast<int>(shown_.size());
}

long long TableGridModel::RecNoOfRow(int row) const {
    const CachedRow* r = cache_->RowAt(row);
    return r ? r->recNo : 0;
}

int TableGridModel::CurrentRow() {
    TKstAdsTable* table = source_.DataSet();
    // A RecNo of 0 means there is no current record.
    if (!table || !table->Active() || table->RecNo() == 0) return -1;
    const auto position = cache_->PositionOf(table->RecNo());
    if (!position) return -1;
    // Beyond the rows shown before the count came: the row is shown as soon as it is counted.
    if (*position >= rows_) {
        // This blocks until the count is known. For example, position 5000 with 64 rows shown
        // waits, shows all the rows, then returns 5000.
        if (const auto count = cache_->WaitForCount()) ShowCount(*count);
    }
    return *position < rows_ ? static_cast<int>(*position) : -1;
}

bool TableGridModel::IsEmpty() const {
    // Once counted, without a read that would move the cache's window to the first rows.
    if (const auto count = cache_->Count()) return *count == 0;
    return cache_->RowAt(0) == nullptr;
}

QVariant TableGridModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || (role != Qt::DisplayRole && role != Qt::ForegroundRole && role != Qt::CheckStateRole)) return {};
    const CachedRow* row = cache_->RowAt(index.row());
    TKstAdsTable* table = source_.DataSet();
    if (!row || !table || !table->Active()) return {};
    // Deleted rows are grey in every column; this is answered before the column is checked.
    if (role == Qt::ForegroundRole) return row->deleted ? QVariant(QColor(Qt::gray)) : QVariant();
    if (index.column() >= static_cast<int>(shown_.size())) return {};
    // Cached values are indexed by the table's field position, not by the column, so the field is
    // looked up by name.
    const int field = table->FieldIndex(shown_[static_cast<size_t>(index.column())].field);
    if (field < 0) return {};
    const FieldDesc& f = table->Fields()[static_cast<size_t>(field)];
    const EngineValue& value = row->values[static_cast<size_t>(field)];
    // A logical is a check box, ticked for true; a null logical reads as false, as everywhere.
    if (f.Type() == FieldType::Logical) {
        if (role != Qt::CheckStateRole) return {};
        const auto* set = std::get_if<long long>(&value);
        return set && *set != 0 ? Qt::Checked : Qt::Unchecked;
    }
    if (role == Qt::CheckStateRole) return {};
    return QString::fromStdString(FieldValueText(f, value));
}

QVariant TableGridModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole && role != Qt::ToolTipRole) return {};
    // Row headers show 1-based row numbers.
    if (orientation == Qt::Vertical) return role == Qt::DisplayRole ? QVariant(section + 1) : QVariant();
    if (section < 0 || section >= static_cast<int>(shown_.size())) return {};
    const Column& column = shown_[static_cast<size_t>(section)];
    if (role == Qt::DisplayRole) return QString::fromStdString(column.caption);
    const TKstAdsTable* table = source_.DataSet();
    if (table && IndexForColumn(table->DeclaredIndexes(), column.field).empty()) {
        return QString("Cannot sort by this column: no index of the table begins with it");
    }
    return QString("Click to sort by this column, again for the reverse order");
}

QString TableGridModel::CellText(int row, int column) const {
    const CachedRow* cached = cache_->RowAt(row);
    TKstAdsTable* table = source_.DataSet();
    if (!cached || !table || !table->Active() || column < 0 || column >= static_cast<int>(shown_.size())) return {};
    const int field = table->FieldIndex(shown_[static_cast<size_t>(column)].field);
    if (field < 0) return {};
    // Unlike data, a logical here goes through FieldValueText instead of becoming a check state.
    return QString::fromStdString(FieldValueText(table->Fields()[static_cast<size_t>(field)], cached->values[static_cast<size_t>(field)]));
}

std::string TableGridModel::FieldOfColumn(int section) const {
    return section >= 0 && section < static_cast<int>(shown_.size()) ? shown_[static_cast<size_t>(section)].field : std::string();
}

}  // namespace kv
