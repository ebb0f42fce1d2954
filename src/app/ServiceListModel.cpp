#include "app/ServiceListModel.h"

#include "app/GlyphImages.h"
#include "controller/Glyphs.h"

namespace kv {

namespace {

struct Column {
    const char* caption;
    std::string ServiceRow::*text;  // the value shown, for the columns that show text
    Qt::Alignment header;
};
// The visible columns of the grid, in order; the glyph column draws from the row's state, the
// Loaded and Responding columns show check boxes.
const Column kColumns[] = {
    {"", nullptr, Qt::AlignCenter},
    {"Service Code", &ServiceRow::code, Qt::AlignLeft},
    {"Description", &ServiceRow::desc, Qt::AlignLeft},
    {"PID ", &ServiceRow::pid, Qt::AlignLeft},
    {"Loaded ", nullptr, Qt::AlignCenter},
    {"Responding ", nullptr, Qt::AlignCenter},
    {"Status ", &ServiceRow::status, Qt::AlignCenter},
    {"Pending", &ServiceRow::srcFiles, Qt::AlignRight},
    {"Processed", &ServiceRow::tranTotal, Qt::AlignRight},
};
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

}  // namespace

ServiceListModel::ServiceListModel(TSchemaTable& table, QObject* parent) : QAbstractTableModel(parent), table_(table) {}

int ServiceListModel::rowCount(const QModelIndex&) const { return static_cast<int>(rows_.size()); }
int ServiceListModel::columnCount(const QModelIndex&) const { return kColumnCount; }

QVariant ServiceListModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (orientation != Qt::Horizontal || section < 0 || section >= kColumnCount) return {};
    if (role == Qt::DisplayRole) return QString(kColumns[section].caption);
    if (role == Qt::TextAlignmentRole) return QVariant::fromValue(kColumns[section].header | Qt::AlignVCenter);
    return {};
}

QVariant ServiceListModel::data(const QModelIndex& index, int role) const {
    if (!index.isValid() || index.row() >= static_cast<int>(rows_.size())) return {};
    const ServiceRow& r = rows_[static_cast<size_t>(index.row())];
    const int column = index.column();
    if (column == 0 && role == Qt::DecorationRole) {
        const int glyph = GlyphFor(r.mode, r.status, r.notServer, r.loaded, r.responding);
        return glyph == glyphNone ? QVariant() : QVariant(GlyphImage(glyph));
    }
    if ((column == 4 || column == 5) && role == Qt::CheckStateRole) {
        if (column == 5 && r.respondingNull) return Qt::PartiallyChecked;
        return (column == 4 ? r.loaded : r.responding) ? Qt::Checked : Qt::Unchecked;
    }
    if (kColumns[column].text && role == Qt::DisplayRole) return QString::fromStdString(r.*kColumns[column].text);
    if (role == Qt::TextAlignmentRole && (column == 7 || column == 8)) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void ServiceListModel::Reload() {
    if (!table_.Active()) {
        stamp_ = 0;
        Apply({});
        return;
    }
    const std::uint64_t stamp = table_.ChangeStamp();
    if (stamp == stamp_) return;  // nothing changed since the last read
    Apply(ReadServiceRows(table_));
    stamp_ = stamp;
}

void ServiceListModel::Apply(std::vector<ServiceRow> fresh) {
    const RowUpdate update = PlanRowUpdate(rows_, fresh);
    if (update.reset) {
        beginResetModel();
        rows_ = std::move(fresh);
        IndexRows();
        endResetModel();
        return;
    }
    for (const auto& [first, last] : update.removed) {
        beginRemoveRows({}, static_cast<int>(first), static_cast<int>(last));
        rows_.erase(rows_.begin() + static_cast<std::ptrdiff_t>(first), rows_.begin() + static_cast<std::ptrdiff_t>(last) + 1);
        endRemoveRows();
    }
    for (size_t at : update.inserted) {
        beginInsertRows({}, static_cast<int>(at), static_cast<int>(at));
        rows_.insert(rows_.begin() + static_cast<std::ptrdiff_t>(at), fresh[at]);
        endInsertRows();
    }
    for (size_t at : update.changed) {
        rows_[at] = fresh[at];
        emit dataChanged(index(static_cast<int>(at), 0), index(static_cast<int>(at), kColumnCount - 1));
    }
    if (!update.removed.empty() || !update.inserted.empty()) IndexRows();
}

void ServiceListModel::IndexRows() {
    rowOfRecNo_.clear();
    for (size_t i = 0; i < rows_.size(); ++i) rowOfRecNo_.emplace(rows_[i].recNo, static_cast<int>(i));
}

long long ServiceListModel::RecNoOfRow(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].recNo : 0;
}

int ServiceListModel::RowOfRecNo(long long recNo) const {
    const auto it = rowOfRecNo_.find(recNo);
    return it == rowOfRecNo_.end() ? -1 : it->second;
}

}  // namespace kv
