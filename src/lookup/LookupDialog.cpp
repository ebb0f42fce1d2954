/*
 * Builds the lookup dialog and routes its keys: Enter in the search box or grid chooses the
 * current record, paging and arrow keys in the box move the grid, and other keys feed the
 * incremental search. PrepareLookup runs once on the first show before the navigator is hooked to
 * the grid's data source, and done runs BeforeLookupClose, then gives back the saved view and
 * position. Handlers run inside Guarded.
 */
#include "lookup/LookupDialog.h"

#include <QComboBox>
#include <QCoreApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "dialogs/DesktopInfo.h"
#include "dialogs/ExceptionHandler.h"
#include "data/AdsTable.h"
#include "util/StrUtil.h"

namespace kv {

TFormLookup::TFormLookup(QWidget* parent) : QDialog(parent) {
    setWindowTitle("Generic Lookup");
    setMinimumSize(550, 350);
    auto* layout = new QVBoxLayout(this);

    auto* search = new QHBoxLayout;
    lblSearchFor = new QLabel("Search For");
    edtSearchFor = new QLineEdit;
    edtSearchFor->setObjectName("edtSearchFor");
    edtSearchFor->setMaxLength(static_cast<int>(kLookupSearchLength));
    lblSearchFor->setBuddy(edtSearchFor);
    lblSearchField = new QLabel("Search Field");
    cboSearchField = new QComboBox;
    cboSearchField->setObjectName("cboSearchField");
    lblSearchField->setBuddy(cboSearchField);
    lblSearchField->hide();
    cboSearchField->hide();
    search->addWidget(lblSearchFor);
    search->addWidget(edtSearchFor, 1);
    search->addWidget(lblSearchField);
    search->addWidget(cboSearchField, 1);
    layout->addLayout(search);

    DBGrid = new TLookupGrid;
    DBGrid->setObjectName("DBGrid");
    layout->addWidget(DBGrid, 1);

    const LookupButtonRow buttons = AddLookupButtonRow(*layout);
    DBNavigator = buttons.navigator;
    btnUse = buttons.use;
    btnCancel = buttons.cancel;

    // Key presses of both the box and the grid go through eventFilter.
    edtSearchFor->installEventFilter(this);
    DBGrid->installEventFilter(this);
    connect(btnUse, &QPushButton::clicked, this, [this] { Guarded([&] { Choose(); }); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    connect(DBGrid, &QTableView::doubleClicked, this, [this] { Guarded([&] { Choose(); }); });
    connect(cboSearchField, &QComboBox::activated, this, [this] { Guarded([&] { cboSearchFieldChange(); }); });
}

void TFormLookup::BindTable(TKstAdsTable& table, std::vector<TableGridModel::Column> columns) {
    Table = &table;
    DBGrid->Bind(table, std::move(columns));
}

void TFormLookup::SaveTableState() {
    if (Table) saved_ = SaveTableView(*Table);
}

void TFormLookup::showEvent(QShowEvent* event) {
    if (!prepared_) {
        prepared_ = true;
        // A second show keeps the table as prepared; the navigator is connected after
        // PrepareLookup has bound the grid to the table.
        Guarded([&] { PrepareLookup(); });
        DBNavigator->SetDataSource(&DBGrid->DataSource());
        edtSearchFor->setFocus();
    }
    QDialog::showEvent(event);
}

void TFormLookup::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    FormatGrid(*DBGrid);
}

void TFormLookup::Choose() {
    // Nothing is chosen, and the dialog stays open, when the table is closed, empty or has no
    // current record; SavePosition makes done's restore return to the chosen record.
    if (!Table || !Table->Active() || Table->RecordCount() <= 0 || Table->RecNo() == 0) return;
    Table->SavePosition();
    accept();
}

bool TFormLookup::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress) return QDialog::eventFilter(watched, event);
    auto* key = static_cast<QKeyEvent*>(event);
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (watched == DBGrid && enter) {
        Guarded([&] { Choose(); });
        return true;
    }
    if (watched != edtSearchFor) return QDialog::eventFilter(watched, event);
    switch (key->key()) {
        case Qt::Key_Return:
        case Qt::Key_Enter:
            Guarded([&] { Choose(); });
            return true;
        case Qt::Key_Escape:
        case Qt::Key_Tab:
        case Qt::Key_Backtab:
            // Passed on unhandled, so Escape still cancels and Tab moves focus.
            return QDialog::eventFilter(watched, event);
        case Qt::Key_PageUp:
        case Qt::Key_PageDown:
        case Qt::Key_End:
        case Qt::Key_Home:
        case Qt::Key_Up:
        case Qt::Key_Down: {
            // The list scrolls while the operator types.
            QKeyEvent copy(QEvent::KeyPress, key->key(), key->modifiers());
            DBGrid->setFocus();
            QCoreApplication::sendEvent(DBGrid, &copy);
            edtSearchFor->setFocus();
            return true;
        }
        default:
            // Every other key is swallowed, so the box's text comes only from the typed text,
            // never from the line edit.
            Guarded([&] { SearchKey(key->key(), key->text()); });
            return true;
    }
}

