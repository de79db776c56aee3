#pragma once

#include "lumora/CZoomView.h"

#include "lucore/luStarMap.h"

#include <QImage>
#include <QPoint>
#include <QPointer>

#include <list>

class CFindStarsDialog;
class CLumoraDoc;
class CImageHeader;
class luImageFile;

/**
 * The image view: the document's image mapped to 8 bits through the bar's
 * black and white levels, at the view's zoom; star and triangle overlays,
 * a short or long header overlay, the cursor read-out in the status bar and
 * dropped files. The frame creates the single view; others reach it through
 * instance().
 */
class CLumoraView : public CZoomView {
    Q_OBJECT
public:
    enum HeaderMode { NoHeader = 0, ShortHeader = 1, LongHeader = 2 };

    explicit CLumoraView(QWidget* parent = nullptr);
    ~CLumoraView() override;
    static CLumoraView* instance();

    /// Stars to draw; they belong to the document's matcher.
    std::list<luStarMap::luStar*>& GetStarList() { return m_stars; }
    void UpdateScrollSizes();
    /// Called after every change of image.
    void RefreshImage();
    /// "Flip vertically": turns every picture over from the order its file
    /// gives (ROWORDER = 'BOTTOM-UP' files show their first row at the bottom).
    void SetFlipVertically(bool flip);
    bool GetFlipVertically() const { return m_flipVertically; }
    /// True when the image is drawn with its first row at the bottom.
    bool IsFlipped(luImageFile& image) const;
    /// The mean displayed value of the last drawing.
    double GetMeanLevel() const { return m_meanLevel; }
    int GetHeaderMode() const { return m_headerMode; }
    void SetHeaderMode(int mode, QPoint anchor);
    CImageHeader* GetHeaderDialog() const { return m_headerDialog; }
    /// The open "Stars & triangles" dialog, or null.
    CFindStarsDialog* GetFindStarsDialog() const;
    /// The 8-bit picture of the last drawing (for tests and screenshots).
    const QImage& GetDisplayBitmap() const { return m_display; }

    /// The image pixel (0-based) under client point `client`.
    QPoint ImagePoint(QPoint client) const;
    /// The image pixel where a header overlay chosen at `client` is anchored.
    QPoint HeaderAnchorAt(QPoint client) const;
    /// The status-bar read-out for the pixel under client point `client`.
    QString ReadOut(QPoint client) const;
    /// The lines of the header overlay for the current mode.
    QStringList HeaderLines() const;
    /// Distance in image pixels between two overlay lines.
    int HeaderLineStep() const;

    /// Follows the document's notifications (refresh, repaint).
    void SetDocument(CLumoraDoc* doc);
    void OnInitialUpdate() override;
    void OnZoomIn();
    void OnZoomOut();
    void OnFileOpen();
    void OnImageHeader();
    /// "Stars && Triangles...": a new dialog unless one is open.
    void OnStarsTriangles();
    /// Opens the first dropped file as the document's image.
    void OpenDropped(const QString& path);

protected:
    void OnDraw(QPainter& painter) override;
    QSize ZoomBase() const override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;

private:
    void drawImage(QPainter& painter, luImageFile& image);
    void drawStars(QPainter& painter);
    void drawTriangles(QPainter& painter);
    void drawHeader(QPainter& painter);
    void showHeaderMenu(QPoint client, QPoint global);

    std::list<luStarMap::luStar*> m_stars;
    QImage m_display;
    int m_headerMode = NoHeader;
    QPoint m_headerAnchor;
    CImageHeader* m_headerDialog = nullptr;
    QPointer<CFindStarsDialog> m_findStars;
    double m_meanLevel = 128.0;
    bool m_flipVertically = false;
};
