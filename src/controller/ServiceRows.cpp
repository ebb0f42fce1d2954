/*
 * Turns the grid table's records into ServiceRow values and plans how a view gets from the rows it
 * shows to a fresh read. RowMaker resolves the ten field positions once per read, so each record
 * costs only indexed lookups. ReadServiceRows feeds RowMaker either a whole snapshot walk or a
 * list of record numbers, both on the table's kept cursor. PlanRowUpdate matches rows by recNo
 * alone. It collects the removed runs bottom-up, walks the kept rows in order against the fresh
 * list to find insertions, and then compares the kept rows value by value.
 */
#include "controller/ServiceRows.h"

#include "data/FieldValues.h"
#include "data/ServiceRecord.h"

#include <unordered_set>
#include <variant>

namespace kv {

namespace {
// Beyond this many new rows in one read the view starts afresh.
constexpr size_t kMaxInsertedRows = 64;
}  // namespace

namespace {

// Builds rows from the records of one table; field positions resolved once, a field the table
// lacks raises as a read of it would.
class RowMaker {
public:
    // fields_ binds to the vector Fields() returns rather than a copy, so a maker lives only for
    // one read, as both ReadServiceRows overloads use it.
    explicit RowMaker(const TKstAdsTable& table) : fields_(table.Fields()) {
        auto at = [&](const char* name) {
            const int position = table.FieldIndex(name);
            if (position < 0) throw EDatabaseError(table.Name() + ": Field '" + name + "' not found");
            return static_cast<size_t>(position);
        };
        namespace F = ServiceRecord;
        code_ = at(F::kCode), desc_ = at(F::kDesc), pid_ = at(F::kPid), status_ = at(F::kStatus), srcFiles_ = at(F::kSrcFiles),
        tranTotal_ = at(F::kTranTotal), mode_ = at(F::kMode), loaded_ = at(F::kLoaded), responding_ = at(F::kResponding),
        notServer_ = at(F::kNotServer);
    }

    ServiceRow Make(const EngineTable& reader) const {
        const std::vector<EngineValue>& v = reader.Current();
        auto text = [&](size_t i) { return FieldValueText(fields_[i], v[i]); };
        auto truth = [&](size_t i) { return FieldValueBool(fields_[i], v[i]); };
        ServiceRow r;
        r.recNo = reader.RecNo();
        r.code = text(code_);
        r.desc = text(desc_);
        r.pid = text(pid_);
        r.status = text(status_);
        r.srcFiles = text(srcFiles_);
        r.tranTotal = text(tranTotal_);
        r.mode = text(mode_);
        r.loaded = truth(loaded_);
        // Recorded apart from responding, so a null value stays distinguishable whatever truth()
        // makes of it.
        r.respondingNull = std::holds_alternative<std::monostate>(v[responding_]);
        r.responding = truth(responding_);
        r.notServer = truth(notServer_);
        return r;
    }

private:
    const std::vector<FieldDesc>& fields_;
    size_t code_, desc_, pid_, status_, srcFiles_, tranTotal_, mode_, loaded_, responding_, notServer_;
};

}  // namespace

const std::vector<std::string>& ServiceRowFields() {
    namespace F = ServiceRecord;
    static const std::vector<std::string> fields{F::kCode,      F::kDesc, F::kPid,    F::kStatus,     F::kSrcFiles,
                                                 F::kTranTotal, F::kMode, F::kLoaded, F::kResponding, F::kNotServer};
    return fields;
}

std::vector<ServiceRow> ReadServiceRows(const TKstAdsTable& table) {
    const RowMaker maker(table);
    std::vector<ServiceRow> rows;
    // Rows come in the table's current order and filter as of one snapshot; records written during
    // the walk are not seen.
    table.WalkSnapshot([&](const EngineTable& reader) { rows.push_back(maker.Make(reader)); });
    return rows;
}

std::vector<ServiceRow> ReadServiceRows(const TKstAdsTable& table, const std::vector<long long>& recNos) {
    const RowMaker maker(table);
    std::vector<ServiceRow> rows;
    // Record numbers that no longer exist are skipped, so the result may be shorter than recNos.
    table.VisitRecords(recNos, [&](const EngineTable& reader) { rows.push_back(maker.Make(reader)); });
    return rows;
}

RowUpdate PlanRowUpdate(const std::vector<ServiceRow>& shown, const std::vector<ServiceRow>& fresh) {
    RowUpdate update;
    // Nothing on either side: an empty update with reset false.
    if (shown.empty() && fresh.empty()) return update;
    std::unordered_set<long long> before, after;
    for (const ServiceRow& r : shown) before.insert(r.recNo);
    for (const ServiceRow& r : fresh) after.insert(r.recNo);
    // Runs of rows that went, from the bottom up.
    std::vector<long long> kept;
    // Walks shown from the end, and each vanished row extends back to the start of its run, so
    // removed holds (first, last) pairs bottom-up. Example: shown recNos 1,2,3,4 with fresh 1,4
    // gives the single pair (1,2). Removing from the bottom keeps the earlier positions valid.
    for (size_t i = shown.size(); i-- > 0;) {
        if (after.count(shown[i].recNo)) continue;
        size_t first = i;
        while (first > 0 && !after.count(shown[first - 1].recNo)) --first;
        update.removed.emplace_back(first, i);
        i = first;
    }
    for (const ServiceRow& r : shown) {
        if (after.count(r.recNo)) kept.push_back(r.recNo);
    }
    // The kept rows must keep their order among the new ones; rows that came go in between.
    size_t next = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (next < kept.size() && kept[next] == fresh[i].recNo) {
            ++next;
            continue;
        }
        // A fresh row that is not the next kept row but was shown before means the kept rows
        // changed order, which inserts cannot express, so the plan resets. Example: shown 1,2 and
        // fresh 2,1 give kept 1,2; fresh[0]=2 does not match kept[0]=1, and 2 was shown. The check
        // runs before the push, so the 65th new row resets.
        if (before.count(fresh[i].recNo) || update.inserted.size() == kMaxInsertedRows) return RowUpdate{true, {}, {}, {}};
        update.inserted.push_back(i);
    }
    // Rows kept whose values changed.
    std::vector<const ServiceRow*> old;
    for (const ServiceRow& r : shown) {
        if (after.count(r.recNo)) old.push_back(&r);
    }
    size_t k = 0;
    // Once the insert pass succeeded, kept rows appear in fresh in shown order, so one forward
    // pointer pairs each with its old value; changed holds positions in fresh.
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (k < old.size() && old[k]->recNo == fresh[i].recNo) {
            if (!(*old[k] == fresh[i])) update.changed.push_back(i);
            ++k;
        }
    }
    return update;
}

}  // namespace kv
