// Every real sample file opens in the view without a crash and paints; the
// ones the engine cannot read show the open-failure message.
#include "viewertest.h"

#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMyDialogBar.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"

#include "testsupport.h"

#include <QAction>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <filesystem>

namespace fs = std::filesystem;

// Opens sample files through the document, lets the view render them and checks what comes out.
// The data-driven test has one row per sample and two paths: a failed open ends at the message
// check, a good one goes on through painting, stretching, header and read-out. The other test
// loads one known image, flips and auto-stretches it, checks its median grey and saves
// screenshots. Both create their App before they use the objects behind instance().
class RealDataTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumoratest::isolate(); }

    void everySampleOpensAndPaints_data() {
        QTest::addColumn<QString>("path");
        if (!lutest::have_testdata())
            return;
        std::vector<std::string> files;
        for (const auto& e : fs::recursive_directory_iterator(lutest::testdata("")))
            if (e.is_regular_file() && e.path().filename() != "README.md")
                files.push_back(e.path().string());
        // Directory iteration has no fixed order; sorting keeps the rows in the same order on each
        // run.
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            QTest::newRow(fs::path(f).filename().c_str()) << QString::fromStdString(f);
    }
    void everySampleOpensAndPaints() {
        if (!lutest::have_testdata())
            QSKIP("the shared sample files are absent");
        // Must follow the skip: without samples there are no rows, yet Qt Test still calls the
        // function once, and QFETCH needs a row to read from.
        QFETCH(QString, path);
        lumoratest::App app;
        // Drops messages left from before, so that the count below covers this file alone.
        lumoratest::take_messages();
        CLumoraDoc* doc = CLumoraDoc::instance();
        const bool opened = doc->OpenImage(path, true);
        CLumoraView::instance()->RefreshImage();
        // Taken after the refresh, so a message raised while rendering counts as well as one from
        // opening.
        const auto messages = lumoratest::take_messages();
        if (!opened) {
            QCOMPARE(int(messages.size()), 1);
            QCOMPARE(messages[0].text,
                     QString::fromStdString(lu_open_failure_message(path.toStdString())));
            return;
        }
        QVERIFY(messages.empty());
        luImageFile* image = doc->GetImage();
        CLumoraView::instance()->viewport()->grab();
        // An image with a zero dimension has no pixel size to compare, but it still goes through
        // the steps below.
        if (image->xdim() >= 1 && image->ydim() >= 1)
            QCOMPARE(CLumoraView::instance()->GetDisplayBitmap().size(),
                     QSize(image->xdim(), image->ydim()));
        QVERIFY(CLumoraView::instance()->GetMeanLevel() >= 0.0);
        // From here on no result is checked: the steps pass if they return, with the second grab()
        // forcing a repaint of the stretched image.
        CMyDialogBar::instance()->stretchButton()->click();
        CLumoraView::instance()->viewport()->grab();
        CLumoraView::instance()->OnImageHeader();
        CLumoraView::instance()->ReadOut(QPoint(5, 5));
    }

    // The survey image the right way up (FITS row 1 at the bottom) with the auto stretch:
    // the sky background lands near a quarter, for a person to look at.
    void horseHeadFlippedWithTheAutoStretch() {
        if (!lutest::have_testdata())
            QSKIP("the shared sample files are absent");
        lumoratest::App app;
        CMainFrame* frame = CMainFrame::instance();
        frame->resize(1000, 1060);
        const QString path = QString::fromStdString(lutest::testdata("fits-single/HorseHead.fits"));
        QVERIFY(CLumoraDoc::instance()->OpenImage(path, true));
        CLumoraView::instance()->RefreshImage();
        frame->findChild<QAction*>("actionFlipVertically")->setChecked(true);
        CMyDialogBar::instance()->autoStretchButton()->click();
        // A midtones value other than 0.5 shows that the click really set a stretch.
        QVERIFY(CMyDialogBar::instance()->GetMidtones() != 0.5);
        CLumoraView::instance()->viewport()->grab();
        const QImage& shown = CLumoraView::instance()->GetDisplayBitmap();
        std::vector<int> levels;
        // Every third pixel in both directions is sampled, about one in nine, which is plenty for
        // a median.
        for (int y = 0; y < shown.height(); y += 3)
            for (int x = 0; x < shown.width(); x += 3)
                levels.push_back(qGray(shown.pixel(x, y)));
        // nth_element puts only the middle value in its sorted place, which is all a median needs.
        std::nth_element(levels.begin(), levels.begin() + levels.size() / 2, levels.end());
        const int median = levels[levels.size() / 2];
        // A quarter of 255 is about 64, so the range allows some ten grey levels either way.
        QVERIFY2(median >= 55 && median <= 75, qPrintable(QString::number(median)));
        QVERIFY(frame->grab().save(lumoratest::screenshot_folder() + "/lumora_horsehead_auto.png"));
        frame->findChild<QAction*>("actionHistogramStrip")->setChecked(true);
        QVERIFY(frame->grab().save(lumoratest::screenshot_folder() +
                                   "/lumora_horsehead_histogram.png"));
        frame->findChild<QAction*>("actionHistogramStrip")->setChecked(false);
        frame->findChild<QAction*>("actionFlipVertically")->setChecked(false);
    }
};

QTEST_MAIN(RealDataTest)
#include "test_viewer_realdata.moc"
