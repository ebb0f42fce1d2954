#pragma once
// The rows of the log viewer's grid: the window of a LogPager, each line a row, its level shown by
// colour. The model grows the window as the view scrolls and announces every change.
#include <QAbstractTableModel>
#include <memory>

#include "logtext/LogPager.h"

namespace kv {

class LogLinesModel : public QAbstractTableModel {
    Q_OBJECT
public:
    static constexpr size_t kPage = 64;  // lines read at a time: two screens of the grid

    explicit LogLinesModel(QObject* parent = nullptr);

    // Shows the lines of `pager` (nothing for none), from the end.
    void SetPager(std::unique_ptr<LogPager> pager);
    LogPager* Pager() const { return pager_.get(); }

    // Narrows the lines (raises EVeltError for a bad date, nothing changed) and shows the last ones.
    void SetFilter(const LogFilter& filter);
    void ShowFirst();
    void ShowLast();
    // Reads a page of lines after the last row (following: the lines written since); the rows
    // beyond the capacity go at the start. Returns the rows dropped at the start.
    size_t LoadNewer();
    // Reads a page of lines before the first row; returns the rows added at the start.
    size_t LoadOlder();

    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    bool canFetchMore(const QModelIndex& parent) const override;
    void fetchMore(const QModelIndex& parent) override;

private:
    std::unique_ptr<LogPager> pager_;
};

}  // namespace kv
