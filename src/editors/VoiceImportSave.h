#pragma once
// What the voice import editor writes into a profile itself when it saves a modified record.
#include <functional>
#include <string>

namespace kv {

class TKstAdsTable;

// BeforeSave of the voice import editor, on a record in edit or insert state: nothing when the
// record is not modified; otherwise NOIMPORT := true when VRTRAINING is set (training jobs are
// never imported), then `saveParams` (the parameters box writing MISC) and the last-modified
// stamp, as the service editor does.
void VoiceImportBeforeSave(TKstAdsTable& profiles, const std::function<void()>& saveParams, const std::string& user);

}  // namespace kv
