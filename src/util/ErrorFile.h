#pragma once
// The daily error text file, as the layers below the log writer reach it: the log writer
// installs the real writer at start-up; until then a call writes nothing.
#include <functional>
#include <string>

namespace kv {

using ErrorFileWriter = std::function<void(const std::string& routine, const std::string& site,
                                           const std::string& message, int kind, int keepDays, bool show)>;

void SetErrorFileWriter(ErrorFileWriter writer);
void WriteErrorFile(const std::string& routine, const std::string& site, const std::string& message, int kind,
                    int keepDays, bool show);

}  // namespace kv
