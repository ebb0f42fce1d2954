/*
 * Turns a grid's column layout into settings text and back, merges a kept layout with the columns
 * a window declares, and formats rows for copying. ParseLayout reads what LayoutText writes, with
 * field names upper-cased.
 */
#include "maint/GridLayout.h"

#include <algorithm>
#include <charconv>

#include "util/StrUtil.h"

namespace kv {

std::string LayoutText(const std::vector<ColumnLayout>& columns) {
    std::string text;
    // Negative widths are written as 0, which ParseLayout accepts.
    for (const ColumnLayout& c : columns) text += (text.empty() ? "" : ",") + c.field + ":" + std::to_string(std::max(c.width, 0));
    return text;
}

std::vector<ColumnLayout> ParseLayout(const std::string& text) {
    std::vector<ColumnLayout> columns;
    // The `<=` also reads the part after a trailing comma, or an empty text, and such a part
    // yields no column.
    for (size_t at = 0; at <= text.size();) {
        size_t end = text.find(',', at);
        if (end == std::string::npos) end = text.size();
        const std::string part = Trim(text.substr(at, end - at));
        at = end + 1;
        // The text is split at its last colon, so only what follows it must be a number; a part
        // with nothing before the colon is skipped.
        const size_t colon = part.rfind(':');
        if (colon == std::string::npos || colon == 0) continue;
        int width = 0;
        const std::string number = Trim(part.substr(colon + 1));
        const auto [last, error] = std::from_chars(number.data(), number.data() + number.size(), width);
        // The whole trimmed width must be digits: "12px", "-5" or a value too big for an int each
        // drop their part.
        if (error != std::errc() || last != number.data() + number.size() || width < 0) continue;
        columns.push_back({UpperCase(Trim(part.substr(0, colon))), width});
    }
    return columns;
}

std::vector<ColumnLayout> ApplyLayout(const std::vector<ColumnLayout>& declared, const std::vector<ColumnLayout>& kept) {
    std::vector<ColumnLayout> result;
    const auto has = [](const std::vector<ColumnLayout>& list, const std::string& field) {
        return std::any_of(list.begin(), list.end(), [&](const ColumnLayout& c) { return SameText(c.field, field); });
    };
    for (const ColumnLayout& k : kept) {
        const auto d = std::find_if(declared.begin(), declared.end(), [&](const ColumnLayout& c) { return SameText(c.field, k.field); });
        // The declared spelling of the name is used, and a kept width of 0 falls back to the
        // declared one. A field kept twice is taken once. Example: declared A:50,B:60,C:70 and
        // kept c:0,a:90,z:10 give C:70,A:90,B:60.
        if (d != declared.end() && !has(result, d->field)) result.push_back({d->field, k.width > 0 ? k.width : d->width});
    }
    for (const ColumnLayout& d : declared) {
        if (!has(result, d.field)) result.push_back(d);
    }
    return result;
}

std::string GridSection(const std::string& tableName) { return "Grid " + UpperCase(tableName); }

std::string TabSeparated(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows) {
    const auto line = [](const std::vector<std::string>& cells) {
        std::string text;
        for (size_t i = 0; i < cells.size(); ++i) {
            std::string cell = cells[i];
            // Each cell is cleaned on its own, so tabs still separate cells and line breaks still
            // separate rows.
            std::replace_if(cell.begin(), cell.end(), [](char c) { return c == '\t' || c == '\n' || c == '\r'; }, ' ');
            text += (i ? "\t" : "") + cell;
        }
        return text + "\n";
    };
    std::string text = line(header);
    for (const auto& row : rows) text += line(row);
    return text;
}

}  // namespace kv
