/*
 * Keeps the service grid's rows in memory as a Qt table model and brings them up to date from a
 * TSchemaTable with as few reads and view signals as it can. Reload asks the table which records
 * changed in the watched fields. When the table can tell, Update patches just those rows in place.
 * Otherwise the whole table is read, and Apply turns the difference into the remove, insert and
 * change signals planned by PlanRowUpdate. rowOfRecNo_ maps record numbers to row positions and is
 * rebuilt by IndexRows whenever rows move.
 */
#include "app/ServiceListModel.h"

#include "app/GlyphImages.h"

#include <algorithm>
#include "controller/Glyphs.h"

namespace kv {

namespace {

struct Column {
    const char* caption;
    // This is a pointer to a member. It is null for the glyph and check-box columns, which data()
    // handles by column number instead.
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
// std::size of the nine-entry array, so this is 9.
constexpr int kColumnCount = static_cast<int>(std::size(kColumns));

}  // namespace

// Neither all nor any listed record means the reload touched nothing.
bool Reloaded::Touches(long long recNo) const { return all || std::find(recNos.begin(), recNos.end(), recNo) != recNos.end(); }

ServiceListModel::ServiceListModel(TSchemaTable& table, std::vector<std::string> alsoWatched, QObject* parent)
    : QAbstractTableModel(parent), table_(table), watched_(ServiceRowFields()) {
    // The row's own fields come first. An alsoWatched name already present is dropped, so each
    // field is watched only once.
    for (std::string& field : alsoWatched) {
        if (std::find(watched_.begin(), watched_.end(), field) == watched_.end()) watched_.push_back(std::move(field));
    }
}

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
        // The glyph is worked out from five row fields on every paint; glyphNone leaves the cell
        // without a decoration.
        const int glyph = GlyphFor(r.mode, r.status, r.notServer, r.loaded, r.responding);
        return glyph == glyphNone ? QVariant() : QVariant(GlyphImage(glyph));
    }
    if ((column == 4 || column == 5) && role == Qt::CheckStateRole) {
        // A null Responding field shows as a partial check, a third state distinct from false.
        if (column == 5 && r.respondingNull) return Qt::PartiallyChecked;
        return (column == 4 ? r.loaded : r.responding) ? Qt::Checked : Qt::Unchecked;
    }
    if (kColumns[column].text && role == Qt::DisplayRole) return QString::fromStdString(r.*kColumns[column].text);
    // Only Pending and Processed get an alignment in the cells; other columns keep the view's
    // default.
    if (role == Qt::TextAlignmentRole && (column == 7 || column == 8)) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

Reloaded ServiceListModel::Reload() {
    // A closed table empties the grid and resets the stamp, so the first reload after it opens
    // reads everything.
    if (!table_.Active()) {
        stamp_ = 0;
        Apply({});
        return {true, {}};
    }
    // nullopt means the engine cannot tell which records changed. An empty list means no watched
    // field changed, so nothing is read.
    if (const std::optional<std::vector<long long>> changed = table_.ChangedRecords(watched_)) {
        if (changed->empty()) return {};
        const std::vector<ServiceRow> fresh = ReadServiceRows(table_, *changed);
        rowsRead_ += fresh.size();
        // When Update refuses because a record's code changed, control falls through to a full
        // read.
        if (Update(fresh)) return {false, *changed};
    } else if (const std::uint64_t stamp = table_.ChangeStamp(); stamp == stamp_) {
        return {};  // nothing changed since the last read
    }
    stamp_ = table_.ChangeStamp();
    std::vector<ServiceRow> fresh = ReadServiceRows(table_);
    rowsRead_ += fresh.size();
    Apply(std::move(fresh));
    return {true, {}};
}

bool ServiceListModel::Update(const std::vector<ServiceRow>& fresh) {
    // A record not shown stays so (what decides that did not change); one whose code changed may
    // belong elsewhere in the list.
    for (const ServiceRow& r : fresh) {
        const int row = RowOfRecNo(r.recNo);
        // Every record is checked before any row is changed, so a refusal leaves rows_ exactly as
        // it was.
        if (row >= 0 && rows_[static_cast<size_t>(row)].code != r.code) return false;
    }
    for (const ServiceRow& r : fresh) {
        const int row = RowOfRecNo(r.recNo);
        // A record with no row is not shown and stays hidden. An identical row costs no
        // dataChanged signal.
        if (row < 0 || rows_[static_cast<size_t>(row)] == r) continue;
        rows_[static_cast<size_t>(row)] = r;
        emit dataChanged(index(row, 0), index(row, kColumnCount - 1));
    }
    return true;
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
    // Removals go first, then insertions. Each inserted position indexes fresh, so fresh[at] lands
    // at the same place in rows_.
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
    // Changes in place keep every position, so the record index is rebuilt only after rows were
    // removed or inserted.
    if (!update.removed.empty() || !update.inserted.empty()) IndexRows();
}

void ServiceListModel::IndexRows() {
    rowOfRecNo_.clear();
    for (size_t i = 0; i < rows_.size(); ++i) rowOfRecNo_.emplace(rows_[i].recNo, static_cast<int>(i));
}

long long ServiceListModel::RecNoOfRow(int row) const {
    // 0 is returned for a row outside the list.
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].recNo : 0;
}

int ServiceListModel::RowOfRecNo(long long recNo) const {
    const auto it = rowOfRecNo_.find(recNo);
    // -1 means the record is not shown in the grid.
    return it == rowOfRecNo_.end() ? -1 : it->second;
}

}  // namespace kv
