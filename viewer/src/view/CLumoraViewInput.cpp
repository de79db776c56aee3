/*
 * Handles mouse, wheel, menu and drop input for the image view. Mouse positions arrive in window
 * pixels and are converted with the scroll position and zoom into image pixels, which the status
 * text and the header anchor use. The right button opens the header menu, the wheel changes the
 * zoom, and a dropped file goes to the document and is then shown.
 */
#include "lumora/CLumoraView.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CMainFrame.h"
#include "lumora/LumoraText.h"

#include "lucore/luImageFile.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>

namespace {

constexpr int max_dropped_name = 1024;

/// trunc(s / z + trunc(m / z)) in single precision, as the zoom is a float.
int image_coordinate(int scroll, int mouse, float zoom) {
    // With scroll 150, mouse 75 and zoom 2 this gives 75 + trunc(37.5) = 112. The mouse part is
    // cut before adding and the sum is cut again.
    return static_cast<int>(float(scroll) / zoom + std::trunc(float(mouse) / zoom));
}

} // namespace

QPoint CLumoraView::ImagePoint(QPoint client) const {
    const QPoint s = GetScrollPosition();
    return QPoint(image_coordinate(s.x(), client.x(), GetZoom()),
                  image_coordinate(s.y(), client.y(), GetZoom()));
}

// Unlike ImagePoint, cuts both quotients to whole pixels before adding them. The result is in
// image pixels, so the header stays at its place in the image when the view scrolls.
QPoint CLumoraView::HeaderAnchorAt(QPoint client) const {
    const QPoint s = GetScrollPosition();
    const float z = GetZoom();
    return QPoint(int(float(s.x()) / z) + int(float(client.x()) / z),
                  int(float(s.y()) / z) + int(float(client.y()) / z));
}

// Asks the body for a monochrome value first, then for 8-bit and 16-bit colour; the first call
// that succeeds decides the format of the text.
QString CLumoraView::ReadOut(QPoint client) const {
    QPoint p = ImagePoint(client);
    const double zoom = GetZoom();
    CLumoraDoc* doc = CLumoraDoc::instance();
    luImageFile* image = doc ? doc->GetImage() : nullptr;
    if (!image)
        return lumora::format_text("(%i,%i) zoom = %3.1f", p.x(), p.y(), zoom);
    // Converts the row on screen into the row in the file: with a height of 100, the top row 0
    // becomes 99. The text then shows the file's row as well.
    if (IsFlipped(*image))
        p.setY(image->ydim() - 1 - p.y());
    luImageBody* body = image->body();
    if (!body)
        return {};
    std::uint32_t l = 0;
    // The pixel readers are called with coordinates counted from 1, while the text shows them
    // counted from 0.
    if (body->pixelValueL(p.x() + 1, p.y() + 1, l)) {
        // The value comes back as unsigned bits, so a stored -1 would read as 4294967295 without
        // the cast.
        if (body->is_signed())
            return lumora::format_text("(%i,%i) [l: %i], zoom = %3.1f", p.x(), p.y(),
                                       static_cast<std::int32_t>(l), zoom);
        return lumora::format_text("(%i,%i) [l: %u], zoom = %3.1f", p.x(), p.y(), l, zoom);
    }
    unsigned char r = 0, g = 0, b = 0;
    if (body->pixelValueRGB(p.x() + 1, p.y() + 1, r, g, b))
        return lumora::format_text("(%i,%i) [r:%i g:%i b:%i], zoom = %3.1f", p.x(), p.y(), r, g, b,
                                   zoom);
    unsigned short r16 = 0, g16 = 0, b16 = 0;
    if (body->pixelValueRGB16(p.x() + 1, p.y() + 1, r16, g16, b16))
        return lumora::format_text("(%i,%i) [r:%i g:%i b:%i], zoom = %3.1f", p.x(), p.y(), r16, g16,
                                   b16, zoom);
    // No reader had a value for this point, so the status text is cleared instead of keeping an
    // old one.
    return {};
}

// Called without a pressed button too, because the constructor turns on mouse tracking for the
// viewport.
void CLumoraView::mouseMoveEvent(QMouseEvent* event) {
    if (CMainFrame* frame = CMainFrame::instance())
        frame->SetStatusText(ReadOut(event->position().toPoint()));
    CZoomView::mouseMoveEvent(event);
}

void CLumoraView::wheelEvent(QWheelEvent* event) {
    // Rolling toward the user (a negative delta) zooms in.
    if (event->angleDelta().y() < 0)
        OnZoomIn();
    else
        OnZoomOut();
    event->accept();
}

void CLumoraView::mousePressEvent(QMouseEvent* event) {
    // Two positions are needed: the local one anchors the header in the image, the global one
    // places the menu on the screen. The menu blocks until it is closed, and the base class gets
    // the event after that.
    if (event->button() == Qt::RightButton)
        showHeaderMenu(event->position().toPoint(), event->globalPosition().toPoint());
    CZoomView::mousePressEvent(event);
}

void CLumoraView::showHeaderMenu(QPoint client, QPoint global) {
    QMenu menu(window());
    menu.setObjectName("headerMenu");
    QAction* none = menu.addAction("No Header");
    QAction* shortHeader = menu.addAction("Short header here");
    QAction* longHeader = menu.addAction("Long header here");
    // Null if the menu is dismissed; it then matches no action and the header mode stays as it
    // was.
    QAction* chosen = menu.exec(global);
    if (chosen == none)
        m_headerMode = NoHeader;
    else if (chosen == shortHeader || chosen == longHeader)
        SetHeaderMode(chosen == shortHeader ? ShortHeader : LongHeader, HeaderAnchorAt(client));
    viewport()->update();
}

// The anchor is expected in image pixels, as HeaderAnchorAt returns it.
void CLumoraView::SetHeaderMode(int mode, QPoint anchor) {
    m_headerMode = mode;
    m_headerAnchor = anchor;
    viewport()->update();
}

void CLumoraView::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt would not deliver the drop that follows.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CLumoraView::dropEvent(QDropEvent* event) {
    const QList<QUrl> urls = event->mimeData()->urls();
    // Only the first item counts, and it must be a local file; further ones are ignored.
    if (urls.isEmpty() || !urls.front().isLocalFile())
        return;
    event->acceptProposedAction();
    OpenDropped(urls.front().toLocalFile().left(max_dropped_name));
}

void CLumoraView::OpenDropped(const QString& path) {
    if (CLumoraDoc* doc = CLumoraDoc::instance())
        doc->OpenImage(path, true);
    // Needed after a failed open as well, since the document has dropped its former image by then.
    RefreshImage();
}
