#pragma once
#include <string>

// ROOT/screens/wizard.png: the file wizard over the demo installation's service scripts.
void WizardShots(const std::string& root);
