#pragma once
// The input path a voice import profile gets from its site and audio format: the folder under
// the installation's public sites folder where that format's files arrive. Paths use "/"; the
// %root% macro is expanded where the path is used.
#include <functional>
#include <optional>
#include <string>

namespace kv {

// "%root%/public/sites/" + site (or "AllSites" without one) + "/" + format + "/prod", all in
// lower case. Raises EVeltError "Please specify the Audio format first" for an empty format.
std::string BuildVoiceImportInputPath(const std::string& site, const std::string& format);

// The Build Input Path command: the path to write, or nothing. An empty current path is simply
// replaced; otherwise `confirm`("OK to replace <current> with <built>?") decides.
std::optional<std::string> NewVoiceImportInputPath(const std::string& site, const std::string& format,
                                                   const std::string& currentPath,
                                                   const std::function<bool(const std::string&)>& confirm);

}  // namespace kv
