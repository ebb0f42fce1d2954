/*
 * Lays out editor rows as margin-free horizontal boxes and binds the read-only last-modified stamp
 * edits through the given field binder.
 */
#include "editors/FormRows.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>

#include "maint/FieldBinder.h"

namespace kv {

QWidget* Row(QWidget* edit, const std::string& note, QWidget* extra) {
    // With neither note nor extra the edit is returned bare; otherwise a parentless row wraps it,
    // and whatever layout receives the result takes ownership.
    if (note.empty() && !extra) return edit;
    auto* row = new QWidget;
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(edit);
    if (extra) layout->addWidget(extra);
    if (!note.empty()) layout->addWidget(new QLabel(QString::fromStdString(note)));
    // The trailing stretch keeps the items packed at the left as the row widens.
    layout->addStretch();
    return row;
}

QWidget* LastModifiedRow(FieldBinder& fields) {
    auto* user = new QLineEdit;
    user->setObjectName("edtUserLastModified");
    auto* date = new QLineEdit;
    date->setObjectName("edtDateLastModified");
    for (QLineEdit* e : {user, date}) e->setReadOnly(true);
    fields.Bind(user, "UserLastModified");
    fields.Bind(date, "DateLastModified");
    auto* stamp = new QWidget;
    auto* layout = new QHBoxLayout(stamp);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(user);
    layout->addWidget(date);
    return stamp;
}

}  // namespace kv
