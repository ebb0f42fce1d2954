/*
 * Builds a scrollable set of line edits and headings from parameter definition lines, fills it
 * from a table memo and writes it back as a KEY=value memo. SetList stores the definitions,
 * LoadParamFields rebuilds the controls and loads the record's texts, and SaveParamFields checks
 * required fields and composes the memo. slots_ and labels_ are indexed by 0-based line, while
 * each control's "tag" property holds its 1-based slot or kHeadingTag.
 */
#include "editors/ParamsBox.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QRegularExpression>
#include <QRegularExpressionValidator>

#include "dialogs/TextEditorDialog.h"
#include "data/AdsTable.h"
#include "editors/ParamMemo.h"
#include "util/Exceptions.h"

namespace kv {

namespace {

QFont CourierNew() {
    QFont font("Courier New");
    font.setPointSize(10);
    return font;
}

// Keeps only the characters 32 to 127: line breaks vanish and the lines run together.
std::string PrintableOnly(const std::string& text) {
    // Bytes of 128 and above are dropped, so any character outside ASCII is removed rather than
    // kept.
    std::string out;
    for (const char c : text) {
        const auto u = static_cast<unsigned char>(c);
        if (u >= 32 && u <= 127) out += c;
    }
    return out;
}

// The slot number (1-based) of a 0-based line.
int SlotOf(size_t line) { return static_cast<int>(line) + 1; }

}  // namespace

// Content is not stretched to the viewport because BuildControls places controls at fixed pixel
// positions and sizes the content itself.
TKSTScrollBox::TKSTScrollBox(QWidget* parent) : QScrollArea(parent) {
    setWidgetResizable(false);
    setFrameShape(QFrame::NoFrame);
    hide();
}

void TKSTScrollBox::SetList(std::vector<std::string> lines) {
    list_ = std::move(lines);
    // Blank lines are removed here, so definition indexes, and hence slot numbers, count only
    // heading and field lines.
    RemoveBlankParamLines(list_);
}

void TKSTScrollBox::ClearParamFields() {
    list_.clear();
    hide();
    DestroyControls();
    setEnabled(true);
}

void TKSTScrollBox::DestroyControls() {
    // The slot arrays are nulled before the content is deleted so Slot() never returns a destroyed
    // edit; takeWidget releases ownership, so the delete frees the old content and all its
    // children.
    slots_.fill(nullptr);
    labels_.fill(nullptr);
    defs_.clear();
    loaded_.clear();
    delete takeWidget();
    content_ = nullptr;
}

void TKSTScrollBox::LoadParamFields() {
    hide();
    // The guard shows the box again on every exit, including when building or reading the memo
    // throws.
    struct ShowWhenDone {
        QWidget* box;
        ~ShowWhenDone() { box->show(); }
    } showWhenDone{this};
    BuildControls();
    // The memo is split into lines first because MemoStr reads from that split; the lambda gives
    // "" for an absent key.
    table_->SaveMemoToStrings(field_);
    loaded_ = LoadParamTexts(defs_, [this](const std::string& key) { return table_->MemoStr(key, ""); });
    // Only lines within the slots have edits; the rest stay in loaded_ to be written back as they
    // were.
    for (size_t i = 0; i < defs_.size() && i < slots_.size(); ++i) {
        if (defs_[i].kind == ParamLineKind::Field) static_cast<QLineEdit*>(slots_[i])->setText(QString::fromStdString(loaded_[i]));
    }
}

void TKSTScrollBox::BuildControls() {
    DestroyControls();
    defs_ = ParseParamDefinitions(list_);
    content_ = new QWidget;
    const std::vector<int> tops = ParamLineTops(defs_);
    for (size_t i = 0; i < defs_.size() && i < slots_.size(); ++i) {
        if (defs_[i].kind == ParamLineKind::Heading) BuildHeading(SlotOf(i), defs_[i], tops[i]);
        if (defs_[i].kind == ParamLineKind::Field) BuildField(SlotOf(i), defs_[i], tops[i]);
    }
    int height = ParamContentHeight(defs_);
    if (defs_.size() > slots_.size()) {
        auto* notShown = new QLabel(QString("Definition lines %1 to %2 are not shown; their stored values are kept.")
                                        .arg(kParamSlots + 1)
                                        .arg(defs_.size()),
                                    content_);
        notShown->setObjectName("lblNotShown");
        notShown->move(kParamLeft, height);
        notShown->adjustSize();
        height += notShown->height() + kParamLeft;
    }
    content_->resize(content_->childrenRect().right() + 1 + kParamLeft, height);
    setWidget(content_);
}

void TKSTScrollBox::BuildHeading(int slot, const ParamDefinition& def, int top) {
    auto* heading = new QLineEdit(QString::fromStdString(def.heading), content_);
    QFont font = CourierNew();
    font.setBold(true);
    font.setUnderline(true);
    heading->setFont(font);
    heading->setReadOnly(true);
    heading->setFrame(false);
    heading->setFocusPolicy(Qt::NoFocus);
    QPalette palette = heading->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    heading->setPalette(palette);
    heading->setGeometry(kParamLeft, top, ParamHeadingWidth(def), kParamRowHeight);
    // The heading tag lets NextFieldSlot and FocusSlot skip this slot; the read-only edit with a
    // Button-coloured base looks like a label.
    heading->setProperty("tag", kHeadingTag);
    slots_[static_cast<size_t>(slot - 1)] = heading;
}

void TKSTScrollBox::BuildField(int slot, const ParamDefinition& def, int top) {
    auto* label = new QLabel(QString::fromStdString(def.caption + ":"), content_);
    QFont labelFont = label->font();
    labelFont.setBold(def.required);
    label->setFont(labelFont);
    label->move(kParamLeft, top + kParamLabelDrop);
    label->adjustSize();

    auto* edit = new QLineEdit(content_);
    edit->setFont(CourierNew());
    edit->setMaxLength(def.length);
    edit->setGeometry(kParamEditLeft, top, ParamEditWidth(def, width()), kParamRowHeight);
    edit->setToolTip(QString::fromStdString(def.hint));
    edit->setProperty("tag", slot);
    if (def.yesNo) {
        // A yes/no parameter takes one letter, Y or N: any other is stored as no.
        edit->setMaxLength(1);
        edit->setValidator(new QRegularExpressionValidator(QRegularExpression("[YyNn]?"), edit));
    }
    if (def.upperCase) {
        // textEdited is not emitted by setText, so this neither reacts to loading nor loops on its
        // own setText; the cursor is restored so typing mid-text stays in place.
        connect(edit, &QLineEdit::textEdited, edit, [edit](const QString& text) {
            const int position = edit->cursorPosition();
            edit->setText(text.toUpper());
            edit->setCursorPosition(position);
        });
    }
    // The box filters this edit's events, so eventFilter sees its focus and key presses before the
    // edit does.
    edit->installEventFilter(this);
    label->setBuddy(edit);
    slots_[static_cast<size_t>(slot - 1)] = edit;
    labels_[static_cast<size_t>(slot - 1)] = label;
}

std::vector<std::string> TKSTScrollBox::CurrentTexts() const {
    // Starting from loaded_ keeps the stored texts of lines that have no edit.
    std::vector<std::string> texts = loaded_;
    for (size_t i = 0; i < defs_.size() && i < slots_.size(); ++i) {
        if (defs_[i].kind == ParamLineKind::Field) texts[i] = static_cast<QLineEdit*>(slots_[i])->text().toStdString();
    }
    return texts;
}

void TKSTScrollBox::SaveParamFields() {
    const std::vector<std::string> texts = CurrentTexts();
    const int missing = FirstMissingParam(defs_, texts);
    // A missing value focuses its slot and throws before anything is written; with no field lines
    // at all the memo is left as it is.
    if (missing >= 0) {
        FocusSlot(SlotOf(static_cast<size_t>(missing)));
        throw Exception("Please enter a value for required field");
    }
    if (!HasParamFields(defs_)) return;
    table_->sStr(field_, ComposeParamMemo(defs_, texts));
    table_->SetModified(true);
}

void TKSTScrollBox::SetFocus() {
    setFocus();
    if (slots_[0]) FocusSlot(1);
}

QWidget* TKSTScrollBox::Slot(int n) const {
    return n >= 1 && n <= kParamSlots ? slots_[static_cast<size_t>(n - 1)] : nullptr;
}

QLabel* TKSTScrollBox::SlotLabel(int n) const {
    return n >= 1 && n <= kParamSlots ? labels_[static_cast<size_t>(n - 1)] : nullptr;
}

int TKSTScrollBox::NextFieldSlot(int slot, int step) const {
    for (int i = 1; i <= kParamSlots; ++i) {
        // Adding 2 * kParamSlots keeps the modulo non-negative and wraps around; e.g. from slot 1
        // going up, (1 - 1 - 1 + 200) % 100 + 1 = 100.
        const int candidate = (slot - 1 + step * i + 2 * kParamSlots) % kParamSlots + 1;
        const QWidget* control = Slot(candidate);
        if (control && control->property("tag").toInt() != kHeadingTag) return candidate;
    }
    // 0 means no edit was found; when the starting slot is the only edit, the last pass returns
    // the starting slot itself.
    return 0;
}

void TKSTScrollBox::FocusSlot(int slot) {
    auto* edit = qobject_cast<QLineEdit*>(Slot(slot));
    if (!edit || edit->property("tag").toInt() == kHeadingTag) return;
    ensureWidgetVisible(edit);
    edit->setFocus();
    edit->selectAll();
}

void TKSTScrollBox::MarkModified() {
    // Only the first change to an active, unmodified record sets the flag and emits
    // RecordModified, so the signal fires once until the flag is cleared.
    if (!table_ || !table_->Active() || table_->Modified()) return;
    table_->SetModified(true);
    emit RecordModified();
}

void TKSTScrollBox::EditInDialog(QLineEdit* edit) {
    TFormXMemo editor;
    editor.setWindowTitle("Editor");
    editor.SetText(edit->text().toStdString());
    if (editor.exec() != QDialog::Accepted) return;
    const QString text = QString::fromStdString(PrintableOnly(editor.Text()));
    if (text == edit->text()) return;
    edit->setText(text);
    MarkModified();
}

bool TKSTScrollBox::eventFilter(QObject* watched, QEvent* event) {
    auto* edit = qobject_cast<QLineEdit*>(watched);
    if (!edit) return QScrollArea::eventFilter(watched, event);
    if (event->type() == QEvent::FocusIn) {
        // The selection is queued so it runs after the edit has processed the focus event;
        // returning false lets that processing happen.
        QMetaObject::invokeMethod(edit, &QLineEdit::selectAll, Qt::QueuedConnection);
        return false;
    }
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    const int slot = edit->property("tag").toInt();
    if (key->key() == Qt::Key_E && key->modifiers() == Qt::ControlModifier) {
        EditInDialog(edit);
        return true;
    }
    const bool enter = key->key() == Qt::Key_Return || key->key() == Qt::Key_Enter;
    if (enter || key->key() == Qt::Key_Delete || key->key() == Qt::Key_Backspace ||
        (!key->text().isEmpty() && key->text()[0].isPrint())) {
        MarkModified();
    }
    // Enter and Down move forward and Up moves back; the key is consumed, so the edit never
    // receives it.
    if (enter || key->key() == Qt::Key_Down || key->key() == Qt::Key_Up) {
        const int next = NextFieldSlot(slot, key->key() == Qt::Key_Up ? -1 : 1);
        if (next) FocusSlot(next);
        return true;
    }
    return false;
}

}  // namespace kv
