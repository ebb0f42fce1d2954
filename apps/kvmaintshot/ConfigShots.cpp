#include "ConfigShots.h"

#include <QApplication>
#include <QPushButton>
#include <QTabWidget>
#include <cstdio>

#include "data/AdsTable.h"
#include "editors/AlertsEditor.h"
#include "editors/ProgramConfigEditor.h"

namespace kv {

namespace {

// Opens `window` on the record whose `field` is `value` (the first record when none is), as
// the operator's Edit does, then saves a picture of each page named in `pages`.
void Shoot(TFormFileMnt& window, const std::string& field, const std::string& value,
           const std::vector<std::pair<int, std::string>>& pages) {
    window.FormCreate();
    window.show();
    QApplication::processEvents();
    TKstAdsTable& table = *window.Table1;
    for (table.First(); !table.Eof() && table.vStr(field) != value; table.Next()) {
    }
    if (table.Eof()) table.First();
    window.btnEdit->click();
    for (const auto& [page, file] : pages) {
        window.PageControl1->setCurrentIndex(page);  // the operator clicks the page's tab
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(file));
    }
    table.Cancel();
}

}  // namespace

bool WriteConfigurationShots(const std::string& root) {
    const std::string screens = root + "/screens/";
    try {
        {
            TFormConfig1 config;
            Shoot(config, "PROGRAM", "KVMPI",
                  {{1, screens + "config-main.png"}, {2, screens + "config-data.png"}, {3, screens + "config-mapping.png"}});
        }
        {
            TFormAlerts alerts;
            Shoot(alerts, "ALERTID", "FAXQUEUE", {{1, screens + "alerts-main.png"}});
        }
        return true;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvmaintshot: %s\n", e.what());
        return false;
    }
}

}  // namespace kv
