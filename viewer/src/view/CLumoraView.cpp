/*
 * Shows the document's image in a scrolling, zoomable window and draws stars, triangles and header
 * text over it. The document's signals lead either to RefreshImage, which recomputes sizes and may
 * reset the zoom, or to a plain repaint. OnDraw works in image pixels: it maps the image through
 * the current levels into m_display, then adds the overlays. The vertical direction depends on
 * both the file's row order and the user's flip setting, and image and overlays must follow the
 * same answer.
 */
#include "lumora/CLumoraView.h"

#include "lumora/CFindStarsDialog.h"
#include "lumora/CImageHeader.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/DisplayMapping.h"

#include "lucore/luImageFile.h"
#include "lucore/luRowOrder.h"

#include <QPainter>

#include <cstring>

namespace {

CLumoraView* g_view = nullptr;

luImageFile* current_image() {
    CLumoraDoc* doc = CLumoraDoc::instance();
    return doc ? doc->GetImage() : nullptr;
}

} // namespace

CLumoraView::CLumoraView(QWidget* parent) : CZoomView(parent) {
    setObjectName("imageView");
    viewport()->setMouseTracking(true);
    g_view = this;
}

CLumoraView::~CLumoraView() {
    // Leaves the pointer alone if another view has registered since.
    if (g_view == this)
        g_view = nullptr;
}

CLumoraView* CLumoraView::instance() {
    return g_view;
}

void CLumoraView::SetDocument(CLumoraDoc* doc) {
    connect(doc, &CLumoraDoc::viewRefreshRequested, this, &CLumoraView::RefreshImage);
    // Connected to the viewport, as that is the widget that shows the image; qOverload picks the
    // update() without arguments.
    connect(doc, &CLumoraDoc::repaintRequested, viewport(), qOverload<>(&QWidget::update));
}

void CLumoraView::OnInitialUpdate() {
    CZoomView::OnInitialUpdate();
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    if (CMainFrame* frame = CMainFrame::instance())
        frame->InitDialogBar();
    RefreshImage();
}

QSize CLumoraView::ZoomBase() const {
    if (luImageFile* image = current_image())
        return QSize(image->xdim(), image->ydim());
    return m_logicalTotal;
}

// An image of 3000 by 2000 at zoom 0.5 gives a total of 1500 by 1000 and steps of 5 and 3. Without
// an image the last sizes remain.
void CLumoraView::UpdateScrollSizes() {
    luImageFile* image = current_image();
    if (!image)
        return;
    const double zoom = GetZoom();
    m_logicalTotal =
        QSize(static_cast<int>(image->xdim() * zoom), static_cast<int>(image->ydim() * zoom));
    const QSize step(m_logicalTotal.width() / 300, m_logicalTotal.height() / 300);
    SetScrollSizes(m_logicalTotal, step, step);
}

void CLumoraView::RefreshImage() {
    UpdateScrollSizes();
    CMyDialogBar* bar = CMyDialogBar::instance();
    // A locked bar keeps zoom and position, so successive images can be compared at the same spot.
    // A missing bar counts as unlocked.
    if (!bar || !bar->IsLocked()) {
        SetZoom(1.0f);
        ScrollToPosition(QPoint(0, 0));
    }
    viewport()->update();
    if (m_headerDialog) {
        m_headerDialog->Refresh();
        m_headerDialog->update();
    }
}

void CLumoraView::OnZoomIn() {
    SetZoom(GetZoom() + 0.1);
    UpdateScrollSizes();
}

void CLumoraView::OnZoomOut() {
    SetZoom(GetZoom() - 0.1);
    UpdateScrollSizes();
}

void CLumoraView::OnFileOpen() {
    if (CLumoraDoc* doc = CLumoraDoc::instance())
        doc->OnFileOpen();
    // OpenImage asks for no view refresh of its own, so it is done here, also when the dialog was
    // cancelled.
    RefreshImage();
}

void CLumoraView::OnImageHeader() {
    if (!m_headerDialog)
        m_headerDialog = new CImageHeader(this);
    m_headerDialog->show();
    m_headerDialog->raise();
    m_headerDialog->Refresh();
    m_headerDialog->update();
}

void CLumoraView::SetFlipVertically(bool flip) {
    if (flip == m_flipVertically)
        return;
    m_flipVertically = flip;
    viewport()->update();
}

// The two conditions cancel each other: a file stored bottom-up is mirrored for normal display,
// but shown in its stored order once the user asks for a flip.
bool CLumoraView::IsFlipped(luImageFile& image) const {
    return lu_rows_bottom_up(image) != m_flipVertically;
}

CFindStarsDialog* CLumoraView::GetFindStarsDialog() const {
    return m_findStars;
}

void CLumoraView::OnStarsTriangles() {
    // While a dialog is known, another call does nothing, so there are never two at once from
    // here.
    if (m_findStars)
        return;
    m_findStars = new CFindStarsDialog(this);
    m_findStars->show();
}

void CLumoraView::OnDraw(QPainter& painter) {
    luImageFile* image = current_image();
    if (!image)
        return;
    drawImage(painter, *image);
    painter.save();
    // Stars and triangles are in file coordinates, so they get the same mirroring as the image.
    // With a height of 100, a star at y = 10 is drawn at 90.
    if (IsFlipped(*image)) {
        painter.translate(0, image->ydim());
        painter.scale(1, -1);
    }
    drawStars(painter);
    drawTriangles(painter);
    // The header is drawn after this, or its text would appear upside down in a mirrored image.
    painter.restore();
    if (m_headerMode != NoHeader)
        drawHeader(painter);
}

void CLumoraView::drawImage(QPainter& painter, luImageFile& image) {
    const int w = image.xdim(), h = image.ydim();
    if (w < 1 || h < 1) {
        painter.drawText(QPoint(10, 10 + painter.fontMetrics().ascent()),
                         "Zero or negative image dimensions, image file may be corrupt");
        painter.drawText(QPoint(10, 30 + painter.fontMetrics().ascent()),
                         QString::fromStdString(image.path()));
        return;
    }
    // The buffer is kept between repaints and replaced only when the image size changes.
    if (m_display.size() != QSize(w, h))
        m_display = QImage(w, h, QImage::Format_RGB32);
    // QImage is null if its memory could not be allocated, and there is nothing to write into
    // then.
    if (m_display.isNull())
        return;
    CMyDialogBar* bar = CMyDialogBar::instance();
    const lumora::LevelMap map(bar ? bar->GetBlackLevel() : 0.0, bar ? bar->GetWhiteLevel() : 255.0,
                               bar ? bar->GetMidtones() : 0.5);
    luImageBody* body = image.body();
    // RGB32 takes exactly four bytes per pixel, so rows follow each other without padding and can
    // be filled as one array of w * h values.
    auto* pixels = reinterpret_cast<std::uint32_t*>(m_display.bits());
    // A body whose size disagrees with the image's would be read out of bounds.
    const bool usable = body && body->xdim() == w && body->ydim() == h;
    m_meanLevel = usable ? lumora::map_body(*body, pixels, w, h, map) : 0.0;
    // Without a usable pixel buffer the area turns opaque black, so no old content of m_display
    // shows. Otherwise the rows are mapped in stored order first and mirrored afterwards.
    if (!usable ||
        (!body->imageBufferMonochrome() && !body->imageBufferRGB() && !body->imageBufferRGB16()))
        m_display.fill(0xff000000u);
    else if (IsFlipped(image))
        m_display.mirror(false, true);
    painter.drawImage(QPoint(0, 0), m_display);
}
