// What a table's cursor holds, the same on every engine: the order it walks (an index's key
// columns, its direction flipped when reversed), the filter (as SQL the engine runs, or tested on
// each row by the evaluator when the engine cannot run it), whether deleted records show, the
// current record with Bof and Eof, and the rows read ahead of it. The engine reads the rows; this
// keeps where the cursor stands and decides which rows it may stand on.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "data/Engine.h"
#include "data/Keyset.h"

namespace kv {

class CursorState {
public:
    // `fields`: the table's, which outlive the object; `path`: the table's, for messages.
    CursorState(const std::vector<FieldDesc>& fields, std::string path) : fields_(fields), path_(std::move(path)) {}

    // The order.
    // Walks index `indexName` of `indexes` ascending in its own direction, or by record number
    // for an empty name; raises for an index the table lacks or one naming a missing field.
    // Whether an index is walked (an engine may offer the filter an index then).
    bool SetOrder(const std::string& indexName, const std::vector<IndexDesc>& indexes);
    void ClearOrder() { (void)SetOrder("", {}); }
    // Whether the walked order changed (never without an index).
    bool SetReversed(bool reversed);
    const std::vector<size_t>& Order() const { return order_; }
    const std::string& OrderName() const { return orderName_; }
    bool Reversed() const { return reversed_; }
    bool Descending() const { return descending_; }
    // Whether a step forward (+1) or back (-1) goes up the key.
    bool Ascending(int direction) const { return (direction > 0) != descending_; }
    KeysetOrder Keyset(const KeysetDialect& dialect) const;
    std::vector<EngineValue> CurrentKey() const;
    // The key columns of `indexName` (the walked order's own when it is that index).
    std::vector<size_t> IndexColumns(const std::string& indexName, const std::vector<IndexDesc>& indexes) const;
    // The current record's key in `indexName` as text, and such a text as the key's values.
    std::string ExtractKey(const std::string& indexName, const std::vector<IndexDesc>& indexes) const;
    std::vector<EngineValue> KeyValues(const std::string& indexName, const std::string& key,
                                       const std::vector<IndexDesc>& indexes) const;
    // A seek's key in the stored form of the order's segments; raises without an order or for a
    // key longer than it.
    std::vector<EngineValue> SeekKey(const std::vector<EngineValue>& key) const;
    // The moves of a seek for Walk: `fetch` places the cursor on the first record at `key` (or,
    // `nearest`, the first at or after it), `step` on the next one. An exact seek ends where the
    // records of its key do.
    std::function<bool()> SeekMoves(std::function<bool()> fetch, std::function<bool(int)> step, std::vector<EngineValue> key,
                                    bool nearest);

    // The filter and the deleted records.
    // `compile` writes a filter as the engine's SQL, none when the engine cannot run it: then the
    // evaluator tests each row. Whether the filter is compiled (an engine may give it an index).
    using Compile = std::function<std::optional<SqlFragment>(const Expression&)>;
    bool SetFilter(const std::optional<Expression>& filter, SqlDialect dialect, const Compile& compile);
    const std::optional<Expression>& Filter() const { return filter_; }
    const std::optional<SqlFragment>& FilterSql() const { return filterSql_; }
    // Whether the evaluator tests the filter on each row.
    bool Evaluated() const { return filter_ && !filterSql_; }
    // Hands the filter to the evaluator, for an engine that failed on the compiled filter's values.
    void EvaluateFilter() const { filterSql_.reset(); }
    // Whether the evaluator's filter keeps the row of `values` (always without one).
    bool Keeps(const std::vector<EngineValue>& values) const;
    const std::vector<FixedField>& FixedFields() const { return fixedFields_; }
    // Whether the setting changed.
    bool SetShowDeleted(bool show);
    bool ShowDeleted() const { return showDeleted_; }
    // The conditions of the rows shown: not marked deleted in `deletedColumn` (unless deleted
    // records show) and, `withFilter`, the compiled filter.
    std::vector<std::string> Conditions(const std::string& deletedColumn, bool withFilter) const;
    static std::string Where(const std::vector<std::string>& conditions);

    // The current record.
    void Place(CursorRow row);
    // Off any record; Bof and Eof kept with `keepFlags`, else both cleared.
    void Clear(bool keepFlags);
    // Runs a move, then passes over records the evaluator's filter refuses; sets Eof (Bof) when
    // it runs off the end, both when a move to an end finds nothing (the view is empty).
    bool Walk(const std::function<bool()>& move, bool forward, bool toEnd = false);
    // Whether the current record, read again by its number, is one the cursor shows.
    bool CurrentShown() const;
    bool OnRecord() const { return onRecord_; }
    bool OnRecord(long long recNo) const { return onRecord_ && recNo_ == recNo; }
    bool Eof() const { return eof_; }
    bool Bof() const { return bof_; }
    long long RecNo() const { return onRecord_ ? recNo_ : 0; }
    const std::vector<EngineValue>& Current() const { return current_; }
    bool CurrentDeleted() const { return deleted_; }
    // A write to the current record, when `recNo` is it.
    void Written(long long recNo, std::vector<EngineValue> values);
    void MarkedDeleted(long long recNo, bool deleted);

    // The rows read ahead of the current one.
    ReadAhead& Ahead() { return ahead_; }

private:
    std::vector<size_t> Columns(const IndexDesc& index, bool strict) const;

    const std::vector<FieldDesc>& fields_;
    std::string path_;

    std::vector<size_t> order_;
    std::string orderName_;
    bool descending_ = false;  // the order as walked: the index's direction, flipped when reversed
    bool reversed_ = false;
    std::optional<Expression> filter_;              // as set; rows read by record number are tested with it
    mutable std::optional<SqlFragment> filterSql_;  // none when the evaluator tests each row
    std::vector<FixedField> fixedFields_;           // the fields the filter holds equal to a value
    bool showDeleted_ = false;

    bool onRecord_ = false, eof_ = false, bof_ = false, deleted_ = false;
    long long recNo_ = 0;
    std::vector<EngineValue> current_;
    ReadAhead ahead_;
};

}  // namespace kv
