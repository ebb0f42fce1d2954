#pragma once
// Windows the maintenance window hands work to, installed by the program that has them.
#include <functional>
#include <string>

class QWidget;

namespace kv {

class TKstAdsTable;
class TDataSource;

// The Global Edit dialog, shown modally on the window's table; it detaches the window's grid source
// during the pass and reattaches it after. Until one is installed the menu item says it is not available.
using GlobalEditEntry = std::function<void(TKstAdsTable& table, TDataSource* gridSource, QWidget* parent)>;
void SetGlobalEditEntry(GlobalEditEntry entry);
const GlobalEditEntry& GlobalEdit();

// The file wizard: adds a record to the table with the scripts named `script`, leaving the
// table on it; true when it ended with OK. Until one is installed New does not offer it.
using FileWizardEntry =
    std::function<bool(TKstAdsTable& table, const std::string& script, const std::string& site, QWidget* parent)>;
void SetFileWizardEntry(FileWizardEntry entry);
const FileWizardEntry& FileWizard();

// Opens a web address (the desktop's browser through xdg-open, unless replaced); false when
// nothing could open it.
using OpenUrlEntry = std::function<bool(const std::string& url)>;
void SetOpenUrl(OpenUrlEntry open);
const OpenUrlEntry& OpenUrl();

}  // namespace kv
