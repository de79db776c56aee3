#pragma once

#include <QAbstractScrollArea>
#include <QPoint>
#include <QSize>

class QPainter;

/**
 * A scrolling view with a zoom factor. Subclasses draw in logical units
 * (image pixels) in OnDraw(); the painter is already scrolled and scaled to
 * the zoom. Qt's backing store gives the double buffering, so a paint never
 * flickers and the background is never erased on its own.
 */
class CZoomView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit CZoomView(QWidget* parent = nullptr);

    /// Clamps z to 0.2..10.0 and keeps the point at the centre of the window in place.
    void SetZoom(float z);
    float GetZoom() const { return m_zoom; }
    QPoint GetScrollPosition() const;
    void ScrollToPosition(QPoint p);
    /// Sets the scrollable size in device pixels and the line step.
    void SetScrollSizes(QSize total, QSize page, QSize line);
    QSize GetTotalSize() const { return m_deviceTotal; }

protected:
    /// The initial update: default scroll sizes (logical 2000 x 1000).
    virtual void OnInitialUpdate();
    virtual void OnDraw(QPainter& painter) = 0;
    /// The size that SetZoom() multiplies by the zoom for the scroll range.
    virtual QSize ZoomBase() const { return m_logicalTotal; }

    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void scrollContentsBy(int dx, int dy) override;

    QSize m_logicalTotal{2000, 1000};

private:
    void updateScrollBars();

    float m_zoom = 1.0f;
    float m_minZoom = 0.2f;
    float m_maxZoom = 10.0f;
    QSize m_page{1000, 500};
    QSize m_line{40, 20};
    QSize m_deviceTotal{2000, 1000};
};
