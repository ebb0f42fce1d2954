#pragma once
// The service control and parameter definitions tables of one test, in a temporary folder.
#include "TempFolder.h"
#include "data/Installation.h"
#include "data/TableClasses.h"

namespace kv::test {

class ServiceTables {
public:
    ServiceTables() : savedMode_(Installation().sourceMode) {
        Installation().sourceMode = '1';
        jobCtrl.Open(0, folder.Path());
        params.Open(0, folder.Path());
    }
    ~ServiceTables() { Installation().sourceMode = savedMode_; }

    // Appends and posts a service record.
    void AddService(const std::string& code, const std::string& program, const std::string& iniParams = {}) {
        jobCtrl.AppendRec();
        jobCtrl.sStr("CODE", code);
        jobCtrl.sStr("PROGRAM", program);
        jobCtrl.sStr("INIPARAMS", iniParams);
        jobCtrl.PostRec();
    }
    // Appends and posts a definitions record.
    void AddDefinitions(const std::string& field, const std::string& key, const std::string& data) {
        params.AppendRec();
        params.sStr("FIELD", field);
        params.sStr("KEY", key);
        params.sStr("DATA", data);
        params.PostRec();
    }

    TempFolder folder;
    JobCtrl_Table jobCtrl;
    Params_Table params;

private:
    char savedMode_;
};

}  // namespace kv::test
