/*
 * Builds the filter builder's widgets and wires them together. Choosing a field in the list
 * refills the operator box with the operators FilterOpsFor gives for its type, and choosing an
 * operator enables the value only when that operator takes one. Add turns field, operator and
 * value into a term with FilterConditionText and joins it onto the expression with JoinFilter.
 * Apply runs CheckFilter over the whole text and accepts only when it passes; otherwise
 * ShowProblem shows the message and selects the wrong token, turning the parser's byte offsets
 * into QString characters.
 */
#include "maint/FilterDialog.h"

#include <QComboBox>
#include <QFormLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "maint/FilterBuilder.h"
#include "util/StrUtil.h"

namespace kv {

namespace {

// The type column: the declared type, with the length where it limits the value.
QString TypeText(const FieldDesc& f) {
    QString text = Describe(f.Type()).name;
    // A Char of 30 shows its type name and 30; a Numeric of 10 with 2 decimals shows its name and
    // 10,2. The other types show the name alone.
    if (f.Type() == FieldType::Char || f.Type() == FieldType::Numeric) text += " " + QString::number(f.length);
    if (f.Type() == FieldType::Numeric && f.decimals > 0) text += "," + QString::number(f.decimals);
    return text;
}

// Characters of the QString before byte `offset` of `utf8`.
int Chars(const std::string& utf8, size_t offset) {
    // The byte prefix is decoded and its UTF-16 length counted, so a multibyte character counts
    // once: for "é=" an offset of 2 gives 1. The min keeps an offset past the end from making
    // substr throw.
    return static_cast<int>(QString::fromStdString(utf8.substr(0, std::min(offset, utf8.size()))).size());
}

}  // namespace

FilterDialog::FilterDialog(const std::vector<FieldDesc>& fields, const std::string& current, QWidget* parent)
    : QDialog(parent), schema_(ExprSchemaOf(fields)) {
    setObjectName("FilterDialog");
    setWindowTitle("Filter");
    auto* layout = new QVBoxLayout(this);

    lstFields = new QTreeWidget;
    lstFields->setObjectName("lstFields");
    lstFields->setHeaderLabels({"Field", "Type"});
    lstFields->setRootIsDecorated(false);
    lstFields->header()->setSectionResizeMode(QHeaderView::ResizeToContents);
    for (size_t i = 0; i < fields.size(); ++i) {
        if (fields[i].Type() == FieldType::Binary) continue;  // the language cannot name it
        auto* item = new QTreeWidgetItem(lstFields, {QString::fromStdString(fields[i].name), TypeText(fields[i])});
        // The item keeps the field's position in `fields`, not its row, because FieldChosen
        // indexes schema_ with it and rows shift once a Binary field is skipped.
        item->setData(0, Qt::UserRole, static_cast<int>(i));
    }
    cboOperator = new QComboBox;
    cboOperator->setObjectName("cboOperator");
    edtValue = new QLineEdit;
    edtValue->setObjectName("edtValue");
    // Lets eventFilter catch Return and Enter in the value box.
    edtValue->installEventFilter(this);
    cboJoin = new QComboBox;
    cboJoin->setObjectName("cboJoin");
    cboJoin->addItems({"AND", "OR"});
    btnAdd = new QPushButton("&Add");
    btnAdd->setObjectName("btnAdd");
    auto* condition = new QFormLayout;
    condition->addRow("&Operator", cboOperator);
    condition->addRow("&Value", edtValue);
    condition->addRow("&Join with", cboJoin);
    condition->addRow("", btnAdd);
    auto* top = new QHBoxLayout;
    top->addWidget(lstFields, 1);
    top->addLayout(condition);
    layout->addLayout(top);

    edtExpression = new QLineEdit(QString::fromStdString(Trim(current)));
    edtExpression->setObjectName("edtExpression");
    edtExpression->setMinimumWidth(480);
    edtExpression->setFont(QFont("Courier New"));
    layout->addWidget(new QLabel("&Expression"));
    // Fetches the label just added so it can be given a buddy; Alt+E then focuses the expression.
    qobject_cast<QLabel*>(layout->itemAt(layout->count() - 1)->widget())->setBuddy(edtExpression);
    layout->addWidget(edtExpression);
    lblCheck = new QLabel;
    lblCheck->setObjectName("lblCheck");
    lblCheck->setWordWrap(true);
    lblCheck->setStyleSheet("color: #b00000");
    layout->addWidget(lblCheck);

    btnClear = new QPushButton("C&lear");
    btnClear->setObjectName("btnClear");
    btnApply = new QPushButton("A&pply");
    btnApply->setObjectName("btnApply");
    btnCancel = new QPushButton("Cancel");
    btnCancel->setObjectName("btnCancel");
    // Return in the expression applies it; the other buttons act on a click or their key only.
    for (QPushButton* b : {btnAdd, btnClear, btnCancel}) b->setAutoDefault(false);
    btnApply->setDefault(true);
    auto* buttons = new QHBoxLayout;
    buttons->addWidget(btnClear);
    buttons->addStretch();
    buttons->addWidget(btnApply);
    buttons->addWidget(btnCancel);
    layout->addLayout(buttons);

    // Connected before the first field is selected, so the selection below already fills the
    // operator box.
    connect(lstFields, &QTreeWidget::currentItemChanged, this, [this] { FieldChosen(); });
    // Also fires when FieldChosen clears and refills the box, so the value box follows every field
    // change.
    connect(cboOperator, &QComboBox::currentIndexChanged, this, [this] { OperatorChosen(); });
    connect(btnAdd, &QPushButton::clicked, this, [this] { AddCondition(); });
    connect(btnClear, &QPushButton::clicked, this, [this] {
        edtExpression->clear();
        lblCheck->clear();
    });
    connect(btnApply, &QPushButton::clicked, this, [this] { Apply(); });
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // textEdited fires only on typing, not on setText, so a condition added by AddCondition leaves
    // the label alone, while typing clears a stale message.
    connect(edtExpression, &QLineEdit::textEdited, lblCheck, &QLabel::clear);
    // With no field at all the operator box stays empty, and AddCondition then does nothing.
    if (lstFields->topLevelItemCount() > 0) lstFields->setCurrentItem(lstFields->topLevelItem(0));
    edtExpression->setFocus();
}

// Enter in the value adds the condition; it does not apply an expression still without it.
bool FilterDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == edtValue && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter) {
            AddCondition();
            // Consuming the key keeps it from also triggering Apply, the default button.
            return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

std::string FilterDialog::Expression() const { return Trim(edtExpression->text().toStdString()); }

void FilterDialog::FieldChosen() {
    cboOperator->clear();
    const QTreeWidgetItem* item = lstFields->currentItem();
    // clear() has already left the index at -1, which disables the value box through
    // OperatorChosen.
    if (!item) return;
    for (FilterOp op : FilterOpsFor(schema_[item->data(0, Qt::UserRole).toInt()].type))
        cboOperator->addItem(FilterOpCaption(op), static_cast<int>(op));
}

void FilterDialog::OperatorChosen() {
    const bool takesValue =
        cboOperator->currentIndex() >= 0 && FilterOpTakesValue(static_cast<FilterOp>(cboOperator->currentData().toInt()));
    edtValue->setEnabled(takesValue);
}

void FilterDialog::AddCondition() {
    const QTreeWidgetItem* item = lstFields->currentItem();
    if (!item || cboOperator->currentIndex() < 0) return;
    const FilterOp op = static_cast<FilterOp>(cboOperator->currentData().toInt());
    const FilterCondition condition{item->text(0).toStdString(), op,
                                    FilterOpTakesValue(op) ? edtValue->text().toStdString() : ""};
    try {
        const std::string term = FilterConditionText(condition, schema_);
        // Index 1 is "OR", the order the items were added in.
        const FilterJoin join = cboJoin->currentIndex() == 1 ? FilterJoin::Or : FilterJoin::And;
        // The current text is joined unchecked; JoinFilter brackets both sides, so what was typed
        // by hand still groups as written.
        edtExpression->setText(QString::fromStdString(JoinFilter(edtExpression->text().toStdString(), join, term)));
        lblCheck->clear();
    } catch (const Exception& e) {
        // The expression is left as it was, since setText comes after the call that throws; the
        // value box is selected for correction.
        ShowProblem(e.what(), edtValue);
    }
}

void FilterDialog::Apply() {
    // Passed untrimmed so the error's offsets match the text shown in the box.
    const std::string text = edtExpression->text().toStdString();
    if (const std::optional<FilterError> error = CheckFilter(text, schema_)) {
        ShowProblem(error->message, edtExpression, error->offset, error->length);
        return;
    }
    // Expression() then gives the trimmed text, "" meaning no filter.
    accept();
}

void FilterDialog::ShowProblem(const std::string& message, QLineEdit* where, size_t offset, size_t length) {
    lblCheck->setText(QString::fromStdString(message));
    where->setFocus();
    // Offsets refer only to the expression, so any other box is selected whole.
    if (where != edtExpression) {
        where->selectAll();
        return;
    }
    const std::string text = where->text().toStdString();
    // A length of 0 gives an empty selection, which just puts the cursor at the position.
    const int start = Chars(text, offset);
    where->setSelection(start, Chars(text, offset + length) - start);
}

std::optional<std::string> AskFilter(QWidget* parent, const std::vector<FieldDesc>& fields, const std::string& current) {
    FilterDialog dialog(fields, current, parent);
    // Cancel, Esc or closing the window gives none, telling the caller to keep the filter in
    // force.
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    return dialog.Expression();
}

}  // namespace kv
