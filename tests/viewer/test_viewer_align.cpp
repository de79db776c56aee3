// The align & stack dialog and the stars & triangles dialog, driven as a
// user does, on synthetic star fields, with lumkit as the oracle.
#include "viewertest.h"

#include "lumora/CAlignDialog.h"
#include "lumora/CAlignMethodBox.h"
#include "lumora/CFindStarsDialog.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/CProcessing.h"
#include "lumora/CSystemImageList.h"
#include "lumora/CUpDown.h"

#include "lucore/luImageFile.h"
#include "lucore/luStackMethod.h"
#include "lucore/luStarMap.h"

#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QFileDialog>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <filesystem>
#include <sstream>

namespace fs = std::filesystem;
using lumoratest::App;

namespace {

// Returns the paths it expects the generator to have written, built from the same prefix and
// numbering, and does not read the folder. A change in how the generator names its files has to be
// matched here.
QStringList make_frames(const std::string& folder, int count, int w = 320, int h = 240,
                        int seed = 1, const char* prefix = "f") {
    const auto r =
        lutest::run({lutest::program("lustarfield"), "lights", "-o", folder, "--count",
                     std::to_string(count), "--width", std::to_string(w), "--height",
                     std::to_string(h), "--seed", std::to_string(seed), "--prefix", prefix});
    // A plain function that returns a value cannot use QVERIFY, which returns void. qFatal ends
    // the whole test program, so a failed generator is not mistaken for a fault in a dialog.
    if (r.status != 0)
        qFatal("lustarfield failed: %s", r.err.c_str());
    QStringList frames;
    // Numbers start at 1 and are padded to four digits: with prefix "f", i = 12 gives
    // "f_0012.fit".
    for (int i = 1; i <= count; ++i)
        frames << QString("%1/%2_%3.fit")
                      .arg(QString::fromStdString(folder), prefix)
                      .arg(i, 4, 10, QChar('0'));
    return frames;
}

/// The status texts of the next progress dialog, from the moment it is shown.
std::shared_ptr<QStringList> watch_progress() {
    // The list is shared because the timer and the signal connection go on writing to it after
    // this function has returned. Each lambda holds its own copy of the pointer.
    auto texts = std::make_shared<QStringList>();
    // Polling is needed because the progress dialog does not exist yet: the run that a later click
    // starts creates it. Call this before that click, as the click returns only when the run is
    // over.
    auto* timer = new QTimer(qApp);
    timer->setInterval(5);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, texts] {
        auto* d = qobject_cast<CProcessing*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // Stopped at the first sighting, so that the status signal is connected once. Another tick
        // would connect it again and enter each text twice. The timer is inside its own signal
        // here, hence deleteLater and not delete.
        timer->stop();
        timer->deleteLater();
        *texts << d->statusText();
        // The text already on show was taken on the line above, as the signal reports only later
        // changes. Together they give the sequence from the first text to the last.
        QObject::connect(d, &CProcessing::statusChanged,
                         [texts](const QString& t) { *texts << t; });
    });
    timer->start();
    return texts;
}

/// The number after "stars:", "triangles:" or "limit:" in the output of lumkit stars.
int lumkit_count(const std::string& file, const char* what,
                 const std::vector<std::string>& options = {}) {
    // Reads only the standard output and does not look at the exit status. If the tool fails or
    // prints no such line, the result is -1, which matches no real count.
    std::vector<std::string> argv{lutest::program("lumkit"), "stars", file};
    argv.insert(argv.end(), options.begin(), options.end());
    std::istringstream out(lutest::run(argv).out);
    std::string line;
    const std::string key = std::string(what) + ":\t";
    // rfind with start 0 matches only at the beginning of the line. For "stars" the key is
    // "stars:" and a tab, seven characters, so "stars:<tab>412" leaves "412" for stoi.
    while (std::getline(out, line))
        if (line.rfind(key, 0) == 0)
            return std::stoi(line.substr(key.size()));
    return -1;
}

// Joins the messages shown since the last call and uses them up, so a test can check one step
// after another. An empty result means that nothing was reported.
QString messages_text() {
    QStringList texts;
    for (const auto& m : lumoratest::take_messages())
        texts << m.text;
    return texts.join(" | ");
}

// Goes through the main window's action, as a user would, so an App must exist already. The dialog
// does not block: the caller gets it back while it is open.
CAlignDialog* open_align_dialog() {
    CMainFrame::instance()->action("actionAlignStack")->trigger();
    return CLumoraDoc::instance()->GetAlignDialog();
}

