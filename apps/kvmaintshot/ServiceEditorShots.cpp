// Pictures of the service control editor on the demo installation's first service:
// jobctrl-main.png, jobctrl-initialization.png and jobctrl-schedule.png.
#include "ServiceEditorShots.h"

#include <QApplication>
#include <QTabWidget>

#include "editors/ServiceControlEditor.h"
#include "maint/TableGridModel.h"

namespace kv {

void ShootServiceEditor(const std::string& screens) {
    TFormJobCtrl window;
    window.FormCreate();
    window.SetEditKey("KVSAMPLE1");
    window.show();
    window.cxGridView->Cache().WaitUntilComplete();
    QApplication::processEvents();
    const struct {
        QWidget* page;
        const char* file;
    } shots[] = {{window.PageControl1->widget(1), "jobctrl-main.png"},
                 {window.TabSheetInit, "jobctrl-initialization.png"},
                 {window.TabSheetSchedule, "jobctrl-schedule.png"}};
    for (const auto& shot : shots) {
        window.PageControl1->setCurrentWidget(shot.page);  // the operator clicks the page's tab
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(screens + "/" + shot.file));
    }
    window.Table1->Cancel();
}

}  // namespace kv
