#pragma once
// The table both expression targets run on: the fields of the differential test and a few records
// that hold the values expressions trip over (nulls, blanks, NUL bytes, numbers near overflow).
#include <memory>

#include "SqliteTestDb.h"

namespace kv::fuzz {

inline const ExprSchema kSchema = {
    {"NAME", ExprType::Text},  {"CITY", ExprType::Text},  {"NOTE", ExprType::Text},     {"PROD-TEST", ExprType::Text},
    {"QTY", ExprType::Number}, {"CNT", ExprType::Number}, {"FLAG", ExprType::Logical}, {"DT", ExprType::Date},
};

// An in-memory database holding table T with those records.
inline std::unique_ptr<test::SqliteTestDb> ExpressionTable() {
    auto db = std::make_unique<test::SqliteTestDb>(":memory:");
    db->Exec("CREATE TABLE T (NAME TEXT COLLATE RTRIM, CITY TEXT COLLATE RTRIM, NOTE TEXT, \"PROD-TEST\" TEXT "
             "COLLATE RTRIM, QTY REAL, CNT INTEGER, FLAG INTEGER, DT TEXT)");
    db->Exec("INSERT INTO T VALUES "
             "('KVCOMM', 'Abc  ', 'x y', '12', 2.5, 7, 1, '2019-11-26'), "
             "(NULL, NULL, NULL, NULL, NULL, NULL, NULL, NULL), "
             "('', ' ', '', ' 3.5x', 0, 0, 0, '2020-02-29'), "
             "('a' || char(0) || 'b', 'ab', '01/05/2019', '-7', 1e308, 9223372036854775807, 1, '1999-12-31'), "
             "('caf' || char(195, 169), 'it''s', 'b\"q', '2/29/2020', -0.5, -20, 0, '2019-01-05')");
    return db;
}

}  // namespace kv::fuzz
