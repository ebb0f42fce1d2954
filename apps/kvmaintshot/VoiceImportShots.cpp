/*
 * First makes sure the demo's sample voice import profile exists, then opens the voice import
 * editor and starts an edit as the operator would. It saves one picture of the editor and cancels
 * the edit. Failures are reported on stderr and turned into a return code, not an exception.
 */
#include "VoiceImportShots.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>

#include "data/Installation.h"
#include "data/VoiceImportTable.h"
#include "editors/VoiceImportEditor.h"

namespace kv {

namespace {

// The demo's sample profile: Olympus recorders of site 100.
void AddSampleProfile() {
    VoiceImport_Table t;
    t.Open(Installation().serverType, Installation().sharedFolder);
    // An existing profile with this key is left as it is, so repeated runs neither add a second
    // one nor overwrite changes made to it.
    if (t.FindKey({"", "OLYMPUS100"})) return;
    t.AppendRec();
    t.InitLogicals();
    const std::pair<const char*, const char*> fields[] = {
        {"CODE", "OLYMPUS100"}, {"DESC", "SITE 100 HAND-HELD RECORDERS"},
        {"FORMAT", "OLYMPUS_DSS"}, {"PATH", "%root%/public/sites/100/olympus_dss/prod"},
        {"DEFSITE", "100"}, {"DEFFORM", "CONSULT"}, {"DEFDOCTOR", "DR100"}, {"VSTATUS", "UN"},
        {"MINBYTES", "10000"}, {"SITETZLIST", "100=PST"}};
    // Every value is written as text, the numbers included; only the two flags below are set as
    // booleans.
    for (const auto& [field, value] : fields) t.sStr(field, value);
    t.sBool("CONVAUTHID", true);
    t.sBool("NODUPCHECK", true);
    t.PostRec();
}

}  // namespace

int WriteVoiceImportShots(const std::string& root) {
    // An exception from adding the profile or from showing the editor gives 1; a picture that
    // fails to save is not checked.
    try {
        AddSampleProfile();
        TFormVImport1 window;
        window.FormCreate();
        window.show();
        QApplication::processEvents();
        window.btnEdit->click();  // the operator edits the highlighted profile
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(root + "/screens/vimport-main.png"));
        // The edit is cancelled, so taking the picture leaves the profile's record unchanged.
        window.Table1->Cancel();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvmaintshot: voice import: %s\n", e.what());
        return 1;
    }
    return 0;
}

}  // namespace kv
