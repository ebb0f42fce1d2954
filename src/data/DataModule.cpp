/*
 * Builds one table object for each class that DataModuleClasses lists, in that order, a data
 * source for every table that names one, further sources bound to no table, and ten empty lists.
 * Tables and sources are then found by class name or source name, and a name it does not hold
 * raises EVeltError.
 */
#include "data/DataModule.h"

#include "data/VoiceImportTable.h"
#include "util/Trace.h"

namespace kv {

namespace {
// The data sources no table is bound to.
const char* const kUnboundDataSources[] = {"dsDistQue", "dsSiteDup", "dsWords", "dsFtpCfg",
                                           "dsIF_Log",  "dsRecvCFG", "dsMPICfg"};
constexpr int kListCount = 10;
}  // namespace

const std::vector<std::string>& DataModuleClasses() {
    // Built once, on the first call, from TableClassDefs in their order, leaving out Config_Table,
    // Params_Table and Scripts_Table.
    static const std::vector<std::string> classes = [] {
        std::vector<std::string> names;
        for (const TableClassDef& def : TableClassDefs()) {
            if (def.className != "Config_Table" && def.className != "Params_Table" && def.className != "Scripts_Table") {
                names.push_back(def.className);
            }
        }
        return names;
    }();
    return classes;
}

TDM::TDM() {
    for (const std::string& className : DataModuleClasses()) {
        std::unique_ptr<TSchemaTable> table;
        // Sys_Table and CommLog_Table are made as their own types here, which is what lets Sys()
        // and CommLog() cast the found table down.
        if (className == "Sys_Table") table = std::make_unique<Sys_Table>();
        else if (className == "CommLog_Table") table = std::make_unique<CommLog_Table>();
        else if (className == "VoiceImport_Table") table = std::make_unique<VoiceImport_Table>();
        else table = MakeTable(className);
        const std::string& ds = table->Definition().dataSource;
        // The pointer stays valid after the move into tables_, since moving a unique_ptr leaves
        // the object in place; a repeated source name replaces the earlier source.
        if (!ds.empty()) dataSources_[ds] = std::make_unique<TDataSource>(table.get());
        tables_.push_back(std::move(table));
    }
    for (const char* name : kUnboundDataSources) dataSources_[name] = std::make_unique<TDataSource>();
    lists_.resize(kListCount);
}

TDM::~TDM() {
    // Sources go first, so each one's destructor detaches from its table while that table still
    // exists.
    dataSources_.clear();
    for (auto& table : tables_) {
        try {
            table.reset();
        } catch (...) {  // a table that fails to close does not keep the others from being freed
            TraceIgnored("data module: closing a table");
        }
    }
    lists_.clear();
}

TSchemaTable& TDM::Table(const std::string& className) const {
    for (const auto& table : tables_) {
        if (table->Definition().className == className) return *table;
    }
    throw EVeltError("The data module holds no " + className);
}

TDataSource& TDM::DataSource(const std::string& name) const {
    const auto it = dataSources_.find(name);
    if (it == dataSources_.end()) throw EVeltError("The data module has no data source " + name);
    return *it->second;
}

Sys_Table& TDM::Sys() const { return static_cast<Sys_Table&>(Table("Sys_Table")); }

CommLog_Table& TDM::CommLog() const { return static_cast<CommLog_Table&>(Table("CommLog_Table")); }

}  // namespace kv
