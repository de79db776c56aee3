/*
 * Supplies the system icon of a path, on request with a small mark in its lower right corner. The
 * constructor draws the overlays once, and icon() paints the chosen one over a 16-pixel rendering
 * of the system icon.
 */
#include "lumora/CSystemImageList.h"

#include <QFileInfo>
#include <QPainter>
#include <QPainterPath>

namespace {

constexpr int icon_size = 16;

QPixmap blank() {
    QPixmap pixmap(icon_size, icon_size);
    // A new QPixmap has undefined content, so it must be filled before anything is drawn on it.
    pixmap.fill(Qt::transparent);
    return pixmap;
}

QPixmap exclamation_mark() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    p.setPen(QPen(QColor(120, 20, 10), 1));
    p.setBrush(QColor(230, 60, 30));
    p.drawEllipse(QRectF(7.5, 7.5, 8, 8));
    p.setPen(QPen(Qt::white, 1.6));
    p.drawLine(QPointF(11.5, 9.2), QPointF(11.5, 12));
    p.drawPoint(QPointF(11.5, 13.8));
    return pixmap;
}

QPixmap tick() {
    QPixmap pixmap = blank();
    QPainter p(&pixmap);
    p.setRenderHint(QPainter::Antialiasing);
    QPainterPath mark;
    mark.moveTo(8, 11.5);
    mark.lineTo(10.5, 14);
    mark.lineTo(15, 8);
    p.setPen(QPen(Qt::white, 3.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    // The wide white stroke goes first and leaves a rim of (3.2 - 1.8) / 2 = 0.7 pixels around the
    // green one.
    p.drawPath(mark);
    p.setPen(QPen(QColor(30, 150, 40), 1.8, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.drawPath(mark);
    return pixmap;
}

} // namespace

CSystemImageList::CSystemImageList()
    : m_failed(exclamation_mark()), m_done(tick()), m_none(blank()) {}

const QPixmap& CSystemImageList::overlay(Overlay which) const {
    return which == Failed ? m_failed : which == Done ? m_done : m_none;
}

QIcon CSystemImageList::icon(const QString& path, Overlay which) const {
    const QIcon base = m_provider.icon(QFileInfo(path));
    if (which == NoOverlay)
        return base;
    QPixmap pixmap = base.pixmap(icon_size, icon_size);
    // The provider may have no icon for the path, and a null pixmap cannot be painted on.
    if (pixmap.isNull())
        pixmap = blank();
    QPainter p(&pixmap);
    p.drawPixmap(0, 0, overlay(which));
    return QIcon(pixmap);
}
