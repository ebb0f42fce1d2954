/*
 * Forces upper case on a line edit by means of a validator that rewrites its input.
 */
#include "editors/UpperCaseInput.h"

#include <QLineEdit>
#include <QValidator>

namespace kv {

namespace {

class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        // The input is rewritten in place and always accepted, so the edit shows the upper-cased
        // text and no keystroke is refused.
        input = input.toUpper();
        return Acceptable;
    }
};

}  // namespace

// The edit is the validator's parent, so Qt deletes the validator with the edit. A later
// setValidator call replaces this one.
void ForceUpperCase(QLineEdit* edit) { edit->setValidator(new UpperCaseValidator(edit)); }

}  // namespace kv
