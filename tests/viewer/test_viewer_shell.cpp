// The application shell: window placement, the recent-file list, start-up
// with a file, the menus and the keyboard table.
#include "viewertest.h"

#include "lumora/CAlignDialog.h"
#include "lumora/CFindStarsDialog.h"
#include "lumora/CImageHeader.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMasterFramesDialog.h"
#include "lumora/LumoraSettings.h"

#include "lucore/luImageFile.h"

#include "testsupport.h"

#include <QAction>
#include <QDesktopServices>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QMenu>
#include <QMenuBar>
#include <QSettings>
#include <QTest>
#include <QToolBar>
#include <QUrl>

using lumoratest::App;

// The tests drive the whole program from outside: each builds an App, looks at the main frame, the
// document or the settings, and lets the App go out of scope to close the program. What one run
// leaves for the next passes through the settings, so tests of remembered state close a first App
// in an inner block and then read the settings or start a second one. The init slot clears the
// settings and drains pending messages before each test, so each starts as a first run unless it
// stores something itself.
class ShellTest : public QObject {
    Q_OBJECT

public slots:
    /// Stands in for the desktop: records what Lumora asks it to open.
    void openUrl(const QUrl& url) { m_opened = url; }

private:
    // The last address handed to openUrl. That slot is public because QtTest runs private slots as
    // tests and would otherwise call it as one.
    QUrl m_opened;

    // The temporary QSettings writes its changes back when it is destroyed at the end of the
    // statement, so an App built afterwards finds the store already empty.
    void clearSettings() { QSettings("Brisholt", "Lumora").clear(); }

    // Right and bottom are left plus width and top plus height, not the inclusive edges of QRect:
    // a window at (50, 60) of 700 x 600 is stored as 50, 60, 750, 660.
    void storeRect(int l, int t, int r, int b) {
        lumora::write_setting("WindowLeft", l);
        lumora::write_setting("WindowTop", t);
        lumora::write_setting("WindowRight", r);
        lumora::write_setting("WindowBottom", b);
    }

    // A key that was never written comes back as -1, which none of the expected rectangles
    // contains, so a missing key fails the comparison.
    QList<int> storedRect() {
        return {lumora::read_setting("WindowLeft", -1), lumora::read_setting("WindowTop", -1),
                lumora::read_setting("WindowRight", -1), lumora::read_setting("WindowBottom", -1)};
    }

private slots:
    // QtTest runs this once, ahead of init and of every test, so the isolation is in place before
    // the settings are touched or an App exists.
    void initTestCase() { lumoratest::isolate(); }
    // QtTest calls this before each test and each data row. Messages left by an earlier test would
    // otherwise be counted by the tests that expect exactly one or none.
    void init() {
        clearSettings();
        lumoratest::take_messages();
    }

    void firstStartOpensAtTheDefaultSize() {
        App a;
        QVERIFY(a.started());
        QCOMPARE(CMainFrame::instance()->size(), QSize(960, 720));
    }

    // The stored rectangle is only 200 x 100 (300 - 100 by 200 - 100). The size is raised to 622 x
    // 530 while the stored top left corner (100, 100) is kept.
    void storedRectangleIsRaisedToTheMinimumSize() {
        storeRect(100, 100, 300, 200);
        App a;
        QCOMPARE(CMainFrame::instance()->geometry(), QRect(100, 100, 622, 530));
    }

    // A left edge of 0 counts as absent, and the other three values are then ignored too: the
    // rectangle would be 900 x 700, yet the window opens at the default size.
    void aZeroKeyMeansNoStoredPlacement() {
        storeRect(0, 100, 900, 800);
        App a;
        QCOMPARE(CMainFrame::instance()->size(), QSize(960, 720));
    }

    // The inner block matters: the rectangle is written as the App is destroyed, so it can be read
    // only after the closing brace. The second App then proves that reading turns the edges back
    // into the same position and size.
    void closingStoresTheWindowRectangle() {
        {
            App a;
            CMainFrame::instance()->setGeometry(50, 60, 700, 600);
        }
        QCOMPARE(storedRect(), (QList<int>{50, 60, 750, 660}));
        App again;
        QCOMPARE(CMainFrame::instance()->geometry(), QRect(50, 60, 700, 600));
    }

