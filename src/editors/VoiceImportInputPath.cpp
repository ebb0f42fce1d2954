/*
 * Builds a profile's default input path from its site and format, and decides whether the Build
 * Input Path command may overwrite a path already entered.
 */
#include "editors/VoiceImportInputPath.h"

#include "util/Exceptions.h"
#include "util/StrUtil.h"

namespace kv {

std::string BuildVoiceImportInputPath(const std::string& site, const std::string& format) {
    if (format.empty()) throw EVeltError("Please specify the Audio format first");
    // The whole path is lowered, site and format included: site ABC with format DVI_WAV gives
    // %root%/public/sites/abc/dvi_wav/prod.
    return LowerCase("%root%/public/sites/" + (site.empty() ? std::string("AllSites") : site) + "/" + format + "/prod");
}

std::optional<std::string> NewVoiceImportInputPath(const std::string& site, const std::string& format,
                                                   const std::string& currentPath,
                                                   const std::function<bool(const std::string&)>& confirm) {
    // The path is built before confirm is called, so an empty format raises without asking.
    const std::string path = BuildVoiceImportInputPath(site, format);
    if (currentPath.empty() || confirm("OK to replace " + currentPath + " with " + path + "?")) return path;
    return std::nullopt;
}

}  // namespace kv
