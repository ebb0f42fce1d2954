// Pictures of a maintenance window on the demo installation's service table, for anyone without
// a display: kvmaintshot ROOT writes ROOT/screens/maintenance-lookup.png, maintenance-find.png (the
// rows sorted backwards by a header and the find bar), maintenance-find-not-found.png,
// maintenance-main.png, maintenance-filter.png (the filter builder) and the pictures of each editor.
// Runs on Qt's offscreen platform.
#include <QAction>
#include <QApplication>
#include <QFormLayout>
#include <QHeaderView>
#include <QLineEdit>
#include <QTabWidget>
#include <QTableView>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <stdlib.h>
#include <thread>

#include "ConfigShots.h"
#include "FilterShots.h"
#include "data/Installation.h"
#include "data/TableClasses.h"
#include "maint/FileMaintWindow.h"
#include "maint/FindBar.h"
#include "maint/MaintLog.h"
#include "ServiceEditorShots.h"
#include "VoiceImportShots.h"
#include "WizardShots.h"

using namespace kv;

namespace {

// A plain window over the service table: a few columns and the fields as edit boxes.
class TFormServiceShot : public TFormFileMnt {
protected:
    void OpenTables() override {
        table_.Open(Installation().serverType, Installation().sharedFolder);
        BindTable(table_);
        SetGridColumns({{"CODE", "Code", 90}, {"DESC", "Description", 220}, {"MODE", "Mode", 90}, {"SERVERNAME", "Server", 120}});
        for (const char* field : {"CODE", "DESC", "MODE", "SERVERNAME", "PROGRAM", "PARAMS"}) {
            if (table_.FieldIndex(field) < 0) continue;
            auto* edit = new QLineEdit;
            edit->setObjectName(QString("edt") + field);
            MainLayout()->addRow(field, edit);
            Fields.Bind(edit, field);
        }
    }

private:
    JobCtrl_Table table_;
};

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: kvmaintshot ROOT\n");
        return 2;
    }
    setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QApplication app(argc, argv);
    const std::string root = argv[1];
    SetRootFolder(root);
    Installation().sourceMode = '1';
    std::filesystem::create_directories(root + "/screens");
    int result = 0;
    try {
        TFormServiceShot window;
        window.FormCreate();
        window.show();
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(root + "/screens/maintenance-lookup.png"));
        // The operator clicks the header of Code, the column the rows are sorted by (so they go
        // backwards), then finds a text.
        emit window.cxGrid->horizontalHeader()->sectionClicked(0);
        window.pnlFind->Open();
        const auto findAndShoot = [&](const char* text, const char* file) {
            window.pnlFind->edtFind->setText(text);
            window.findChild<QAction*>("actFindNext")->trigger();
            while (window.pnlFind->Running()) {
                QApplication::processEvents();
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            }
            QApplication::processEvents();
            window.grab().save(QString::fromStdString(root + "/screens/" + file));
        };
        findAndShoot("sample", "maintenance-find.png");
        findAndShoot("no such text", "maintenance-find-not-found.png");
        ShootFilterBuilder(window.Table1->Fields(), root + "/screens");
        window.PageControl1->setCurrentIndex(1);  // the operator clicks the "Main" tab
        QApplication::processEvents();
        window.grab().save(QString::fromStdString(root + "/screens/maintenance-main.png"));
        window.Table1->Cancel();
        ShootServiceEditor(root + "/screens");
        WizardShots(root);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "kvmaintshot: %s\n", e.what());
        result = 1;
    }
    if (!WriteConfigurationShots(root)) result = 1;
    if (WriteVoiceImportShots(root) != 0) result = 1;
    CloseMaintLog();
    return result;
}
