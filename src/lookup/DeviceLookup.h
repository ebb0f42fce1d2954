#pragma once
// TFormDeviceLookup ("Device Lookup"): picks an active device of the process's device table,
// limited to a device type's family, with the print options (copies, copy-to text, page range)
// for printing devices. Leaves the table unfiltered, on the chosen device, and the page range
// in PrintRange().
#include <QDialog>
#include <string>

#include "lookup/LookupGrid.h"

class QLineEdit;
class QPushButton;

namespace kv {

class TSchemaTable;

class TFormDeviceLookup : public QDialog {
public:
    // `devices` is the process's device table (opened on activation when closed); `deviceType`
    // one character or empty.
    TFormDeviceLookup(TSchemaTable& devices, const std::string& site, const std::string& deviceType,
                      QWidget* parent = nullptr);

    // Devices limited to the installation's location (never set by this system's callers).
    bool LimitToLocation = false;

    TLookupGrid* DBGrid;
    TLookupNavigator* DBNavigator;
    QLineEdit *EditCopies, *EditCopyDesc, *EditFromPage, *EditToPage;
    QPushButton *btnUse, *btnCancel;

protected:
    void showEvent(QShowEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void FormActivate();
    // Raises EVeltError, after focusing the field, when the print options are wrong.
    void CheckPrintOptions();

    TSchemaTable& devices_;
    std::string site_, deviceType_;
    bool activated_ = false;
};

}  // namespace kv
