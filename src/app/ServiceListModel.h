#pragma once
#include <QAbstractTableModel>
#include <map>
#include <string>
#include <vector>

#include "data/TableClasses.h"

namespace kv {

// The rows of the grid: the services of the grid's table, read in one walk.
class ServiceListModel : public QAbstractTableModel {
public:
    explicit ServiceListModel(TSchemaTable& table, QObject* parent = nullptr);
    int rowCount(const QModelIndex& parent = {}) const override;
    int columnCount(const QModelIndex& parent = {}) const override;
    QVariant data(const QModelIndex& index, int role) const override;
    QVariant headerData(int section, Qt::Orientation orientation, int role) const override;
    // Reads the rows again, leaving the table on the record it was on.
    void Reload();
    long long RecNoOfRow(int row) const;
    int RowOfRecNo(long long recNo) const;

private:
    struct Row {
        long long recNo = 0;
        std::map<std::string, std::string> values;
        bool loaded = false, respondingNull = true, responding = false, notServer = false;
    };
    TSchemaTable& table_;
    std::vector<Row> rows_;
};

}  // namespace kv
