/*
 * Draws the service grid's five 16 x 16 status glyphs once, on the first call, and hands out
 * references to them by index. A lambda fills a function-local static vector with antialiased
 * pixmaps on transparent backgrounds. Each loop index is matched against the glyph constants, and
 * an index that matches none of the four named cases gets two blue bars.
 */
#include "app/GlyphImages.h"

#include <QPainter>
#include <QPainterPath>
#include <vector>

#include "controller/Glyphs.h"

namespace kv {

const QPixmap& GlyphImage(int index) {
    // The vector is built on the first call only and never changed afterwards, so the references
    // returned stay valid for the rest of the program.
    static const std::vector<QPixmap> images = [] {
        std::vector<QPixmap> list;
        for (int i = 0; i < 5; ++i) {
            QPixmap p(16, 16);
            p.fill(Qt::transparent);
            QPainter g(&p);
            g.setRenderHint(QPainter::Antialiasing);
            // The loop index is the glyph number, so the case order does not matter. An index that
            // is none of the four named glyphs falls to the default drawing.
            switch (i) {
                case glyphClock:
                    g.setPen(QPen(Qt::black, 1.2));
                    g.setBrush(Qt::white);
                    g.drawEllipse(QRectF(1.5, 1.5, 13, 13));
                    g.drawLine(QPointF(8, 8), QPointF(8, 4));
                    g.drawLine(QPointF(8, 8), QPointF(11, 9));
                    break;
                case glyphGreen:
                    g.setPen(QPen(QColor(0, 100, 0), 1));
                    g.setBrush(QColor(40, 180, 60));
                    g.drawEllipse(QRectF(2, 2, 12, 12));
                    break;
                case glyphRed:
                    g.setPen(QPen(QColor(120, 0, 0), 1));
                    g.setBrush(QColor(210, 30, 30));
                    g.drawRect(QRectF(2.5, 2.5, 11, 11));
                    break;
                case glyphWarning: {
                    QPainterPath triangle;
                    triangle.moveTo(8, 1.5);
                    triangle.lineTo(15, 14.5);
                    triangle.lineTo(1, 14.5);
                    triangle.closeSubpath();
                    g.setPen(QPen(QColor(140, 110, 0), 1));
                    g.setBrush(QColor(250, 210, 0));
                    g.drawPath(triangle);
                    g.setPen(QPen(Qt::black, 1.6));
                    g.drawLine(QPointF(8, 5.5), QPointF(8, 10));
                    g.drawPoint(QPointF(8, 12.5));
                    break;
                }
                default:
                    g.setPen(Qt::NoPen);
                    g.setBrush(QColor(30, 80, 200));
                    g.drawRect(QRectF(3.5, 2.5, 3.5, 11));
                    g.drawRect(QRectF(9, 2.5, 3.5, 11));
                    break;
            }
            list.push_back(p);
        }
        return list;
    }();
    // at() throws std::out_of_range for an index outside 0..4. Callers such as
    // ServiceListModel::data test for glyphNone before asking.
    return images.at(static_cast<size_t>(index));
}

}  // namespace kv
