/*
 * Checks a global edit request and then runs it as one pass over a table in physical order.
 * ValidateGlobalEdit checks the request and, for zero-fill, stores the length the operator gives.
 * RunGlobalEdit then walks the records. It evaluates the filter and the New Value Expression
 * through LazyExpression, which reads the current record through CurrentRecord. It locks each
 * chosen record, works out the new value with GlobalEditValue, and tells WriteBatch of each post,
 * committing at the end. A ScopeExit puts back the deleted-record setting, the index and the
 * controls however the pass ends, and progress goes out through the status callback as
 * GlobalEditStatus text.
 */
#include "globaledit/GlobalEditPass.h"

#include <optional>

#include "data/AdsTable.h"
#include "data/Engine.h"
#include "data/WriteBatch.h"
#include "util/DateText.h"
#include "util/Exceptions.h"
#include "util/MessagePump.h"
#include "util/ScopeExit.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv {

namespace {

// Posts per commit: few disk syncs, and other writers of the table wait for one batch at most.
constexpr std::size_t kBatchSize = 500;

// The table's current record as an expression sees it.
class CurrentRecord : public ExprRecord {
public:
    // Holds only a reference, so it is built for one evaluation and must not outlive the table.
    // `field` must be a valid index into both RecordValues() and Fields().
    explicit CurrentRecord(const TKstAdsTable& table) : table_(table) {}
    ExprValue FieldValue(size_t field) const override {
        return ToExprValue(table_.RecordValues()[field], table_.Fields()[field]);
    }

private:
    const TKstAdsTable& table_;
};

// Turns an expression result into field text. Null gives "", a logical gives "T" or "F", a number
// goes through FloatToText, a date is normalized to YYYY-MM-DD, and text passes as it is.
std::string ValueText(const ExprValue& value) {
    if (value.null) return {};
    switch (value.type) {
        case ExprType::Logical: return value.logical ? "T" : "F";
        case ExprType::Number: return FloatToText(255, value.number);
        case ExprType::Date: return NormalizeDate(value.text, "YYYY-MM-DD");
        case ExprType::Text: return value.text;
    }
    // Reached only for a type outside the switch, which then gives "".
    return {};
}

// An expression parsed on first use, so that its error belongs to the record it meets.
class LazyExpression {
public:
    // `filter` picks ParseFilter over Parse, and `error` is the one message raised for any
    // failure, whether in parsing or in evaluating.
    LazyExpression(std::string text, bool filter, std::string error)
        : text_(std::move(text)), filter_(filter), error_(std::move(error)) {}
    ExprValue Evaluate(const TKstAdsTable& table) {
        try {
            // The schema is taken from the table's fields on the first call only. If parsing
            // throws, parsed_ stays empty and the text is parsed again on the next call.
            if (!parsed_) {
                const ExprSchema schema = ExprSchemaOf(table.Fields());
                parsed_ = filter_ ? Expression::ParseFilter(text_, schema) : Expression::Parse(text_, schema);
            }
            return parsed_->Evaluate(CurrentRecord(table));
        } catch (const std::exception&) {
            throw EFileError(error_);
        }
    }

private:
    std::string text_;
    bool filter_;
    std::string error_;
    std::optional<Expression> parsed_;
};


}  // namespace

