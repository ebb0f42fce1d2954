// The CSV import of the maintenance window: the file chosen, read and planned (CsvImport), the
// preview, and the writes once the operator confirmed.
#include "maint/CsvImportDialog.h"

#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

#include "dialogs/DesktopInfo.h"
#include "maint/FileMaintWindow.h"
#include "util/Dialogs.h"
#include "util/Exceptions.h"
#include "util/FileUtil.h"
#include "util/ScopeExit.h"

namespace kv {

std::string CsvImportSummary(const CsvImportPlan& plan) {
    const auto records = [](size_t n) { return std::to_string(n) + (n == 1 ? " record" : " records"); };
    return records(plan.rows.size()) + ": " + std::to_string(plan.added) + " to add, " + std::to_string(plan.updated) + " to update";
}

CsvImportPreview::CsvImportPreview(const CsvImportPlan& plan, const std::string& file, QWidget* parent) : QDialog(parent) {
    setObjectName("CsvImportPreview");
    setWindowTitle(QString::fromStdString("Import " + file));
    auto* layout = new QVBoxLayout(this);
    lblSummary = new QLabel(QString::fromStdString(CsvImportSummary(plan)));
    lblSummary->setObjectName("lblSummary");
    layout->addWidget(lblSummary);
    const int shown = std::min<int>(kShownRecords, static_cast<int>(plan.rows.size()));
    grdPreview = new QTableWidget(shown, static_cast<int>(plan.columns.size()) + 1);
    grdPreview->setObjectName("grdPreview");
    grdPreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    QStringList headers{"Action"};
    for (const std::string& column : plan.columns) headers << QString::fromStdString(column);
    grdPreview->setHorizontalHeaderLabels(headers);
    for (int r = 0; r < shown; ++r) {
        const CsvImportRow& row = plan.rows[static_cast<size_t>(r)];
        grdPreview->setVerticalHeaderItem(r, new QTableWidgetItem(QString::number(row.line)));  // the file's line
        grdPreview->setItem(r, 0, new QTableWidgetItem(row.update ? "Update" : "Add"));
        for (size_t c = 0; c < row.values.size(); ++c) {
            grdPreview->setItem(r, static_cast<int>(c) + 1, new QTableWidgetItem(QString::fromStdString(row.values[c])));
        }
    }
    grdPreview->horizontalHeader()->setStretchLastSection(true);
    layout->addWidget(grdPreview);
    if (plan.rows.size() > static_cast<size_t>(shown)) {
        layout->addWidget(new QLabel(QString("The first %1 records are shown.").arg(shown)));
    }
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    btnOK = new QPushButton("Import");
    btnOK->setObjectName("btnOK");
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    btnCancel->setDefault(true);  // Enter does not write by mistake
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    resize(640, 360);
}

void TFormFileMnt::ImportCsv1Click() {
    if (!Table1) return;
    const std::string file = AskFileName(true, "Import (CSV format)", "CSV Files (*.csv);;All Files (*)", "csv");
    if (file.empty()) return;
    std::string text;
    if (!ReadFileWithin(file, kLoadTextFileLimit, text)) throw EFileError("Cannot read " + file);
    // The file's keys are looked up and written among all records, also those the window's filter
    // hides: such a record is updated, not added a second time (which its key would refuse).
    const std::string filter = Table1->Filter();
    const auto withoutFilter = [&](auto&& work) {
        if (!filter.empty()) Table1->ApplyFilter("");
        const ScopeExit refilter([&] {
            if (!filter.empty()) Table1->ApplyFilter(filter);
        });
        work();
    };
    CsvImportPlan plan;
    {
        // The plan looks every key up in the primary index: the grid does not follow each move, and
        // shows the record and order it had afterwards, also when the file is refused.
        const bool wasPrimary = Table1->CurrentIndexName() == TKstAdsTable::PrimaryIndexName();
        DisabledControls quiet(*Table1);
        Table1->SavePosition();
        const ScopeExit back([&] {
            Table1->RestorePosition();
            if (!wasPrimary) ShowCurrentIndex();
        });
        withoutFilter([&] { plan = PlanCsvImport(*Table1, ReadCsv(text)); });
    }
    CsvImportPreview preview(plan, file, this);
    if (preview.exec() != QDialog::Accepted) return;
    {
        DisabledControls quiet(*Table1);
        if (cxGridView) cxGridView->Release();
        const ScopeExit first([&] { Table1->First(); });
        const WaitCursor wait;
        withoutFilter([&] { ApplyCsvImport(*Table1, plan, 60); });
        WriteMaintLog("Imported CSV file " + file, false);
    }
    ErrMsg("Import complete\r" + std::to_string(plan.added) + (plan.added == 1 ? " record" : " records") + " added, " +
               std::to_string(plan.updated) + " updated",
           4);
}

}  // namespace kv
