#pragma once
// Where the parameters box places the control of each definition line, in pixels of the box.
#include <vector>

#include "editors/ParamDefinition.h"

namespace kv {

// The box has this many slots: definition lines after the last slot are not shown (their stored
// values are carried through a save unchanged, see ParamMemo.h).
constexpr int kParamSlots = 100;

constexpr int kParamLeft = 8;         // headings and captions
constexpr int kParamEditLeft = 250;   // edit boxes
constexpr int kParamRowHeight = 20;   // headings and edit boxes
constexpr int kParamLabelDrop = 3;    // a caption sits this far below its edit box's top

// The top of each line's control (-1 for a blank line or one beyond the slots): the first
// line at 8, 24 pixels per heading or field, and 20 more above every heading but one on the
// first line.
std::vector<int> ParamLineTops(const std::vector<ParamDefinition>& defs);
// The height the lines need: the last control's bottom plus the top margin.
int ParamContentHeight(const std::vector<ParamDefinition>& defs);
// The width of a heading: 12 pixels per character.
int ParamHeadingWidth(const ParamDefinition& def);
// The width of a field's edit box: 12 per character of its length, at least 25; 25 for a yes/no
// field; cut to the box width - 274 when it would run past the box's right edge.
int ParamEditWidth(const ParamDefinition& def, int boxWidth);

}  // namespace kv