/// Right-clicks row `row` of the dialog's list and picks item `item` of the
/// menu that opens; returns the menu's texts (empty when no menu opened).
QStringList choose_in_row_menu(CAlignDialog* d, int row, int item) {
    QStringList texts;
    // Armed before the click is sent, since an open menu may hold up the code below until it is
    // closed. The lambda uses the locals by reference, so this function must not return before the
    // 50 ms are over.
    QTimer::singleShot(50, [&] {
        if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
            for (QAction* a : menu->actions())
                texts << a->text();
            // The item must be an index within the menu: value() gives a null action for one
            // outside it. The texts are gathered first, before the action can change anything.
            menu->actions().value(item)->trigger();
            menu->close();
        }
    });
    QWidget* viewport = d->list()->viewport();
    // visualItemRect answers in viewport coordinates, so the event goes to the viewport and not to
    // the tree itself. The row must exist, and the global position is mapped from the same point.
    const QPoint at = d->list()->visualItemRect(d->list()->topLevelItem(row)).center();
    QContextMenuEvent event(QContextMenuEvent::Mouse, at, viewport->mapToGlobal(at));
    QApplication::sendEvent(viewport, &event);
    // Longer than the 50 ms of the timer, so the lambda has run by the time the texts are
    // returned, even if sendEvent came back at once.
    QTest::qWait(100);
    return texts;
}

/// One 640 x 480 frame with a few hundred stars.
std::string make_field(const lutest::TempDir& dir) {
    // The size and the star count are given outright, not left to the generator's defaults, so
    // that tests on star counts have plenty of stars to find. The prefix "f" and a count of 1 fix
    // the returned name.
    const auto r =
        lutest::run({lutest::program("lustarfield"), "lights", "-o", dir.file("a"), "--count", "1",
                     "--width", "640", "--height", "480", "--stars", "400", "--prefix", "f"});
    if (r.status != 0)
        qFatal("lustarfield failed: %s", r.err.c_str());
    return dir.file("a/f_0001.fit");
}

/// Runs `lumkit stack -q OPTIONS -o OUT FRAMES` and compares OUT with
/// `stacked`: "SHAPE DTYPE True" when the pixels are the same.
QString as_lumkit_stacks(const std::string& stacked, const QStringList& frames,
                         const std::vector<std::string>& options, const std::string& out) {
    // The order of the arguments is options, then the output path, then the frames in list order.
    // The caller must pass the options that match the dialog's settings, or the two stacks will
    // differ.
    std::vector<std::string> argv{lutest::program("lumkit"), "stack", "-q"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-o", out});
    for (const QString& f : frames)
        argv.push_back(f.toStdString());
    // 3: written, with frames rejected or left out.
    const int status = lutest::run(argv).status;
    // Failures come back as text and not as a test failure, so the caller's QCOMPARE prints them
    // beside the expected result.
    if (status != 0 && status != 3)
        return "lumkit stack failed";
    // Only the pixel data is compared, so headers may differ. The shape is printed rows first: a
    // stack of 480 x 360 reads "(360, 480)". If the script fails it prints no result, and the
    // caller's comparison fails too.
    const auto same =
        lutest::run_python("import sys, numpy\nfrom astropy.io import fits\n"
                           "a = fits.getdata(sys.argv[1]); b = fits.getdata(sys.argv[2])\n"
                           "print(a.shape, a.dtype, numpy.array_equal(a, b))",
                           {stacked, out});
    return QString::fromStdString(same.out).trimmed();
}

/// The main window shown and active, so that its shortcuts take keys.
void show_active_frame() {
    CMainFrame* frame = CMainFrame::instance();
    frame->show();
    frame->activateWindow();
    // In a helper, QVERIFY marks the test as failed but returns only from the helper, so the
    // calling test still runs on. The same holds for the two helpers below.
    QVERIFY(QTest::qWaitForWindowActive(frame));
}

// The view is refreshed by hand after loading, so that it has the new image before a test grabs it
// or works on its stars.
void open_in_viewer(const QString& path) {
    QVERIFY(CLumoraDoc::instance()->OpenImage(path, false));
    CLumoraView::instance()->RefreshImage();
}

// grab() renders the widget itself, so other windows on top of it do not show. Saving fails, and
// the test with it, when the screenshot folder is not there.
void save_screenshot(QWidget* w, const char* name) {
    QVERIFY(w->grab().save(lumoratest::screenshot_folder() + "/" + name));
}

/// True when the view's picture at image pixel (x, y) is pure white.
bool view_white_at(int x, int y) {
    // The grab includes what is painted over the image, such as star marks. The image position is
    // used as a viewport position, so this holds only while the image is drawn at one to one and
    // not scrolled. A point outside the grab counts as not white.
    const QImage shot = CLumoraView::instance()->viewport()->grab().toImage();
    return shot.pixelColor(x, y) == QColor(Qt::white);
}

} // namespace

