#pragma once
// Edits that force upper case while the operator types, as the editors' "upper" edits do.
class QLineEdit;

namespace kv {

// Whatever is typed or pasted into `edit` from now on becomes upper case.
void ForceUpperCase(QLineEdit* edit);

}  // namespace kv
