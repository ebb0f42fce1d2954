#pragma once
// The table classes of the shared database. Each declares its schema from its definition
// (TableDefs.cpp); the classes with behaviour of their own add it here or in their own module.
#include <functional>
#include <memory>
#include <string>

#include "data/TableDefs.h"
#include "data/AdsTable.h"

namespace kv {

class TSchemaTable : public TKstAdsTable {
public:
    explicit TSchemaTable(const TableClassDef& def, Engine& engine = TableEngine());

    const TableClassDef& Definition() const { return def_; }
    // Declares the fields; record-id fields follow the source mode of the installation.
    void DefineFields() override;
    // The class's open operation: PrepareTable with the configured server type, the declared
    // indexes and key segments, OpenTable. Configuration tables move to the dictionary root's
    // shared folder outside source modes "1" and "2".
    virtual void Open(int serverType, const std::string& folder);
    // For the classes this program gives no table name: open under the name the caller chooses.
    void OpenAs(int serverType, const std::string& folder, const std::string& tableName);

protected:
    // Whether the table lives in the dictionary root's shared folder in this source mode; by
    // default a configuration table outside source modes "1" and "2".
    virtual bool UnderHostRoot(char sourceMode) const;

private:
    const TableClassDef& def_;
};

// Parses one field list of the definitions' notation into (name, letter, length, decimals)
// calls of `define`; `sourceModeThree` makes "A!" id fields Integer of length 8.
void DeclareFields(const std::string& fields, bool sourceModeThree,
                   const std::function<void(const std::string&, char, int, int)>& define);

// Every class whose behaviour is its schema and open operation, as an X-list: the class
// declarations below and the factory of MakeTable both expand it.
#define KV_SCHEMA_TABLE_CLASSES(X) \
    X(Address_Table) \
    X(Alerts_Table) \
    X(Audits_Table) \
    X(Authors_Table) \
    X(Batch_Table) \
    X(BatchPrt_Table) \
    X(BatchQue_Table) \
    X(BCHMPI_Table) \
    X(Calcs_Table) \
    X(VLFiles_Table) \
    X(Commitment_Table) \
    X(Config_Table) \
    X(CrossRef_Table) \
    X(CurrentUsers_Table) \
    X(Device_Table) \
    X(DistLog_Table) \
    X(Distribute_Table) \
    X(Doctors_Table) \
    X(DocumentHistory_Table) \
    X(Events_Table) \
    X(FaxDtl_Table) \
    X(FaxQ_Table) \
    X(Fields_Table) \
    X(Forms_Table) \
    X(GenDict_Table) \
    X(MiscData_Table) \
    X(MPI_Table) \
    X(NetMon_Table) \
    X(Orders_Table) \
    X(ORStats_Table) \
    X(Params_Table) \
    X(QAProfiles_Table) \
    X(QASamples_Table) \
    X(Rates_Table) \
    X(RepComp_Table) \
    X(RepIndex_Table) \
    X(Reports_Table) \
    X(ReptCat_Table) \
    X(RSDEFormats_Table) \
    X(Schedule_Table) \
    X(Scripts_Table) \
    X(Servers_Table) \
    X(Sites_Table) \
    X(Speed_Table) \
    X(Stats_Table) \
    X(StatsSum_Table) \
    X(Template_Table) \
    X(UserGrp_Table) \
    X(UserLog_Table) \
    X(Users_Table) \
    X(Voice_Table) \
    X(VRAuthors_Table) \
    X(VRVendor_Table) \
    X(WorkFlow_Table) \
    X(WorkPool_Table)

#define KV_DECLARE_TABLE_CLASS(Name)                              \
    class Name : public TSchemaTable {                            \
    public:                                                       \
        Name() : TSchemaTable(TableClassDefOf(#Name)) {}          \
    };
KV_SCHEMA_TABLE_CLASSES(KV_DECLARE_TABLE_CLASS)
#undef KV_DECLARE_TABLE_CLASS

// The service control table (docs/storage.md). A service's run (LOADED, RESPONDING, PID,
// STATUS, the activity stamp) belongs to the machine it runs on: an import never takes it from
// its file (LocalState), so records brought from another installation start as closed services.
class JobCtrl_Table : public TSchemaTable {
public:
    JobCtrl_Table() : TSchemaTable(TableClassDefOf("JobCtrl_Table")) {}
    const std::vector<std::pair<std::string, std::string>>& LocalState() const override;
};

// Makes a new object of the named class of the X-list; raises EVeltError for any other name.
std::unique_ptr<TSchemaTable> MakeTable(const std::string& className);

}  // namespace kv
