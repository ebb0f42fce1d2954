#pragma once
// The five 16 x 16 glyph images of the service grid, drawn once.
#include <QPixmap>

namespace kv {

const QPixmap& GlyphImage(int index);

}  // namespace kv
