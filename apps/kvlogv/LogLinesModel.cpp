/*
 * Presents the lines held by a LogPager as a Qt table model, with one row per line, one column per
 * log field, and colours by level. Every change to the pager's lines goes through this model and
 * is wrapped in Qt's reset, remove or insert notifications, so attached views stay in step.
 * LoadNewer and LoadOlder move the window one page at a time, dropping lines at the far end when
 * the pager reports overflow. fetchMore calls LoadNewer when a view asks for rows beyond the
 * bottom.
 */
#include "LogLinesModel.h"
#include "util/ScopeExit.h"

#include <QBrush>
#include <QColor>

namespace kv {

LogLinesModel::LogLinesModel(QObject* parent) : QAbstractTableModel(parent) {}

void LogLinesModel::SetPager(std::unique_ptr<LogPager> pager) {
    beginResetModel();
    pager_ = std::move(pager);
    // A new pager starts on its last page; a null pager leaves the model empty.
    if (pager_) pager_->ShowLast(kPage);
    endResetModel();
}

void LogLinesModel::SetFilter(const LogFilter& filter) {
    if (!pager_) return;
    beginResetModel();
    // ScopeExit ends the reset even when SetFilter or ShowLast throws, such as on a bad date, so
    // views are never left between beginResetModel and endResetModel.
    const ScopeExit reset([this] { endResetModel(); });
    pager_->SetFilter(filter);
    pager_->ShowLast(kPage);
}

void LogLinesModel::ShowFirst() {
    if (!pager_) return;
    beginResetModel();
    pager_->ShowFirst(kPage);
    endResetModel();
}

void LogLinesModel::ShowLast() {
    if (!pager_) return;
    beginResetModel();
    pager_->ShowLast(kPage);
    endResetModel();
}

size_t LogLinesModel::LoadNewer() {
    if (!pager_) return 0;
    std::vector<LogLine> lines = pager_->ReadNewer(kPage);
    if (lines.empty()) return 0;
    // Overflow gives the number of lines that must go to make room for the new ones. They are
    // removed from the start before the append, announced as rows 0 to dropped-1; a dropped value
    // of 10 removes rows 0-9.
    const size_t dropped = pager_->Overflow(lines.size());
    if (dropped) {
        beginRemoveRows({}, 0, static_cast<int>(dropped) - 1);
        pager_->DropFront(dropped);
        endRemoveRows();
    }
    // New rows go after the current last row: with 100 rows and 64 new lines, rows 100-163 are
    // announced.
    const int first = static_cast<int>(pager_->Lines().size());
    beginInsertRows({}, first, first + static_cast<int>(lines.size()) - 1);
    pager_->Append(std::move(lines));
    endInsertRows();
    return dropped;
}

size_t LogLinesModel::LoadOlder() {
    if (!pager_) return 0;
    std::vector<LogLine> lines = pager_->ReadOlder(kPage);
    if (lines.empty()) return 0;
    // Older lines push the excess out at the end instead, as rows size-dropped through size-1.
    if (const size_t dropped = pager_->Overflow(lines.size())) {
        const int size = static_cast<int>(pager_->Lines().size());
        beginRemoveRows({}, size - static_cast<int>(dropped), size - 1);
        pager_->DropBack(dropped);
        endRemoveRows();
    }
    const size_t added = lines.size();
    beginInsertRows({}, 0, static_cast<int>(added) - 1);
    pager_->Prepend(std::move(lines));
    endInsertRows();
    return added;
}

int LogLinesModel::rowCount(const QModelIndex& parent) const {
    return parent.isValid() || !pager_ ? 0 : static_cast<int>(pager_->Lines().size());
}

int LogLinesModel::columnCount(const QModelIndex& parent) const { return parent.isValid() ? 0 : kLogColumns; }

QVariant LogLinesModel::data(const QModelIndex& index, int role) const {
    // An invalid index, or a row at or past the end, gives an empty value.
    if (!pager_ || !index.isValid() || index.row() >= rowCount()) return {};
    const LogLine& line = pager_->Lines()[static_cast<size_t>(index.row())];
    switch (role) {
    case Qt::DisplayRole:
    case Qt::ToolTipRole:
        return QString::fromStdString(line.text[static_cast<size_t>(index.column())]);
    case Qt::ForegroundRole:
        // Level 2 gets dark red text on a pale red background and level 1 gets dark amber text on
        // pale yellow. Every other level keeps the view's colours.
        if (line.level == 2) return QBrush(QColor(0xb0, 0x00, 0x00));
        if (line.level == 1) return QBrush(QColor(0x8a, 0x5a, 0x00));
        return {};
    case Qt::BackgroundRole:
        if (line.level == 2) return QBrush(QColor(0xff, 0xe4, 0xe1));
        if (line.level == 1) return QBrush(QColor(0xff, 0xf6, 0xd5));
        return {};
    default:
        return {};
    }
}

QVariant LogLinesModel::headerData(int section, Qt::Orientation orientation, int role) const {
    if (role != Qt::DisplayRole) return {};
    if (orientation == Qt::Horizontal) return QString::fromUtf8(LogColumnCaption(section));
    return {};
}

// Qt may fetch more only while the pager has lines after its window.
bool LogLinesModel::canFetchMore(const QModelIndex& parent) const { return !parent.isValid() && pager_ && !pager_->AtEnd(); }

void LogLinesModel::fetchMore(const QModelIndex& parent) {
    if (!parent.isValid()) LoadNewer();
}

}  // namespace kv