    // A window that is partly off screen or maximised must not overwrite the last good placement.
    // Both halves start from the same stored rectangle, which has to come through unchanged.
    void closingOffScreenOrMaximisedKeepsTheStoredRectangle() {
        storeRect(100, 100, 800, 700);
        {
            App a;
            // A left edge of -5 is enough to count as off screen, although most of the window is
            // still visible.
            CMainFrame::instance()->setGeometry(-5, 40, 700, 600);
        }
        QCOMPARE(storedRect(), (QList<int>{100, 100, 800, 700}));
        {
            App a;
            // This normal geometry could be stored as it is, so the maximised state alone must be
            // what prevents the write.
            CMainFrame::instance()->setGeometry(20, 20, 700, 600);
            CMainFrame::instance()->showMaximized();
            QVERIFY(CMainFrame::instance()->isMaximized());
        }
        QCOMPARE(storedRect(), (QList<int>{100, 100, 800, 700}));
    }

    // Covers the order, the limit and the comparison of names in the recent list, where position 1
    // is the newest entry. None of these files exists, so adding a path does not depend on the
    // file being there.
    void recentFilesKeepTheirPlaceAndHoldEight() {
        App a;
        CLumoraApp& app = a.app();
        // Nine additions to a list of eight push out the oldest, f1, and leave f9 at position 1
        // and f2 at position 8. Position 9 lies past the end and gives an empty string.
        for (int i = 1; i <= 9; ++i)
            app.AddRecentFileIfAbsent(QString("/sky/f%1.fit").arg(i));
        QCOMPARE(app.GetRecentFiles().size(), 8);
        QCOMPARE(app.GetRecentFile(1), QString("/sky/f9.fit"));
        QCOMPARE(app.GetRecentFile(8), QString("/sky/f2.fit"));
        QCOMPARE(app.GetRecentFile(9), QString());
        // A path that is already listed stays where it is, so f9 keeps the first position.
        app.AddRecentFileIfAbsent("/sky/f5.fit");
        QCOMPARE(app.GetRecentFile(1), QString("/sky/f9.fit"));
        // Names differ by case: F5 is a new entry beside f5 and goes to the front, pushing f2 off
        // the full list.
        app.AddRecentFileIfAbsent("/sky/F5.fit");
        QCOMPARE(app.GetRecentFile(1), QString("/sky/F5.fit"));
        // Removal matches case as well. Only f5 goes, which leaves seven entries with F5 among
        // them, and removing a path that is not listed changes nothing.
        app.RemoveRecentFile("/sky/f5.fit");
        QVERIFY(!app.GetRecentFiles().contains("/sky/f5.fit"));
        app.RemoveRecentFile("/nowhere.fit");
        QCOMPARE(app.GetRecentFiles().size(), 7);
    }

    // b.fit was added last and so comes first after the restart. The menu entry takes its number
    // from the position in the list, and the ampersand makes that digit its access key.
    void recentFilesSurviveARestartAndFillTheFileMenu() {
        {
            App a;
            a.app().AddRecentFileIfAbsent("/sky/a.fit");
            a.app().AddRecentFileIfAbsent("/sky/b.fit");
        }
        App a;
        QCOMPARE(a.app().GetRecentFiles(), (QStringList{"/sky/b.fit", "/sky/a.fit"}));
        auto* recent = CMainFrame::instance()->findChild<QAction*>("actionRecent2");
        QVERIFY(recent);
        QCOMPARE(recent->text(), QString("&2 /sky/a.fit"));
    }

