// Every real sample file opens in the view without a crash and paints; the
// ones the engine cannot read show the open-failure message.
#include "viewertest.h"

#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMyDialogBar.h"

#include "lucore/luHeaderSummary.h"
#include "lucore/luImageFile.h"

#include "testsupport.h"

#include <QPushButton>
#include <QTest>

#include <filesystem>

namespace fs = std::filesystem;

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
        std::sort(files.begin(), files.end());
        for (const auto& f : files)
            QTest::newRow(fs::path(f).filename().c_str()) << QString::fromStdString(f);
    }
    void everySampleOpensAndPaints() {
        if (!lutest::have_testdata())
            QSKIP("the shared sample files are absent");
        QFETCH(QString, path);
        lumoratest::App app;
        lumoratest::take_messages();
        CLumoraDoc* doc = CLumoraDoc::instance();
        const bool opened = doc->OpenImage(path, true);
        CLumoraView::instance()->RefreshImage();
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
        if (image->xdim() >= 1 && image->ydim() >= 1)
            QCOMPARE(CLumoraView::instance()->GetDisplayBitmap().size(),
                     QSize(image->xdim(), image->ydim()));
        QVERIFY(CLumoraView::instance()->GetMeanLevel() >= 0.0);
        CMyDialogBar::instance()->stretchButton()->click();
        CLumoraView::instance()->viewport()->grab();
        CLumoraView::instance()->OnImageHeader();
        CLumoraView::instance()->ReadOut(QPoint(5, 5));
    }
};

QTEST_MAIN(RealDataTest)
#include "test_viewer_realdata.moc"
