/*
 * Drives the maintenance filter dialog the way an operator would, to take two pictures. Two
 * conditions are built through the field list, operator, value and join controls and then
 * captured. An expression typed by hand is then applied, and the dialog's answer is captured as
 * the second picture.
 */
#include "FilterShots.h"

#include <QApplication>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>

#include "maint/FilterDialog.h"

namespace kv {

void ShootFilterBuilder(const std::vector<FieldDesc>& fields, const std::string& screens) {
    FilterDialog dialog(fields, "");
    dialog.show();
    // The operator picks a field, an operator and a value, then adds the condition.
    const auto add = [&](const char* field, const char* op, const char* value, const char* join) {
        dialog.lstFields->setCurrentItem(dialog.lstFields->findItems(field, Qt::MatchExactly).value(0));
        dialog.cboOperator->setCurrentText(op);
        dialog.edtValue->setText(value);
        dialog.cboJoin->setCurrentText(join);
        dialog.btnAdd->click();
    };
    add("INACTIVE", "is not true", "", "AND");
    add("CODE", "contains", "SAMPLE", "AND");
    QApplication::processEvents();
    dialog.grab().save(QString::fromStdString(screens + "/maintenance-filter.png"));
    // The typed condition is appended to whatever the builder produced, then Apply is clicked.
    dialog.edtExpression->setText(dialog.edtExpression->text() + " AND MODE > 2");
    dialog.btnApply->click();
    QApplication::processEvents();
    dialog.grab().save(QString::fromStdString(screens + "/maintenance-filter-error.png"));
}

}  // namespace kv
