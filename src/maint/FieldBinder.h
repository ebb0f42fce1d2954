#pragma once
// FieldBinder: edit controls bound to fields of a table, as data-aware controls are. Whenever
// the table's current record changes (a move, Edit, New, Cancel) the controls show its values;
// whatever the operator types or ticks goes into the record at once (the table is put into
// edit and marked modified), so the save flow posts it. Loading never marks the record modified.
// A typed text its field cannot take (letters in a number field, a day that is no date) stays
// in its edit, unwritten, with the record marked modified: the save refuses it (FirstRefusal)
// rather than the table refusing each keystroke and dropping the record's other changes.
//
//   binder_.Bind(edtCode, "CODE");         // QLineEdit: the field's text, at most its length
//   binder_.Bind(chkInactive, "INACTIVE"); // QCheckBox: a logical field
//   binder_.Bind(cboMode, "MODE");         // QComboBox: the chosen or typed text
//   binder_.Bind(txtNotes, "NOTES");       // QPlainTextEdit: a memo, lines joined with CR LF
#include <QObject>
#include <string>
#include <vector>

#include "data/DataSource.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPlainTextEdit;
class QWidget;

namespace kv {

class FieldBinder : public QObject {
public:
    explicit FieldBinder(TDataSource& source, QObject* parent = nullptr);
    ~FieldBinder() override;

    void Bind(QLineEdit* edit, const std::string& field);
    void Bind(QCheckBox* box, const std::string& field);
    void Bind(QComboBox* box, const std::string& field);
    void Bind(QPlainTextEdit* edit, const std::string& field);

    // The control bound to `field` (any case), null when none is.
    QWidget* ControlOf(const std::string& field) const;

    // Shows the current record's values in every bound control.
    void Load();

    // The first edit, in binding order, holding a text its field refused, and why; no edit when
    // every edit's text is in the record.
    struct Refusal {
        QLineEdit* edit = nullptr;
        std::string message;
    };
    Refusal FirstRefusal() const;

private:
    struct Binding {
        QWidget* control;
        std::string field;
        std::string refused;  // why the edit's text is not in the record; empty when it is
    };
    void Store(const std::function<void(TKstAdsTable&)>& write);

    TDataSource& source_;
    std::vector<Binding> bindings_;
    bool loading_ = false;
    int listener_ = 0;
};

}  // namespace kv
