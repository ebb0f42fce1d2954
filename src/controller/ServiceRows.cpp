#include "controller/ServiceRows.h"

#include "data/FieldValues.h"

#include <unordered_set>
#include <variant>

namespace kv {

namespace {
// Beyond this many new rows in one read the view starts afresh.
constexpr size_t kMaxInsertedRows = 64;
}  // namespace

std::vector<ServiceRow> ReadServiceRows(const TKstAdsTable& table) {
    const std::vector<FieldDesc>& fields = table.Fields();
    // Positions resolved once per read; a field the table lacks raises as a read of it would.
    auto at = [&](const char* name) {
        const int position = table.FieldIndex(name);
        if (position < 0) throw EDatabaseError(table.Name() + ": Field '" + name + "' not found");
        return static_cast<size_t>(position);
    };
    const size_t code = at("CODE"), desc = at("DESC"), pid = at("PID"), status = at("STATUS"), srcFiles = at("SRCFILES"),
                 tranTotal = at("TRANTOTAL"), mode = at("MODE"), loaded = at("LOADED"), responding = at("RESPONDING"),
                 notServer = at("NOTSERVER");
    std::vector<ServiceRow> rows;
    table.WalkSnapshot([&](const EngineTable& reader) {
        const std::vector<EngineValue>& v = reader.Current();
        auto text = [&](size_t i) { return FieldValueText(fields[i], v[i]); };
        auto truth = [&](size_t i) { return FieldValueBool(fields[i], v[i]); };
        ServiceRow r;
        r.recNo = reader.RecNo();
        r.code = text(code);
        r.desc = text(desc);
        r.pid = text(pid);
        r.status = text(status);
        r.srcFiles = text(srcFiles);
        r.tranTotal = text(tranTotal);
        r.mode = text(mode);
        r.loaded = truth(loaded);
        r.respondingNull = std::holds_alternative<std::monostate>(v[responding]);
        r.responding = truth(responding);
        r.notServer = truth(notServer);
        rows.push_back(std::move(r));
    });
    return rows;
}

RowUpdate PlanRowUpdate(const std::vector<ServiceRow>& shown, const std::vector<ServiceRow>& fresh) {
    RowUpdate update;
    if (shown.empty() && fresh.empty()) return update;
    std::unordered_set<long long> before, after;
    for (const ServiceRow& r : shown) before.insert(r.recNo);
    for (const ServiceRow& r : fresh) after.insert(r.recNo);
    // Runs of rows that went, from the bottom up.
    std::vector<long long> kept;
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
        if (before.count(fresh[i].recNo) || update.inserted.size() == kMaxInsertedRows) return RowUpdate{true, {}, {}, {}};
        update.inserted.push_back(i);
    }
    // Rows kept whose values changed.
    std::vector<const ServiceRow*> old;
    for (const ServiceRow& r : shown) {
        if (after.count(r.recNo)) old.push_back(&r);
    }
    size_t k = 0;
    for (size_t i = 0; i < fresh.size(); ++i) {
        if (k < old.size() && old[k]->recNo == fresh[i].recNo) {
            if (!(*old[k] == fresh[i])) update.changed.push_back(i);
            ++k;
        }
    }
    return update;
}

}  // namespace kv
