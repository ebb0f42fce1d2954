#include "app/ServiceListModel.h"

#include "app/GlyphImages.h"
#include "controller/Glyphs.h"

namespace kv {

namespace {

struct Column {
    const char* caption;
    const char* field;
    Qt::Alignment header;
};
// The visible columns of the grid, in order; the glyph column draws from the row's state.
const Column kColumns[] = {
    {"", "", Qt::AlignCenter},
    {"Service Code", "CODE", Qt::AlignLeft},
    {"Description", "DESC", Qt::AlignLeft},
    {"PID ", "PID", Qt::AlignLeft},
    {"Loaded ", "LOADED", Qt::AlignCenter},
    {"Responding ", "RESPONDING", Qt::AlignCenter},
    {"Status ", "STATUS", Qt::AlignCenter},
    {"Pending", "SRCFILES", Qt::AlignRight},
    {"Processed", "TRANTOTAL", Qt::AlignRight},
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
    const Row& r = rows_[static_cast<size_t>(index.row())];
    const int column = index.column();
    if (column == 0 && role == Qt::DecorationRole) {
        const int glyph = GlyphFor(r.values.at("MODE"), r.values.at("STATUS"), r.notServer, r.loaded, r.responding);
        return glyph == glyphNone ? QVariant() : QVariant(GlyphImage(glyph));
    }
    if ((column == 4 || column == 5) && role == Qt::CheckStateRole) {
        if (column == 5 && r.respondingNull) return Qt::PartiallyChecked;
        return (column == 4 ? r.loaded : r.responding) ? Qt::Checked : Qt::Unchecked;
    }
    if (column > 0 && column != 4 && column != 5 && role == Qt::DisplayRole) {
        return QString::fromStdString(r.values.at(kColumns[column].field));
    }
    if (role == Qt::TextAlignmentRole && (column == 7 || column == 8)) return int(Qt::AlignRight | Qt::AlignVCenter);
    return {};
}

void ServiceListModel::Reload() {
    beginResetModel();
    rows_.clear();
    if (table_.Active()) {
        DisabledControls quiet(table_);
        table_.SavePosition();
        for (table_.First(); !table_.Eof(); table_.Next()) {
            Row r;
            r.recNo = table_.RecNo();
            for (const char* field : {"CODE", "DESC", "PID", "STATUS", "SRCFILES", "TRANTOTAL", "MODE"}) r.values[field] = table_.vStr(field);
            r.loaded = table_.vBool("LOADED");
            r.respondingNull = table_.IsNull("RESPONDING");
            r.responding = table_.vBool("RESPONDING");
            r.notServer = table_.vBool("NOTSERVER");
            rows_.push_back(std::move(r));
        }
        try {
            table_.RestorePosition();
        } catch (const std::exception&) {  // the record went away: stay on the first
            table_.First();
        }
    }
    endResetModel();
}

long long ServiceListModel::RecNoOfRow(int row) const {
    return row >= 0 && row < static_cast<int>(rows_.size()) ? rows_[static_cast<size_t>(row)].recNo : 0;
}

int ServiceListModel::RowOfRecNo(long long recNo) const {
    for (size_t i = 0; i < rows_.size(); ++i) {
        if (rows_[i].recNo == recNo) return static_cast<int>(i);
    }
    return -1;
}

}  // namespace kv
