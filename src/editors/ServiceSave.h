#pragma once
// What the service editor writes into a record itself: the server name of this machine and,
// on saving a modified record, the parameters and the last-modified stamp.
#include <functional>
#include <string>

namespace kv {

class TKstAdsTable;

// The This-Machine rule: writes ComputerName (upper-cased) into SERVERNAME unless
// `serverNameText` already names it in any case. The record must be in edit or insert state.
// Returns whether it wrote.
bool ApplyThisMachine(TKstAdsTable& jobCtrl, const std::string& serverNameText);

// BeforeSave of the service editor, on a record in edit or insert state: nothing when the record
// is not modified; otherwise `saveParams` (the parameters box writing INIPARAMS; what it raises
// refuses the save and nothing is stamped), then DateLastModified := today's date text, a blank
// and the time text, and UserLastModified := `user`.
void ServiceBeforeSave(TKstAdsTable& jobCtrl, const std::function<void()>& saveParams, const std::string& user);

}  // namespace kv
