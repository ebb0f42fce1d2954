#pragma once
// Turns whatever is typed into an edit into upper case as it is typed.
#include <QValidator>

namespace kv {

class UpperCaseValidator : public QValidator {
public:
    using QValidator::QValidator;
    State validate(QString& input, int&) const override {
        input = input.toUpper();
        return Acceptable;
    }
};

}  // namespace kv
