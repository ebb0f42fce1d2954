#pragma once
// The declared schema of every shared table class, kept as data (TableDefs.cpp).
#include <string>
#include <vector>

#include "data/AdsTable.h"

namespace kv {

struct TableIndex {
    std::string name;
    std::string expression;
    int options = 0;
};

struct TableKeySegment {
    std::string name;
    int width = 0;
};

struct TableClassDef {
    std::string className;   // JobCtrl_Table
    std::string tableName;   // empty where this program never opens the table
    std::string dataSource;  // the data module's data source (dsJobCtrl); empty for none
    int indexPageSize = 512;
    // A configuration table: outside source modes "1" and "2" it lives in the shared folder under
    // the dictionary root and is opened as an internet-server table.
    bool configuration = false;
    int fieldCount = 0;      // how many fields `fields` declares (checked by the tests)
    std::string fields;      // "NAME T[length][.decimals], ..."; "NAME A!" is a record-id field
    std::vector<TableIndex> indexes;
    std::vector<TableKeySegment> keySegments;
};

// Every class, the 56 of the data module first in its order, then Config, Params and Scripts.
const std::vector<TableClassDef>& TableClassDefs();
// The definition of a class by name; raises EVeltError when there is none.
const TableClassDef& TableClassDefOf(const std::string& className);

}  // namespace kv
