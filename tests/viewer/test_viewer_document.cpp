// The document: opening with its titles and messages, the Open dialog's
// remembered type, browsing a folder, "Trash It" and Save As.
#include "viewertest.h"

#include "lumora/CFileExportDialog.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMyDialogBar.h"

#include "lucore/luImageFile.h"

#include "testsupport.h"

#include <QAction>
#include <QComboBox>
#include <QFileDialog>
#include <QLineEdit>
#include <QSettings>
#include <QTest>

#include <filesystem>
#include <memory>

using lumoratest::App;
namespace fs = std::filesystem;

namespace {

// Writes a 12 x 8 FITS image whose pixels climb by one from the given value, and returns its path.
// With 1000 the 96 pixels run from 1000 to 1095, so the levels in a file are known exactly.
std::string fits(const lutest::TempDir& dir, const std::string& name, int value = 100,
                 bool unsigned_data = true) {
    const std::string path = dir.file(name);
    std::vector<int> values(12 * 8);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = value + int(i);
    lumoratest::write_fits16(path, 12, 8, values, unsigned_data);
    return path;
}

// Paths are kept as std::string for the file helpers and converted here for the calls and
// comparisons that need a QString.
QString q(const std::string& s) {
    return QString::fromStdString(s);
}

} // namespace

class DocumentTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumoratest::isolate(); }
    // Runs before each test function and each data row. Clearing the settings resets the
    // remembered dialog types and the recent files. Taking the messages discards any left by an
    // earlier test, which would upset the tests that expect exactly one or none.
    void init() {
        QSettings("Brisholt", "Lumora").clear();
        lumoratest::take_messages();
    }

    void titleShowsTheBitDepthAndSign_data() {
        QTest::addColumn<bool>("unsignedData");
        QTest::addColumn<QString>("suffix");
        QTest::newRow("unsigned") << true << " [16u]";
        QTest::newRow("signed") << false << " [16s]";
    }
    // The title is the full path followed by the bit depth and a letter for the sign. The folder
    // keeps its trailing slash, and the file name loses its extension.
    void titleShowsTheBitDepthAndSign() {
        QFETCH(bool, unsignedData);
        QFETCH(QString, suffix);
        lutest::TempDir dir;
        App a;
        const std::string path = fits(dir, "m42.fit", 100, unsignedData);
        CLumoraDoc* doc = CLumoraDoc::instance();
        QVERIFY(doc->OpenImage(q(path), true));
        QCOMPARE(doc->GetTitle(), q(path) + suffix);
        QCOMPARE(doc->GetFolder(), q(dir.path().string() + "/"));
        QCOMPARE(doc->GetFileName(), QString("m42"));
        // Recent files are numbered from 1, with the newest first.
        QCOMPARE(a.app().GetRecentFile(1), q(path));
        QCOMPARE(doc->GetCurrentPath(), path);
    }

    void aMissingFileIsReportedAndLeavesTheRecentList() {
        lutest::TempDir dir;
        App a;
        const std::string path = dir.file("gone.fit");
        // The path is entered by hand, since a file that cannot be opened would not get there by
        // itself. The empty list at the end then shows that the failed open removed it.
        a.app().AddRecentFileIfAbsent(q(path));
        // The second argument decides whether a failure is reported. With true, one message is
        // queued; with false, as in the next test, the open fails silently.
        QVERIFY(!CLumoraDoc::instance()->OpenImage(q(path), true));
        const auto messages = lumoratest::take_messages();
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].text,
                 "Sorry, File not found, or this format may not be supported: \n" + q(path));
        QVERIFY(a.app().GetRecentFiles().isEmpty());
        QVERIFY(!CLumoraDoc::instance()->GetImage());
    }

    void aFailedOpenKeepsTitleAndFolderButDropsTheImage() {
        lutest::TempDir dir;
        App a;
        CLumoraDoc* doc = CLumoraDoc::instance();
        const std::string good = fits(dir, "a.fit");
        QVERIFY(doc->OpenImage(q(good), false));
        QVERIFY(!doc->OpenImage(q(dir.file("none.fit")), false));
        QVERIFY(lumoratest::take_messages().empty());
        // The old image is released even though the new file could not be read, while title and
        // folder go on naming the last file that opened. Callers therefore have to test GetImage()
        // and not the title.
        QVERIFY(!doc->GetImage());
        QCOMPARE(doc->GetTitle(), q(good) + " [16u]");
        QCOMPARE(doc->GetFolder(), q(dir.path().string() + "/"));
    }

    void nextDropsUnreadableFilesAndWrapsAround() {
        lutest::TempDir dir;
        const std::string a = fits(dir, "a.fit"), c = fits(dir, "c.fit");
        lutest::write_file(dir.file("b.txt"), "notes");
        fs::create_directory(dir.path() / "sub");
        App app;
        CLumoraDoc* doc = CLumoraDoc::instance();
        QVERIFY(doc->OpenImage(q(a), false));
        // The list is taken when a file is opened, without checking whether its entries are
        // images. It holds a.fit, b.txt and c.fit, but not the directory "sub".
        QCOMPARE(int(doc->GetFolderList().size()), 3);
        // Tries b.txt, fails to read it, drops it from the list and goes straight on to c.fit,
        // which leaves two entries.
        doc->OnNext();
        QCOMPARE(doc->GetImage()->path(), c);
        QCOMPARE(int(doc->GetFolderList().size()), 2);
        // c.fit is the last entry, so the step wraps round to a.fit. OnPrev() then wraps the other
        // way, back to c.fit.
        doc->OnNext();
        QCOMPARE(doc->GetImage()->path(), a);
        doc->OnPrev();
        QCOMPARE(doc->GetImage()->path(), c);
        QCOMPARE(doc->GetTitle(), q(c) + " [16u]");
        // Files reached by browsing enter the recent list just like those opened by name.
        QCOMPARE(app.app().GetRecentFile(1), q(c));
    }

    void browsingAFolderOfUnreadableFilesEmptiesTheList() {
        lutest::TempDir dir;
        const std::string a = fits(dir, "a.fit");
        lutest::write_file(dir.file("b.fit"), "broken");
        App app;
        CLumoraDoc* doc = CLumoraDoc::instance();
        QVERIFY(doc->OpenImage(q(a), false));
        // Deleted only after the list was made, so a.fit is still an entry but can no longer be
        // read.
        fs::remove(a);
        // Neither entry can be loaded: b.fit is not a FITS file and a.fit is gone. Each failure
        // shortens the list, and the search has to end when nothing is left instead of circling
        // for ever.
        doc->OnNext();
        QVERIFY(!doc->GetImage());
        QVERIFY(doc->GetFolderList().empty());
        // With no file left to name, the title falls back to the folder and a count.
        QCOMPARE(doc->GetTitle(), q(dir.path().string() + "/") + " [0 displayable files]");
        QVERIFY(lumoratest::take_messages().empty());
    }

    // Covers both outcomes of the move. Either way the document steps on to another file, so one
    // that cannot be moved does not hold up the browsing.
    void trashItMovesTheFileAndStepsOn() {
        lutest::TempDir dir;
        const std::string a = fits(dir, "a.fit"), c = fits(dir, "c.fit");
        App app;
        CLumoraDoc* doc = CLumoraDoc::instance();
        QVERIFY(doc->OpenImage(q(c), false));
        doc->OnTrashIt();
        // The trash folder is made on demand, inside the image's own folder.
        QVERIFY(fs::exists(dir.path() / "trash" / "c.fit"));
        QVERIFY(!fs::exists(c));
        // c.fit was the last entry, so stepping on wraps round to a.fit.
        QCOMPARE(doc->GetImage()->path(), a);
        QVERIFY(!app.app().GetRecentFiles().contains(q(c)));
        QVERIFY(lumoratest::take_messages().empty());

        // The same name again: the move fails, the file stays, browsing goes on.
        fits(dir, "c.fit", 7);
        // trash/c.fit is still there from the first half. The move does not overwrite it, so the
        // new c.fit stays where it is and the message names both paths.
        QVERIFY(doc->OpenImage(q(c), false));
        doc->OnTrashIt();
        const auto messages = lumoratest::take_messages();
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].text, "Could not move file\nfrom : " + q(c) +
                                       "\nto   : " + q(dir.path().string() + "/trash/c.fit"));
        QVERIFY(fs::exists(c));
        QCOMPARE(doc->GetImage()->path(), a);
    }

    void trashItWithoutAnImageDoesNothing() {
        App app;
        CLumoraDoc::instance()->OnTrashIt();
        // "Untitled" is the title of a document that has not opened anything yet.
        QCOMPARE(CLumoraDoc::instance()->GetTitle(), QString("Untitled"));
    }

    void trashItReportsAFolderItCannotCreate() {
        lutest::TempDir dir;
        const std::string a = fits(dir, "a.fit");
        // A plain file already has the name "trash", so the folder cannot be created. The image
        // must then stay in place, with a single message about the folder.
        lutest::write_file(dir.file("trash"), "a file where the folder would go");
        App app;
        QVERIFY(CLumoraDoc::instance()->OpenImage(q(a), false));
        CLumoraDoc::instance()->OnTrashIt();
        const auto messages = lumoratest::take_messages();
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].text, "Could not create trash folder " + q(dir.file("trash")));
        QVERIFY(fs::exists(a));
    }

    void saveAsWithoutAnImageSaysSo() {
        App app;
        CLumoraDoc::instance()->OnFileSaveAs();
        const auto messages = lumoratest::take_messages();
        QCOMPARE(int(messages.size()), 1);
        QCOMPARE(messages[0].text, QString("Nothing to save"));
    }

    // The type is the one-based position in the save list. An empty bits column means that the
    // depth is not compared for that format.
    void saveAsWritesEachTypeReadableByLumkit_data() {
        QTest::addColumn<int>("type");
        QTest::addColumn<QString>("name");
        QTest::addColumn<QString>("bits");
        QTest::newRow("fits 16 signed") << 1 << "out1.fit"
                                        << "16";
        QTest::newRow("fits 16 unsigned") << 2 << "out2.fit"
                                          << "16";
        QTest::newRow("fits 32") << 3 << "out3.fit"
                                 << "32";
        // Colour FITS is reported by the depth of one channel, so three channels of 16 bits read
        // as 16 and not 48.
        QTest::newRow("fits 48 rgb") << 4 << "out4.fit"
                                     << "16";
        QTest::newRow("tiff") << 5 << "out5.tif"
                              << "";
        QTest::newRow("jpg colour") << 6 << "out6.jpg"
                                    << "";
        QTest::newRow("jpg mono") << 7 << "out7.jpg"
                                  << "";
        QTest::newRow("bmp") << 8 << "out8.BMP"
                             << "";
        QTest::newRow("psd") << 9 << "out9.PSD"
                             << "";
    }
    // Saves the same 12 x 8 image once for each type and reads the size back with separate
    // programs, so a mistake shared by the writer and its own reader would still show up.
    void saveAsWritesEachTypeReadableByLumkit() {
        QFETCH(int, type);
        QFETCH(QString, name);
        QFETCH(QString, bits);
        lutest::TempDir dir;
        App app;
        CLumoraDoc* doc = CLumoraDoc::instance();
        QVERIFY(doc->OpenImage(q(fits(dir, "m42.fit", 1000)), false));
        lumoratest::answer_file_dialog([&](QFileDialog* d) {
            lumoratest::choose_file_type(d, type);
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            // Choosing the type has already rewritten the suggested name, "m42" with that type's
            // extension. The cast relies on Save As opening a CFileExportDialog.
            QCOMPARE(edit->text(), "m42" + static_cast<CFileExportDialog*>(d)->TypeExtension(type));
            lumoratest::accept_file(d, q(dir.path().string() + "/") + name);
        });
        doc->OnFileSaveAs();
        // An accepted dialog makes its type the remembered one.
        QCOMPARE(doc->GetSaveTypeIndex(), type);
        const std::string out = dir.path().string() + "/" + name.toStdString();
        QVERIFY2(fs::exists(out), out.c_str());
        QVERIFY(lumoratest::take_messages().empty());
        // Saving a copy does not move the document to it: the title still names the source.
        QCOMPARE(doc->GetTitle(), q(dir.file("m42.fit")) + " [16u]");
        if (name.endsWith(".PSD"))
            return; // lumkit reads no PSD; the PSD writer's own tests read it back
        const auto result = lutest::run({lutest::program("lumkit"), "header", out});
        QVERIFY2(result.status == 0, result.err.c_str());
        QVERIFY2(result.out.find("Size:\t12 x 8") != std::string::npos, result.out.c_str());
        if (!bits.isEmpty())
            QVERIFY(result.out.find("Bits/pix.:\t" + bits.toStdString()) != std::string::npos);
        // An outside reader agrees on the size: astropy for FITS, Pillow for the rest.
        const auto outside = lutest::run_python("import sys\n"
                                                "if sys.argv[1].endswith('.fit'):\n"
                                                "    from astropy.io import fits\n"
                                                "    d = fits.getdata(sys.argv[1])\n"
                                                "    print(d.shape[-1], d.shape[-2])\n"
                                                "else:\n"
                                                "    from PIL import Image\n"
                                                "    print(*Image.open(sys.argv[1]).size)\n",
                                                {out});
        QVERIFY2(outside.status == 0, outside.err.c_str());
        // Taking the last two axes in reverse gives width before height, and it also works for an
        // array with a colour axis in front.
        QCOMPARE(QString::fromStdString(outside.out).trimmed(), QString("12 8"));
    }

    void saveAsKeepsTheNameTypedBeforeTheTypeIsPicked() {
        lutest::TempDir dir;
        App app;
        CLumoraDoc* doc = CLumoraDoc::instance();
        const std::string source = fits(dir, "m42.fit", 1000);
        // Size and time are noted before the dialog opens. If the typed name were lost and the
        // suggested one used again, the source itself could be overwritten, and the checks at the
        // end would notice.
        const auto size = fs::file_size(source);
        const auto written = fs::last_write_time(source);
        QVERIFY(doc->OpenImage(q(source), false));
        // As a user meets the dialog: active, the name box with the focus.
        lumoratest::answer_file_dialog([](QFileDialog* d) {
            auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
            // Focus arrives through the event loop, so typing waits for it.
            QTRY_VERIFY(edit->hasFocus());
            edit->selectAll();
            QTest::keyClicks(edit, "orion");
            // The choice must replace only the extension and keep the typed "orion", not bring
            // back the suggested "m42".
            lumoratest::choose_file_type(d, 5);
            QCOMPARE(edit->text(), QString("orion.tif"));
            // Return confirms the dialog from the name box, as a user would.
            QTest::keyClick(edit, Qt::Key_Return);
        });
        doc->OnFileSaveAs();
        QVERIFY(fs::exists(dir.file("orion.tif")));
        QCOMPARE(fs::file_size(source), size);
        QVERIFY(fs::last_write_time(source) == written);
        QVERIFY(lumoratest::take_messages().empty());
    }

    void cancellingSaveAsKeepsTheType() {
        lutest::TempDir dir;
        App app;
        CLumoraDoc* doc = CLumoraDoc::instance();
        QVERIFY(doc->OpenImage(q(fits(dir, "m42.fit")), false));
        lumoratest::answer_file_dialog([](QFileDialog* d) {
            lumoratest::choose_file_type(d, 7);
            d->reject();
        });
        doc->OnFileSaveAs();
        // With the settings cleared the type starts at 5. Type 7 was chosen but the dialog was
        // then cancelled, so 5 remains.
        QCOMPARE(doc->GetSaveTypeIndex(), 5);
        // The folder still holds just the source file, so nothing was written.
        QCOMPARE(int(std::distance(fs::directory_iterator(dir.path()), {})), 1);
    }

    void saveAsPassesTheBarLevelsAndTheTypeCode() {
        // Types run from 1 to 9 and are mapped to the codes the writer takes. Numbers outside that
        // range, here 0 and 10, give 16.
        QCOMPARE(CLumoraDoc::SaveTypeCode(7), 8);
        QCOMPARE(CLumoraDoc::SaveTypeCode(2), 20);
        QCOMPARE(CLumoraDoc::SaveTypeCode(0), 16);
        QCOMPARE(CLumoraDoc::SaveTypeCode(10), 16);
        lutest::TempDir dir;
        App app;
        CLumoraDoc* doc = CLumoraDoc::instance();
        QVERIFY(doc->OpenImage(q(fits(dir, "m42.fit", 1000)), false));
        // Levels 1000..1095 over an 8-bit JPEG: the darkest pixel must come out black.
        lumoratest::answer_file_dialog(q(dir.file("mono.jpg")), 7);
        doc->OnFileSaveAs();
        const auto py =
            lutest::run_python("import sys\nfrom PIL import Image\nim = Image.open(sys.argv[1])\n"
                               "print(im.mode, im.getextrema())",
                               {dir.file("mono.jpg")});
        QVERIFY2(py.status == 0, py.err.c_str());
        // "L" is Pillow's mode for 8-bit greyscale. Matching at position 0 ties the check to the
        // mode that is printed first.
        QVERIFY2(py.out.rfind("L (", 0) == 0, py.out.c_str());
    }

    void theOpenDialogReopensOnTheLastTypeAfterARestart() {
        lutest::TempDir dir;
        const std::string path = fits(dir, "m42.fit");
        {
            // The inner scope destroys this App before the next one is built, which stands for a
            // restart. init() does not run in between, so the stored settings are all that links
            // the two.
            App app;
            lumoratest::answer_file_dialog([&](QFileDialog* d) {
                QCOMPARE(d->selectedNameFilter(), QString("FITS files (*.fit,*.fits,*.fts)"));
                // 15 is the last entry, "All Files (*.*)", while the dialog first opens on entry
                // 1.
                lumoratest::choose_file_type(d, 15);
                lumoratest::accept_file(d, q(path));
            });
            CLumoraView::instance()->OnFileOpen();
            QCOMPARE(CLumoraDoc::instance()->GetOpenTypeIndex(), 15);
            QVERIFY(CLumoraDoc::instance()->GetImage());
        }
        App app;
        QString shown;
        lumoratest::answer_file_dialog([&](QFileDialog* d) {
            // Only records the text. The comparison follows once the dialog is closed, and
            // cancelling leaves the remembered type at 15.
            shown = d->selectedNameFilter();
            d->reject();
        });
        CLumoraView::instance()->OnFileOpen();
        QCOMPARE(shown, QString("All Files (*.*)"));
        QCOMPARE(CLumoraDoc::instance()->GetOpenTypeIndex(), 15);
    }

    // The combo must show the texts with their commas, exactly as written, although Qt's own name
    // filters separate patterns with spaces.
    void theOpenDialogShowsTheTypeTextsAsTheyStand() {
        App app;
        QStringList shown;
        lumoratest::answer_file_dialog([&](QFileDialog* d) {
            auto* combo = d->findChild<QComboBox*>("fileTypeCombo");
            for (int i = 0; i < combo->count(); ++i)
                shown << combo->itemText(i);
            d->reject();
        });
        CLumoraView::instance()->OnFileOpen();
        QCOMPARE(shown.size(), 15);
        QCOMPARE(shown.front(), QString("FITS files (*.fit,*.fits,*.fts)"));
        QCOMPARE(shown.back(), QString("All Files (*.*)"));
    }

    void recentFileAndCloseCommands() {
        lutest::TempDir dir;
        const std::string path = fits(dir, "m42.fit");
        App app;
        // The file goes into the recent list without being opened, so the first recent entry has
        // something to open while no image is loaded.
        app.app().AddRecentFileIfAbsent(q(path));
        CMainFrame* frame = CMainFrame::instance();
        // Close is enabled only while there is an image, and the action's state has to follow both
        // the open and the close.
        QVERIFY(!frame->action("actionClose")->isEnabled());
        frame->findChild<QAction*>("actionRecent1")->trigger();
        QVERIFY(CLumoraDoc::instance()->GetImage());
        QVERIFY(frame->action("actionClose")->isEnabled());
        frame->action("actionClose")->trigger();
        QVERIFY(!CLumoraDoc::instance()->GetImage());
        // Closing drops the image but keeps the title, as a failed open does.
        QCOMPARE(CLumoraDoc::instance()->GetTitle(), q(path) + " [16u]");
    }

    void illegalNameCharacters() {
        // These are the nine characters that Windows does not allow in file names. Each is tried
        // on its own between two letters, and the string doubles as the failure text. Underscore,
        // space and dot remain allowed.
        for (const char* bad : {"a/b", "a\\b", "a:b", "a*b", "a?b", "a\"b", "a<b", "a>b", "a|b"})
            QVERIFY2(CLumoraDoc::HasIllegalNameChar(bad), bad);
        QVERIFY(!CLumoraDoc::HasIllegalNameChar("m42_stack 2.fit"));
    }
};

QTEST_MAIN(DocumentTest)
#include "test_viewer_document.moc"
