#pragma once
// TFormLookup ("Generic Lookup"): the base of the modal dialogs that let the operator pick one
// record of a shared table, with a grid and a search-as-you-type box. It leaves the table as it
// found it (index, filter, filtering switch), positioned on the chosen record after "&Use", or
// on the record it was on after "&Cancel".
//
// A descendant fills PrepareLookup: binds `Table` (BindTable), saves its view (SaveTableState),
// its position (Table->SavePosition()), and sets index, filter and KeyPrefixes.
#include <QDialog>
#include <string>
#include <vector>

#include "lookup/LookupGrid.h"
#include "lookup/LookupSearch.h"
#include "lookup/TableViewState.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kv {

class TFormLookup : public QDialog {
public:
    explicit TFormLookup(QWidget* parent = nullptr);

    // Fills the search-field chooser with the table's indexes (but those whose names end in
    // "_ID") when it is empty and the table has two or more, selects the current index and shows
    // the chooser with its label.
    void SetupSearchFields();
    // Clears the typed text and the box, goes to the first record, focuses the box when shown.
    void ResetSearch();

    // Up to two fixed leading key values the search puts before the typed text; a single one
    // holding a NUL character is a raw key prefix.
    std::vector<std::string> KeyPrefixes;

    TKstAdsTable* Table = nullptr;

    QLineEdit* edtSearchFor;
    QLabel *lblSearchFor, *lblSearchField;
    QComboBox* cboSearchField;
    TLookupGrid* DBGrid;
    TLookupNavigator* DBNavigator;
    QPushButton *btnUse, *btnCancel;

protected:
    // --- Hooks, in their order ---
    virtual void BeforeLookupClose() {}
    virtual void PrepareLookup() {}

    void BindTable(TKstAdsTable& table, std::vector<TableGridModel::Column> columns);
    // Remembers the table's index, filter and filtering switch, given back on closing.
    void SaveTableState();

    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void done(int result) override;

private:
    void Choose();
    void SearchKey(int key, const QString& text);
    void cboSearchFieldChange();

    TLookupSearchText typed_;
    TTableViewState saved_;  // no index name until a descendant saves the table's state
    bool prepared_ = false;
};

}  // namespace kv