void TFormLookup::SearchKey(int key, const QString& text) {
    LookupSearchStep step = LookupSearchStep::Ignored;
    if (key == Qt::Key_Backspace) {
        step = typed_.Backspace();
    } else if (text.size() == 1 && text[0].unicode() < 128) {
        step = typed_.Type(static_cast<char>(text[0].unicode()));
    } else if (const QString upper = text.toUpper(); !upper.isEmpty() && upper.at(0).unicode() >= 128 && upper.at(0).isLetterOrNumber()) {
        step = typed_.TypeLetter(upper.toStdString());
    }
    // The box is rewritten after every key, ignored ones too.
    edtSearchFor->setText(QString::fromStdString(typed_.Text()));
    if (!Table || !Table->Active()) return;
    if (step == LookupSearchStep::Search) LookupSearch(*Table, KeyPrefixes, typed_.Text());
    else if (step == LookupSearchStep::First) Table->First();
}

void TFormLookup::SetupSearchFields() {
    if (!Table || !Table->Active()) return;
    // The list is filled once; with fewer than two indexes it stays empty, yet the chooser is
    // still shown.
    if (cboSearchField->count() == 0 && Table->IndexCount() >= 2) {
        for (const std::string& name : Table->IndexDefNames()) {
            const std::string upper = UpperCase(name);
            if (upper.size() >= 3 && upper.compare(upper.size() - 3, 3, "_ID") == 0) continue;
            cboSearchField->addItem(QString::fromStdString(name));
        }
    }
    // The match ignores case; an index not in the list, such as one ending in _ID, selects
    // nothing.
    cboSearchField->setCurrentIndex(cboSearchField->findText(QString::fromStdString(Table->CurrentIndexName()), Qt::MatchFixedString));
    lblSearchField->show();
    cboSearchField->show();
}

void TFormLookup::cboSearchFieldChange() {
    // The typed text searched the old index, so the search starts over.
    if (!Table || cboSearchField->currentIndex() < 0) return;
    Table->SetIndexName(cboSearchField->currentText().toStdString());
    ResetSearch();
}

void TFormLookup::ResetSearch() {
    typed_.Clear();
    edtSearchFor->clear();
    if (Table && Table->Active()) Table->First();
    if (isVisible()) edtSearchFor->setFocus();
}

void TFormLookup::done(int result) {
    bool closing = true;
    Guarded([&] {
        closing = false;
        BeforeLookupClose();
        closing = true;
    });
    // When BeforeLookupClose fails, closing stays false and the dialog stays open.
    if (!closing) return;
    Guarded([&] {
        // Runs on both Use and Cancel; a table closed meanwhile is left alone.
        if (Table && Table->Active()) RestoreTableView(*Table, saved_);
    });
    QDialog::done(result);
}

}  // namespace kv
