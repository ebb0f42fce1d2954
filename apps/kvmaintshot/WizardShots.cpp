/*
 * Shows the file wizard over the services table with the jobctrl scripts. It waits until the
 * wizard's grid has loaded, selects the first row and saves one picture.
 */
#include "WizardShots.h"

#include <QApplication>

#include "data/DataModule.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "wizard/FileWizard.h"

using namespace kv;

void WizardShots(const std::string& root) {
    TDM dm;
    JobCtrl_Table services;
    services.Open(Installation().serverType, Installation().sharedFolder);
    TFormKVWiz wizard(dm);
    wizard.Table = &services;
    wizard.Script_Table = "jobctrl";
    wizard.FormShow();
    wizard.show();
    // The grid's rows must be loaded before selectRow(0) has a row to select.
    wizard.grdWizard->Model()->Cache().WaitUntilComplete();
    QApplication::processEvents();
    wizard.grdWizard->selectRow(0);
    QApplication::processEvents();
    wizard.grab().save(QString::fromStdString(root + "/screens/wizard.png"));
}
