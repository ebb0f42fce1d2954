#pragma once
#include <QAbstractTableModel>
#include <cstdint>
#include <unordered_map>
#include <vector>

#include "controller/ServiceRows.h"
#include "data/TableClasses.h"

namespace kv {

// The rows of the grid: the services of the grid's table. The rows are kept between reloads;
// a reload reads the table only when its records may have changed (the table's change stamp)
// and then tells the view only about the rows that went, came or changed.
class ServiceListModel : public QAbstractTableModel {
public:
    explicit ServiceListModel(TSchemaTable& table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Brings the rows up to date with the table; the table's cursor does not move.
    void Reload();
    long long RecNoOfRow(int row) const;
    int RowOfRecNo(long long recNo) const;

private:
    void Apply(std::vector<ServiceRow> fresh);
    void IndexRows();

    TSchemaTable& table_;
    std::vector<ServiceRow> rows_;
    std::unordered_map<long long, int> rowOfRecNo_;
    std::uint64_t stamp_ = 0;  // the table's change stamp when the rows were read; 0: never read
};

}  // namespace kv
