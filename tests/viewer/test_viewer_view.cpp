// The image view and the display-stretch bar: the mapping to 8 bits, the
// mean level, zoom, the cursor read-out, "Stretch", "Lock", resampling
// limits, the header overlays, and screenshots for a person to look at.
#include "viewertest.h"

#include "lumora/CHistogramStrip.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/DisplayMapping.h"

#include "lucore/luDebayer.h"
#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"

#include "testsupport.h"

#include <QAction>
#include <QCheckBox>
#include <QLineEdit>
#include <QMimeData>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QUrl>
#include <QWheelEvent>

#include <cmath>
#include <numeric>
#include <random>
#include <sstream>

using lumoratest::App;

namespace {

QString q(const std::string& s) {
    return QString::fromStdString(s);
}

// Values rise by step from left to right and row after row, and wrap to 0 past 65535. The value at
// (x, y) is first + (y * w + x) * step: with w = 10 and first = 812, pixel (3, 2) holds 812 + 23 =
// 835. The read-out tests rely on this.
std::string fits_ramp(const lutest::TempDir& dir, const std::string& name, int w, int h, int first,
                      int step = 1) {
    std::vector<int> values(std::size_t(w) * h);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = (first + int(i) * step) % 65536;
    const std::string path = dir.file(name);
    lumoratest::write_fits16(path, w, h, values, true);
    return path;
}

/// A faint star field: background about 1000, a few stars up to 60000.
std::string fits_star_field(const lutest::TempDir& dir, int w, int h, std::vector<QPoint>& stars) {
    // The fixed seed gives the same field on every run, so star counts and screenshots can be
    // repeated.
    std::mt19937 rng(7);
    std::normal_distribution<double> noise(1000.0, 12.0);
    std::vector<double> sky(std::size_t(w) * h);
    for (double& v : sky)
        v = noise(rng);
    // Centres stay 20 pixels from the edges, so the 13 x 13 patch drawn round each lies inside the
    // image and the loop needs no bounds check. Width and height must be at least 40, or the range
    // would be empty.
    std::uniform_int_distribution<int> x(20, w - 20), y(20, h - 20);
    for (int s = 0; s < 25; ++s) {
        const QPoint c(x(rng), y(rng));
        stars.push_back(c);
        // Peaks rise in equal steps from 3000 for the first star to 3000 + 24 * 2300 = 58200 for
        // the last, so the stars differ clearly in brightness.
        const double peak = 3000.0 + 2300.0 * s;
        // The profile falls to exp(-9) at six pixels along an axis, about 7 counts for the
        // brightest star, so cutting the patch off there leaves no visible edge. Patches are
        // added, so overlapping stars sum up.
        for (int dy = -6; dy <= 6; ++dy)
            for (int dx = -6; dx <= 6; ++dx)
                sky[std::size_t(c.y() + dy) * w + c.x() + dx] +=
                    peak * std::exp(-(dx * dx + dy * dy) / 4.0);
    }
    std::vector<int> values(sky.size());
    // Overlapping stars can exceed 16 bits and are clipped to 65535. The fraction is dropped.
    for (std::size_t i = 0; i < sky.size(); ++i)
        values[i] = std::min(65535, int(sky[i]));
    const std::string path = dir.file("field.fit");
    lumoratest::write_fits16(path, w, h, values, true,
                             {{"EXPTIME", 30.0}, {"XBINNING", 1}, {"CCD-TEMP", -10.5}});
    return path;
}

/// A ramp written by astropy and what the reader keeps of it.
struct AstropyRamp {
    // Set even when Python fails. An empty counts vector is the sign of failure, and callers must
    // check it before they use the other fields.
    std::string path;
    // The lowest and highest value as the reader should report them, so for floating-point data
    // with negative values lo is 0.
    long long lo = 0;
    long long hi = 0;
    long long mean = 0;                ///< truncated toward zero
    std::vector<std::uint32_t> counts; ///< of every value from lo to hi
};

/// 64 x 48 values floor((50 x + 10 y - 1200) * factor) + shift, lowest at
/// (0, 0) and highest at (63, 47), written as `dtype` (int8 becomes BITPIX 8
/// with BZERO -128; uint8 is stored less `bzero` with that BZERO). Floating-point
/// values below 0 are read as 0.
AstropyRamp astropy_ramp(const lutest::TempDir& dir, const std::string& dtype, double factor,
                         int shift = 0, int bzero = 0) {
    // The expected numbers come from numpy and not from the code under test. Before scaling the
    // values run from -1200 to 50 * 63 + 10 * 47 - 1200 = 2420, and the script asserts that
    // astropy reads back exactly what was meant.
    AstropyRamp r;
    r.path = dir.file(dtype + ".fit");
    const auto made = lutest::run_python(
        "import sys, numpy as np\nfrom astropy.io import fits\n"
        "y, x = np.mgrid[0:48, 0:64]\n"
        "d = np.floor((x * 50 + y * 10 - 1200) * float(sys.argv[3])) + int(sys.argv[4])\n"
        "bzero = int(sys.argv[5])\n"
        "hdu = fits.PrimaryHDU((d - bzero).astype(sys.argv[2]))\n"
        "if bzero:\n"
        "    hdu.header['BZERO'] = bzero\n"
        "hdu.writeto(sys.argv[1])\n"
        "assert (fits.getdata(sys.argv[1]) == d).all()\n"
        "k = (np.clip(d, 0, None) if sys.argv[2].startswith('float') else d).astype(np.int64)\n"
        "s, n = int(k.sum()), k.size\n"
        "print(k.min(), k.max(), abs(s) // n * (1 if s >= 0 else -1))\n"
        "print(*np.bincount((k - k.min()).ravel()))\n",
        {r.path, dtype, std::to_string(factor), std::to_string(shift), std::to_string(bzero)});
    // The Python error goes to the test log, and the caller's check for empty counts then fails
    // the test.
    if (made.status != 0) {
        qWarning("%s", made.err.c_str());
        return r;
    }
    // The script prints two lines: lowest, highest and mean, then one count for every value from
    // the lowest up, zeros included. The loop ends when nothing more can be read, so counts[v]
    // belongs to the value lo + v.
    std::istringstream out(made.out);
    out >> r.lo >> r.hi >> r.mean;
    for (std::uint32_t c; out >> c;)
        r.counts.push_back(c);
    return r;
}

// Asked for anew on every call, as is the view below, because each test builds its own App and a
// pointer kept from an earlier one would dangle.
CMyDialogBar* bar() {
    return CMyDialogBar::instance();
}
CLumoraView* view() {
    return CLumoraView::instance();
}

// Finds an edit field of the bar by its object name. The result is null for an unknown name, and
// callers use it unchecked.
QLineEdit* edit(const char* name) {
    return bar()->findChild<QLineEdit*>(name);
}

// A failing QVERIFY returns only from this helper: the test is marked as failed, but the caller
// runs on with whatever image was there before.
void open(const std::string& path) {
    QVERIFY(CLumoraDoc::instance()->OpenImage(q(path), true));
    view()->RefreshImage();
}

// Grabbing the viewport draws it at once, without waiting for the event loop. The mean level and
// the display bitmap are products of painting, so tests call this after opening an image or
// changing levels and before reading either.
void paint() {
    view()->viewport()->grab();
}

} // namespace

