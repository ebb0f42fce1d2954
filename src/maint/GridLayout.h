#pragma once
// What an operator makes of a grid's columns, kept between sessions, and the rows a grid copies
// out; without widgets.
#include <string>
#include <vector>

namespace kv {

// A column as the operator left it: its field and its width in pixels (0: the view decides).
struct ColumnLayout {
    std::string field;
    int width = 0;
    bool operator==(const ColumnLayout&) const = default;
};

// The settings text of a layout, "FIELD:width,FIELD:width", and back. Parts that do not read
// (no name, a width that is no positive number) are left out: a settings file edited by hand
// never stops a window from opening.
std::string LayoutText(const std::vector<ColumnLayout>& columns);
std::vector<ColumnLayout> ParseLayout(const std::string& text);

// The declared columns in the order and widths kept: fields kept first, in their order, with
// their widths; then the declared columns the kept layout does not name (added to the window
// since), as declared. Kept fields no longer declared are dropped.
std::vector<ColumnLayout> ApplyLayout(const std::vector<ColumnLayout>& declared, const std::vector<ColumnLayout>& kept);

// The settings section of a table's grid in the per-user settings file.
std::string GridSection(const std::string& tableName);

// Rows as tab-separated text: the header line, then one line per row, each ended by a line
// break. A tab or line break inside a value becomes a space, so every line stays one row.
std::string TabSeparated(const std::vector<std::string>& header, const std::vector<std::vector<std::string>>& rows);

}  // namespace kv
