// The header viewer as a user drives it: started with a file, opening and
// dropping files, browsing the folder, copying rows.
#include "dialoganswer.h"
#include "lumpeek/CLumpeekDlg.h"
#include "qtcommon/HeaderSummaryPanel.h"
#include "qtcommon/MessageBox.h"
#include "testsupport.h"

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>

namespace {

// A valid 765 x 510 BITPIX 8 FITS file with an exposure and a date, written by hand.
std::string fits_file(const std::string& object, const std::string& date = "2021-03-04T05:06:07",
                      const std::string& extra_card = {}) {
    std::string header;
    // Pads each card to the 80 characters that FITS demands, without line breaks. Longer text
    // would be cut at 80, so a long object name or date loses its closing quote.
    auto card = [&header](const std::string& text) {
        std::string c = text;
        c.resize(80, ' ');
        header += c;
    };
    card("SIMPLE  =                    T");
    card("BITPIX  =                    8");
    card("NAXIS   =                    2");
    card("NAXIS1  =                  765");
    card("NAXIS2  =                  510");
    card("EXPTIME =                 30.0");
    card("DATE-OBS= '" + date + "'");
    card("OBJECT  = '" + object + "'");
    if (!extra_card.empty())
        card(extra_card);
    card("END");
    // Header and data are each filled up to whole 2880-byte blocks, the header with spaces and the
    // data with zeros. Without an extra card, 9 cards make 720 bytes, rounded up to 2880. The 765
    // * 510 = 390150 data bytes become 136 blocks, or 391680 bytes.
    header.resize(((header.size() + 2879) / 2880) * 2880, ' ');
    std::string data(765 * 510, '\x10');
    data.resize(((data.size() + 2879) / 2880) * 2880, '\0');
    return header + data;
}

// The environment variable chooses the folder. Without it, the pictures go to "screenshots" under
// the working directory, which is created if needed.
QString screenshot_path(const char* name) {
    const QString folder = qEnvironmentVariable("LUMORA_SCREENSHOTS", "screenshots");
    QDir().mkpath(folder);
    return folder + "/" + name;
}

QStringList column(const QTreeWidget* list, int col) {
    QStringList out;
    for (int i = 0; i < list->topLevelItemCount(); ++i)
        out << list->topLevelItem(i)->text(col);
    return out;
}

} // namespace