// The first tests check the level mapping as plain functions, with no window. The rest start an
// App, write a small image with known values, open it and read the result back through the view,
// the bar and the document, so most expected numbers follow from the image formula. Settings and
// messages are cleared before each test, and tests of remembered options start a second App after
// the first has closed.
class ViewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumoratest::isolate(); }
    void init() {
        QSettings("Brisholt", "Lumora").clear();
        lumoratest::take_messages();
    }

    // Level is (value - black) / (white - black) * 255, cut to 0..255 and truncated. The formula
    // also covers inverted levels, where black lies above white.
    void levelsMapToEightBits_data() {
        QTest::addColumn<double>("black");
        QTest::addColumn<double>("white");
        QTest::addColumn<double>("value");
        QTest::addColumn<int>("level");
        QTest::newRow("middle, 127.5 truncated") << 100.0 << 200.0 << 150.0 << 127;
        QTest::newRow("below black") << 100.0 << 200.0 << 90.0 << 0;
        QTest::newRow("above white") << 100.0 << 200.0 << 250.0 << 255;
        // Equal levels would mean a division by zero. They are widened instead, and the value
        // itself lands in the middle, at 127.
        QTest::newRow("equal levels widened") << 1000.0 << 1000.0 << 1000.0 << 127;
        // (190 - 200) / (100 - 200) * 255 = 25.5, which is truncated to 25. At 90 the same formula
        // gives 280.5, which is cut to 255.
        QTest::newRow("inverted, dark end") << 200.0 << 100.0 << 190.0 << 25;
        QTest::newRow("inverted, bright end") << 200.0 << 100.0 << 90.0 << 255;
        QTest::newRow("just below one") << 0.0 << 255.0 << 0.999 << 0;
        // The largest 32-bit value is far above white and must be cut to 255, not wrapped.
        QTest::newRow("largest value") << 0.0 << 65535.0 << 4294967295.0 << 255;
    }
    void levelsMapToEightBits() {
        QFETCH(double, black);
        QFETCH(double, white);
        QFETCH(double, value);
        QFETCH(int, level);
        const lumora::LevelMap map(black, white);
        QCOMPARE(int(map.map(value)), level);
        // Only whole values can go through map_mono, which takes integers, so the 0.999 row tests
        // the formula alone. A display pixel is opaque with the level repeated in red, green and
        // blue: 127 becomes 0xff7f7f7f.
        if (value == std::floor(value)) {
            const std::uint32_t v = std::uint32_t(value);
            std::uint32_t out = 0;
            lumora::map_mono(&v, &out, 1, map);
            QCOMPARE(out, 0xff000000u | std::uint32_t(level) * 0x010101u);
        }
    }

    // Compares the array function with the one-value formula, pixel by pixel, and checks its
    // return value, the sum of the source values before any mapping.
    void vectorMappingAgreesWithTheFormula() {
        std::mt19937 rng(3);
        std::uniform_int_distribution<std::uint32_t> any;
        // The odd count leaves a remainder whatever even number of pixels is handled at a time, so
        // the last few pixels are tested as well.
        std::vector<std::uint32_t> values(1003), out(values.size());
        // Two of three values stay below 70000, around the range of 16-bit images, and every third
        // may be any 32-bit number, which is a negative one when read as signed.
        for (std::size_t i = 0; i < values.size(); ++i)
            values[i] = i % 3 ? any(rng) % 70000 : any(rng);
        // The pairs cover the full 16-bit range, fractional levels, a negative black, inverted and
        // equal levels, and the whole unsigned and signed 32-bit ranges.
        for (auto [black, white] : {std::pair{0.0, 65535.0},
                                    {1200.5, 1800.25},
                                    {-50.0, 300.0},
                                    {60000.0, 10.0},
                                    {7.0, 7.0},
                                    {0.0, 4294967295.0},
                                    {-2147483648.0, 2147483647.0}}) {
            const lumora::LevelMap map(black, white);
            // The same bit patterns are read both ways, so the sum and the levels must follow the
            // flag: 0xffffffff counts as 4294967295 or as -1.
            for (const bool is_signed : {false, true}) {
                // Signed values are 32-bit two's complement.
                auto value = [&](std::uint32_t v) {
                    return is_signed ? double(std::int32_t(v)) : double(v);
                };
                // The sum needs 64 bits, since about a thousand values of up to 2^32 do not fit in
                // 32.
                std::int64_t sum = 0;
                for (std::uint32_t v : values)
                    sum += std::int64_t(value(v));
                QCOMPARE(lumora::map_mono(values.data(), out.data(), values.size(), map, is_signed),
                         sum);
                for (std::size_t i = 0; i < values.size(); ++i)
                    QCOMPARE(out[i], 0xff000000u | map.map(value(values[i])) * 0x010101u);
            }
        }
    }

    void meanLevelDoesNotOverflowOnLargeBrightImages() {
        // More than 2^31 / 65535 pixels of 65535: a 32-bit sum would wrap.
        const std::size_t n = 40000;
        // 40000 * 65535 is 2,621,400,000, above the signed 32-bit limit of 2,147,483,647. Dividing
        // the returned sum by the pixel count must give 65535 again.
        std::vector<std::uint32_t> mono(n, 65535), out(n);
        QCOMPARE(lumora::map_mono(mono.data(), out.data(), n, {0, 65535}) / std::int64_t(n),
                 std::int64_t(65535));
        // Three values for each pixel, stored next to each other, so the array is three times as
        // long as the output.
        std::vector<unsigned short> rgb(3 * n, 65535);
        // Each pixel adds trunc(sum + 3 * 65535 * 0.33333), one less than 65535.
        QCOMPARE(lumora::map_rgb16(rgb.data(), out.data(), n, {0, 65535}) / std::int64_t(n),
                 std::int64_t(65534));
        QCOMPARE(out[0], 0xffffffffu);
    }

    // Before anything is painted the mean level is 128. The ramp holds 0 to 99 with the sum 4950,
    // and 4950 / 100 is truncated to 49. The bitmap keeps the image's own size.
    void paintingComputesTheMeanLevel() {
        lutest::TempDir dir;
        App app;
        QCOMPARE(view()->GetMeanLevel(), 128.0);
        open(fits_ramp(dir, "ramp.fit", 10, 10, 0));
        paint();
        QCOMPARE(view()->GetMeanLevel(), 49.0);
        const QImage& shown = view()->GetDisplayBitmap();
        QCOMPARE(shown.size(), QSize(10, 10));
    }

    // One step is 0.1 and the range runs from 0.2 to 10. Repeated steps gather small float errors,
    // so these results are compared after rounding to one decimal.
    void zoomStepsAndLimits() {
        App app;
        CLumoraView* v = view();
        QCOMPARE(v->GetZoom(), 1.0f);
        for (int i = 0; i < 4; ++i)
            v->OnZoomOut();
        QCOMPARE(QString::number(v->GetZoom(), 'f', 1), QString("0.6"));
        // The first step reaches 0.2 and the second must stay there.
        v->SetZoom(0.3f);
        v->OnZoomOut();
        v->OnZoomOut();
        QCOMPARE(v->GetZoom(), 0.2f);
        // 9.95 + 0.1 would pass the limit, so the zoom stops at exactly 10, and a further step
        // leaves it there.
        v->SetZoom(9.95f);
        v->OnZoomIn();
        v->OnZoomIn();
        QCOMPARE(v->GetZoom(), 10.0f);
        v->SetZoom(1.0f);
        v->OnZoomIn();
        v->OnZoomIn();
        QCOMPARE(QString::number(v->GetZoom(), 'f', 1), QString("1.2"));
    }

    // Qt reports a turn toward the user as a negative angle, -120 for one notch, and here that
    // direction enlarges. The events go to the viewport, which is where a scroll area receives the
    // wheel, and sendEvent returns only after they are handled.
    void rollingTheWheelTowardTheUserZoomsIn() {
        App app;
        const QPointF at(10, 10);
        QWheelEvent toward(at, view()->mapToGlobal(at), QPoint(), QPoint(0, -120), Qt::NoButton,
                           Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view()->viewport(), &toward);
        QCOMPARE(view()->GetZoom(), 1.1f);
        QVERIFY(toward.isAccepted());
        QWheelEvent away(at, view()->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton,
                         Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(view()->viewport(), &away);
        QCOMPARE(view()->GetZoom(), 1.0f);
    }

    // The scrolled area is the image size times the zoom: 2000 * 1.1 by 1500 * 1.1. The image is
    // large so that an error in the factor shows in whole pixels.
    void zoomScrollsToImageSizeTimesZoom() {
        lutest::TempDir dir;
        App app;
        open(fits_ramp(dir, "wide.fit", 2000, 1500, 0));
        view()->OnZoomIn();
        QCOMPARE(view()->GetTotalSize(), QSize(2200, 1650));
    }

    // Without an image the read-out has only the position and the zoom. With one, the window
    // position is divided by the zoom and truncated to find the pixel.
    void cursorReadOutShowsThePixelUnderTheMouse() {
        lutest::TempDir dir;
        App app;
        QCOMPARE(view()->ReadOut(QPoint(3, 4)), QString("(3,4) zoom = 1.0"));
        open(fits_ramp(dir, "ramp.fit", 10, 10, 812));
        QCOMPARE(view()->ReadOut(QPoint(0, 0)), QString("(0,0) [l: 812], zoom = 1.0"));
        QCOMPARE(view()->ReadOut(QPoint(3, 2)), QString("(3,2) [l: 835], zoom = 1.0"));
        view()->SetZoom(2.0f);
        // At zoom 2 the point (7, 5) falls on (3.5, 2.5), so it shows pixel (3, 2), the same one
        // as before.
        QCOMPARE(view()->ReadOut(QPoint(7, 5)), QString("(3,2) [l: 835], zoom = 2.0"));
        // Moving the mouse must bring the same text to the status bar. The last position (1, 1) is
        // still pixel (0, 0) at zoom 2.
        QTest::mouseMove(view()->viewport(), QPoint(0, 0));
        QTest::mouseMove(view()->viewport(), QPoint(1, 1));
        QCOMPARE(CMainFrame::instance()->GetStatusText(), QString("(0,0) [l: 812], zoom = 2.0"));
    }

    // A bottom-up file and the flip option each turn the picture over, so both together cancel
    // out. The same ramp is used with and without the ROWORDER entry, which makes the header the
    // only difference between the files.
    void bottomUpFilesAndFlipVerticallyTurnThePictureOver() {
        lutest::TempDir dir;
        const std::string plain = fits_ramp(dir, "plain.fit", 10, 10, 812);
        const std::string up = dir.file("up.fit");
        const auto made = lutest::run_python("import sys\nfrom astropy.io import fits\n"
                                             "f = fits.open(sys.argv[1])\n"
                                             "f[0].header['ROWORDER'] = 'BOTTOM-UP'\n"
                                             "f.writeto(sys.argv[2])\n",
                                             {plain, up});
        QVERIFY2(made.status == 0, made.err.c_str());
        {
            App app;
            QAction* flip = CMainFrame::instance()->findChild<QAction*>("actionFlipVertically");
            QVERIFY(flip && flip->isCheckable() && !flip->isChecked());
            // The status bar keeps the file's own coordinates whichever way up.
            open(up);
            paint();
            // The top row on the screen is row 9 of the file, and its pixel 3 holds 812 + 93 =
            // 905.
            QCOMPARE(view()->ReadOut(QPoint(3, 0)), QString("(3,9) [l: 905], zoom = 1.0"));
            const QImage& shown = view()->GetDisplayBitmap();
            // The ramp rises towards the last file row, so a picture turned over is brighter at
            // the top than at the bottom.
            QVERIFY(qGray(shown.pixel(0, 0)) > qGray(shown.pixel(0, 9)));
            // The option takes effect on the open image at once: the top row is file row 0 again,
            // with 812 + 3 = 815.
            flip->setChecked(true);
            QCOMPARE(view()->ReadOut(QPoint(3, 0)), QString("(3,0) [l: 815], zoom = 1.0"));
            // The option stays on for the next file, so the top-down ramp is now the one turned
            // over.
            open(plain);
            QCOMPARE(view()->ReadOut(QPoint(3, 0)), QString("(3,9) [l: 905], zoom = 1.0"));
        }
        // The first App has closed, so the option can only come from the settings. The menu tick
        // and the view must agree on it.
        App again;
        QAction* flip = CMainFrame::instance()->findChild<QAction*>("actionFlipVertically");
        QVERIFY(flip->isChecked());
        QVERIFY(view()->GetFlipVertically());
    }

    // In a flat colour every red, green or blue site of the mosaic has the same value, so
    // interpolation must return exactly 4000, 2000 and 1000.
    void deMosaicShowsColourSensorsFramesInColour() {
        lutest::TempDir dir;
        const std::string cfa = dir.file("cfa.fit");
        // An RGGB mosaic of a flat colour (r 4000, g 2000, b 1000).
        const auto made = lutest::run_python("import sys, numpy\nfrom astropy.io import fits\n"
                                             "m = numpy.full((8, 8), 2000, numpy.uint16)\n"
                                             "m[0::2, 0::2] = 4000; m[1::2, 1::2] = 1000\n"
                                             "h = fits.Header(); h['BAYERPAT'] = 'RGGB'\n"
                                             "fits.PrimaryHDU(m, h).writeto(sys.argv[1])\n",
                                             {cfa});
        QVERIFY2(made.status == 0, made.err.c_str());
        {
            App app;
            QAction* debayer = CMainFrame::instance()->findChild<QAction*>("actionDebayer");
            QVERIFY(debayer && debayer->isCheckable() && !debayer->isChecked());
            open(cfa);
            // Row 4, column 4 is a red site, so the raw mosaic shows 4000 there as a single level.
            QCOMPARE(view()->ReadOut(QPoint(4, 4)), QString("(4,4) [l: 4000], zoom = 1.0"));
            // Ticking the option turns the image that is already open into colour, without opening
            // it again.
            debayer->setChecked(true);
            QCOMPARE(view()->ReadOut(QPoint(4, 4)),
                     QString("(4,4) [r:4000 g:2000 b:1000], zoom = 1.0"));
        }
        App again;
        QVERIFY(CMainFrame::instance()->findChild<QAction*>("actionDebayer")->isChecked());
        QVERIFY(lu_fits_debayer());
        // The restart has switched the reader's flag on from the settings. Removing the tick must
        // switch it off as well, and leaves it off for the tests that follow.
        CMainFrame::instance()->findChild<QAction*>("actionDebayer")->setChecked(false);
        QVERIFY(!lu_fits_debayer());
    }

    // One pixel differs from the rest and has three different channel values, so swapped channels
    // or a picture turned over would show in the results.
    void colourImagesKeepTheirChannels() {
        lutest::TempDir dir;
        QImage picture(4, 3, QImage::Format_RGB888);
        picture.fill(QColor(200, 100, 50));
        picture.setPixel(0, 0, qRgb(10, 20, 30));
        const QString path = QString::fromStdString(dir.file("colour.bmp"));
        QVERIFY(picture.save(path, "BMP"));
        App app;
        open(path.toStdString());
        QCOMPARE(view()->ReadOut(QPoint(0, 0)), QString("(0,0) [r:10 g:20 b:30], zoom = 1.0"));
        // Levels of 0 and 255 map each 8-bit value to itself, so the bitmap must show the original
        // colours.
        edit("blackEdit")->setText("0");
        edit("whiteEdit")->setText("255");
        paint();
        const QImage& shown = view()->GetDisplayBitmap();
        QCOMPARE(QColor(shown.pixel(0, 0)), QColor(10, 20, 30));
        QCOMPARE(QColor(shown.pixel(3, 2)), QColor(200, 100, 50));
        // (b + g + r) * 0.33333 summed with truncation: 19.9998 once, 116.6655 eleven times.
        QCOMPARE(view()->GetMeanLevel(), double((19 + 11 * 116) / 12));
    }

    // First the formula alone: 33267.5 is halfway between the mean 1000 and the maximum 65535.
    // Then the button, which must give what the same function returns for the open image.
    void stretchOnASixteenBitImage() {
        const auto [black, white] = CMyDialogBar::StretchLevels(0, 65535, 1000);
        QCOMPARE(black, 0.0);
        QCOMPARE(white, 33267.5);
        lutest::TempDir dir;
        App app;
        // 100 x 100, background 1000, one pixel 65535 and one 0: mean 1000 after truncation.
        std::vector<int> values(10000, 1000);
        // The two extreme pixels fix the minimum at 0 and the maximum at 65535, although the rest
        // of the image is flat.
        values[0] = 0;
        values[1] = 65535;
        const std::string path = dir.file("faint.fit");
        lumoratest::write_fits16(path, 100, 100, values, true);
        open(path);
        paint();
        // Taken from the view rather than written as a constant, so the function below gets the
        // same mean as the one on display. Painting has to come first.
        const double mean = view()->GetMeanLevel();
        bar()->stretchButton()->click();
        // min_value and max_value are not const members, hence the casts on the const pointer.
        const luImageBody* body = CLumoraDoc::instance()->GetImage()->body();
        const auto expected =
            CMyDialogBar::StretchLevels(const_cast<luImageBody*>(body)->min_value(),
                                        const_cast<luImageBody*>(body)->max_value(), mean);
        // The edits hold whole numbers, and the level is read back from them, so the fraction of
        // the computed level is lost in both places.
        QCOMPARE(edit("blackEdit")->text(), QString::number(std::trunc(expected.first), 'f', 0));
        QCOMPARE(edit("whiteEdit")->text(), QString::number(std::trunc(expected.second), 'f', 0));
        QCOMPARE(bar()->GetWhiteLevel(), std::trunc(expected.second));
    }

    // With the lock set, the next image takes over the typed levels and the zoom. Without it, each
    // image starts from its own minimum and maximum, at zoom 1 and scrolled to the corner.
    void lockKeepsZoomLevelsGammaAndResampleForTheNextImage() {
        lutest::TempDir dir;
        App app;
        open(fits_ramp(dir, "a.fit", 200, 100, 100));
        edit("blackEdit")->setText("150");
        edit("whiteEdit")->setText("900");
        view()->OnZoomIn();
        bar()->findChild<QCheckBox*>("lockCheck")->setChecked(true);
        // This ramp runs from 5000 to 24999, so keeping 150 and 900 cannot be mistaken for levels
        // found from the image.
        open(fits_ramp(dir, "b.fit", 200, 100, 5000));
        QCOMPARE(bar()->GetBlackLevel(), 150.0);
        QCOMPARE(bar()->GetWhiteLevel(), 900.0);
        QCOMPARE(view()->GetZoom(), 1.1f);
        bar()->findChild<QCheckBox*>("lockCheck")->setChecked(false);
        // The folder holds just the two files, so going back from b.fit opens a.fit, now with the
        // lock off. Its own levels, 100 and 20099, replace the typed ones.
        CLumoraDoc::instance()->OnPrev();
        QCOMPARE(view()->GetZoom(), 1.0f);
        QCOMPARE(view()->GetScrollPosition(), QPoint(0, 0));
        luImageBody* body = CLumoraDoc::instance()->GetImage()->body();
        QCOMPARE(bar()->GetBlackLevel(), std::trunc(body->min_value()));
        QCOMPARE(bar()->GetWhiteLevel(), std::trunc(body->max_value()));
    }

    // A refused factor gives exactly one message and leaves the image as it was. take_messages
    // empties the list, so each step counts only its own messages.
    void resamplingOutsideTheLimitsIsRefused() {
        lutest::TempDir dir;
        App app;
        open(fits_ramp(dir, "big.fit", 2000, 1500, 0));
        // Doubling both sides would give 4000 x 3000, 12 million pixels, which is refused. The
        // factor 1.5 gives 3000 x 2250, 6.75 million, and is accepted.
        edit("resampleEdit")->setText("2.0");
        bar()->applyButton()->click();
        auto messages = lumoratest::take_messages();
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].text, QString("Too big resulting image, reduce resampling factor"));
        QCOMPARE(CLumoraDoc::instance()->GetImage()->xdim(), 2000);
        edit("resampleEdit")->setText("1.5");
        bar()->applyButton()->click();
        QVERIFY(lumoratest::take_messages().empty());
        QCOMPARE(CLumoraDoc::instance()->GetImage()->xdim(), 3000);
        QCOMPARE(CLumoraDoc::instance()->GetImage()->ydim(), 2250);
        // 0.001 would leave about 2 x 1 pixels. Text that reads as not-a-number and a negative
        // factor must end in the same refusal and not reach the resampling.
        for (const char* tiny : {"0.001", "nan", "-2"}) {
            edit("resampleEdit")->setText(tiny);
            bar()->applyButton()->click();
            messages = lumoratest::take_messages();
            QCOMPARE(int(messages.size()), 1);
            QCOMPARE(messages[0].text,
                     QString("Too small resulting image, increase resampling factor"));
        }
        // Reset returns to the 2000 pixels of the file, not to the resampled image, and puts the
        // default texts back into the edits.
        bar()->resetButton()->click();
        QCOMPARE(CLumoraDoc::instance()->GetImage()->xdim(), 2000);
        QCOMPARE(edit("resampleEdit")->text(), QString("1."));
        QCOMPARE(edit("gammaEdit")->text(), QString("0."));
    }

    // Covers both directions: a typed level is read back at once, and a moved slider writes its
    // level into the edit. The stretch button works only while there is an image.
    void barControlsFollowTheLevels() {
        lutest::TempDir dir;
        App app;
        QVERIFY(!bar()->stretchButton()->isEnabled());
        // 4096 pixels in steps of 16 reach 65520, so the ramp spans nearly the full 16-bit range
        // without wrapping.
        open(fits_ramp(dir, "a.fit", 64, 64, 0, 16));
        QVERIFY(bar()->stretchButton()->isEnabled());
        QCOMPARE(bar()->bits(), 16);
        edit("whiteEdit")->setText("32767");
        QCOMPARE(bar()->GetWhiteLevel(), 32767.0);
        auto* slider = bar()->findChild<QSlider*>("whiteSlider");
        slider->setValue(256);
        // setValue does not emit sliderReleased, which a user's drag would, so the test emits it
        // to have the level taken over.
        emit slider->sliderReleased();
        // 256 / (1024 / 65535) = 16383.75, shown truncated and read back from the edit.
        QCOMPARE(edit("whiteEdit")->text(), QString("16383"));
        QCOMPARE(bar()->GetWhiteLevel(), 16383.0);
    }

    // Of several dropped files only the first is opened. The second does not exist, so trying it
    // would leave a message and fail the last check.
    void aDroppedFileOpens() {
        lutest::TempDir dir;
        App app;
        const std::string path = fits_ramp(dir, "dropped.fit", 10, 10, 0);
        QMimeData mime;
        mime.setUrls({QUrl::fromLocalFile(q(path)), QUrl::fromLocalFile(q(dir.file("other.fit")))});
        // A drop is accepted only after a drag has entered, so the events are sent in the order in
        // which Qt would deliver them.
        QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view()->viewport(), &drop);
        QCOMPARE(CLumoraDoc::instance()->GetTitle(), q(path) + " [16u]");
        QVERIFY(lumoratest::take_messages().empty());
    }

    // The short header has two lines, the long one a line for every entry of the file's header, in
    // the form "name : value".
    void headerOverlays() {
        lutest::TempDir dir;
        App app;
        std::vector<QPoint> stars;
        open(fits_star_field(dir, 300, 200, stars));
        view()->SetHeaderMode(CLumoraView::ShortHeader, QPoint(10, 10));
        const QStringList brief = view()->HeaderLines();
        QCOMPARE(brief.size(), 2);
        QCOMPARE(brief[0], QString("?"));
        QVERIFY(brief[1].startsWith("Exposure: "));
        view()->SetHeaderMode(CLumoraView::LongHeader, QPoint(10, 10));
        const QStringList all = view()->HeaderLines();
        QCOMPARE(all.size(), int(CLumoraDoc::instance()->GetImage()->header()->size()));
        QVERIFY(all.front().startsWith("SIMPLE : "));
        // Positions of the overlay are kept in image pixels: at zoom 0.5 the window point (21, 9)
        // becomes (42, 18). The line step is checked at the same zoom.
        view()->SetZoom(0.5f);
        QCOMPARE(view()->HeaderLineStep(), 32);
        QCOMPARE(view()->HeaderAnchorAt(QPoint(21, 9)), QPoint(42, 18));
    }

    // The middle column is the text expected in the black edit when its slider stands at 512 of
    // 1024.
    void signedImagesAreShownAsSigned_data() {
        QTest::addColumn<QString>("dtype");
        QTest::addColumn<double>("factor");
        QTest::addColumn<bool>("isSigned");
        QTest::addColumn<int>("shift");
        QTest::addColumn<int>("bzero");
        QTest::addColumn<QString>("middle");
        QTest::newRow("BITPIX 16") << "int16" << 1.0 << true << 0 << 0 << "0";
        QTest::newRow("BITPIX 32") << "int32" << 1000.0 << true << 0 << 0 << "0";
        // The factor 0.05 brings the values to -60..121, which fits a signed byte.
        QTest::newRow("BITPIX 8, BZERO -128") << "int8" << 0.05 << true << 0 << 0 << "0";
        // Values beyond the signed bytes' range: the sliders span 16 bits.
        QTest::newRow("BITPIX 8, BZERO -1000") << "uint8" << 0.05 << true << -900 << -1000 << "0";
        // Negative values are read as 0, so this image counts as unsigned and the middle is 65535
        // / 2, truncated.
        QTest::newRow("float, negatives at 0") << "float32" << 1.0 << false << 0 << 0 << "32767";
    }
    // Follows each kind of file from opening to the slider and compares it with the numbers that
    // Python worked out.
    void signedImagesAreShownAsSigned() {
        QFETCH(QString, dtype);
        QFETCH(double, factor);
        QFETCH(bool, isSigned);
        QFETCH(int, shift);
        QFETCH(int, bzero);
        QFETCH(QString, middle);
        lutest::TempDir dir;
        const AstropyRamp r = astropy_ramp(dir, dtype.toStdString(), factor, shift, bzero);
        QVERIFY(!r.counts.empty());
        App app;
        open(r.path);
        QCOMPARE(CLumoraDoc::instance()->GetImage()->body()->is_signed(), isSigned);
        // A newly opened image has its own lowest and highest value as levels, including a minus
        // sign where there is one.
        QCOMPARE(edit("blackEdit")->text(), QString::number(r.lo));
        QCOMPARE(edit("whiteEdit")->text(), QString::number(r.hi));
        paint();
        QCOMPARE(view()->GetMeanLevel(), double(r.mean));
        const QImage& shown = view()->GetDisplayBitmap();
        // With those levels the lowest pixel must come out black and the highest white. Treating
        // negative values as unsigned would make them the brightest.
        QCOMPARE(qGray(shown.pixel(0, 0)), 0);
        QCOMPARE(qGray(shown.pixel(63, 47)), 255);
        QCOMPARE(view()->ReadOut(QPoint(0, 0)), QString("(0,0) [l: %1], zoom = 1.0").arg(r.lo));
        bar()->stretchButton()->click();
        // The stretch may narrow the levels but must not leave the range of the image or swap
        // their order.
        QVERIFY2(bar()->GetBlackLevel() >= double(r.lo) &&
                     bar()->GetBlackLevel() < bar()->GetWhiteLevel() &&
                     bar()->GetWhiteLevel() <= double(r.hi),
                 qPrintable(
                     QString("%1 .. %2").arg(bar()->GetBlackLevel()).arg(bar()->GetWhiteLevel())));
        // A signed image's sliders have 0 in the middle, its lowest value to the left.
        auto* slider = bar()->findChild<QSlider*>("blackSlider");
        // Undoes the stretch, so the black slider stands for the lowest value again.
        bar()->findChild<QPushButton*>("resetButton")->click();
        // The lowest value is negative here, so its place is left of the middle but not at the
        // very end of the slider.
        if (isSigned)
            QVERIFY2(slider->value() > 0 && slider->value() < 512,
                     qPrintable(QString::number(slider->value())));
        slider->setValue(512);
        emit slider->sliderReleased();
        QCOMPARE(edit("blackEdit")->text(), middle);
    }

    // The strip belongs to the bar and is off at first. The test switches it on, checks its counts
    // against Python's, and then follows it through a typed level, another image, closing and a
    // restart.
    void histogramStripIsRememberedAndFollowsImageAndLevels() {
        lutest::TempDir dir;
        const AstropyRamp r = astropy_ramp(dir, "int16", 1.0);
        QVERIFY(!r.counts.empty());
        {
            App app;
            auto* action = CMainFrame::instance()->findChild<QAction*>("actionHistogramStrip");
            QVERIFY(action && action->isCheckable() && !action->isChecked());
            CHistogramStrip* strip = bar()->histogramStrip();
            QVERIFY(strip->isHidden());
            open(r.path);
            // A hidden strip counts nothing, even with an image open.
            QCOMPARE(strip->histogram().count, std::size_t(0));
            // Measured before the strip is shown, so that the comparison below proves that the bar
            // makes room for it.
            const int lower = bar()->sizeHint().height();
            action->setChecked(true);
            QVERIFY(!strip->isHidden());
            QVERIFY(bar()->sizeHint().height() > lower);
            // A reference to the strip's own histogram, not a copy, so the checks after the next
            // image and after closing see the new state through it.
            const luHistogram& h = strip->histogram();
            QCOMPARE(h.count, std::size_t(64 * 48));
            QCOMPARE(h.lo, double(r.lo));
            QCOMPARE(h.hi, double(r.hi));
            // Each bin stands for a single value here, and bin 0 counts the lowest, -1200. The two
            // arrays therefore match index by index.
            for (std::size_t v = 0; v < r.counts.size(); ++v)
                QCOMPARE(h.bins[v], r.counts[v]);
            // The bins are gathered into one count for each pixel column. No pixel may be lost or
            // counted twice, so the columns add up to all 3072.
            const auto columns = strip->ColumnCounts();
            QCOMPARE(int(columns.size()), strip->width());
            QCOMPARE(std::accumulate(columns.begin(), columns.end(), std::size_t(0)), h.count);
            // The levels are still the image's lowest and highest value, so their marks stand in
            // the first and last column.
            QCOMPARE(strip->ColumnOf(bar()->GetBlackLevel()), 0);
            QCOMPARE(strip->ColumnOf(bar()->GetWhiteLevel()), strip->width() - 1);
            // A typed level moves its mark.
            edit("blackEdit")->setText("0");
            // Zero lies inside the range -1200..2420, so its column cannot be at either end.
            const int zero = strip->ColumnOf(0);
            QVERIFY(zero > 0 && zero < strip->width() - 1);
            // Reads the top pixel of that column from a fresh picture of the strip, which must
            // have the colour of the black mark.
            QCOMPARE(QColor(strip->grab().toImage().pixel(zero, 0)), QColor(80, 160, 255));
            // Opening another image refills the histogram: 100 pixels from 812 to 911. Closing the
            // image empties it.
            open(fits_ramp(dir, "ramp.fit", 10, 10, 812));
            QCOMPARE(h.lo, 812.0);
            QCOMPARE(h.hi, 911.0);
            CLumoraDoc::instance()->OnFileClose();
            QCOMPARE(h.count, std::size_t(0));
        }
        App again;
        QVERIFY(CMainFrame::instance()->findChild<QAction*>("actionHistogramStrip")->isChecked());
        QVERIFY(!bar()->histogramStrip()->isHidden());
    }

    // The pictures are for a person to judge. The checks only make sure that the stars and
    // triangles exist and that the files were written.
    void screenshots() {
        lutest::TempDir dir;
        App app;
        CMainFrame* frame = CMainFrame::instance();
        frame->resize(960, 720);
        std::vector<QPoint> centres;
        open(fits_star_field(dir, 900, 600, centres));
        paint();
        bar()->stretchButton()->click();
        const QString folder = lumoratest::screenshot_folder();
        QVERIFY(frame->grab().save(folder + "/lumora_stretched.png"));
        // The stars must be found first, because the triangles are formed from them. The matcher
        // fills the view's own star list, so the next picture shows the marks.
        luImageMatcher* matcher = CLumoraDoc::instance()->GetMatcher();
        QVERIFY(matcher->find_stars(CLumoraDoc::instance()->GetImage(), view()->GetStarList(), 15));
        QCOMPARE(int(view()->GetStarList().size()), 15);
        QVERIFY(matcher->find_triangles());
        QVERIFY(matcher->triangles()->triangle_size() > 0);
        QVERIFY(frame->grab().save(folder + "/lumora_stars.png"));
        // Both lists are emptied so that the marks do not cover the header pictures that follow.
        view()->GetStarList().clear();
        matcher->triangles()->deleteTriangles();
        view()->SetHeaderMode(CLumoraView::LongHeader, QPoint(20, 20));
        QVERIFY(frame->grab().save(folder + "/lumora_long_header.png"));
        view()->SetHeaderMode(CLumoraView::ShortHeader, QPoint(20, 20));
        view()->SetZoom(2.0f);
        // Brings the scroll ranges into line with the new zoom before the picture is taken.
        view()->UpdateScrollSizes();
        QVERIFY(frame->grab().save(folder + "/lumora_short_header_zoom2.png"));
    }

    // A dark-subtracted frame: the star field less 1300, background near -300.
    void signedScreenshots() {
        lutest::TempDir dir;
        std::vector<QPoint> centres;
        const std::string field = fits_star_field(dir, 900, 600, centres);
        const std::string dark_subtracted = dir.file("signed.fit");
        // The 16-bit unsigned data is widened to 32 bits first, since subtracting 1300 from a
        // background of 1000 would wrap round. The brightest stars then exceed the signed 16-bit
        // range and are clipped at 32767.
        const auto made = lutest::run_python(
            "import sys, numpy as np\nfrom astropy.io import fits\n"
            "d = np.clip(fits.getdata(sys.argv[1]).astype(np.int32) - 1300, -32768, 32767)\n"
            "fits.PrimaryHDU(d.astype(np.int16)).writeto(sys.argv[2])\n",
            {field, dark_subtracted});
        QVERIFY2(made.status == 0, made.err.c_str());
        App app;
        CMainFrame* frame = CMainFrame::instance();
        frame->resize(960, 760);
        // Switched on before the image is opened, so the strip is part of both pictures.
        frame->findChild<QAction*>("actionHistogramStrip")->setChecked(true);
        open(dark_subtracted);
        paint();
        bar()->stretchButton()->click();
        const QString folder = lumoratest::screenshot_folder();
        QVERIFY(frame->grab().save(folder + "/lumora_signed_stretched.png"));
        bar()->autoStretchButton()->click();
        // The background lies near -300, so a black level at or above zero would hide nearly the
        // whole sky.
        QVERIFY(bar()->GetBlackLevel() < 0);
        QVERIFY(frame->grab().save(folder + "/lumora_signed_auto_histogram.png"));
    }
};

// The macro creates the QApplication that must exist before any widget, and passes the command
// line to QtTest, so a single test can be run by giving its name.
QTEST_MAIN(ViewTest)
#include "test_viewer_view.moc"
