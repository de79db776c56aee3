// The common dialogs (export, multi-file, folder) and the header dialog.
#include "viewertest.h"

#include "lumora/CBrowseForFolder.h"
#include "lumora/CFileExportDialog.h"
#include "lumora/CImageHeader.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMultiFileDialog.h"
#include "lumora/CSystemImageList.h"
#include "lumora/LumoraText.h"

#include "qtcommon/HeaderSummaryPanel.h"

#include "lucore/luImageFileProxy.h"

#include "testsupport.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

using lumoratest::App;

namespace {

// Type numbers throughout these tests are one-based positions in this list, so 1 is its first
// entry and 9 its last. It is filled during static initialisation, before main() creates the
// QApplication.
const QString save_types = CLumoraDoc::SaveTypes();

// Takes the one-based type number and turns it into the combo's zero-based row, so type 6 selects
// row 5. setCurrentIndex() alone does not emit activated() or textActivated(), which Qt reserves
// for a user's choice, so both are emitted by hand to make the dialog react as it would to a
// click.
void choose_type(QFileDialog& d, int index) {
    auto* combo = d.findChild<QComboBox*>("fileTypeCombo");
    combo->setCurrentIndex(index - 1);
    emit combo->activated(index - 1);
    emit combo->textActivated(combo->itemText(index - 1));
}

/// An in-memory image with a chosen header, for the header dialog.
class HeaderImage : public luImageFileProxy {
public:
    // Six pixels make an image 3 wide and 2 high, which the size text later shows as "3 x 2".
    explicit HeaderImage(double exposure) : m_exposure(exposure) {
        const std::uint32_t pixels[6] = {1, 2, 3, 4, 5, 6};
        proxy_body()->set_image(pixels, 3, 2);
    }
    // The exposure comes from the constructor and not from a header card, so a test can set it
    // apart from the cards it pushes.
    double exposure() override { return m_exposure; }

private:
    double m_exposure;
};

} // namespace

class DialogsTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumoratest::isolate(); }
    // Qt Test calls this before each test function and each data row, so no stored setting carries
    // over from one to the next.
    void init() { QSettings("Brisholt", "Lumora").clear(); }

    void exportDialogPutsTheTypeExtensionOnTheName_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("result");
        QTest::newRow("no extension") << "m42" << 6 << "m42.jpg";
        // The name is cut at its first dot, not its last: "m42.final.fit" loses ".final.fit" and
        // gains ".tif".
        QTest::newRow("two dots") << "m42.final.fit" << 5 << "m42.tif";
        // With no name to keep, a star stands in for it and the box shows a pattern.
        QTest::newRow("empty name") << "" << 8 << "*.BMP";
        QTest::newRow("psd") << "stack.fit" << 9 << "stack.PSD";
    }
    // The name has to be in the box before the type is chosen, because it is the choice that
    // rewrites the text. The "x" given to the constructor is overwritten and plays no part in the
    // result.
    void exportDialogPutsTheTypeExtensionOnTheName() {
        QFETCH(QString, name);
        QFETCH(int, type);
        QFETCH(QString, result);
        CFileExportDialog d("Save As Type", save_types, "x");
        d.fileNameEdit()->setText(name);
        choose_type(d, type);
        QCOMPARE(d.fileNameEdit()->text(), result);
        QCOMPARE(d.GetTypeIndex(), type);
    }

    void exportDialogStartsOnTheGivenType() {
        CFileExportDialog d("Save As Type", save_types, "m42");
        QCOMPARE(d.windowTitle(), QString("Save As Type"));
        QCOMPARE(d.nameFilters().size(), 9);
        // "m42" has no extension to match, so the dialog falls back to the first type.
        QCOMPARE(d.GetTypeIndex(), 1);
        d.SetTypeIndex(5);
        QCOMPARE(d.selectedNameFilter(), QString("TIFF [16,24,48bit] (*.tif)"));
        QCOMPARE(d.GetTypeIndex(), 5);
        // The extension is looked up for the number passed in, while type 5 stays selected.
        QCOMPARE(d.TypeExtension(8), QString(".BMP"));
        // An extension in the starting name picks the type. Types 6 and 7 are both JPEG, and the
        // earlier one is taken.
        CFileExportDialog byName("Save As Type", save_types, "m42.jpg");
        QCOMPARE(byName.GetTypeIndex(), 6);
        // An empty name becomes a star with the extension of the first type.
        CFileExportDialog unnamed("Save As Type", save_types, "");
        QCOMPARE(unnamed.fileNameEdit()->text(), QString("*.fit"));
    }

    void typeListsSplitAtBars() {
        // The empty piece between two bars and the one after the last bar yield no entries.
        QCOMPARE(CFileExportDialog::SplitTypes("a (*.a)||b (*.b)|"),
                 (QStringList{"a (*.a)", "b (*.b)"}));
        // Single quotes protect a bar inside a text and are themselves removed.
        QCOMPARE(CFileExportDialog::SplitTypes("'q|uoted (*.q)'|c (*.c)"),
                 (QStringList{"q|uoted (*.q)", "c (*.c)"}));
        // Offers 25 entries to show that the list stops at 20.
        QString many;
        for (int i = 0; i < 25; ++i)
            many += QString("t%1 (*.t%1)|").arg(i);
        QCOMPARE(CFileExportDialog::SplitTypes(many).size(), 20);
    }

    // Each name has 57 characters, 59 with its quotes, so 300 of them joined by spaces put 17,999
    // characters in the name box. Every path must still come back.
    void multiFileDialogReturnsHundredsOfLongNames() {
        lutest::TempDir dir;
        QStringList names;
        for (int i = 0; i < 300; ++i) {
            // Padding the number to four digits, 0000 to 0299, keeps all names equally long and
            // distinct.
            const QString name = QString("light_frame_of_the_orion_nebula_taken_in_january_%1.fit")
                                     .arg(i, 4, 10, QChar('0'));
            lutest::write_file(dir.file(name.toStdString()), "x");
            names << '"' + name + '"';
        }
        CMultiFileDialog d("", "FITS files (*.fit)|*.fit;*.fits|All Files (*.*)|*.*||");
        // The input pairs a text with its patterns. Semicolons become the spaces Qt expects
        // between patterns, and "*.*" becomes "*", which also matches names without a dot.
        QCOMPARE(d.nameFilters(),
                 (QStringList{"FITS files (*.fit) (*.fit *.fits)", "All Files (*.*) (*)"}));
        d.setDirectory(QString::fromStdString(dir.path().string()));
        // exec() blocks, so the answer is queued first and runs inside the dialog's own event
        // loop.
        QTimer::singleShot(0, &d, [&] {
            d.findChild<QLineEdit*>("fileNameEdit")->setText(names.join(' '));
            // accept() is protected in QFileDialog but public in QDialog. The cast gives access,
            // and the virtual call still reaches the file dialog's version.
            static_cast<QDialog&>(d).accept();
        });
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(d.GetPaths().size(), 300);
    }

    void folderDialogStartsOnItsFolderAndShowsTheSelection() {
        lutest::TempDir dir;
        const QString root = QString::fromStdString(dir.path().string());
        QDir(root).mkdir("lights");
        CFolderDialog d;
        d.SetInitialFolder(root);
        d.SetTitle("Select folder to watch:");
        d.SetFlags(5);
        QString status, title;
        // Must be set up before BrowseForFolder(), which does not return until the dialog is
        // closed.
        lumoratest::answer_file_dialog([&](QFileDialog* shown) {
            QCOMPARE(shown, d.shownDialog());
            title = shown->windowTitle();
            // Read before "lights" is chosen, so the status label still holds the initial folder.
            status = shown->findChild<QLabel*>("folderStatus")->text();
            lumoratest::accept_file(shown, root + "/lights");
        });
        QVERIFY(d.BrowseForFolder());
        QCOMPARE(title, QString("Select folder to watch:"));
        QCOMPARE(status, root);
        QCOMPARE(d.GetFolderPath(), root + "/lights");
        // The lambda asks for shownDialog() only when the timer fires, by which time the second
        // dialog is open. Rejecting it must make BrowseForFolder() return false.
        QTimer::singleShot(0, [&] { d.shownDialog()->reject(); });
        QVERIFY(!d.BrowseForFolder());
    }

    void headerSummaryTexts_data() {
        QTest::addColumn<double>("exposure");
        QTest::addColumn<QString>("dateKey");
        QTest::addColumn<QString>("exposureText");
        QTest::addColumn<QString>("timeText");
        QTest::newRow("30 s, DATE-OBS") << 30.0 << "DATE-OBS"
                                        << "30"
                                        << "'2026-01-05T21:10:00'";
        QTest::newRow("half a second") << 0.5 << "DateTime"
                                       << "0.5"
                                       << "'2026-01-05T21:10:00'";
        // Zero and negative exposures both read "N/A", and so does the time when no date card
        // exists.
        QTest::newRow("zero, no time") << 0.0 << ""
                                       << "N/A"
                                       << "N/A";
        QTest::newRow("none") << -1.0 << ""
                              << "N/A"
                              << "N/A";
    }
    // Either date key supplies the time, and the value is shown with the quotes it has in the
    // card.
    void headerSummaryTexts() {
        QFETCH(double, exposure);
        QFETCH(QString, dateKey);
        QFETCH(QString, exposureText);
        QFETCH(QString, timeText);
        HeaderImage image(exposure);
        image.header()->push_back("SIMPLE", "T");
        if (!dateKey.isEmpty())
            image.header()->push_back(dateKey.toStdString(), "'2026-01-05T21:10:00'");
        CImageHeader dialog;
        dialog.ShowImage(&image);
        QCOMPARE(dialog.sizeText(), QString("3 x 2"));
        QCOMPARE(dialog.exposureText(), exposureText);
        QCOMPARE(dialog.timeText(), timeText);
        // The list has one row for each header card.
        QCOMPARE(dialog.list()->topLevelItemCount(), int(image.header()->size()));
    }

    void headerDialogFitsALongTimeAndGrows() {
        HeaderImage image(30);
        const QString when = "28 Jan 2013 03:08:12.250 mid-exposure, clock unchecked";
        image.header()->push_back("DATE-OBS", when.toStdString());
        CImageHeader dialog;
        // Shown before it has an image, so the layout has to adapt to the long text while the
        // window is already visible.
        dialog.show();
        dialog.ShowImage(&image);
        const QLabel* time = dialog.summary()->timeLabel();
        QCOMPARE(dialog.timeText(), when);
        // Layout changes arrive through the event loop, so the check is retried until the label is
        // wide enough for the whole text.
        QTRY_VERIFY(time->contentsRect().width() >= time->fontMetrics().horizontalAdvance(when));
        const int before = time->width();
        dialog.resize(dialog.width() + 150, dialog.height());
        QTRY_VERIFY(time->width() > before);
    }

    void headerDialogWithoutAnImageKeepsItsTexts() {
        HeaderImage image(30);
        image.header()->push_back("EXPTIME", "30");
        CImageHeader dialog;
        dialog.ShowImage(&image);
        // A null image empties the list but leaves the summary texts from the last image in place.
        dialog.ShowImage(nullptr);
        QCOMPARE(dialog.list()->topLevelItemCount(), 0);
        QCOMPARE(dialog.exposureText(), QString("30"));
        // Copying with an empty list has to return normally.
        dialog.OnCopyToClipboard();
    }

    void clipboardTextAlignsValuesOrUsesTabs() {
        HeaderImage image(1);
        image.header()->push_back("SIMPLE", "T");
        image.header()->push_back("EXPTIME", "30.0");
        CImageHeader dialog;
        dialog.ShowImage(&image);
        // Keys are padded so that values line up: "SIMPLE" gets three spaces and "EXPTIME" two,
        // and both values start after nine characters. Each line ends in a tab and CR LF.
        QCOMPARE(dialog.ClipboardText(), QString("SIMPLE   T\t\r\nEXPTIME  30.0\t\r\n"));
        // With tabs on, a single tab replaces the padding.
        dialog.useTabs()->setChecked(true);
        dialog.OnCopyToClipboard();
        QCOMPARE(QApplication::clipboard()->text(), QString("SIMPLE\tT\t\r\nEXPTIME\t30.0\t\r\n"));
    }

    void headerCommandShowsTheDocumentsImage() {
        lutest::TempDir dir;
        const std::string path = dir.file("neon.fit");
        lumoratest::write_fits16(path, 765, 510, std::vector<int>(765 * 510, 900), true,
                                 {{"EXPTIME", 10.0}});
        App app;
        QVERIFY(CLumoraDoc::instance()->OpenImage(QString::fromStdString(path), false));
        CLumoraView::instance()->OnImageHeader();
        CImageHeader* dialog = CLumoraView::instance()->GetHeaderDialog();
        QVERIFY(dialog && dialog->isVisible());
        QCOMPARE(dialog->windowTitle(), QString("Image Header information"));
        QCOMPARE(dialog->sizeText(), QString("765 x 510"));
        QCOMPARE(dialog->exposureText(), QString("10"));
        QCOMPARE(dialog->bitsText(), QString("16"));
        dialog->close();
        // Closing only hides the dialog. The view shows the same object again, so the pointer
        // taken earlier stays valid.
        CLumoraView::instance()->OnImageHeader();
        QCOMPARE(CLumoraView::instance()->GetHeaderDialog(), dialog);
        dialog->resize(500, 400);
        // The list takes the full width and everything below the top 103 pixels: 103 + 297 gives
        // the height of 400.
        QCOMPARE(dialog->list()->geometry(), QRect(0, 103, 500, 297));
    }

    void systemImageListMarksDoneAndFailedFiles() {
        const CSystemImageList list;
        const QImage done = list.overlay(CSystemImageList::Done).toImage();
        const QImage failed = list.overlay(CSystemImageList::Failed).toImage();
        QCOMPARE(done.size(), QSize(16, 16));
        QVERIFY(done != failed);
        lutest::TempDir dir;
        const QString path = QString::fromStdString(dir.file("m42.fit"));
        lutest::write_file(path.toStdString(), "x");
        // Both pixmaps are the same file's icon at the same size, so only the overlay can make
        // them differ.
        const QImage plain = list.icon(path).pixmap(16, 16).toImage();
        const QImage marked = list.icon(path, CSystemImageList::Failed).pixmap(16, 16).toImage();
        QVERIFY(plain != marked);
    }

    void gcvtTexts_data() {
        QTest::addColumn<double>("value");
        QTest::addColumn<QString>("text");
        QTest::newRow("whole") << 100.0 << "100.";
        QTest::newRow("four digits") << 1.64872 << "1.649";
        QTest::newRow("zero") << 0.0 << "0.";
        QTest::newRow("one") << 1.0 << "1.";
        QTest::newRow("negative") << -0.5 << "-0.5";
        QTest::newRow("large") << 1e20 << "1.e+020";
    }
    // The second argument is the number of significant digits: 1.64872 becomes "1.649". Whole
    // values keep a bare decimal point, and the exponent has three digits, as in "1.e+020".
    void gcvtTexts() {
        QFETCH(double, value);
        QFETCH(QString, text);
        QCOMPARE(lumora::gcvt_text(value, 4), text);
    }
};

// The class uses Q_OBJECT inside a .cpp file, so the moc output has to be included after it.
QTEST_MAIN(DialogsTest)
#include "test_viewer_dialogs.moc"
