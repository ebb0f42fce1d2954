/*
 * Wraps the service editor's save step and adds one voice import rule: a training profile is
 * stored with importing switched off.
 */
#include "editors/VoiceImportSave.h"

#include "data/AdsTable.h"
#include "editors/ServiceSave.h"

namespace kv {

void VoiceImportBeforeSave(TKstAdsTable& profiles, const std::function<void()>& saveParams, const std::string& user) {
    ServiceBeforeSave(
        profiles,
        [&] {
            if (profiles.vBool("VRTRAINING")) profiles.sBool("NOIMPORT", true);
            saveParams();
        },
        user);
}

}  // namespace kv