// Returns false only when the operator cancels the zero-fill length. Every other failure raises,
// and the first failing check in this order gives the message.
bool ValidateGlobalEdit(TKstAdsTable& table, GlobalEditRequest& r, const std::function<std::string()>& askFillLength) {
    const GlobalEditOperation op = r.op;
    if (!table.Active()) throw EFileError("Table is not open");
    // Delete and undelete work on whole records, so they need no source field.
    if (r.sourceField.empty() && op != geDeleteRecords && op != geUndeleteAll) throw EFileError("Please select a Source field");
    if (op == geSetValue) {
        // Exactly one of New Value and New Value Expression must be given for set-value.
        if (r.args.newValue.empty() && r.valueExpression.empty()) throw EFileError("Please enter a new value or new value expression");
        if (!r.args.newValue.empty() && !r.valueExpression.empty()) throw EFileError("Cannot have a new value AND a new value expression");
    }
    if (op == geCopyField && r.targetField.empty()) throw EFileError("Please select a Target field");
    if ((op == geSetTrue || op == geSetFalse) && table.FieldTypeName(r.sourceField) != "LOGICAL") {
        throw EFileError("Source field is not a LOGICAL (True/False) field");
    }
    if (op == geZeroFill) {
        // askFillLength is called for zero-fill only. For example "8" stores 8, "1" or "0" raise
        // "must be greater than 1", and "8a" raises "Invalid field length".
        const std::string length = askFillLength();
        if (length.empty()) return false;
        if (!IsAllDigits(length)) throw EFileError("Invalid field length");
        r.args.fillLength = static_cast<int>(StrToIntDef0(length));
        if (r.args.fillLength < 2) throw EFileError("Field length must be greater than 1");
    }
    // RunGlobalEdit relies on this check: a delete always has a filter, so the record to go to
    // after deleting is known.
    if (op == geDeleteRecords && Trim(r.filter).empty()) throw EFileError("Delete records operation requires a filter expression");
    if (op == geInitials) {
        if (r.sourceField.empty()) throw EFileError("Please select a Source field that contains the name");
        if (r.targetField.empty()) throw EFileError("Please select a Target field where the initials will be stored");
    }
    if (op == geReplaceString) {
        // Both strings must be non-empty, so a replace cannot be used to remove text.
        if (r.args.oldValue.empty()) throw EFileError("Please enter the string value to replace");
        if (r.args.newValue.empty()) throw EFileError("Please enter the replacement string");
    }
    return true;
}

// For example visited 3, total 10 and modified 1 while running give "Processing 3 of 10. Modified
// = 1".
std::string GlobalEditStatus(bool done, const GlobalEditCounts& c) {
    return std::string(done ? "Processed " : "Processing ") + std::to_string(c.visited) + " of " + std::to_string(c.total) +
           ". Modified = " + std::to_string(c.modified);
}

