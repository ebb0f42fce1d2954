#pragma once
// The CSV import of a table: a reader of comma-separated text (RFC 4180), and the plan that
// turns its records into the adds and updates of the table, checked before anything is written.
//
//     CsvImportPlan plan = PlanCsvImport(table, ReadCsv(text));   // raises on the first fault
//     ... show plan.rows and plan.added / plan.updated, ask ...
//     ApplyCsvImport(table, plan);                                // all or nothing
//
// docs/files.md states the rules.
#include <string>
#include <string_view>
#include <vector>

#include "data/AdsTable.h"

namespace kv {

struct CsvRecord {
    int line = 0;  // the line of the file the record begins on, from 1
    std::vector<std::string> fields;
};

// The records of `text`: fields separated by commas, records by CR LF or LF, a field in double
// quotes may hold commas, line ends and doubled quotes; a UTF-8 byte order mark at the start is
// skipped; empty lines are skipped. A quote left open, or a quote inside an unquoted field or
// after a closing one, raises EFileError "Line N: ...".
std::vector<CsvRecord> ReadCsv(std::string_view text);

struct CsvImportRow {
    int line = 0;
    bool update = false;              // a record with its key exists (else the row is added)
    std::vector<std::string> values;  // one per plan column
};

struct CsvImportPlan {
    std::vector<std::string> columns;  // the table's field names, in the header's order
    std::vector<CsvImportRow> rows;
    int added = 0, updated = 0;
};

// Matches the header (the first record) to the table's fields without regard to case and checks
// every row: its field count, each value against its field's type and length, a key present and
// not repeated in the file; each row is then an update of the record with its primary key or an
// add. Raises EFileError naming the column, or the line, at fault. Moves the table's cursor.
CsvImportPlan PlanCsvImport(TKstAdsTable& table, const std::vector<CsvRecord>& records);

// Writes the plan in one batch of the table: a failure (a record another program keeps locked
// past `lockWaitSeconds`, a write the engine refuses) drops every write of the import and raises.
// The fields of the table's LocalState are not taken from the file (a row added gets their start
// values), as in the export file import.
void ApplyCsvImport(TKstAdsTable& table, const CsvImportPlan& plan, int lockWaitSeconds);

}  // namespace kv
