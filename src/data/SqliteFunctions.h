#pragma once
// The expression functions that SQLite lacks, registered on a connection under the names the
// compiled SQL of Expression uses (kv_left, kv_right, kv_substr, kv_val, kv_str, kv_dtos,
// kv_ctod, kv_minus). They run the same C++ code as the evaluator, so both paths agree.
struct sqlite3;

namespace kv {

// Returns SQLITE_OK or the SQLite error code of the first registration that failed.
int RegisterExpressionFunctions(sqlite3* db);

}  // namespace kv
