#pragma once
// The filter builder of the maintenance windows: the table's fields with their types, an operator
// that fits the chosen field and a value make a condition, added to the expression with AND or
// OR. The expression stays editable by hand; Apply checks it against the fields first and, when
// it is wrong, says where and selects the wrong part instead of closing.
#include <QDialog>
#include <optional>
#include <string>
#include <vector>

#include "data/Engine.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;

namespace kv {

class FilterDialog : public QDialog {
    Q_OBJECT
public:
    // `current`: the filter in force, shown in the expression to start from.
    FilterDialog(const std::vector<FieldDesc>& fields, const std::string& current, QWidget* parent = nullptr);
    // The checked expression ("" for no filter).
    std::string Expression() const;

    QTreeWidget* lstFields;
    QComboBox *cboOperator, *cboJoin;
    QLineEdit *edtValue, *edtExpression;
    QLabel* lblCheck;
    QPushButton *btnAdd, *btnClear, *btnApply, *btnCancel;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void FieldChosen();
    void OperatorChosen();
    void AddCondition();
    void Apply();
    // Shows `message`; `offset`/`length` (bytes of the expression) select the wrong part.
    void ShowProblem(const std::string& message, QLineEdit* where, size_t offset = 0, size_t length = 0);

    ExprSchema schema_;
};

// Shows the builder modally; the filter to apply ("" for none), or none when cancelled.
std::optional<std::string> AskFilter(QWidget* parent, const std::vector<FieldDesc>& fields, const std::string& current);

}  // namespace kv
