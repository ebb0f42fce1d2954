/*
 * A function-local static STDynArray holds the wizard's placeholder values for the whole process;
 * every helper here works on it.
 */
#include "wizard/WizardVariables.h"

namespace kv {

STDynArray& WizardVariables() {
    static STDynArray variables(true);
    return variables;
}

std::string WizardValue(const std::string& name) { return DynValueText(WizardVariables().Value(name)); }

void SetWizardValue(const std::string& name, const std::string& value) { WizardVariables().Assign(name, value); }

void StartWizardRun() { WizardVariables().Clear(); }

}  // namespace kv
