/*
 * Scrolls and zooms a drawing. SetZoom turns ZoomBase() times the zoom into a total size in device
 * pixels, updateScrollBars derives the ranges from that total and the viewport, and paintEvent
 * applies scroll offset and zoom to the painter before OnDraw draws in unzoomed coordinates. The
 * scroll bars hold the position, so each paint reads it from them.
 */
#include "lumora/CZoomView.h"

#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>

#include <algorithm>
#include <cmath>

namespace {

int round_half_away(double v) {
    return static_cast<int>(std::lround(v));
}

} // namespace

CZoomView::CZoomView(QWidget* parent) : QAbstractScrollArea(parent) {
    // Qt no longer clears the viewport before a paint, so paintEvent must fill the whole area it
    // repaints.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    viewport()->setAutoFillBackground(false);
}

void CZoomView::OnInitialUpdate() {
    m_logicalTotal = QSize(2000, 1000);
    SetScrollSizes(m_logicalTotal, QSize(1000, 500), QSize(40, 20));
}

void CZoomView::SetZoom(float z) {
    const float old = m_zoom;
    const QSize half = viewport()->size() / 2;
    // The point in the middle of the viewport stays put. A 400 x 300 viewport scrolled to (100,
    // 50) has its centre at (300, 200); going from zoom 1 to 2 moves that point to (600, 400), so
    // the new position is (400, 250).
    const QPoint centre = GetScrollPosition() + QPoint(half.width(), half.height());
    if (z <= 0.2)
        m_zoom = m_minZoom;
    else if (z >= 10.0)
        m_zoom = m_maxZoom;
    else
        m_zoom = z;
    const QSize base = ZoomBase();
    const QSize total(round_half_away(base.width() * double(m_zoom)),
                      round_half_away(base.height() * double(m_zoom)));
    // The new ranges must be in place before the scroll, or the old ones would clamp the position.
    SetScrollSizes(total, m_page, m_line);
    const double ratio = double(m_zoom) / double(old);
    ScrollToPosition(QPoint(round_half_away(centre.x() * ratio) - half.width(),
                            round_half_away(centre.y() * ratio) - half.height()));
    viewport()->update();
}

QPoint CZoomView::GetScrollPosition() const {
    return QPoint(horizontalScrollBar()->value(), verticalScrollBar()->value());
}

void CZoomView::ScrollToPosition(QPoint p) {
    horizontalScrollBar()->setValue(p.x());
    verticalScrollBar()->setValue(p.y());
}

void CZoomView::SetScrollSizes(QSize total, QSize page, QSize line) {
    m_deviceTotal = total;
    m_page = page;
    m_line = line;
    updateScrollBars();
}

void CZoomView::updateScrollBars() {
    const QSize client = viewport()->size();
    QScrollBar* h = horizontalScrollBar();
    QScrollBar* v = verticalScrollBar();
    // A total width of 2000 in a viewport of 800 scrolls from 0 to 1200; a total that fits gets
    // the range 0 to 0.
    h->setRange(0, std::max(0, m_deviceTotal.width() - client.width()));
    v->setRange(0, std::max(0, m_deviceTotal.height() - client.height()));
    h->setPageStep(std::max(1, client.width()));
    v->setPageStep(std::max(1, client.height()));
    h->setSingleStep(std::max(1, m_line.width()));
    v->setSingleStep(std::max(1, m_line.height()));
}

void CZoomView::paintEvent(QPaintEvent* event) {
    QPainter painter(viewport());
    const QRect box = event->rect().adjusted(-1, -1, 1, 1);
    painter.setClipRect(box);
    painter.fillRect(box, palette().color(QPalette::Base));
    const QPoint origin = GetScrollPosition();
    // Translating before scaling keeps the scroll offset in device pixels.
    painter.translate(-origin.x(), -origin.y());
    // The zoom mapping works in hundredths, as a window extent of 100 to a viewport of 100 x zoom.
    const double scale = round_half_away(100.0 * double(m_zoom)) / 100.0;
    painter.scale(scale, scale);
    OnDraw(painter);
}

void CZoomView::resizeEvent(QResizeEvent* event) {
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
    viewport()->update();
}

void CZoomView::scrollContentsBy(int, int) {
    viewport()->update();
}
