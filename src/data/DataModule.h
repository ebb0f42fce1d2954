#pragma once
// TDM: the data module. One closed object of (almost) every table class and one data source per
// table, so any window can bind a view to a shared table; each user opens what it needs.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "data/CommLogTable.h"
#include "data/DataSource.h"
#include "data/SysTable.h"
#include "data/TableClasses.h"
#include "util/STDynArray.h"

namespace kv {

class TDM {
public:
    // DataModuleCreate: the 56 objects in their order, their data sources, the ten lists.
    TDM();
    // DataModuleDestroy: frees the objects in the same order, each on its own.
    ~TDM();
    TDM(const TDM&) = delete;
    TDM& operator=(const TDM&) = delete;

    // The object of a class ("JobCtrl_Table"); raises EVeltError for a class it does not hold.
    TSchemaTable& Table(const std::string& className) const;
    // A data source by name ("dsJobCtrl"); raises EVeltError for an unknown name.
    TDataSource& DataSource(const std::string& name) const;
    const std::vector<std::unique_ptr<TSchemaTable>>& Tables() const { return tables_; }
    size_t DataSourceCount() const { return dataSources_.size(); }
    std::vector<STDynArray>& Lists() { return lists_; }

    TSchemaTable& JobCtrl() const { return Table("JobCtrl_Table"); }
    Sys_Table& Sys() const;
    CommLog_Table& CommLog() const;

private:
    std::vector<std::unique_ptr<TSchemaTable>> tables_;
    std::map<std::string, std::unique_ptr<TDataSource>> dataSources_;
    std::vector<STDynArray> lists_;
};

// The classes of the data module, in the order it makes them.
const std::vector<std::string>& DataModuleClasses();

}  // namespace kv