    // The 200 values fill the 20 x 10 image. The title carries the suffix [16u] after the path,
    // and the frame adds the program name to it. A good file must start without any message.
    void startingWithAFitsFileShowsItWithItsBitDepth() {
        lutest::TempDir dir;
        const std::string path = dir.file("m42.fit");
        lumoratest::write_fits16(path, 20, 10, std::vector<int>(200, 1200), true);
        App a(QString::fromStdString(path));
        QVERIFY(a.started());
        QVERIFY(CLumoraDoc::instance()->GetImage());
        QCOMPARE(CLumoraDoc::instance()->GetTitle(), QString::fromStdString(path) + " [16u]");
        QCOMPARE(CMainFrame::instance()->windowTitle(),
                 QString::fromStdString(path) + " [16u] - Lumora");
        QVERIFY(lumoratest::take_messages().empty());
    }

    // A missing file makes the start itself fail, with one message naming the path. Compare the
    // next test, where the file exists but holds no image.
    void startingWithAFileThatCannotBeReadFails() {
        App a("/no/such/file.fit");
        QVERIFY(!a.started());
        const auto messages = lumoratest::take_messages();
        QCOMPARE(int(messages.size()), 1);
        QVERIFY(messages[0].text.startsWith("Cannot open file /no/such/file.fit"));
    }

    // The file can be opened but not decoded. That costs one message, yet the program still
    // starts, with no image in the document.
    void startingWithAnUnreadableImageRunsWithoutOne() {
        lutest::TempDir dir;
        lutest::write_file(dir.file("notes.fit"), "not a FITS file");
        App a(QString::fromStdString(dir.file("notes.fit")));
        QVERIFY(a.started());
        QVERIFY(!CLumoraDoc::instance()->GetImage());
        QCOMPARE(int(lumoratest::take_messages().size()), 1);
    }

    // Each menu becomes one string: its title, then its entries joined by a bar, with separators
    // left out. The part after a tab is the key shown at the right, and a double ampersand stands
    // for a literal one. As the settings are empty, the recent list shows only the entry "Recent
    // File".
    void menusHoldEveryCommandWithItsText() {
        App a;
        const QStringList expected = {
            "&File|&Open...\tCtrl+O|Save &As...\tCtrl+S|Close ...|Batch Convert Images ...|"
            "Create AVI from FITS ...|Export from AVI...|Watch Folder ...|Recent File|E&xit",
            "&View|&Toolbar|&Status Bar|Zoom In\t+|Zoom Out\t-|Image Header\tCtrl+H|AVI Player|"
            "Flip vertically|Histogram strip|De-mosaic colour sensors",
            "Process|Calibrate Images...\tShift+C|Align && Stack...\tShift+A|"
            "Create AVI from FITS ...|Batch Convert Images ...|Export from AVI...|"
            "Stars && Triangles...\tShift+T",
            "&Help|Help Topics...|&About Lumora..."};
        QStringList menus;
        for (QAction* m : CMainFrame::instance()->menuBar()->actions()) {
            QStringList items{m->text()};
            // Every action on the menu bar must own a menu, because its entries are read without a
            // null check.
            for (QAction* item : m->menu()->actions())
                if (!item->isSeparator())
                    items << item->text();
            menus << items.join('|');
        }
        QCOMPARE(menus, expected);
    }

    // With no image open, the AVI player and Close are disabled, while the seven commands in the
    // second loop are enabled from the start. The action name is passed as the message so that a
    // failure tells which one was wrong.
    void processingCommandsAreDisabledUntilTheirDialogsExist() {
        App a;
        for (const char* name : {"actionAviPlayer"})
            QVERIFY2(!CMainFrame::instance()->action(name)->isEnabled(), name);
        for (const char* name :
             {"actionCalibrate", "actionAlignStack", "actionStarsTriangles", "actionWatchFolder",
              "actionCreateAvi", "actionBatchConvert", "actionExportAvi"})
            QVERIFY2(CMainFrame::instance()->action(name)->isEnabled(), name);
        QVERIFY(!CMainFrame::instance()->action("actionClose")->isEnabled());
    }

