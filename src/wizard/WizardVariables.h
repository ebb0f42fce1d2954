#pragma once
// WizardVariables: the process-wide placeholder values of the file wizard, by placeholder name
// with its "%" signs ("%site%" -> "MAIN"); names compare ignoring case, and assigning an existing
// name replaces its value.
#include <string>

#include "util/STDynArray.h"

namespace kv {

STDynArray& WizardVariables();

// The text value of a placeholder; "" when it has none.
std::string WizardValue(const std::string& name);
void SetWizardValue(const std::string& name, const std::string& value);

// Every wizard run starts from an empty list, so that a value typed in an earlier run can
// neither stand in for a prompt the operator cancelled nor reach a record it was not asked for.
void StartWizardRun();

}  // namespace kv
