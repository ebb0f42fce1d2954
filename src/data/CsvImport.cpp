// The CSV reader is written here rather than taken from a library: Debian 12 packages no C++ CSV
// reader, and the C one (libcsv) reports a malformed record without the line it is on, which
// is what the operator needs to be told. It is one pass over the text, with no recursion and no
// lookahead beyond one byte (fuzz/csv_import.cpp runs it on any input).
#include "data/CsvImport.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <map>
#include <optional>

#include "data/CharacterField.h"
#include "data/FieldValues.h"
#include "data/RecordEdit.h"
#include "util/Clock.h"
#include "util/Exceptions.h"
#include "util/MessagePump.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

[[noreturn]] void LineError(int line, const std::string& what) { throw EFileError("Line " + std::to_string(line) + ": " + what); }

// The fields of the primary index, in key order; none without one.
std::vector<std::string> PrimaryKeyFields(const TKstAdsTable& table) {
    for (const IndexDesc& index : table.DeclaredIndexes()) {
        if (!SameText(index.name, TKstAdsTable::PrimaryIndexName())) continue;
        std::vector<std::string> fields;
        for (int i = 1; !GetToken(index.expression, i, ';').empty(); ++i) fields.push_back(UpperCase(Trim(GetToken(index.expression, i, ';'))));
        return fields;
    }
    return {};
}

bool IsLocal(const TKstAdsTable& table, const std::string& name) {
    const auto& local = table.LocalState();
    return std::any_of(local.begin(), local.end(), [&](const auto& field) { return SameText(field.first, name); });
}

}  // namespace

std::vector<CsvRecord> ReadCsv(std::string_view text) {
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    std::vector<CsvRecord> records;
    CsvRecord record;
    std::string field;
    int line = 1;
    bool quoted = false;      // inside a quoted field
    bool wasQuoted = false;   // the current field was quoted and its quote closed
    bool started = false;     // the record has a character (or a separator) yet
    const auto endField = [&] {
        record.fields.push_back(std::move(field));
        field.clear();
        wasQuoted = false;
    };
    const auto endRecord = [&] {
        if (started) {
            endField();
            records.push_back(std::move(record));
        }
        record = {};
        started = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (!started) {
            record.line = line;
            started = c != '\n' && !(c == '\r' && i + 1 < text.size() && text[i + 1] == '\n');
        }
        if (quoted) {
            if (c == '"') {
                if (i + 1 < text.size() && text[i + 1] == '"') {
                    field += '"';
                    ++i;
                } else {
                    quoted = false;
                    wasQuoted = true;
                }
            } else {
                if (c == '\n') ++line;
                field += c;
            }
            continue;
        }
        if (c == ',') {
            endField();
        } else if (c == '\n' || (c == '\r' && i + 1 < text.size() && text[i + 1] == '\n')) {
            if (c == '\r') ++i;
            endRecord();
            ++line;
        } else if (c == '"') {
            if (!field.empty() || wasQuoted) LineError(line, "a quote inside a field that does not begin with one");
            quoted = true;
        } else {
            if (wasQuoted) LineError(line, "text after the closing quote of a field");
            field += c;
        }
    }
    if (quoted) LineError(record.line, "a quoted field is not closed");
    endRecord();
    return records;
}

