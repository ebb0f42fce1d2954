/*
 * Computes pixel positions and widths for the parameters box's controls from parsed definitions.
 */
#include "editors/ParamLayout.h"

#include <algorithm>

namespace kv {

namespace {
constexpr int kLineStep = 24;
constexpr int kHeadingGap = 20;
constexpr int kMinEditWidth = 25;
constexpr int kCharWidth = 12;
}  // namespace

std::vector<int> ParamLineTops(const std::vector<ParamDefinition>& defs) {
    std::vector<int> tops(defs.size(), -1);
    int top = kParamLeft;
    for (size_t i = 0; i < defs.size() && i < static_cast<size_t>(kParamSlots); ++i) {
        if (defs[i].kind == ParamLineKind::Blank) continue;
        if (defs[i].kind == ParamLineKind::Heading && i > 0) top += kHeadingGap;
        tops[i] = top;
        top += kLineStep;
    }
    return tops;
}

int ParamContentHeight(const std::vector<ParamDefinition>& defs) {
    const std::vector<int> tops = ParamLineTops(defs);
    const auto last = std::max_element(tops.begin(), tops.end());
    // When every top is -1 (no lines, or only blank ones) the height is 0; e.g. one field at top 8
    // gives 8 + 20 + 8 = 36.
    return last == tops.end() || *last < 0 ? 0 : *last + kParamRowHeight + kParamLeft;
}

int ParamHeadingWidth(const ParamDefinition& def) { return kCharWidth * static_cast<int>(def.heading.size()); }

int ParamEditWidth(const ParamDefinition& def, int boxWidth) {
    int width = def.yesNo ? kMinEditWidth : std::max(kCharWidth * def.length, kMinEditWidth);
    // E.g. length 30 is 360 wide; in a 500-wide box 485 < 360 + 250, so the width becomes 500 -
    // 274 = 226.
    if (boxWidth - 15 < width + kParamEditLeft) width = boxWidth - 274;
    return width;
}

}  // namespace kv
