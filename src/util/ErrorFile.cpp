/*
 * Holds the single installed error-file writer and forwards each call to it; while it is empty,
 * calls do nothing.
 */
#include "util/ErrorFile.h"

namespace kv {

namespace {
ErrorFileWriter& Installed() {
    static ErrorFileWriter writer;
    return writer;
}
}  // namespace

void SetErrorFileWriter(ErrorFileWriter writer) { Installed() = std::move(writer); }

void WriteErrorFile(const std::string& routine, const std::string& site, const std::string& message, int kind,
                    int keepDays, bool show) {
    if (Installed()) Installed()(routine, site, message, kind, keepDays, show);
}

}  // namespace kv
