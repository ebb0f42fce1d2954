/*
 * Keeps a set of Qt edit controls in step with the fields of the table behind a data source, in
 * both directions. The constructor registers Load as the source's record-change listener, so each
 * move or state change rewrites every bound control from the current record. Each Bind call adds
 * the control to bindings_, connects its edit signal to a lambda that writes through Store, and
 * loads at once. Load sets loading_ while it fills the controls, and Store drops the signals those
 * fills raise, so showing a record never writes it back. A line-edit text its field cannot convert
 * is kept per binding in refused, for FirstRefusal to report at the save.
 */
#include "maint/FieldBinder.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <algorithm>

#include "dialogs/ExceptionHandler.h"
#include "data/FieldValues.h"
#include "util/Exceptions.h"
#include "util/StrUtil.h"
#include "util/Trace.h"

namespace kv {

namespace {
// The longest beginning of `text` whose UTF-8 form fits in `bytes`: a character field holds
// bytes, and a character is never cut in two.
QString FitBytes(const QString& text, int bytes) {
    QString fit = text;
    while (fit.toUtf8().size() > bytes) {
        // Cuts one character at a time from the end, taking two code units when the last one is
        // the low half of a surrogate pair, so a pair is never split. Example: "aé" with bytes 2
        // is three UTF-8 bytes, so "é" is chopped and "a" (one byte) is returned.
        fit.chop(fit.size() >= 2 && fit.at(fit.size() - 1).isLowSurrogate() ? 2 : 1);
    }
    return fit;
}
}  // namespace

FieldBinder::FieldBinder(TDataSource& source, QObject* parent) : QObject(parent), source_(source) {
    // The listener id is kept so the destructor can remove it; otherwise the source could call
    // Load on a binder that no longer exists.
    listener_ = source_.OnRecordChange([this] { Load(); });
}

FieldBinder::~FieldBinder() { source_.RemoveListener(listener_); }

void FieldBinder::Store(const std::function<void(TKstAdsTable&)>& write) {
    // The setText and setChecked calls Load makes raise the same signals as typing; they arrive
    // here with loading_ set and are dropped, so showing a record never marks it modified.
    if (loading_) return;
    TKstAdsTable* table = source_.DataSet();
    // With no table, or a closed one, the change stays in the control only.
    if (!table || !table->Active()) return;
    Guarded([&] { write(*table); });
}

QWidget* FieldBinder::ControlOf(const std::string& field) const {
    for (const Binding& b : bindings_) {
        // SameText matches in any case; when a field was bound twice, the earliest binding wins.
        if (SameText(b.field, field)) return b.control;
    }
    return nullptr;
}

void FieldBinder::Bind(QLineEdit* edit, const std::string& field) {
    // The lambda captures the index, not a reference: a later push_back may reallocate bindings_,
    // but an index stays valid because bindings are never removed.
    const size_t binding = bindings_.size();
    bindings_.push_back({edit, field, {}});
    int bytes = 0;  // what the field holds, for a character field
    if (TKstAdsTable* table = source_.DataSet(); table && table->Active()) {
        const int at = table->FieldIndex(field);
        // Only character ('C') fields get a byte limit; for any other type bytes stays 0 and the
        // check in the lambda is skipped. The length is known only when the table is already open
        // at Bind time.
        if (at >= 0 && table->Fields()[static_cast<size_t>(at)].type == 'C') {
            bytes = table->Fields()[static_cast<size_t>(at)].length;
            // setMaxLength counts characters, which bounds ASCII text exactly; the byte check
            // below covers text whose characters take several bytes.
            edit->setMaxLength(bytes);
        }
    }
    connect(edit, &QLineEdit::textEdited, this, [this, binding, field, edit, bytes](const QString& entered) {
        // Typing stops where the field is full: a text of letters beyond ASCII takes more bytes
        // than characters, and what the field cannot hold would be cut off at the save.
        QString text = entered;
        if (bytes > 0 && text.toUtf8().size() > bytes) {
            // Read before setText, which moves the cursor to the end.
            const int at = edit->cursorPosition();
            text = FitBytes(text, bytes);
            edit->setText(text);
            // Clamped because the fitted text may now be shorter than where the cursor stood.
            edit->setCursorPosition(std::min(at, static_cast<int>(text.size())));
            QApplication::beep();
        }
        Store([&](TKstAdsTable& t) {
            const std::string typed = text.toStdString();
            // Cleared on every keystroke, so a text that now converts drops an earlier refusal.
            bindings_[binding].refused.clear();
            if (const int at = t.FieldIndex(field); at >= 0) {
                try {
                    // The conversion only tests the text; its result is not used, and a failure
                    // skips the write below.
                    TextToValue(t.Fields()[static_cast<size_t>(at)], typed);
                } catch (const EConvertError& e) {
                    // Nothing is written, yet the record is put in edit and marked modified so the
                    // save flow is reached, where FirstRefusal stops the save on this edit.
                    if (t.State() == TDataSetState::dsBrowse) t.Edit();
                    t.SetModified(true);
                    bindings_[binding].refused = e.what();
                    return;
                }
            }
            // A field the table lacks (at < 0) skips the test and is still passed to sStr.
            t.sStr(field, typed);
        });
    });
    // Shows the current value at once, before any record change.
    Load();
}

void FieldBinder::Bind(QCheckBox* box, const std::string& field) {
    bindings_.push_back({box, field, {}});
    connect(box, &QCheckBox::toggled, this, [this, field](bool on) {
        Store([&](TKstAdsTable& t) { t.sBool(field, on); });
    });
    Load();
}

void FieldBinder::Bind(QComboBox* box, const std::string& field) {
    bindings_.push_back({box, field, {}});
    connect(box, &QComboBox::currentTextChanged, this, [this, field](const QString& text) {
        Store([&](TKstAdsTable& t) { t.sStr(field, text.toStdString()); });
    });
    Load();
}

void FieldBinder::Bind(QPlainTextEdit* edit, const std::string& field) {
    bindings_.push_back({edit, field, {}});
    connect(edit, &QPlainTextEdit::textChanged, this, [this, edit, field] {
        // The control holds lines split by LF; they are stored with CR LF, and Load turns CR LF
        // back into LF.
        Store([&](TKstAdsTable& t) { t.sStr(field, edit->toPlainText().replace("\n", "\r\n").toStdString()); });
    });
    Load();
}

void FieldBinder::Load() {
    TKstAdsTable* table = source_.DataSet();
    if (!table || !table->Active()) return;
    // Set around the whole loop, so no control's signal writes while others are still being
    // filled.
    loading_ = true;
    for (Binding& b : bindings_) {
        b.refused.clear();
        std::string text;
        try {
            // When vStr throws, text stays empty and the control is cleared.
            text = table->vStr(b.field);
        } catch (const std::exception&) {  // a field the table lacks shows empty
            TraceIgnored("FieldBinder: a field value");
        }
        if (auto* edit = qobject_cast<QLineEdit*>(b.control)) {
            edit->setText(QString::fromStdString(text));
        } else if (auto* box = qobject_cast<QCheckBox*>(b.control)) {
            // A logical field reads as the text "True"; any other text, empty included, leaves the
            // box unticked.
            box->setChecked(text == "True");
        } else if (auto* combo = qobject_cast<QComboBox*>(b.control)) {
            // An editable combo shows the stored text even when it is not in the list; a fixed one
            // selects the matching item, and findText's -1 leaves no item selected when none
            // matches.
            const int at = combo->findText(QString::fromStdString(text));
            if (combo->isEditable()) combo->setCurrentText(QString::fromStdString(text));
            else combo->setCurrentIndex(at);
        } else if (auto* memo = qobject_cast<QPlainTextEdit*>(b.control)) {
            memo->setPlainText(QString::fromStdString(text).replace("\r\n", "\n"));
        }
    }
    loading_ = false;
}

FieldBinder::Refusal FieldBinder::FirstRefusal() const {
    for (const Binding& b : bindings_) {
        if (b.refused.empty()) continue;
        // Named by the caption the operator sees beside the edit (the field name without one).
        // The edit may sit in a row of its own (with a note beside it) that the form labels.
        std::string name = b.field;
        // Walks up from the control towards its window, asking each parent's form layout for the
        // label of the child on the way, so an edit nested inside a row widget still finds the
        // row's label.
        for (QWidget* w = b.control; w && w->parentWidget() && !w->isWindow(); w = w->parentWidget()) {
            auto* form = qobject_cast<QFormLayout*>(w->parentWidget()->layout());
            auto* label = form ? qobject_cast<QLabel*>(form->labelForField(w)) : nullptr;
            if (label && !label->text().isEmpty()) {
                // The '&' marks a mnemonic in the caption and is not part of the name the operator
                // reads.
                name = label->text().remove('&').toStdString();
                break;
            }
        }
        // The edit is null for other control types, but only line-edit bindings ever set refused.
        return {qobject_cast<QLineEdit*>(b.control), name + ": " + b.refused};
    }
    return {};
}

}  // namespace kv
