#pragma once
#include <string>

// The demo installation's file wizard script for the service control editor ("jobctrl"): a
// manual kvsample service on this machine under a code the operator types.
void WriteSampleWizardScript(const std::string& sharedFolder, const std::string& serverName);