// Each test slot builds its own App and, where it needs files, a temporary folder. The folder is
// declared before the App so that it is destroyed after it, when the program's objects no longer
// use the files. Most checks set up the dialog, run it, and compare the result with lumkit.
class AlignTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumoratest::isolate(); }
    // Runs before each test slot. Settings, the detection limit and collected messages all outlive
    // an App, so without this a test would depend on which ones ran before it: one of them leaves
    // the limit at 50.
    void init() {
        QSettings("Brisholt", "Lumora").clear();
        luStarMap::set_limit_percent(20);
        lumoratest::take_messages();
    }

    void alignAndStackTwelveFramesAsLumkitDoes() {
        lutest::TempDir dir;
        const QStringList frames = make_frames(dir.file("night"), 12, 480, 360);
        App app;
        CMainFrame::instance()->show();
        CAlignDialog* d = open_align_dialog();
        QVERIFY(d && d->isVisible());
        // The answer is set up before the click, because the file dialog keeps control until it is
        // closed.
        lutest::answer_file_dialog([&](QFileDialog* f) {
            QStringList names;
            for (const QString& p : frames)
                names << '"' + QFileInfo(p).fileName() + '"';
            f->setDirectory(QString::fromStdString(dir.file("night")));
            f->findChild<QLineEdit*>("fileNameEdit")->setText(names.join(' '));
            // accept() is protected in QFileDialog but public in QDialog. The cast gets past that,
            // and as the call is virtual, QFileDialog's own version still runs.
            static_cast<QDialog*>(f)->accept();
        });
        QTest::mouseClick(d->findChild<QPushButton*>("inputFilesButton"), Qt::LeftButton);
        QCOMPARE(d->list()->topLevelItemCount(), 12);
        // Nobody chose a reference: the first file added to an empty list becomes it.
        QCOMPARE(d->ReferenceRow(), 0);
        QCOMPARE(d->list()->topLevelItem(0)->text(CAlignDialog::ExposureColumn), QString("60"));
        QCOMPARE(d->list()->topLevelItem(0)->text(CAlignDialog::BinningColumn), QString("1 x 1"));
        QCOMPARE(d->list()->topLevelItem(0)->text(CAlignDialog::ResolutionColumn),
                 QString("480 x 360"));
        QCOMPARE(d->list()->topLevelItem(0)->text(CAlignDialog::ObjectColumn),
                 QString("'SYNTH FIELD'"));

        const auto texts = watch_progress();
        QTest::mouseClick(d->findChild<QPushButton*>("runButton"), Qt::LeftButton);
        // Twelve frames count for 24 steps, two for each frame. The click has returned, so the
        // list of texts is complete.
        QCOMPARE(texts->first(), QString("0 of 24 steps completed"));
        QCOMPARE(texts->last(), QString("24 of 24 steps completed"));
        for (int i = 0; i < 12; ++i)
            QCOMPARE(d->RowOverlay(i), int(CSystemImageList::Done));
        QCOMPARE(messages_text(), QString());

        // With the settings untouched, the stack goes to the subfolder "stacked" beside the frames
        // and is named after the reference, row 0. The log has the same path with ".txt" added.
        const std::string stacked = dir.file("night/stacked/f_0001_stk.fit");
        QVERIFY(fs::is_regular_file(stacked));
        QVERIFY(fs::is_regular_file(stacked + ".txt"));
        QCOMPARE(d->LogFilePath().toStdString(), stacked + ".txt");
        QCOMPARE(as_lumkit_stacks(stacked, frames, {}, dir.file("cli.fit")),
                 QString("(360, 480) uint32 True"));

        luImageFile* shown = CLumoraDoc::instance()->GetImage();
        QVERIFY(shown);
        QCOMPARE(shown->path(), stacked);
        save_screenshot(d, "align_dialog.png");
        save_screenshot(CMainFrame::instance(), "align_stacked_in_viewer.png");
        d->OnClose();
    }

    void cancelLeavesNoStackAndNoViewerChange() {
        lutest::TempDir dir;
        // Large frames make the run last long enough for the cancel click to land before the last
        // step.
        const QStringList frames = make_frames(dir.file("night"), 12, 2000, 1500);
        App app;
        CAlignDialog* d = open_align_dialog();
        d->AddFiles(frames);
        const auto texts = watch_progress();
        // Cancel as soon as the progress dialog is up: a run of these frames
        // takes a fraction of a second on a quiet machine.
        QTimer cancel;
        QObject::connect(&cancel, &QTimer::timeout, [&cancel] {
            if (auto* p = qobject_cast<CProcessing*>(QApplication::activeModalWidget())) {
                // Stopped before the click, so that Cancel is pressed once only. The timer fires
                // while the mouse click on Run is still being handled, as the progress dialog
                // keeps events going.
                cancel.stop();
                QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
            }
        });
        cancel.start(1);
        QTest::mouseClick(d->findChild<QPushButton*>("runButton"), Qt::LeftButton);
        // On failure this prints all the status texts, which shows how far the run got. The checks
        // below then make sure that neither a file nor an image was left by the part that did run.
        QVERIFY2(texts->last() != "24 of 24 steps completed", qPrintable(texts->join(" / ")));
        QVERIFY(!fs::exists(dir.file("night/stacked/f_0001_stk.fit")));
        QVERIFY(!CLumoraDoc::instance()->GetImage());
        d->OnClose();
    }

    void aRejectedFrameIsMarkedAndTheEngineMessageShownOnce() {
        lutest::TempDir dir;
        QStringList frames = make_frames(dir.file("a"), 3);
        // Another seed gives another star field, which cannot be matched with the rest. It goes in
        // at row 1, not at the end, so the test also shows that the failure mark lands on the
        // right row and that later frames are still used.
        frames.insert(1, make_frames(dir.file("b"), 1, 320, 240, 99, "other").first());
        App app;
        CAlignDialog* d = open_align_dialog();
        d->findChild<QCheckBox*>("viewStackedCheck")->setChecked(false);
        d->AddFiles(frames);
        QTest::mouseClick(d->findChild<QPushButton*>("runButton"), Qt::LeftButton);
        const auto shown = lumoratest::take_messages();
        QCOMPARE(int(shown.size()), 1);
        QCOMPARE(shown[0].text, QString("Rejected 1 of 4. Please view logfile for details."));
        QCOMPARE(d->statusLine()->text(), shown[0].text);
        QCOMPARE(d->RowOverlay(0), int(CSystemImageList::Done));
        QCOMPARE(d->RowOverlay(1), int(CSystemImageList::Failed));
        QCOMPARE(d->RowOverlay(2), int(CSystemImageList::Done));
        QVERIFY(!CLumoraDoc::instance()->GetImage());
        d->OnClose();
    }

    void theStackIsNamedAfterTheReferenceInTheFolderOfRowZero() {
        lutest::TempDir dir;
        QStringList frames = make_frames(dir.file("a"), 3);
        fs::create_directory(dir.file("b"));
        const QString reference = QString::fromStdString(dir.file("b/img.fits"));
        // The last frame moves to another folder under a name with a five-character extension. The
        // list is then a/f_0001.fit, a/f_0002.fit, b/img.fits, and the reference is row 2.
        fs::copy_file(frames.takeLast().toStdString(), reference.toStdString());
        frames << reference;
        App app;
        CAlignDialog* d = open_align_dialog();
        d->findChild<QCheckBox*>("subfolderCheck")->setChecked(false);
        d->findChild<QCheckBox*>("viewStackedCheck")->setChecked(false);
        d->AddFiles(frames);
        d->SetReference(2);
        QTest::mouseClick(d->findChild<QPushButton*>("runButton"), Qt::LeftButton);
        // The folder comes from row 0 and the name from the reference. The name loses its last
        // four characters before "_stk.fit" is added: "img.fits" leaves "img.", so the dot stays,
        // while "f_0001.fit" would leave "f_0001".
        QVERIFY(fs::is_regular_file(dir.file("a/img._stk.fit")));
        QCOMPARE(messages_text(), QString());
        d->OnClose();
    }

    void theMethodBoxStacksAsLumkitDoes() {
        lutest::TempDir dir;
        const QStringList frames = make_frames(dir.file("m"), 4);
        App app;
        CAlignDialog* d = open_align_dialog();
        // The box starts with the cosmetic option on, which is why "--cosmetic" is among the
        // options given to lumkit below.
        QVERIFY(d->findChild<QCheckBox*>("cosmeticCheck")->isChecked());
        d->findChild<QCheckBox*>("subfolderCheck")->setChecked(false);
        d->findChild<QCheckBox*>("viewStackedCheck")->setChecked(false);
        d->findChild<QComboBox*>("methodCombo")->setCurrentText("Median");
        d->findChild<QComboBox*>("normCombo")->setCurrentText("Additive");
        d->AddFiles(frames);
        QTest::mouseClick(d->findChild<QPushButton*>("runButton"), Qt::LeftButton);
        QCOMPARE(messages_text(), QString());
        const std::string stacked = dir.file("m/f_0001_stk.fit");
        QVERIFY(fs::is_regular_file(stacked));
        QCOMPARE(as_lumkit_stacks(stacked, frames,
                                  {"--method", "median", "--norm", "add", "--cosmetic"},
                                  dir.file("cli.fit")),
                 QString("(240, 320) uint32 True"));
        d->OnClose();
        // The options set through the box are kept outside the dialog, so they are put back to
        // their defaults for the tests that follow.
        lu_set_stack_method_options(luStackMethodOptions());
    }

    void theMethodBoxLeavesOutFramesAsLumkitDoes() {
        lutest::TempDir dir;
        const QStringList frames = make_frames(dir.file("q"), 6);
        App app;
        CAlignDialog* d = open_align_dialog();
        d->findChild<QCheckBox*>("subfolderCheck")->setChecked(false);
        d->findChild<QCheckBox*>("viewStackedCheck")->setChecked(false);
        d->findChild<QCheckBox*>("qualityCheck")->setChecked(true);
        // The best 50 % of six frames are three, so the other three are reported as rejected and
        // lumkit has to leave out the same ones to get equal pixels.
        d->findChild<QSpinBox*>("keepBestSpin")->setValue(50);
        d->AddFiles(frames);
        QTest::mouseClick(d->findChild<QPushButton*>("runButton"), Qt::LeftButton);
        QVERIFY(messages_text().startsWith("Rejected 3 of 6"));
        const std::string stacked = dir.file("q/f_0001_stk.fit");
        QCOMPARE(as_lumkit_stacks(stacked, frames, {"--keep-best", "50", "--cosmetic"},
                                  dir.file("cli.fit")),
                 QString("(240, 320) uint32 True"));
        // The log must give the measured quality and the reason for leaving a frame out. The whole
        // log is printed if either text is absent.
        const std::string log = lutest::read_file(stacked + ".txt");
        QVERIFY2(log.find("FWHM") != std::string::npos, log.c_str());
        QVERIFY2(log.find("dropped: not among the best 50 %") != std::string::npos, log.c_str());
        d->OnClose();
        lu_set_stack_method_options(luStackMethodOptions());
    }

    void theMethodBoxOffersWhatEachAlignmentTakes() {
        App app;
        CAlignDialog* d = open_align_dialog();
        auto* box = d->findChild<CAlignMethodBox*>("methodBox");
        auto* align = box->findChild<QComboBox*>("alignCombo");
        auto* reference = box->findChild<QComboBox*>("referenceCombo");
        auto* keepBest = box->findChild<QSpinBox*>("keepBestSpin");
        QVERIFY(!reference->isEnabled());
        QVERIFY(keepBest->isEnabled());
        // These values are set while star alignment is chosen, and they stay in the fields after
        // the switch below. That makes the last check meaningful: planetary options must not
        // measure quality even though limits were entered.
        keepBest->setValue(80);
        box->findChild<QDoubleSpinBox*>("maxFwhmSpin")->setValue(3.5);
        QCOMPARE(box->options().keep_best, 80.0);
        QCOMPARE(box->options().max_fwhm, 3.5);
        QCOMPARE(box->options().align, luAlignMode::stars);
        // Switching the alignment swaps what is enabled: the choice of reference opens up and the
        // quality limits close.
        align->setCurrentIndex(1);
        reference->setCurrentText("Sharpest frame");
        QVERIFY(reference->isEnabled());
        QVERIFY(!keepBest->isEnabled());
        const luStackMethodOptions planetary = box->options();
        QCOMPARE(planetary.align, luAlignMode::planetary);
        QCOMPARE(planetary.reference, luReferenceChoice::best);
        QVERIFY(!planetary.measures_quality());
        d->OnClose();
    }

    void theListTakesEachFileOnceAndKeepsOneReference() {
        lutest::TempDir dir;
        const QStringList frames = make_frames(dir.file("a"), 4);
        // Same content as the first frame under a different name, with the extension in capitals.
        // It must be taken, since the list tells files apart by path and not by content.
        const QString capital = QString::fromStdString(dir.file("a/LOUD.FIT"));
        fs::copy_file(frames[0].toStdString(), capital.toStdString());
        lutest::write_file(dir.file("a/zipped.zip"), "PK");
        App app;
        CAlignDialog* d = open_align_dialog();
        d->findChild<QCheckBox*>("autoClearCheck")->setChecked(false);
        d->AddFiles(frames.mid(0, 3));
        // Of the three dropped files, the first is in the list already and the archive is no
        // image, so only the capital one is added: 3 + 1 = 4 rows.
        d->AddDroppedFiles({frames[0], capital, QString::fromStdString(dir.file("a/zipped.zip"))});
        QCOMPARE(d->list()->topLevelItemCount(), 4);
        QCOMPARE(d->list()->topLevelItem(3)->text(CAlignDialog::PathColumn), capital);
        QCOMPARE(choose_in_row_menu(d, 3, 0),
                 QStringList({"Set as reference", "Remove file(s) from list"}));
        QCOMPARE(d->ReferenceRow(), 3);
        // Adding a file moves the reference back to row 0, even though the user had picked row 3.
        // The list now has five rows.
        d->AddFiles({frames[3]});
        QCOMPARE(d->ReferenceRow(), 0);
        d->list()->topLevelItem(0)->setSelected(true);
        // Removing the reference leaves none, shown as -1; no other row takes its place. Five rows
        // less one are four.
        d->RemoveSelectedRows();
        QCOMPARE(d->list()->topLevelItemCount(), 4);
        QCOMPARE(d->ReferenceRow(), -1);
        d->OnClose();
    }

    void calibratedFilesAreHandedOverOpeningTheDialog() {
        lutest::TempDir dir;
        const QStringList frames = make_frames(dir.file("a"), 2);
        App app;
        QVERIFY(!CLumoraDoc::instance()->GetAlignDialog());
        // Handed over in reverse order to show that the list keeps the order given and does not
        // sort by name. The first file handed over becomes the reference.
        CLumoraDoc::instance()->SendToAlignStack(
            {frames[1].toStdString(), frames[0].toStdString()});
        CAlignDialog* d = CLumoraDoc::instance()->GetAlignDialog();
        QVERIFY(d && d->isVisible());
        QCOMPARE(d->list()->topLevelItemCount(), 2);
        QCOMPARE(d->list()->topLevelItem(0)->text(CAlignDialog::PathColumn), frames[1]);
        QCOMPARE(d->ReferenceRow(), 0);
        d->OnClose();
    }

    void headerClicksSortByText() {
        lutest::TempDir dir;
        App app;
        CAlignDialog* d = open_align_dialog();
        QStringList files;
        for (double exposure : {9.0, 10.0, 120.0}) {
            const std::string path = dir.file(QString("e%1.fit").arg(exposure).toStdString());
            // The 16 values fill the 4 x 4 image. EXPTIME is the only extra header entry, so the
            // files differ in exposure but not in object.
            lumoratest::write_fits16(path, 4, 4, std::vector<int>(16, 100), false,
                                     {{"EXPTIME", exposure}});
            files << QString::fromStdString(path);
        }
        d->AddFiles(files);
        auto column = [d](int c) {
            QStringList texts;
            for (int i = 0; i < d->list()->topLevelItemCount(); ++i)
                texts << d->list()->topLevelItem(i)->text(c);
            return texts;
        };
        const QStringList objects = column(CAlignDialog::ObjectColumn);
        const QStringList paths = column(CAlignDialog::PathColumn);
        // All the rows are equal in this column, so sorting by it must leave their order as it
        // was.
        d->SortByColumn(CAlignDialog::ObjectColumn);
        QCOMPARE(column(CAlignDialog::PathColumn), paths);
        d->SortByColumn(CAlignDialog::ExposureColumn);
        // The first click sorts downwards and the second upwards, both by text: "9" comes above
        // "120" because '9' is greater than '1', and "120" above "10" because '2' is greater than
        // '0'. By number, 120 would come first.
        QCOMPARE(column(CAlignDialog::ExposureColumn), (QStringList{"9", "120", "10"}));
        d->SortByColumn(CAlignDialog::ExposureColumn);
        QCOMPARE(column(CAlignDialog::ExposureColumn), (QStringList{"10", "120", "9"}));
        d->OnClose();
    }

    // Supplies the rows for the test below, which runs once for each, with its own App. An empty
    // message means that the value is corrected without telling the user.
    void pixelToleranceRules_data() {
        QTest::addColumn<QString>("typed");
        QTest::addColumn<QString>("shown");
        QTest::addColumn<QString>("message");
        const QString reset =
            "Only numeric values are allowed for pixel tolerance. Value was reset.";
        // A letter anywhere brings the message and the default of 1.0, even where the text would
        // read as a number, here 1000.
        QTest::newRow("exponent is a letter") << "1e3"
                                              << "1.0" << reset;
        // Without a letter, reading stops at the first character that does not fit, so "2,5" gives
        // 2. The result is then brought into the range 0 to 1000, and text with no number in it
        // counts as 0.
        QTest::newRow("comma stops the number") << "2,5"
                                                << "2.0"
                                                << "";
        QTest::newRow("above the range") << "1234.5"
                                         << "1000.0"
                                         << "";
        QTest::newRow("below the range") << "-3"
                                         << "0.0"
                                         << "";
        QTest::newRow("not a number") << "--"
                                      << "0.0"
                                      << "";
    }
    void pixelToleranceRules() {
        QFETCH(QString, typed);
        QFETCH(QString, shown);
        QFETCH(QString, message);
        App app;
        CAlignDialog* d = open_align_dialog();
        d->pixelToleranceEdit()->setText(typed);
        d->CheckPixelTolerance(true);
        QCOMPARE(d->pixelToleranceEdit()->text(), shown);
        QCOMPARE(messages_text(), message);
        d->OnClose();
    }

    void theUpDownStepsByTenthsAndFollowsTypedValues() {
        App app;
        CAlignDialog* d = open_align_dialog();
        CUpDown* up = d->pixelToleranceUpDown();
        QCOMPARE(d->pixelToleranceEdit()->text(), QString("1.0"));
        // The control counts in tenths: 5 stands for 0.5 and 10000 for 1000.0. Typed values may go
        // lower, down to 0.0.
        QCOMPARE(up->minimum(), 5);
        QCOMPARE(up->maximum(), 10000);
        up->step(1);
        QCOMPARE(d->pixelToleranceEdit()->text(), QString("1.1"));
        d->pixelToleranceEdit()->setText("7.5");
        // After typing, the first step only takes over the typed value: the position goes from 11
        // to 75 and the text stays 7.5. Adding the step at once would have given 7.6.
        up->step(1);
        QCOMPARE(d->pixelToleranceEdit()->text(), QString("7.5"));
        QCOMPARE(up->position(), 75);
        d->OnClose();
    }

    void settingsAreKeptBetweenOpenings() {
        // Has to be stored before the dialog opens, as it reads its settings then. The value is in
        // thousandths: 1500 is shown as 1.5, and 2.25 is stored below as 2250.
        QSettings("Brisholt", "Lumora").setValue("Settings/StackPixelTolerance1000", 1500);
        App app;
        CAlignDialog* d = open_align_dialog();
        QCOMPARE(d->pixelToleranceEdit()->text(), QString("1.5"));
        QVERIFY(d->findChild<QCheckBox*>("saveStackedCheck")->isChecked());
        QVERIFY(!d->findChild<QCheckBox*>("saveAlignedCheck")->isChecked());
        d->findChild<QCheckBox*>("rotationCheck")->setChecked(false);
        d->findChild<QCheckBox*>("subfolderCheck")->setChecked(false);
        d->formatCombo()->setCurrentIndex(2);
        d->pixelToleranceEdit()->setText("2.25");
        QTest::mouseClick(d->findChild<QPushButton*>("closeButton"), Qt::LeftButton);
        // The closed dialog is deleted through a posted event. No event loop runs between these
        // lines, so the deletion is forced here; only then does the document report that there is
        // no dialog.
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(!CLumoraDoc::instance()->GetAlignDialog());
        QSettings s("Brisholt", "Lumora");
        QCOMPARE(s.value("Settings/StackRotate").toInt(), 0);
        QCOMPARE(s.value("Settings/StackSaveFormatIndex").toInt(), 2);
        QCOMPARE(s.value("Settings/StackPixelTolerance1000").toInt(), 2250);
        d = open_align_dialog();
        QVERIFY(!d->findChild<QCheckBox*>("rotationCheck")->isChecked());
        // Unlike the rotation and the format, the subfolder choice is not carried over: it was
        // switched off above and is on again. The file list starts empty too.
        QVERIFY(d->findChild<QCheckBox*>("subfolderCheck")->isChecked());
        QCOMPARE(d->formatCombo()->currentIndex(), 2);
        QCOMPARE(d->list()->topLevelItemCount(), 0);
        d->OnClose();
    }

    void validationMessages() {
        lutest::TempDir dir;
        const QStringList frames = make_frames(dir.file("a"), 2);
        App app;
        CAlignDialog* d = open_align_dialog();
        // The handlers are called directly, one after another, and each check uses up the message
        // of its own step.
        d->OnOutputFolder();
        QCOMPARE(messages_text(), QString("No files in input list, directory not defined"));
        d->OnViewLog();
        QCOMPARE(messages_text(), QString("No logfile exists. Please Run alignment first."));
        d->AddFiles(frames.mid(0, 1));
        d->OnRun();
        QCOMPARE(messages_text(), QString("Need minimum 2 files to do align/stack"));
        // The list now has two files, enough to get past the previous check, so the run reaches
        // the check of the subfolder name. It must stop there, before any folder is made.
        d->AddFiles(frames);
        d->subfolderEdit()->setText("a:b");
        d->OnRun();
        QCOMPARE(messages_text(),
                 QString::fromUtf8("The subfolder name contains an illegal filename character\n"
                                   "Illegal characters are: \\  / : * ? \"  < > and \u00a6 \n\n"
                                   "Name specified was: a:b"));
        QVERIFY(!fs::exists(dir.file("a/a:b")));
        // With no image open, the answer appears in the count label and not as a message.
        d->OnCheckStars();
        QCOMPARE(d->starCount()->text(), QString("No image => no stars!"));
        d->OnClose();
    }

    void checkStarsCountsAsLumkitAndTheViewMarksThem() {
        lutest::TempDir dir;
        const QString frame = QString::fromStdString(make_field(dir));
        App app;
        CMainFrame::instance()->show();
        open_in_viewer(frame);
        CAlignDialog* d = open_align_dialog();
        d->OnCheckStars();
        const int all = lumkit_count(frame.toStdString(), "stars");
        // Makes sure the field is rich enough for the comparison to mean something, and also
        // catches the -1 of a failed lumkit run. The dialog marks no more than 200 stars, hence
        // the minimum below.
        QVERIFY(all > 30);
        QCOMPARE(d->starCount()->text(), QString("%1 stars").arg(std::min(all, 200)));
        const luStarMap::luStar* brightest = CLumoraView::instance()->GetStarList().front();
        // The position is copied, since the star list is emptied further down and the same pixel
        // is looked at again afterwards.
        const int x = int(brightest->x()), y = int(brightest->y());
        // The mark around a star passes 10 pixels to the right of its centre. The pixel must be
        // white now and not after clearing, which proves that the white came from the mark and not
        // from the image.
        QVERIFY(view_white_at(x + 10, y));
        save_screenshot(CMainFrame::instance(), "view_with_stars.png");
        d->OnClearStars();
        QVERIFY(CLumoraView::instance()->GetStarList().empty());
        QVERIFY(!view_white_at(x + 10, y));
        QCOMPARE(d->starCount()->text(), QString());
        d->OnClose();
    }

    void stretchViewShowsTheDetectionLimit() {
        lutest::TempDir dir;
        const QString frame = make_frames(dir.file("a"), 1, 640, 480).first();
        App app;
        open_in_viewer(frame);
        CAlignDialog* d = open_align_dialog();
        d->findChild<QCheckBox*>("stretchViewCheck")->setChecked(true);
        d->thresholdSlider()->setValue(50);
        // Puts the slider's value into force: the limit held by luStarMap becomes 50, and the
        // view's black level moves to the brightness that lumkit reports for that limit.
        d->ApplyThreshold();
        QCOMPARE(luStarMap::get_limit_percent(), 50u);
        const int limit = lumkit_count(frame.toStdString(), "limit", {"--threshold", "50"});
        QCOMPARE(CMainFrame::instance()->dialogBar()->GetBlackLevel(), double(limit));
        d->OnClose();
    }

    void findStarsAndTrianglesCountAsLumkit() {
        lutest::TempDir dir;
        const std::string frame = make_field(dir);
        App app;
        // The dialog is opened by a keyboard shortcut, which Qt delivers only to an active window.
        show_active_frame();
        open_in_viewer(QString::fromStdString(frame));
        QTest::keyClick(CLumoraView::instance(), Qt::Key_T, Qt::ShiftModifier);
        CFindStarsDialog* d = CLumoraView::instance()->GetFindStarsDialog();
        QVERIFY(d);
        QCOMPARE(d->windowTitle(), QString("Stars & triangles"));
        d->findChild<QPushButton*>("findStarsButton")->click();
        // The title shows the result. Until the "all" box is ticked, the search stops at the 30
        // stars set in the count field.
        QCOMPARE(d->windowTitle(), QString("30 stars"));
        d->allCheck()->click();
        QVERIFY(!d->countEdit()->isEnabled());
        d->findChild<QPushButton*>("findStarsButton")->click();
        const int all = lumkit_count(frame, "stars");
        QCOMPARE(d->windowTitle(), QString("%1 stars").arg(all));
        // Unticks the box again, so the triangles are built from the limited set of stars and not
        // from all of them. The stars have to be found anew before the triangles.
        d->allCheck()->click();
        d->findChild<QPushButton*>("findStarsButton")->click();
        d->findChild<QPushButton*>("findTrianglesButton")->click();
        QCOMPARE(d->windowTitle(),
                 QString("%1 triangles").arg(lumkit_count(frame, "triangles", {"--triangles"})));
        save_screenshot(CMainFrame::instance(), "view_with_triangles.png");
        save_screenshot(d, "stars_dialog.png");
        // The shortcut pressed again must bring back the same dialog and not create a second one.
        QTest::keyClick(CLumoraView::instance(), Qt::Key_T, Qt::ShiftModifier);
        QCOMPARE(CLumoraView::instance()->GetFindStarsDialog(), d);
        show_active_frame();
        d->findChild<QPushButton*>("clearButton")->click();
        QCOMPARE(d->windowTitle(), QString("Find Stars"));
        QVERIFY(CLumoraView::instance()->GetStarList().empty());
        // Stars are found again so that there is something to clear: Escape must remove the marks
        // as well as close the dialog. Its deletion is posted, so it is forced before the checks.
        d->findChild<QPushButton*>("findStarsButton")->click();
        QTest::keyClick(d, Qt::Key_Escape);
        QApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(CLumoraView::instance()->GetStarList().empty());
        QVERIFY(!CLumoraView::instance()->GetFindStarsDialog());
    }
};

// Supplies main() and runs the slots in the order they are declared. The class has Q_OBJECT inside
// a .cpp file, so the generated .moc must be included after it.
QTEST_MAIN(AlignTest)
#include "test_viewer_align.moc"
