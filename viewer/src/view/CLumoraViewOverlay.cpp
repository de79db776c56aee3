/*
 * Draws what lies on top of the image: header text, star circles and the triangles of the matcher.
 * OnDraw calls the drawing methods after the image; stars and triangles come first, under its
 * mirroring, and the header follows without it. The header text is chosen by m_headerMode and
 * placed at m_headerAnchor. Each drawing method saves and restores the painter, so its pens and
 * background do not leak into the next one.
 */
#include "lumora/CLumoraView.h"

#include "lumora/CLumoraDoc.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

namespace {

luImageHeader* current_header() {
    CLumoraDoc* doc = CLumoraDoc::instance();
    luImageFile* image = doc ? doc->GetImage() : nullptr;
    return image ? image->header() : nullptr;
}

// The order of the keys is the order of preference; the first one present wins, even if its value
// is empty.
QString first_value(const luImageHeader& header, std::initializer_list<const char*> keys) {
    for (const char* key : keys) {
        auto it = header.find(key);
        if (it != header.end())
            return QString::fromStdString(it->second);
    }
    return {};
}

QString time_line(const luImageHeader& header) {
    if (const struct tm* t = header.image_time()) {
        // A struct tm counts years from 1900 and months from 0, so 104 and 0 stand for January
        // 2004.
        const QDateTime time(QDate(t->tm_year + 1900, t->tm_mon + 1, t->tm_mday),
                             QTime(t->tm_hour, t->tm_min, t->tm_sec));
        return QLocale::system().toString(time, QLocale::ShortFormat);
    }
    auto has = [&](const char* key) { return header.find(key) != header.end(); };
    // Used when the header yields no parsed time: the raw text of the first of these keys is
    // shown, unformatted.
    if (has("DateTimeOriginal") || has("DateTime") || has("DATE-OBS"))
        return first_value(header, {"DateTimeOriginal", "DateTime", "DATE-OBS"});
    return "?";
}

} // namespace

// The short form has the time and, if known, the exposure; the long form has one line for each
// header entry. No image or no header gives an empty list, and nothing is drawn.
QStringList CLumoraView::HeaderLines() const {
    luImageHeader* header = current_header();
    if (!header || m_headerMode == NoHeader)
        return {};
    QStringList lines;
    if (m_headerMode == ShortHeader) {
        lines << time_line(*header);
        const QString exposure = first_value(*header, {"ExposureTime", "EXPTIME"});
        if (!exposure.isEmpty())
            lines << "Exposure: " + exposure;
        return lines;
    }
    for (const auto& pair : *header)
        lines << QString::fromStdString(pair.first + " : " + pair.second);
    return lines;
}

// The painter's zoom scales this step again, so lines stay about 16 screen pixels apart: 8 image
// pixels at zoom 2, 32 at zoom 0.5.
int CLumoraView::HeaderLineStep() const {
    return static_cast<int>(16 / GetZoom());
}

void CLumoraView::drawHeader(QPainter& painter) {
    painter.save();
    painter.setPen(Qt::white);
    painter.setBackground(Qt::black);
    // Fills the space behind the letters with black, so white text can be read over bright parts
    // of the image.
    painter.setBackgroundMode(Qt::OpaqueMode);
    const int x = m_headerAnchor.x() + 2, step = HeaderLineStep();
    int y = m_headerAnchor.y() + 5;
    for (const QString& line : HeaderLines()) {
        // The rectangle only gives the top left corner; TextDontClip lets the text run beyond its
        // zero size.
        painter.drawText(QRect(x, y, 0, 0), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip, line);
        y += step;
    }
    painter.restore();
}

void CLumoraView::drawStars(QPainter& painter) {
    if (m_stars.empty())
        return;
    painter.save();
    // A pen of width 0 is one screen pixel wide at any zoom, so outlines do not thicken when
    // zooming in.
    const QPen white(Qt::white, 0), red(Qt::red, 0);
    for (const luStarMap::luStar* star : m_stars) {
        const QPoint centre(static_cast<int>(star->x()), static_cast<int>(star->y()));
        painter.setPen(white);
        // The radius of 10 is in image pixels, so the circles grow and shrink with the zoom.
        painter.drawEllipse(centre, 10, 10);
        painter.setPen(red);
        painter.drawPoint(centre);
    }
    painter.restore();
}

void CLumoraView::drawTriangles(QPainter& painter) {
    CLumoraDoc* doc = CLumoraDoc::instance();
    luImageMatcher* matcher = doc ? doc->GetMatcher() : nullptr;
    luTriangleMap* map = matcher ? matcher->triangles() : nullptr;
    if (!map)
        return;
    painter.save();
    painter.setPen(QPen(Qt::white, 0));
    painter.setBrush(Qt::NoBrush);
    // The map keeps the position of the walk itself, so it must be rewound for each repaint, and
    // nothing inside the loop may start another walk on it.
    map->triangle_start();
    while (luTriangleMap::luTriangle* t = map->triangle_next()) {
        QPoint corners[3];
        for (int i = 0; i < 3; ++i) {
            const luStarMap::luStar* s = t->star(i);
            if (!s)
                break;
            corners[i] = QPoint(static_cast<int>(s->x()), static_cast<int>(s->y()));
        }
        // A triangle whose third star is missing is left out, as its corners are incomplete.
        if (t->star(2))
            painter.drawPolygon(corners, 3);
    }
    painter.restore();
}