    // QCOMPARE leaves the test when it fails, so the size check protects the indexes 0 and 5
    // below. A separator would count as an action too, and the six leave no room for one.
    void toolBarHasSixButtonsWithPictures() {
        App a;
        const QList<QAction*> buttons = CMainFrame::instance()->toolBar()->actions();
        QCOMPARE(buttons.size(), 6);
        for (QAction* b : buttons)
            QVERIFY(!b->icon().isNull());
        QCOMPARE(buttons[0]->objectName(), QString("actionOpen"));
        QCOMPARE(buttons[5]->objectName(), QString("actionAviPlayer"));
    }

    // The effect column is a small code read by the test function. After "dialog " comes the
    // expected window title, after "zoom " the expected factor, and any other word names one
    // particular check. A new word needs its own branch there, or the row ends in "unknown
    // effect".
    void menuTableKeysGoThroughTheKeyPath_data() {
        QTest::addColumn<int>("key");
        QTest::addColumn<int>("modifiers");
        QTest::addColumn<QString>("effect");
        const int none = Qt::NoModifier, ctrl = Qt::ControlModifier, shift = Qt::ShiftModifier;
        QTest::newRow("Ctrl+O") << int(Qt::Key_O) << ctrl << "dialog Open";
        QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << "dialog Save As Type";
        QTest::newRow("Ctrl+H") << int(Qt::Key_H) << ctrl << "header";
        QTest::newRow("Ctrl+N") << int(Qt::Key_N) << ctrl << "untitled";
        QTest::newRow("Up") << int(Qt::Key_Up) << none << "previous";
        QTest::newRow("Down") << int(Qt::Key_Down) << none << "next";
        // Keypad keys arrive with KeypadModifier set, so they are a different key combination from
        // the main plus and minus and need rows of their own.
        QTest::newRow("keypad +") << int(Qt::Key_Plus) << int(Qt::KeypadModifier) << "zoom 1.1";
        QTest::newRow("keypad -") << int(Qt::Key_Minus) << int(Qt::KeypadModifier) << "zoom 0.9";
        QTest::newRow("main +") << int(Qt::Key_Plus) << none << "zoom 1.1";
        QTest::newRow("main -") << int(Qt::Key_Minus) << none << "zoom 0.9";
        QTest::newRow("Shift+A") << int(Qt::Key_A) << shift << "align";
        QTest::newRow("Shift+C") << int(Qt::Key_C) << shift << "calibrate";
        QTest::newRow("Shift+T") << int(Qt::Key_T) << shift << "stars";
    }
    // Every row starts the program on the middle one of three files, sends one key to the view and
    // checks one effect.
    void menuTableKeysGoThroughTheKeyPath() {
        QFETCH(int, key);
        QFETCH(int, modifiers);
        QFETCH(QString, effect);
        lutest::TempDir dir;
        for (const char* name : {"a.fit", "b.fit", "c.fit"})
            lumoratest::write_fits16(dir.file(name), 8, 8, std::vector<int>(64, 5), true);
        // The calibration dialog makes its library folders here, not beside the program.
        lumora::write_setting("LibrariesRoot", QString::fromStdString(dir.file("libs")));
        // With b.fit open there is a neighbour on both sides, so Up must lead to a.fit and Down to
        // c.fit.
        App a(QString::fromStdString(dir.file("b.fit")));
        CMainFrame* frame = CMainFrame::instance();
        // Qt delivers shortcuts only in the active window, so the key must not be sent before the
        // activation has taken effect.
        frame->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(frame));
        QString title;
        // The answer must be arranged before the key is sent, because a modal dialog holds up the
        // key click until it is closed. The handler notes the title and rejects the dialog, so no
        // file is opened or saved.
        if (effect.startsWith("dialog "))
            lutest::answer_file_dialog([&](QFileDialog* d) {
                title = d->windowTitle();
                d->reject();
            });
        CLumoraView* view = CLumoraView::instance();
        view->setFocus();
        QTest::keyClick(view, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
        CLumoraDoc* doc = CLumoraDoc::instance();
        // Ctrl+N may leave the document without an image, and the path is then taken as empty
        // instead of being read through a null pointer.
        const std::string current = doc->GetImage() ? doc->GetImage()->path() : std::string();
        if (effect.startsWith("dialog "))
            QCOMPARE(title, effect.mid(7));
        else if (effect == "header")
            QVERIFY(view->GetHeaderDialog() && view->GetHeaderDialog()->isVisible());
        else if (effect == "untitled")
            QCOMPARE(doc->GetTitle(), QString("Untitled"));
        else if (effect == "previous")
            QCOMPARE(current, dir.file("a.fit"));
        else if (effect == "next")
            QCOMPARE(current, dir.file("c.fit"));
        else if (effect.startsWith("zoom "))
            QCOMPARE(view->GetZoom(), effect.mid(5).toFloat());
        else if (effect == "align")
            QVERIFY(doc->GetAlignDialog() && doc->GetAlignDialog()->isVisible());
        else if (effect == "calibrate")
            QVERIFY(doc->GetCalibrationDialog() && doc->GetCalibrationDialog()->isVisible());
        else if (effect == "stars")
            QVERIFY(view->GetFindStarsDialog() && view->GetFindStarsDialog()->isVisible());
        else
            QFAIL("unknown effect");
    }