GlobalEditCounts RunGlobalEdit(TKstAdsTable& table, const GlobalEditRequest& r,
                               const std::function<void(const std::string&)>& status,
                               const std::function<bool()>& stopRequested) {
    const GlobalEditOperation op = r.op;
    const std::string& S = r.sourceField;
    // A blank filter means every visited record is a candidate, and the filter expression is then
    // never parsed.
    const bool useFilter = !Trim(r.filter).empty();
    // DateModified is stamped only on tables in the remote-export list that also have that field.
    const bool stampModified = IsRemoteExportTable(table.TableName()) && table.FieldIndex("DateModified") >= 0;
    // Neither expression is parsed here. A bad one raises only when the first record reaches it,
    // and records before that are already processed.
    LazyExpression filter(r.filter, true, "Invalid Filter expression");
    LazyExpression valueExpression(r.valueExpression, false, "Invalid New Value Expression: " + r.valueExpression);

    // Paired with EnableControls in the ScopeExit below, which is registered right after this call
    // so that any exit from here on re-enables the controls.
    table.DisableControls();
    // Puts the table back the way the windows expect it, however the pass ended.
    const ScopeExit restore([&table] {
        // SetShowDeleted is static and applies to the whole process, so it is switched off
        // whatever the operation was.
        TKstAdsTable::SetShowDeleted(false);
        try {
            // Cancel drops an edit left open when an error left the loop mid-record.
            table.Cancel();
            table.SetIndexName(TKstAdsTable::PrimaryIndexName());
        } catch (const std::exception&) {  // the pass's own error is the one to report
            TraceIgnored("global edit: putting the table back");
        }
        table.EnableControls();
    });
    table.SetIndexName("NATURAL");
    // Deleted records are shown before First and VisibleCount, so the walk and the total both
    // include them for undelete.
    if (op == geUndeleteAll) TKstAdsTable::SetShowDeleted(true);
    table.First();
    GlobalEditCounts counts;
    counts.total = table.VisibleCount();  // what the walk below visits
    // The writes are committed in batches: one disk sync per batch rather than per record.
    WriteBatch batch(table, kBatchSize);
    while (!table.Eof()) {
        // A stop returns the counts so far. It does not reach the Commit and the final "Processed"
        // status below, but the ScopeExit still restores the table.
        if (stopRequested()) return counts;
        ++counts.visited;
        status(GlobalEditStatus(false, counts));
        // Pending messages are handled here so that the progress text is drawn and a stop request
        // can arrive.
        ProcessMessages();
        // Undelete passes over live records. They still count as visited, not modified.
        if (op == geUndeleteAll && !table.IsDeleted()) {
            table.Next();
            continue;
        }
        // The record after this one, found before this one changes (it may leave the view).
        std::optional<long long> next;
        // The position of the following record is taken while the cursor is still here, by
        // stepping forward and back. After the edit the pass jumps to it, since the change may
        // drop this record from the filtered view. On the last record `next` stays empty and the
        // pass ends after it.
        if (useFilter) {
            if (!filter.Evaluate(table).IsTrue()) {
                table.Next();
                continue;
            }
            table.Next();
            if (!table.Eof()) next = table.RecNo();
            table.Prior();
        }
        // A record another program holds stops the pass at once, before it is changed; the
        // operator is told which record, and the program goes on. The lock is held until the
        // pass moves on, through the edit, the delete or the recall.
        const std::optional<RecordLock> lock = table.TryRLock();
        // The exception leaves the loop with this record unchanged. Records posted earlier stay
        // changed, and the ScopeExit restores the table.
        if (!lock) {
            throw EFileError("Record " + std::to_string(table.RecNo()) + " of " + table.TablePath() +
                             " is in-use by another program");
        }
        // Delete and undelete have no source field, so `v` is "" for them.
        const std::string v = S.empty() ? std::string() : table.vStr(S);
        table.SaveKey();
        // In test mode the record is counted but not recalled. A plain Next is right here because
        // undelete changes no field.
        if (op == geUndeleteAll) {
            if (!r.testMode) {
                table.Recall();
                batch.Posted();
            }
            ++counts.modified;
            table.Next();
            continue;
        }
        // After the delete the pass jumps to the saved following record by record number, or ends
        // when there is none.
        if (op == geDeleteRecords) {  // always filtered, so the next record is known
            if (!r.testMode) {
                table.DeleteRec();
                batch.Posted();
            }
            ++counts.modified;
            if (!next) break;
            table.GetRec(*next);
            continue;
        }
        // Every path below ends in PostRec or Cancel, so no edit stays open into the next record.
        table.Edit();
        bool written = false;
        if (op == geSetTrue || op == geSetFalse) {
            const bool value = table.vBool(S);
            // A write happens only when the value differs. For example SetTrue on F writes T and
            // counts it, while SetTrue on T only cancels.
            if (op == geSetTrue ? !value : value) {
                table.sBool(S, op == geSetTrue);
                written = true;
            }
        } else if (op == geCopyField || op == geInitials) {
            // Copy writes the source text to the target as it is, and Initials writes what
            // GlobalEditValue derives from the source. In both cases the target is written only
            // when its text differs.
            const std::string value = op == geCopyField ? v : GlobalEditValue(op, v, r.args);
            if (table.vStr(r.targetField) != value) {
                table.sStr(r.targetField, value);
                written = true;
            }
        } else {
            // For example upper-case on "smith" gives "SMITH", which differs, so it is written. On
            // "SMITH" the value is unchanged, so nothing is written or counted.
            const std::string value = op == geSetValue && !r.valueExpression.empty() ? ValueText(valueExpression.Evaluate(table))
                                                                                    : GlobalEditValue(op, v, r.args);
            if (value != v) {
                table.sStr(S, value);
                written = true;
            }
        }
        if (written) {
            // The stamp goes only on records that changed. In test mode it is cancelled along with
            // the rest of the edit.
            if (stampModified) table.sStr("DateModified", TodayText() + " " + NowTimeText());
            // Test mode counts the record as modified but discards the edit, so the counts show
            // what a real run would change.
            if (r.testMode) {
                table.Cancel();
            } else {
                table.PostRec();
                batch.Posted();
            }
            ++counts.modified;
        } else {
            table.Cancel();  // nothing changed: release the record without writing it
        }
        // Without a filter the pass steps in physical order. With one it goes to the following
        // record saved before the edit, or stops when there was none.
        if (!useFilter) {
            table.Next();
        } else if (next) {
            table.GetRec(*next);
        } else {
            break;
        }
    }
    // Commits the posts of the last batch, which is usually shorter than kBatchSize.
    batch.Commit();
    status(GlobalEditStatus(true, counts));
    return counts;
}

}  // namespace kv
