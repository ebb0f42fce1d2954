#pragma once
// The preview of a CSV import before anything is written: the first records of the file as they
// will go into the table, each marked as an add or an update, and how many of each there are.
// OK asks for the import, Cancel (or Esc) leaves the table as it is.
#include <QDialog>
#include <string>

#include "data/CsvImport.h"

class QLabel;
class QPushButton;
class QTableWidget;

namespace kv {

class CsvImportPreview : public QDialog {
    Q_OBJECT
public:
    // The records shown; the counts cover every record.
    static constexpr int kShownRecords = 20;

    CsvImportPreview(const CsvImportPlan& plan, const std::string& file, QWidget* parent = nullptr);

    QLabel* lblSummary;
    QTableWidget* grdPreview;
    QPushButton *btnOK, *btnCancel;
};

// "N records: A to add, U to update" (the summary line, also after the import).
std::string CsvImportSummary(const CsvImportPlan& plan);

}  // namespace kv
