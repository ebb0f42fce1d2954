#pragma once
// The rows of the editors' pages: an edit with the note beside it.
#include <string>

class QWidget;

namespace kv {

class FieldBinder;

// `edit`, then `extra` when given, then `note` as a label, left-aligned in one row; `edit` itself
// when there is neither note nor extra.
QWidget* Row(QWidget* edit, const std::string& note, QWidget* extra = nullptr);

// The read-only texts of "Last Modified ( User / Date )": edtUserLastModified and
// edtDateLastModified, bound through `fields`.
QWidget* LastModifiedRow(FieldBinder& fields);

}  // namespace kv