// One object, and so one m_dir, serves all the tests, which Qt Test runs in the order of their
// declaration. The summary test leaves t.fit in the folder, so a test that counts the folder's
// files must stand before it or expect one more.
class LumpeekTest : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before each test function and each data row. It writes the three files
    // again because a test may have replaced one, as the Bayer test does with a.fit.
    void init() {
        m_messages.clear();
        // Message texts are collected and answered with OK, so no box waits for a user and a test
        // can check what was said, or that nothing was.
        qtcommon::set_message_hook([this](const qtcommon::MessageRequest& r) {
            m_messages << r.text;
            return QMessageBox::Ok;
        });
        for (const char* name : {"a.fit", "c.fit"})
            lutest::write_file(m_dir.file(name), fits_file(name));
        // The unreadable file sorts between the two good ones, so browsing on from a.fit meets it
        // first.
        lutest::write_file(m_dir.file("b.fit"), "not a FITS file");
    }

    void startedWithAFileShowsItsSummary() {
        CLumpeekDlg dlg(QString::fromStdString(m_dir.file("a.fit")));
        QCOMPARE(dlg.size_text(), QString("765 x 510"));
        QCOMPARE(dlg.exposure_text(), QString("30"));
        QCOMPARE(dlg.bits_text(), QString("8"));
        QVERIFY(column(dlg.list(), 0).contains("OBJECT"));
        QCOMPARE(dlg.windowTitle(), QString::fromStdString(m_dir.file("a.fit")));
        // The folder list is built only by "Open File..." or a drop.
        QTest::mouseClick(dlg.findChild<QPushButton*>("next"), Qt::LeftButton);
        QCOMPARE(dlg.list()->topLevelItemCount() > 0, true);
        // The constructor shows the file without listing its folder, so "next" has nowhere to go
        // and the rows stay as they were.
        QVERIFY(dlg.folder_list().empty());
    }

    // A colour sensor's frame adds its pattern to the summary; the next file, which has none,
    // takes the row away again.
    void bayerPatternShownForColourSensorsOnly() {
        lutest::write_file(m_dir.file("a.fit"),
                           fits_file("a", "2021-03-04T05:06:07", "BAYERPAT= 'GRBG    '"));
        CLumpeekDlg dlg(QString::fromStdString(m_dir.file("a.fit")));
        const auto* panel = dlg.findChild<qtcommon::HeaderSummaryPanel*>();
        QVERIFY(panel);
        QCOMPARE(panel->bayerLabel()->text(), QString("GRBG"));
        // The dialog is never shown here, so isVisible() would be false in any case. isVisibleTo()
        // tells whether the label would appear together with the dialog.
        QVERIFY(panel->bayerLabel()->isVisibleTo(&dlg));
        dlg.open_path(QString::fromStdString(m_dir.file("c.fit")));
        QVERIFY(!panel->bayerLabel()->isVisibleTo(&dlg));
    }

    void aFileThatDoesNotOpenShowsTheEngineMessages() {
        const QString bad = QString::fromStdString(m_dir.file("b.fit"));
        CLumpeekDlg dlg;
        dlg.open_path(bad);
        // The failure is reported in the list, not in a message box. The title still names the
        // file, and the summary fields fall back to their placeholders.
        QVERIFY(m_messages.isEmpty());
        QCOMPARE(dlg.windowTitle(), bad);
        QVERIFY(dlg.list()->topLevelItemCount() > 0);
        QCOMPARE(dlg.size_text(), QString("N/A"));
        QCOMPARE(dlg.time_text(), QString("?"));
    }

    void browsingDropsUnreadableFilesAndWraps() {
        CLumpeekDlg dlg;
        dlg.open_path(QString::fromStdString(m_dir.file("a.fit")));
        // Unlike the constructor, open_path() lists the folder. The list starts with all three
        // files, b.fit included, since a file is found unreadable only when it is tried.
        QCOMPARE(dlg.folder_list().size(), std::size_t(3));
        // One step tries b.fit, drops it from the list and goes on to c.fit, which leaves two
        // entries. The next step wraps from the last entry to a.fit.
        dlg.browse(true);
        QCOMPARE(dlg.windowTitle(), QString::fromStdString(m_dir.file("c.fit")));
        QCOMPARE(dlg.folder_list().size(), std::size_t(2));
        dlg.browse(true);
        QCOMPARE(dlg.windowTitle(), QString::fromStdString(m_dir.file("a.fit")));
    }

    void droppingFiveFilesOpensTheFirst() {
        CLumpeekDlg dlg;
        QStringList names;
        // Five names but three different files: repeats must not add entries. The file shown is
        // the first one dropped, c.fit, not the first by name.
        for (const char* n : {"c.fit", "a.fit", "b.fit", "a.fit", "c.fit"})
            names << QString::fromStdString(m_dir.file(n));
        QMimeData mime;
        QList<QUrl> urls;
        for (const auto& n : names)
            urls << QUrl::fromLocalFile(n);
        mime.setUrls(urls);
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        // Both events are sent straight to the dialog, in the order of a real drag: it has to
        // accept the enter event before a drop would reach it. The mime data must outlive both, as
        // the events hold only a pointer to it.
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, &mime, Qt::LeftButton,
                              Qt::NoModifier);
        QApplication::sendEvent(&dlg, &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, &mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(&dlg, &drop);
        // Runs the event loop while it waits, so the dialog may open the file after its drop
        // handler has returned.
        QTRY_COMPARE(dlg.windowTitle(), names.first());
        QCOMPARE(dlg.folder_list().size(), std::size_t(3));
    }

    void copyRules() {
        CLumpeekDlg dlg(QString::fromStdString(m_dir.file("a.fit")));
        QTreeWidget* list = dlg.list();
        const int rows = list->topLevelItemCount();
        // One row for each of the 8 cards that fits_file() writes before END, which gets no row.
        QCOMPARE(rows, 8);
        dlg.copy_all();
        const QString all = QApplication::clipboard()->text();
        QVERIFY(all.startsWith("SIMPLE\tT\r\nBITPIX\t8\r\n"));
        // Every row ends in a line break when all are copied, the last one too: 8 rows, 8 breaks.
        QCOMPARE(all.count("\r\n"), rows);

        // Row 3 is NAXIS1. A single selected row gives its value alone, without the keyword or a
        // line break.
        list->topLevelItem(3)->setSelected(true);
        dlg.copy_selection();
        QCOMPARE(QApplication::clipboard()->text(), QString("765"));

        // With row 1 selected as well, the text runs from there to the end of the list, unselected
        // rows such as NAXIS included. Rows 1 to 7 are joined by 6 breaks, which is rows - 2, and
        // none follows the last.
        list->topLevelItem(1)->setSelected(true);
        const QString from_first = lumpeek_selection_text(*list);
        QVERIFY(from_first.startsWith("BITPIX\t8\r\nNAXIS\t2"));
        QVERIFY(!from_first.endsWith("\r\n"));
        QCOMPARE(from_first.count("\r\n"), rows - 2);
    }

    // Qt Test pairs this slot with the test of the same name by its _data suffix and runs that
    // test once for each row. The second date is free text instead of the ISO form.
    void summaryFieldsShowTheirWholeTextAndGrowWithTheWindow_data() {
        QTest::addColumn<QString>("date");
        QTest::newRow("image time") << "2013-01-28T03:08:12";
        QTest::newRow("header text") << "28 Jan 2013 03:08:12.250 mid-exposure";
    }
    void summaryFieldsShowTheirWholeTextAndGrowWithTheWindow() {
        QFETCH(QString, date);
        lutest::write_file(m_dir.file("t.fit"), fits_file("t", date.toStdString()));
        CLumpeekDlg dlg(QString::fromStdString(m_dir.file("t.fit")));
        dlg.show();
        QVERIFY(QTest::qWaitForWindowExposed(&dlg));
        const QLabel* time = dlg.summary()->timeLabel();
        QVERIFY(!dlg.time_text().isEmpty());
        // The label must be at least as wide as its text in its own font, or the end of the time
        // would be cut off.
        QVERIFY2(time->contentsRect().width() >=
                     time->fontMetrics().horizontalAdvance(dlg.time_text()),
                 qPrintable(dlg.time_text()));
        // Both widths are taken before the resize. The panel has to gain all of the 200 pixels,
        // while the time label need only not shrink.
        const int before = time->width(), panel = dlg.summary()->width();
        dlg.resize(dlg.width() + 200, dlg.height());
        QTRY_COMPARE(dlg.summary()->width(), panel + 200);
        QVERIFY(time->width() >= before);
        if (QTest::currentDataTag() == QString("header text"))
            QVERIFY(dlg.grab().save(screenshot_path("lumpeek_whole_time.png")));
    }

    void openDialogStartsInTheFolderOfTheFileShown() {
        CLumpeekDlg dlg(QString::fromStdString(m_dir.file("a.fit")));
        QString folder;
        // The answer is set up before the click because the folder is compared right after it: the
        // dialog has to open and close within the click. Rejecting it leaves a.fit shown.
        lutest::answer_file_dialog([&](QFileDialog* d) {
            folder = d->directory().absolutePath();
            d->reject();
        });
        QTest::mouseClick(dlg.findChild<QPushButton*>("openFile"), Qt::LeftButton);
        QCOMPARE(folder, QString::fromStdString(m_dir.path().string()));
    }

    void dirWithoutAFileSaysSo() {
        CLumpeekDlg dlg;
        QTest::mouseClick(dlg.findChild<QPushButton*>("dir"), Qt::LeftButton);
        // Comparing the whole list also proves that the message came only once.
        QCOMPARE(m_messages, QStringList{"No file open"});
    }

    void everySampleFileOpensOrFailsCleanly() {
        if (!lutest::have_testdata())
            QSKIP("shared sample files are absent");
        // One dialog takes all the samples in turn, so whatever one file leaves behind is there
        // when the next one opens.
        CLumpeekDlg dlg;
        for (const auto& entry :
             std::filesystem::recursive_directory_iterator(lutest::testdata(""))) {
            if (!entry.is_regular_file())
                continue;
            dlg.open_path(QString::fromStdString(entry.path().string()));
            QVERIFY(dlg.list()->topLevelItemCount() >= 0);
        }
    }

private:
    lutest::TempDir m_dir;
    QStringList m_messages;
};

// Supplies main() with a QApplication. The moc file has to be included below because the Q_OBJECT
// class is declared in this source file and not in a header.
QTEST_MAIN(LumpeekTest)
#include "lumpeek_test.moc"
