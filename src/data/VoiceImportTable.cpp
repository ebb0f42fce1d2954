/*
 * Holds the voice import profiles and a typed view of the current profile's MISC memo. The
 * constructor makes the object an observer of itself, so each record move or data change calls
 * LoadParams, and the destructor undoes that. DefineParams fills paramDefs_ with the built-in
 * parameter definitions. LoadParams reads the memo into misc_ by the same keys, and its fallbacks
 * equal the struct's own defaults.
 */
#include "data/VoiceImportTable.h"

namespace kv {

// Being its own observer means Misc() follows the cursor after every read, with no caller having
// to ask for a reload.
VoiceImport_Table::VoiceImport_Table() : TSchemaTable(TableClassDefOf("VoiceImport_Table")) { AddObserver(this); }

// Removing the observer here leaves the table's observer list with no pointer to this object once
// it is gone.
VoiceImport_Table::~VoiceImport_Table() { RemoveObserver(this); }

void VoiceImport_Table::DefineParams() {
    // Each entry is one semicolon-separated definition; adjacent literals join into a single
    // entry, so the list holds ten, one per TVoiceImportMisc member, and the seventh fields of the
    // first two (1 and 2) match LoadParams' fallbacks.
    paramDefs_ = {
        "DictaphoneWorkTypeField;Dictaphone Worktype Field #;c;1;n;y;1;FIELD number that contains the worktype. Default is 1",
        "DictaphoneSubjectField;Dictaphone Subject Field #;c;1;n;y;2;FIELD number that contains the subject. Default is 2",
        "SubjectFieldTestExpr;Subject field test expression;c;255;n;n;;Logical expression to determine if the Subject "
        "field string expression should be applied",
        "SubjectFieldStringExpr;Subject field string expression;c;255;n;n;;String expression to apply to the Subject "
        "field. If bracketed fields used, surround with double quotes.",
        "OverrideVoiceExt;Override voice file extension;c;15;n;n;;Override voice (audio) file extension.",
        "OverrideHeaderExt;Override header file extension;c;15;n;n;;Override header file extension.",
        "ConvertWavFrom11to8;Convert wav from 11025 to 8000;b;1;n;n;;Convert the wave sample rate from 11025 to 8000",
        "ConvertDSStoWav;Convert DSS to wav;b;1;n;n;;Convert the DSS to wav format.",
        "SpecialHandlingCode;Special handling code;c;2;n;n;;Special handling code used for variations on an existing "
        "format",
        "ConvertCustomToDoctor;Convert additional Author ID to Doctor;c;15;n;n;;Author ID fields to be converted to "
        "Doctor ID (i.e. User1;User3)",
    };
}

void VoiceImport_Table::LoadParams() {
    // Resetting first means a closed table, a RecNo() of 0 or a record being edited or inserted
    // leaves the defaults, not the previous profile's values.
    misc_ = TVoiceImportMisc{};
    if (!Active() || RecNo() == 0 || State() != TDataSetState::dsBrowse) return;
    // The memo is loaded once here; the Memo* reads below look it up by the key names DefineParams
    // declares.
    SaveMemoToStrings("MISC");
    misc_.dictaphoneWorkTypeField = MemoInt("DictaphoneWorkTypeField", 1);
    misc_.dictaphoneSubjectField = MemoInt("DictaphoneSubjectField", 2);
    misc_.subjectFieldTestExpr = MemoStr("SubjectFieldTestExpr", "");
    misc_.subjectFieldStringExpr = MemoStr("SubjectFieldStringExpr", "");
    misc_.overrideVoiceExt = MemoStr("OverrideVoiceExt", "");
    misc_.overrideHeaderExt = MemoStr("OverrideHeaderExt", "");
    misc_.convertWavFrom11to8 = MemoBool("ConvertWavFrom11to8", false);
    misc_.convertDSStoWav = MemoBool("ConvertDSStoWav", false);
    misc_.specialHandlingCode = MemoStr("SpecialHandlingCode", "");
    misc_.convertCustomToDoctor = MemoStr("ConvertCustomToDoctor", "");
}

}  // namespace kv
