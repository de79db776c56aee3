/*
 * Paints the tool bar icons and the application icon in code, so no image files are needed.
 * tool_icon prepares a transparent 16 by 16 pixmap and hands its painter to one draw function per
 * command. These share the colours below and paint from back to front, so the order of their calls
 * decides what covers what.
 */
#include "lumora/ToolbarArt.h"

#include <QPainter>
#include <QPainterPath>
#include <QPixmap>

namespace lumora {

namespace {

const QColor ink(40, 44, 52);
const QColor paper(250, 250, 246);
const QColor folder(232, 184, 72);
const QColor sky(22, 34, 74);
const QColor star(255, 236, 150);

// Coordinates are on the 16 by 16 grid. With antialiasing a one-pixel pen centred on 1.5 fills the
// pixel from 1 to 2 exactly; on a whole number it would blur over two pixels.
void draw_open(QPainter& p) {
    p.setPen(QPen(ink, 1));
    p.setBrush(folder.darker(115));
    p.drawRect(QRectF(1.5, 3.5, 12, 10));
    p.setBrush(folder);
    QPainterPath lid;
    lid.moveTo(1.5, 13.5);
    lid.lineTo(4.5, 7.5);
    lid.lineTo(15.5, 7.5);
    lid.lineTo(12.5, 13.5);
    // Closing the path draws the fourth edge. The lighter front covers part of the darker back,
    // which was painted before it.
    lid.closeSubpath();
    p.drawPath(lid);
}

void draw_save(QPainter& p) {
    p.setPen(QPen(ink, 1));
    p.setBrush(QColor(58, 96, 170));
    p.drawRect(QRectF(1.5, 1.5, 13, 13));
    p.setBrush(paper);
    p.drawRect(QRectF(4.5, 1.5, 7, 5));
    p.setBrush(QColor(200, 200, 200));
    p.drawRect(QRectF(3.5, 9.5, 9, 5));
}

void draw_header(QPainter& p) {
    p.setPen(QPen(ink, 1));
    p.setBrush(paper);
    p.drawRect(QRectF(2.5, 0.5, 11, 15));
    p.setPen(QPen(QColor(70, 110, 190), 1));
    for (int y = 3; y <= 13; y += 2)
        p.drawLine(QPointF(4.5, y + 0.5), QPointF(y % 4 ? 11.5 : 9.5, y + 0.5));
}

// Leaves its pen and brush set on the painter, so callers must choose their own before they draw
// on.
void draw_sky(QPainter& p, QRectF r) {
    p.setPen(QPen(ink, 1));
    p.setBrush(sky);
    p.drawRect(r);
}

void draw_calibrate(QPainter& p) {
    draw_sky(p, QRectF(0.5, 0.5, 15, 15));
    // Runs from dark at the left edge to light at the right edge of the icon, whatever shape it
    // fills.
    QLinearGradient flat(0, 0, 16, 0);
    flat.setColorAt(0, QColor(90, 90, 90));
    flat.setColorAt(1, QColor(230, 230, 230));
    // Without this the ink outline left by draw_sky would go round the strip.
    p.setPen(Qt::NoPen);
    p.setBrush(flat);
    p.drawRect(QRectF(1, 9, 14, 6));
    p.setPen(star);
    p.drawPoint(4, 4);
    p.drawPoint(11, 3);
    p.drawPoint(8, 6);
}

void draw_align_stack(QPainter& p) {
    // Each panel lies 2 to the left and 3 below the one before and covers part of it. The stars
    // drawn later all lie on the front panel.
    draw_sky(p, QRectF(4.5, 0.5, 11, 9));
    draw_sky(p, QRectF(2.5, 3.5, 11, 9));
    draw_sky(p, QRectF(0.5, 6.5, 11, 9));
    p.setPen(star);
    p.setBrush(star);
    p.drawEllipse(QPointF(6, 11), 1.5, 1.5);
    p.drawPoint(3, 9);
    p.drawPoint(9, 13);
}

void draw_player(QPainter& p) {
    p.setPen(QPen(ink, 1));
    p.setBrush(QColor(60, 60, 64));
    p.drawRect(QRectF(0.5, 2.5, 15, 11));
    p.setBrush(paper);
    // x takes 2, 5, 8, 11 and 14, which gives five holes along the top and five along the bottom.
    for (int x = 2; x < 15; x += 3) {
        p.drawRect(QRectF(x, 3.5, 1.5, 1.5));
        p.drawRect(QRectF(x, 11, 1.5, 1.5));
    }
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(120, 210, 120));
    const QPointF play[] = {{6, 5.5}, {6, 10.5}, {11, 8}};
    p.drawPolygon(play, 3);
}

} // namespace

QIcon tool_icon(ToolIcon which) {
    QPixmap pixmap(16, 16);
    // A new QPixmap has undefined contents, so it must be filled before painting.
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    // There is no default case: a new ToolIcon value without a case here would give an empty icon.
    switch (which) {
    case ToolIcon::Open:
        draw_open(p);
        break;
    case ToolIcon::Save:
        draw_save(p);
        break;
    case ToolIcon::Header:
        draw_header(p);
        break;
    case ToolIcon::Calibrate:
        draw_calibrate(p);
        break;
    case ToolIcon::AlignStack:
        draw_align_stack(p);
        break;
    case ToolIcon::AviPlayer:
        draw_player(p);
        break;
    }
    return QIcon(pixmap);
}

// Painted on a grid of 32 by 32, so the coordinates are not those of the tool icons: a dark disc
// with three stars of falling size.
QIcon application_icon() {
    QPixmap pixmap(32, 32);
    pixmap.fill(Qt::transparent);
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(ink, 1.5));
    p.setBrush(sky);
    p.drawEllipse(QRectF(1, 1, 30, 30));
    p.setPen(Qt::NoPen);
    p.setBrush(star);
    p.drawEllipse(QPointF(12, 12), 3, 3);
    p.drawEllipse(QPointF(22, 19), 2, 2);
    p.drawEllipse(QPointF(10, 23), 1.2, 1.2);
    return QIcon(pixmap);
}

} // namespace lumora