CsvImportPlan PlanCsvImport(TKstAdsTable& table, const std::vector<CsvRecord>& records) {
    if (records.empty()) throw EFileError("The file has no header line");
    const std::vector<FieldDesc>& fields = table.Fields();
    CsvImportPlan plan;
    std::vector<int> at;  // the field of each column
    std::vector<std::string> header = records.front().fields;
    // The table's CSV export ends every line with a comma: an empty last column is no column.
    const bool trailingComma = header.size() > 1 && Trim(header.back()).empty();
    if (trailingComma) header.pop_back();
    for (const std::string& name : header) {
        const int index = table.FieldIndex(Trim(name));
        if (index < 0) throw EFileError("Column \"" + name + "\" is not a field of " + table.TableName());
        if (std::find(at.begin(), at.end(), index) != at.end()) throw EFileError("Column \"" + name + "\" appears twice in the header");
        at.push_back(index);
        plan.columns.push_back(fields[static_cast<size_t>(index)].name);
    }
    const std::vector<std::string> keyFields = PrimaryKeyFields(table);
    if (keyFields.empty()) throw EFileError("Table " + table.TableName() + " has no primary key to match records by");
    std::vector<size_t> keyColumns;
    for (const std::string& key : keyFields) {
        const auto column = std::find(plan.columns.begin(), plan.columns.end(), key);
        if (column == plan.columns.end()) throw EFileError("The header has no column for the primary key field " + key);
        keyColumns.push_back(static_cast<size_t>(column - plan.columns.begin()));
    }
    std::map<std::string, int> keysSeen;  // the key of a row (its values joined) -> its line
    for (size_t r = 1; r < records.size(); ++r) {
        const CsvRecord& record = records[r];
        if (record.fields.size() != records.front().fields.size()) {
            LineError(record.line, "the header has " + std::to_string(records.front().fields.size()) + " fields, this line " + std::to_string(record.fields.size()));
        }
        std::vector<std::string> values(record.fields.begin(), record.fields.begin() + static_cast<std::ptrdiff_t>(plan.columns.size()));
        std::string key;
        for (size_t c = 0; c < values.size(); ++c) {
            const FieldDesc& f = fields[static_cast<size_t>(at[c])];
            const std::string& value = values[c];
            if (f.Type() == FieldType::Char && f.length > 0 && value.size() > static_cast<size_t>(f.length)) {
                LineError(record.line, f.name + " holds at most " + std::to_string(f.length) + " bytes; the value has " + std::to_string(value.size()));
            }
            try {
                const EngineValue v = TextToValue(f, value);
                if (std::find(keyColumns.begin(), keyColumns.end(), c) != keyColumns.end()) {
                    if (Trim(value).empty()) LineError(record.line, "the primary key field " + f.name + " is empty");
                    key += (f.Type() == FieldType::Char ? TrimTrailingBlanks(value) : ValueToText(f, v)) + '\x1f';
                }
            } catch (const EFileError&) {
                throw;
            } catch (const std::exception& e) {
                LineError(record.line, f.name + ": " + e.what());
            }
        }
        if (const auto [seen, added] = keysSeen.emplace(key, record.line); !added) {
            LineError(record.line, "the same primary key as line " + std::to_string(seen->second));
        }
        std::vector<std::string> keyTexts;
        for (size_t c : keyColumns) keyTexts.push_back(values[c]);
        CsvImportRow row{record.line, table.FindPriKey(keyTexts), std::move(values)};
        ++(row.update ? plan.updated : plan.added);
        plan.rows.push_back(std::move(row));
    }
    return plan;
}

void ApplyCsvImport(TKstAdsTable& table, const CsvImportPlan& plan, int lockWaitSeconds) {
    std::vector<size_t> keyColumns;
    for (const std::string& key : PrimaryKeyFields(table)) {
        keyColumns.push_back(static_cast<size_t>(std::find(plan.columns.begin(), plan.columns.end(), key) - plan.columns.begin()));
    }
    table.BeginWrites();
    try {
        for (const CsvImportRow& row : plan.rows) {
            std::vector<std::string> keyTexts;
            for (size_t c : keyColumns) keyTexts.push_back(row.values.at(c));
            // The plan was made before the operator confirmed: the key is looked up again.
            std::optional<TRecordEdit> edit;
            const bool exists = table.FindPriKey(keyTexts);
            if (exists) {
                // The lock is tried, never waited for inside the table layer, so that the wait
                // ends in this message and never in the layer's own retry limit.
                for (int waited = 0; !table.TryEdit(); ++waited) {
                    if (waited >= lockWaitSeconds) {
                        throw EFileError("Line " + std::to_string(row.line) + ": the record is locked by another program");
                    }
                    CurrentClock().Sleep(std::chrono::seconds(1));
                    ProcessMessages();
                }
                edit.emplace(table);
            } else {
                edit.emplace(table, TRecordEdit::Mode::Append);
                table.InitLogicals();
                for (const auto& [name, value] : table.LocalState()) {
                    if (table.FieldIndex(name) >= 0) table.sStr(name, value);
                }
            }
            for (size_t c = 0; c < plan.columns.size(); ++c) {
                if (!IsLocal(table, plan.columns[c])) table.sStr(plan.columns[c], row.values[c]);
            }
            edit->Post();
        }
        table.EndWrites();
    } catch (...) {
        table.CancelWrites();
        throw;
    }
}

}  // namespace kv
