#pragma once
// VoiceImport_Table: the voice import profiles, with the built-in definitions of their MISC
// parameters and a typed view of them.
#include "data/TableClasses.h"

namespace kv {

// The MISC memo of the current profile, read into its ten values.
struct TVoiceImportMisc {
    int dictaphoneWorkTypeField = 1;
    int dictaphoneSubjectField = 2;
    std::string subjectFieldTestExpr, subjectFieldStringExpr;
    std::string overrideVoiceExt, overrideHeaderExt;
    bool convertWavFrom11to8 = false;
    bool convertDSStoWav = false;
    std::string specialHandlingCode;
    std::string convertCustomToDoctor;
};

class VoiceImport_Table : public TSchemaTable, private TableObserver {
public:
    VoiceImport_Table();
    ~VoiceImport_Table() override;
    // The built-in MISC definition list, in its order.
    void DefineParams() override;
    // The typed view of the current record's MISC memo.
    void LoadParams() override;
    const TVoiceImportMisc& Misc() const { return misc_; }

protected:
    // The profiles live in the dictionary root's shared folder in every source mode but "1".
    bool UnderHostRoot(char sourceMode) const override { return sourceMode != '1'; }

private:
    // The typed view follows every record read.
    void RecordChanged(TKstAdsTable&) override { LoadParams(); }
    void DataChanged(TKstAdsTable&) override { LoadParams(); }

    TVoiceImportMisc misc_;
};

}  // namespace kv