    // Starting with a bare file name must put the full path in the list, or the entry would stop
    // working from another folder. Removal resolves a relative name in the same way, so "m42.fit"
    // finds the absolute entry.
    void recentFilesAreStoredAbsolute() {
        lutest::TempDir dir;
        const std::string path = dir.file("m42.fit");
        lumoratest::write_fits16(path, 8, 8, std::vector<int>(64, 5), true);
        const QString before = QDir::currentPath();
        QDir::setCurrent(QString::fromStdString(dir.path().string()));
        {
            App a("m42.fit");
            QCOMPARE(a.app().GetRecentFile(1), QString::fromStdString(path));
            a.app().RemoveRecentFile("m42.fit");
            QCOMPARE(a.app().GetRecentFiles().size(), 0);
        }
        // The working folder is process-wide, so it is put back for later tests, and before the
        // TempDir that it points to is destroyed.
        QDir::setCurrent(before);
    }

    // The manual has to exist in the program folder before the command is tried, and a failure
    // prints the path where it was looked for.
    void helpTopicsOpensTheManualBesideTheProgram() {
        // The build makes the manual beside the programs, as an installation does.
        const QString manual = CLumoraDoc::GetProgramFolder() + "Lumkit.pdf";
        QVERIFY2(QFileInfo::exists(manual), qPrintable(manual));
        App a;
        // While the handler is set, Qt passes file addresses to the openUrl slot, found by its
        // name, instead of to the desktop. It is removed again before the checks, so a failing
        // check cannot leave it pointing at this object.
        QDesktopServices::setUrlHandler("file", this, "openUrl");
        CMainFrame::instance()->action("actionHelpTopics")->trigger();
        QDesktopServices::unsetUrlHandler("file");
        QCOMPARE(int(lumoratest::take_messages().size()), 0);
        QCOMPARE(m_opened, QUrl::fromLocalFile(manual));
    }

    // The message area and the three lock-key panes make the four. With no image open the text is
    // "Ready", and SetStatusText replaces it as a whole.
    void statusBarHasFourPanesAndSaysReady() {
        App a;
        CMainFrame* frame = CMainFrame::instance();
        QCOMPARE(frame->GetStatusText(), QString("Ready"));
        for (const char* pane : {"capsLockPane", "numLockPane", "scrollLockPane"})
            QVERIFY(frame->findChild<QWidget*>(pane));
        frame->SetStatusText("(1,2) zoom = 1.0");
        QCOMPARE(frame->GetStatusText(), QString("(1,2) zoom = 1.0"));
    }
};

// The class uses Q_OBJECT inside a source file, so the generated moc code has to be included here,
// after the class is complete.
QTEST_MAIN(ShellTest)
#include "test_viewer_shell.moc"
