#pragma once
// The audio formats a voice import profile can name, and the older names some stored profiles
// still carry.
#include <string>
#include <vector>

namespace kv {

// The thirty formats the importer reads, in their listed order (the window shows them sorted).
const std::vector<std::string>& VoiceImportAudioFormats();

// The current name of a legacy format name (exact, case-sensitive match); "" when `stored` is
// not a legacy name.
std::string CurrentAudioFormatName(const std::string& stored);

}  // namespace kv
