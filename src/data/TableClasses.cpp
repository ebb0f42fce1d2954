/*
 * Finds table class definitions and factories by class name, turns a class's compact field list
 * into field definitions, and opens schema tables. DefineFields feeds each parsed field to
 * DefineField. OpenAs then prepares the table, declares its indexes and key segments, and only
 * then opens it. Both name lookups build their maps once and throw EVeltError for an unknown name.
 */
#include "data/TableClasses.h"

#include <map>

#include "data/Installation.h"
#include "data/ServiceRecord.h"
#include "util/FileUtil.h"
#include "util/StrUtil.h"

namespace kv {

const TableClassDef& TableClassDefOf(const std::string& className) {
    // Built on first use; a class name listed twice keeps its later definition, and the map holds
    // pointers into the TableClassDefs() list.
    static const std::map<std::string, const TableClassDef*> byName = [] {
        std::map<std::string, const TableClassDef*> m;
        for (const TableClassDef& d : TableClassDefs()) m[d.className] = &d;
        return m;
    }();
    const auto it = byName.find(className);
    if (it == byName.end()) throw EVeltError("No table class named " + className);
    return *it->second;
}

// Items are comma-separated, each "name type", with the name before the item's last blank; for
// example "Cost N10.2" gives name "Cost", letter 'N', length 10 and decimals 2. Empty items are
// skipped.
void DeclareFields(const std::string& fields, bool sourceModeThree,
                   const std::function<void(const std::string&, char, int, int)>& define) {
    size_t start = 0;
    while (start < fields.size()) {
        size_t end = fields.find(',', start);
        if (end == std::string::npos) end = fields.size();
        const std::string item = Trim(fields.substr(start, end - start));
        start = end + 1;
        if (item.empty()) continue;
        const size_t blank = item.rfind(' ');
        const std::string name = item.substr(0, blank);
        const std::string type = item.substr(blank + 1);
        const char letter = type[0];
        // Only the exact type "A!" takes this path; "A" followed by a size is handled like any
        // other letter.
        if (type == "A!") {  // a record id: Integer of length 8 in source mode "3"
            sourceModeThree ? define(name, 'I', 8, 0) : define(name, 'A', 1, 0);
            continue;
        }
        const std::string size = type.substr(1);
        const size_t point = size.find('.');
        int length = static_cast<int>(StrToIntDef0(size.substr(0, point)));
        const int decimals = point == std::string::npos ? 0 : static_cast<int>(StrToIntDef0(size.substr(point + 1)));
        // A type without a length, such as "D" or "N.2", takes the letter's fixed length (0 if the
        // letter has no field type), while the decimals after the point still apply.
        if (size.empty() || size[0] == '.') {  // the letter's fixed length
            const std::optional<FieldType> fieldType = FieldTypeOfLetter(letter);
            length = fieldType ? Describe(*fieldType).fixedLength : 0;
        }
        define(name, letter, length, decimals);
    }
}

TSchemaTable::TSchemaTable(const TableClassDef& def, Engine& engine) : TKstAdsTable(def.className, engine), def_(def) {}

void TSchemaTable::DefineFields() {
    ClearFieldDefs();
    DeclareFields(def_.fields, Installation().sourceMode == '3',
                  [this](const std::string& name, char letter, int length, int decimals) {
                      DefineField(name, letter, length, decimals);
                  });
}

void TSchemaTable::Open(int serverType, const std::string& folder) {
    // A class with no table name of its own can still be opened through OpenAs with an explicit
    // name.
    if (def_.tableName.empty()) throw EVeltError(def_.className + " has no table of its own to open");
    OpenAs(serverType, folder, def_.tableName);
}

void TSchemaTable::OpenAs(int serverType, const std::string& folder, const std::string& tableName) {
    int mode = serverType;
    std::string where = folder;
    // Configuration tables in source modes other than '1' and '2' are opened in the shared system
    // folder under the host root with server type 2, whatever folder and type were passed.
    if (UnderHostRoot(Installation().sourceMode)) {
        // Lives under the dictionary root; this program has no dictionary connection, so the
        // table is opened by path there.
        where = AddBackslash(Installation().hostRootPath) + "system/shared/";
        mode = 2;
        ForceDirectoryEx(where);  // an internet-server table is not given its folder by PrepareTable
    }
    // Indexes and key segments are declared after PrepareTable and before OpenTable.
    PrepareTable(mode, true, where, tableName, def_.indexPageSize);
    for (const TableIndex& index : def_.indexes) DefineIndex(index.name, index.expression, index.options);
    for (const TableKeySegment& segment : def_.keySegments) AddKeySegment(segment.name, segment.width);
    OpenTable();
}

bool TSchemaTable::UnderHostRoot(char sourceMode) const {
    return def_.configuration && sourceMode != '1' && sourceMode != '2';
}

const std::vector<std::pair<std::string, std::string>>& JobCtrl_Table::LocalState() const {
    namespace R = ServiceRecord;
    static const std::vector<std::pair<std::string, std::string>> run = {
        {R::kLoaded, "N"},  {R::kResponding, "N"}, {R::kPid, ""},
        {R::kStatus, R::kStatusClosed}, {R::kActiveDate, ""}, {R::kActiveTime, ""},
    };
    return run;
}

std::unique_ptr<TSchemaTable> MakeTable(const std::string& className) {
    using Factory = std::unique_ptr<TSchemaTable> (*)();
    // One factory per class in KV_SCHEMA_TABLE_CLASSES plus JobCtrl_Table; each call returns a new
    // instance.
    static const std::map<std::string, Factory> factories = {
#define KV_TABLE_FACTORY(Name) {#Name, []() -> std::unique_ptr<TSchemaTable> { return std::make_unique<Name>(); }},
        KV_SCHEMA_TABLE_CLASSES(KV_TABLE_FACTORY)
        KV_TABLE_FACTORY(JobCtrl_Table)
#undef KV_TABLE_FACTORY
    };
    const auto it = factories.find(className);
    if (it == factories.end()) throw EVeltError("No table class named " + className);
    return it->second();
}

}  // namespace kv
