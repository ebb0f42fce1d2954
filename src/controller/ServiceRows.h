#pragma once
// The rows of the service grid as plain values, read from the grid table's kept second cursor
// (the table object's own cursor and read-ahead stay where they are), and what a view must do to
// go from the rows it shows to a new read: which runs of rows went, which came, which changed.
#include <cstddef>
#include <string>
#include <utility>
#include <vector>

#include "data/AdsTable.h"

namespace kv {

struct ServiceRow {
    long long recNo = 0;
    std::string code, desc, pid, status, srcFiles, tranTotal, mode;
    bool loaded = false, respondingNull = true, responding = false, notServer = false;
    bool operator==(const ServiceRow&) const = default;
};

// Every row the table shows in its current order and filter, as of one moment. REQUIRES: the table open.
std::vector<ServiceRow> ReadServiceRows(const TKstAdsTable& table);
// The rows of the records `recNos` that still exist, read now, in the order given.
std::vector<ServiceRow> ReadServiceRows(const TKstAdsTable& table, const std::vector<long long>& recNos);
// The fields a row is made of.
const std::vector<std::string>& ServiceRowFields();

// The steps from `shown` to `fresh`, applied in this order: remove the runs in `removed` (first
// and last position in `shown`, from the bottom up), insert the rows of `fresh` at the
// positions in `inserted` (ascending), then take over the rows at `changed` (positions in
// `fresh`). `reset` instead when the rows moved among themselves or when so many came that one
// new start is cheaper than inserting them one by one.
struct RowUpdate {
    bool reset = false;
    std::vector<std::pair<size_t, size_t>> removed;
    std::vector<size_t> inserted;
    std::vector<size_t> changed;
};
RowUpdate PlanRowUpdate(const std::vector<ServiceRow>& shown, const std::vector<ServiceRow>& fresh);

}  // namespace kv
