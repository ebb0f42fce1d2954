#pragma once
#include <QAbstractTableModel>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "controller/ServiceRows.h"
#include "data/TableClasses.h"

namespace kv {

// What a reload found: every row read again, or the records whose watched fields changed.
struct Reloaded {
    bool all = false;
    std::vector<long long> recNos;
    bool Touches(long long recNo) const;
};

// The rows of the grid: the services of the grid's table. The rows are kept between reloads; a
// reload reads again only the records whose shown fields (or the `alsoWatched` ones) changed,
// the whole table when records came, went or moved, or when the engine cannot tell (then only
// when its change stamp moved), and tells the view only about the rows that went, came or
// changed. A write of any other field (the services' activity stamps) costs no read.
class ServiceListModel : public QAbstractTableModel {
public:
    explicit ServiceListModel(TSchemaTable& table, std::vector<std::string> alsoWatched = {}, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Brings the rows up to date with the table; the table's cursor does not move.
    Reloaded Reload();
    long long RecNoOfRow(int row) const;
    int RowOfRecNo(long long recNo) const;
    // How many rows were read from the table so far.
    std::uint64_t RowsRead() const { return rowsRead_; }

private:
    void Apply(std::vector<ServiceRow> fresh);
    // Takes over the rows read again of records shown; false when one is no longer shown as it was.
    bool Update(const std::vector<ServiceRow>& fresh);
    void IndexRows();

    TSchemaTable& table_;
    std::vector<ServiceRow> rows_;
    std::unordered_map<long long, int> rowOfRecNo_;
    std::vector<std::string> watched_;  // the row's fields and the ones also watched
    std::uint64_t stamp_ = 0;  // the table's change stamp when the rows were read; 0: never read
    std::uint64_t rowsRead_ = 0;
};

}  // namespace kv
