/*
 * Copies the message, turning each "|" and lone CR into a newline and dropping the CR of each CR
 * LF pair.
 */
#include "dialogs/DialogText.h"

namespace kv {

std::string DialogText(const std::string& message) {
    std::string text;
    text.reserve(message.size());
    for (size_t i = 0; i < message.size(); ++i) {
        const char c = message[i];
        if (c == '\r' && i + 1 < message.size() && message[i + 1] == '\n') continue;  // CR LF: one break
        text += c == '|' || c == '\r' ? '\n' : c;
    }
    return text;
}

}  // namespace kv
