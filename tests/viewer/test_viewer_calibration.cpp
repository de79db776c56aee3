// The calibration dialog and its master-frame libraries, driven as a user
// does, on synthetic bias, dark, flat and light frames, with lumkit master
// and lumkit calibrate as the oracles.
#include "viewertest.h"

#include "lumora/CAlignDialog.h"
#include "lumora/CDropList.h"
#include "lumora/CImageHeader.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMasterFramesDialog.h"
#include "lumora/CNewLibrary.h"
#include "lumora/CProcessing.h"
#include "lumora/CUpDown.h"
#include "lumora/LumoraSettings.h"

#include "lucore/luImageFile.h"

#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSettings>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>
#include <QUrl>

#include <filesystem>
#include <set>

namespace fs = std::filesystem;
using lumoratest::App;
using Kind = lumora::library::Kind;

namespace {

/// Frames of one kind from lustarfield: DIR/PREFIX_0001.fit ... (same seed
/// and sensor, so that hot pixels sit in the same places in every kind).
QStringList make_frames(const std::string& kind, const std::string& folder, int count,
                        const std::vector<std::string>& extra = {}) {
    // The fixed seed is what puts the hot pixels in the same places from one call to the next. The
    // kind doubles as the file prefix, so kind "bias" with count 5 gives bias_0001.fit to
    // bias_0005.fit. Options in `extra` go last, after the fixed ones.
    std::vector<std::string> argv{
        lutest::program("lustarfield"), kind,     "-o", folder,     "--count",
        std::to_string(count),          "--seed", "3",  "--prefix", kind};
    argv.insert(argv.end(), extra.begin(), extra.end());
    const auto r = lutest::run(argv);
    // Ends the whole test program, because a test that went on without its frames would fail later
    // at a place that says nothing about the cause.
    if (r.status != 0)
        qFatal("lustarfield failed: %s", r.err.c_str());
    QStringList frames;
    // Rebuilds the names the generator wrote: the number is padded to four digits, so i = 12
    // becomes _0012. The list is in ascending order, and the tests rely on its first entry being
    // number 0001.
    for (int i = 1; i <= count; ++i)
        frames << QString("%1/%2_%3.fit")
                      .arg(QString::fromStdString(folder), QString::fromStdString(kind))
                      .arg(i, 4, 10, QChar('0'));
    return frames;
}

// The generator divides the size by the binning: 640 x 480 at binning 2 gives frames of 320 x 240.
// Masters and lights must share these options, or their dimensions would not match when they are
// combined.
const std::vector<std::string> binned_sensor{"--width", "640", "--height", "480", "--binning", "2"};

// Goes through the menu action, so an App must be alive. The document hands out the dialog and
// returns null once it has closed; after OnClose a test must call this again instead of keeping
// the old pointer.
CMasterFramesDialog* open_dialog() {
    CMainFrame::instance()->action("actionCalibrate")->trigger();
    return CLumoraDoc::instance()->GetCalibrationDialog();
}

// Finds a child at any depth by its object name. A name that matches nothing gives null, so the
// strings in the tests must equal the object names set in the dialogs.
QPushButton* button(QWidget* d, const char* name) {
    return d->findChild<QPushButton*>(name);
}

QCheckBox* check(QWidget* d, const char* name) {
    return d->findChild<QCheckBox*>(name);
}

/// Chooses `files` (all in one folder) in the next file dialog, as a user does.
void choose_files(const QStringList& files) {
    // Only registers the answer; the dialog appears later, inside the click that opens it. So this
    // has to be called before that click, and `files` is captured by value because this function
    // has returned by then.
    lutest::answer_file_dialog([files](QFileDialog* f) {
        QStringList names;
        // The name field of QFileDialog takes several files as quoted names separated by blanks,
        // such as "bias_0001.fit" "bias_0002.fit". They are bare names resolved against the
        // directory set below, so the files must share one folder and the list must not be empty.
        for (const QString& p : files)
            names << '"' + QFileInfo(p).fileName() + '"';
        f->setDirectory(QFileInfo(files.front()).absolutePath());
        f->findChild<QLineEdit*>("fileNameEdit")->setText(names.join(' '));
        // QFileDialog declares accept() protected while QDialog has it public. The cast makes the
        // call compile, and since the method is virtual the file dialog's own version still runs.
        static_cast<QDialog*>(f)->accept();
    });
}

void add_by_dialog(CMasterFramesDialog* d, const QStringList& files) {
    choose_files(files);
    QTest::mouseClick(button(d, "inputFilesButton"), Qt::LeftButton);
}

/// Clicks the entry `text` of a drop-down list as a user does (the list is
/// filled afresh when it opens). False when the entry is not there.
bool choose_in_list(CDropList* combo, const QString& text) {
    // Opening comes first because it refills the list: an index looked up earlier could point at
    // another entry, or miss a library or master added since the last opening.
    combo->showPopup();
    const int index = combo->findText(text);
    if (index < 0) {
        combo->hidePopup();
        return false;
    }
    QAbstractItemView* view = combo->view();
    QTest::mouseClick(view->viewport(), Qt::LeftButton, {},
                      view->visualRect(view->model()->index(index, 0)).center());
    // Waits up to two seconds for the popup to close, then checks the text, so true means that the
    // choice has taken effect and not merely that a click was sent.
    return QTest::qWaitFor([view] { return !view->isVisible(); }, 2000) &&
           combo->currentText() == text;
}

QStringList entries(QComboBox* combo) {
    QStringList texts;
    for (int i = 0; i < combo->count(); ++i)
        texts << combo->itemText(i);
    return texts;
}

/// "equal pairs/pairs" of the images compared value for value by astropy.
QString compare_images(const std::vector<std::string>& pairs) {
    // The arguments alternate: a, b, a, b. Shape and pixel values have to agree exactly, while
    // headers are not compared. Python's error output is joined to the result, so an unreadable
    // file shows up in the failed comparison in place of a count such as "3/3".
    const auto r =
        lutest::run_python("import sys, numpy\nfrom astropy.io import fits\n"
                           "p = sys.argv[1:]\nsame = 0\n"
                           "for a, b in zip(p[::2], p[1::2]):\n"
                           "    x = fits.getdata(a); y = fits.getdata(b)\n"
                           "    same += int(x.shape == y.shape and numpy.array_equal(x, y))\n"
                           "print('%d/%d' % (same, len(p) // 2))",
                           pairs);
    return QString::fromStdString(r.out + r.err).trimmed();
}

// Takes `args` by value so that the program can be put in front of the caller's list. The frames
// follow the options as positional arguments, and the result is the exit status, with 0 for
// success.
int lumkit(std::vector<std::string> args, const QStringList& frames) {
    args.insert(args.begin(), lutest::program("lumkit"));
    for (const QString& f : frames)
        args.push_back(f.toStdString());
    return lutest::run(args).status;
}

/// Presses "Cancel" of the next progress dialog as soon as it shows.
void cancel_next_progress() {
    // The timer must outlive this function, since the progress dialog opens during a later click.
    // It belongs to the application and is also the context of the connection, so deleting it
    // drops the lambda too.
    auto* timer = new QTimer(qApp);
    timer->setInterval(2);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        auto* p = qobject_cast<CProcessing*>(QApplication::activeModalWidget());
        // No modal widget, or a modal widget of another type, gives null here, and the timer
        // simply tries again 2 ms later.
        if (!p)
            return;
        // Stopped before the click, since the click may process events and a running timer could
        // then fire a second time. deleteLater is used because this code runs inside the timer's
        // own signal.
        timer->stop();
        timer->deleteLater();
        QTest::mouseClick(p->cancelButton(), Qt::LeftButton);
    });
    timer->start();
}

/// Types each name into the next new-library dialog and presses OK while it
/// stays open; cancels it when it is still open after the last name. The
/// dialog's picture, with the last name typed, goes to `shot` when given.
void answer_new_library(const QStringList& names, const QString& shot = {}) {
    // Armed before the click on the new-library button, because that click does not return until
    // the dialog closes. The lambda therefore runs within the dialog's own event loop, and it
    // holds copies of the names and of the picture's file name.
    auto* timer = new QTimer(qApp);
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, names, shot] {
        auto* d = qobject_cast<CNewLibrary*>(QApplication::activeModalWidget());
        if (!d)
            return;
        // From here on this one call deals with the dialog to its end. Pressing OK can bring up a
        // warning and run events, so the timer must not start a second round of typing.
        timer->stop();
        timer->deleteLater();
        QPushButton* ok = d->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
        for (const QString& name : names) {
            // An accepted name closes the dialog and the remaining names are skipped. With {"a:b",
            // " Newt 130 + 350D "} the first is refused and the dialog stays open for the second,
            // which closes it.
            if (!d->isVisible())
                break;
            d->nameEdit()->setText(name);
            // The picture is taken before OK is pressed, as the dialog may be gone afterwards.
            if (!shot.isEmpty() && name == names.back())
                d->grab().save(lumoratest::screenshot_folder() + "/" + shot);
            QTest::mouseClick(ok, Qt::LeftButton);
        }
        // Needed for the cases where the last name is refused too: without it the modal dialog
        // would stay open and the test's click would not return.
        if (d->isVisible())
            d->reject();
    });
    timer->start();
}

// Taking the messages also empties the store, so a call returns what was shown since the call
// before it. Tests use this to count the messages of a single step.
QStringList message_texts() {
    QStringList texts;
    for (const auto& m : lumoratest::take_messages())
        texts << m.text;
    return texts;
}

/// Every folder under `root`, relative to it.
std::set<std::string> folders_under(const fs::path& root) {
    // A sorted set of relative paths, so that two snapshots compare equal whatever order the file
    // system lists the folders in.
    std::set<std::string> found;
    for (const auto& e : fs::recursive_directory_iterator(root))
        if (e.is_directory())
            found.insert(fs::relative(e.path(), root).string());
    return found;
}

// To be called before the dialog opens, because the root is read from the settings at that point.
// The folder "libs" need not exist: the dialog creates it along with its first library.
void set_root(const lutest::TempDir& dir) {
    lumora::write_setting("LibrariesRoot", QString::fromStdString(dir.file("libs")));
}

QString lib_file(const lutest::TempDir& dir, const std::string& rest) {
    return QString::fromStdString(dir.file("libs/" + rest));
}

// The content is just enough to have a file of that name; it is not a readable FITS image. The age
// is set explicitly because files written within moments of each other could not be told apart
// reliably as older and newer.
void touch(const std::string& path, int age_seconds) {
    lutest::write_file(path, "SIMPLE");
    fs::last_write_time(path, fs::file_time_type::clock::now() - std::chrono::seconds(age_seconds));
}

} // namespace

// QtTest runs each private slot as a test, with init() before every test and every data row. Tests
// declare the TempDir before the App, so that on leaving the App is destroyed first, while the
// folders it works on still exist.
class CalibrationTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        lumoratest::isolate();
        // "Edit libraries..." and "..." open folders in the file manager: record them instead.
        QDesktopServices::setUrlHandler("file", this, "openedUrl");
    }
    // The handler refers to this object, so it is withdrawn before the object goes away.
    void cleanupTestCase() { QDesktopServices::unsetUrlHandler("file"); }
    void init() {
        // Settings outlive an App, so those of the previous test would otherwise decide how the
        // next dialog opens. A test writes its own settings after this and before it opens the
        // dialog.
        QSettings("Brisholt", "Lumora").clear();
        lumoratest::take_messages();
        m_opened.clear();
    }

    // Makes the three masters in the dialog, repeats them with lumkit and compares the pixels,
    // then does the same for the calibrated lights, and finally follows the lights through the
    // align dialog to the stack in the viewer.
    void aNightFromMastersToTheStackAsLumkitDoes() {
        lutest::TempDir dir;
        const QStringList biases = make_frames("bias", dir.file("night/bias"), 5, binned_sensor);
        const QStringList darks = make_frames("dark", dir.file("night/dark"), 5, binned_sensor);
        const QStringList flats = make_frames("flat", dir.file("night/flat"), 5, binned_sensor);
        std::vector<std::string> light_options = binned_sensor;
        light_options.insert(light_options.end(), {"--calibration-signatures", "--stars", "150"});
        const QStringList lights =
            make_frames("lights", dir.file("night/light"), 12, light_options);
        set_root(dir);
        // With automatic names the master is written straight into the active library; otherwise
        // each make button would open a save dialog, which this test does not answer.
        lumora::write_setting("CalAutoNameMaster", 1);
        App app;
        CMainFrame::instance()->show();
        CMasterFramesDialog* d = open_dialog();
        QVERIFY(d && d->isVisible());

        // The order of the rows matters. A finished master becomes the chosen one of its kind, so
        // the dark is made with the bias in place and the flat with both, matching the --bias and
        // --dark options given to lumkit below.
        const struct {
            const QStringList& frames;
            const char* make;
            Kind kind;
            const char* name;
        } masters[] = {
            {biases, "makeBiasButton", Kind::Bias, "Mbias/Mbias_2x2_20260115.fit"},
            {darks, "makeDarkButton", Kind::Dark, "Mdark/Mdark_2x2_20260115.fit"},
            {flats, "makeFlatButton", Kind::Flat, "Mflat/Mflat_2x2_20260115.fit"},
        };
        for (const auto& m : masters) {
            add_by_dialog(d, m.frames);
            // Five each time and not 5, 10, 15, because "auto clear" is on by default and empties
            // the list before new files are added.
            QCOMPARE(d->list()->topLevelItemCount(), 5);
            QTest::mouseClick(button(d, m.make), Qt::LeftButton);
            const QString written = lib_file(dir, std::string("DefaultLib/") + m.name);
            QVERIFY2(QFileInfo::exists(written), qPrintable(written));
            QCOMPARE(d->MasterPath(m.kind), written);
        }
        QCOMPARE(message_texts(), QStringList());

        const std::string cli = dir.file("cli/");
        fs::create_directories(cli);
        // The references come from the same frames in the same order and with the same masters, so
        // exact equality of the pixels can be asked for and no tolerance is needed.
        QCOMPARE(lumkit({"master", "bias", "-q", "-o", cli + "mbias.fit"}, biases), 0);
        QCOMPARE(
            lumkit({"master", "dark", "-q", "-o", cli + "mdark.fit", "--bias", cli + "mbias.fit"},
                   darks),
            0);
        QCOMPARE(lumkit({"master", "flat", "-q", "-o", cli + "mflat.fit", "--bias",
                         cli + "mbias.fit", "--dark", cli + "mdark.fit"},
                        flats),
                 0);
        QCOMPARE(compare_images({d->MasterPath(Kind::Bias).toStdString(), cli + "mbias.fit",
                                 d->MasterPath(Kind::Dark).toStdString(), cli + "mdark.fit",
                                 d->MasterPath(Kind::Flat).toStdString(), cli + "mflat.fit"}),
                 QString("3/3"));

        add_by_dialog(d, lights);
        QCOMPARE(d->list()->topLevelItemCount(), 12);
        QCOMPARE(d->list()->topLevelItem(0)->text(CMasterFramesDialog::BinningColumn),
                 QString("2 x 2"));
        QCOMPARE(d->list()->topLevelItem(0)->text(CMasterFramesDialog::ResolutionColumn),
                 QString("320 x 240"));
        QCOMPARE(d->statusLine()->text(), QString("Last opened: 12 files, 12 added, 12 in list"));
        // With this set, a successful run closes the calibration dialog and passes its output to
        // the align dialog.
        check(d, "sendToStackCheck")->setChecked(true);
        QVERIFY(d->grab().save(lumoratest::screenshot_folder() + "/calibration_dialog.png"));
        QTest::mouseClick(button(d, "runButton"), Qt::LeftButton);
        QCOMPARE(message_texts(), QStringList());
        // Closing may need further turns of the event loop, hence the retrying check. The pointer
        // `d` must not be used after this.
        QTRY_VERIFY(!CLumoraDoc::instance()->GetCalibrationDialog());

        QCOMPARE(lumkit({"calibrate", "-q", "-o", cli + "cal", "--bias", cli + "mbias.fit",
                         "--dark", cli + "mdark.fit", "--flat", cli + "mflat.fit"},
                        lights),
                 0);
        std::vector<std::string> pairs;
        QStringList calibrated;
        // Output names come from the input: lights_0001.fit becomes lights_0001_cal.fit, in the
        // default subfolder "cal" beside the lights for the dialog and in cli/cal for lumkit.
        for (const QString& light : lights) {
            const QString name = QFileInfo(light).completeBaseName() + "_cal.fit";
            calibrated << QString::fromStdString(dir.file("night/light/cal/")) + name;
            pairs.push_back(calibrated.back().toStdString());
            pairs.push_back(cli + "cal/" + name.toStdString());
        }
        QCOMPARE(compare_images(pairs), QString("12/12"));

        CAlignDialog* align = CLumoraDoc::instance()->GetAlignDialog();
        QVERIFY(align && align->isVisible());
        QCOMPARE(align->list()->topLevelItemCount(), 12);
        // The align dialog has to list the files in the order of the lights, since the stack takes
        // its name from the first one.
        for (int i = 0; i < 12; ++i)
            QCOMPARE(align->list()->topLevelItem(i)->text(CAlignDialog::PathColumn), calibrated[i]);
        QTest::mouseClick(align->findChild<QPushButton*>("runButton"), Qt::LeftButton);
        // The name builds on the first calibrated light: lights_0001_cal.fit gives
        // lights_0001_cal_stk.fit, in a "stacked" folder below the inputs.
        const std::string stacked = dir.file("night/light/cal/stacked/lights_0001_cal_stk.fit");
        luImageFile* shown = CLumoraDoc::instance()->GetImage();
        QVERIFY(shown);
        QCOMPARE(shown->path(), stacked);
        QVERIFY(CMainFrame::instance()->grab().save(lumoratest::screenshot_folder() +
                                                    "/calibration_stack_in_viewer.png"));
        align->OnClose();
    }

    void cancelDuringAMasterRunLeavesNoMaster() {
        lutest::TempDir dir;
        // Twelve frames of 2000 x 1500 keep the run going long enough for the 2 ms polling to
        // catch its progress dialog.
        const QStringList darks =
            make_frames("dark", dir.file("darks"), 12, {"--width", "2000", "--height", "1500"});
        set_root(dir);
        lumora::write_setting("CalAutoNameMaster", 1);
        App app;
        CMasterFramesDialog* d = open_dialog();
        d->AddFiles(darks);
        // A bias master from the same frames, run to its end. It shows that these files do make a
        // master, so the empty Mdark folder below is due to the cancelling. The button decides the
        // kind, not the content of the frames.
        QTest::mouseClick(button(d, "makeBiasButton"), Qt::LeftButton);
        // Armed only now, or it would cancel the bias run above.
        cancel_next_progress();
        QTest::mouseClick(button(d, "makeDarkButton"), Qt::LeftButton);
        QVERIFY(QFileInfo::exists(lib_file(dir, "DefaultLib/Mbias/Mbias_1x1_20260115.fit")));
        // No file of any name may remain, which also rules out a partly written one, and the
        // drop-down list must not offer a dark.
        QCOMPARE(QDir(lib_file(dir, "DefaultLib/Mdark")).entryList(QDir::Files), QStringList());
        QCOMPARE(entries(d->masterCombo(Kind::Dark)), QStringList{"<NONE SELECTED>"});
        d->OnClose();
    }

    void aMasterIsReplacedOnlyAfterAYes() {
        lutest::TempDir dir;
        const QStringList biases = make_frames("bias", dir.file("b"), 3, binned_sensor);
        set_root(dir);
        App app;
        CMasterFramesDialog* d = open_dialog();
        d->AddFiles(biases);
        const QString automatic = lib_file(dir, "DefaultLib/Mbias/Mbias_2x2_20260115.fit");
        QCOMPARE(d->AutoMasterName(Kind::Bias), automatic);
        // Without "Auto name" the save dialog proposes the automatic name.
        QString title, proposed;
        // Capturing by reference works here because the click below does not return before the
        // dialog has been answered, while `title` and `proposed` are still in scope.
        lutest::answer_file_dialog([&](QFileDialog* f) {
            title = f->windowTitle();
            proposed = f->directory().filePath(f->findChild<QLineEdit*>("fileNameEdit")->text());
            lutest::accept_file(f, automatic);
        });
        QTest::mouseClick(button(d, "makeBiasButton"), Qt::LeftButton);
        QCOMPARE(title, QString("Make Mbias (Master bias frame)"));
        QCOMPARE(proposed, automatic);
        QVERIFY(QFileInfo::exists(automatic));
        QCOMPARE(message_texts(), QStringList());

        // Puts a marker in place of the real master. After "No" the marker must still be there,
        // and after "Yes" the file must open as an image again, which this text would not.
        lutest::write_file(automatic.toStdString(), "kept");
        check(d, "autoNameCheck")->setChecked(true);
        lutest::answer_message_box(QMessageBox::No);
        QTest::mouseClick(button(d, "makeBiasButton"), Qt::LeftButton);
        QCOMPARE(message_texts(),
                 QStringList{automatic + "\n\nThis master frame exists already. Do you want to "
                                         "replace it?"});
        QCOMPARE(lutest::read_file(automatic.toStdString()), std::string("kept"));
        lutest::answer_message_box(QMessageBox::Yes);
        QTest::mouseClick(button(d, "makeBiasButton"), Qt::LeftButton);
        // One message is the question itself; a second would mean that writing the master had
        // failed.
        QCOMPARE(int(message_texts().size()), 1);
        std::unique_ptr<luImageFile> master(luImageFile::open(automatic.toStdString()));
        QVERIFY(master);
        d->OnClose();
    }

    void automaticNamesCarryBinningAndDateWhenTheFirstFrameHasThem() {
        lutest::TempDir dir;
        const QStringList dated = make_frames("dark", dir.file("d"), 1, binned_sensor);
        const std::string undated = dir.file("undated.fit");
        // A 4 x 4 frame with binning in its header but no date. The expected plain name Mdark.fit
        // shows that binning alone is not put into the name.
        lumoratest::write_fits16(undated, 4, 4, std::vector<int>(16, 7), true,
                                 {{"XBINNING", 2}, {"YBINNING", 2}});
        set_root(dir);
        App app;
        CMasterFramesDialog* d = open_dialog();
        const QString folder = lib_file(dir, "DefaultLib/");
        // With an empty list there is no frame to read from, so the name is just the kind.
        QCOMPARE(d->AutoMasterName(Kind::Flat), folder + "Mflat/Mflat.fit");
        d->AddFiles({QString::fromStdString(undated), dated.front()});
        QCOMPARE(d->AutoMasterName(Kind::Dark), folder + "Mdark/Mdark.fit");
        // The first sort leaves undated.fit on top; the second reverses the order and brings the
        // dated dark up. The automatic name then changes, so it depends on the row that is first
        // now and not on the order of adding.
        d->SortByColumn(CMasterFramesDialog::PathColumn);
        QCOMPARE(d->list()->topLevelItem(0)->text(0), QString::fromStdString(undated));
        d->SortByColumn(CMasterFramesDialog::PathColumn);
        QCOMPARE(d->AutoMasterName(Kind::Dark), folder + "Mdark/Mdark_2x2_20260115.fit");
        d->OnClose();
    }

    void aFreshStartMakesDefaultLibUnderTheProgramFolder() {
        const fs::path program = CLumoraDoc::GetProgramFolder().toStdString();
        // Remembered so that the clean-up at the end removes the folder only if this test made it,
        // and not a library that was there before.
        const bool existed = fs::exists(program / "DefaultLib");
        {
            // The inner scope destroys the App before the library folder is removed.
            App app;
            CMasterFramesDialog* d = open_dialog();
            // No root is stored here, so the program folder serves as the default. Root() carries
            // no trailing slash while GetProgramFolder() does, hence the added '/'.
            QCOMPARE(d->Root() + '/', CLumoraDoc::GetProgramFolder());
            QCOMPARE(d->ActiveLibrary(), QString("DefaultLib"));
            for (const char* kind : {"Mbias", "Mdark", "Mflat"})
                QVERIFY(fs::is_directory(program / "DefaultLib" / kind));
            // Both settings are checked while the dialog is still open: they are stored on
            // opening, not on closing.
            QCOMPARE(lumora::read_setting("LibrariesRoot", QString()), d->Root());
            QCOMPARE(lumora::read_setting("SelectedLibrary", QString()), QString("DefaultLib"));
            d->OnClose();
        }
        if (!existed)
            fs::remove_all(program / "DefaultLib");
    }

    void theMasterListsFollowTheActiveLibrary() {
        lutest::TempDir dir;
        for (const char* name : {"DefaultLib/Mdark/a.fit", "Scope2/Mdark/a.fit"})
            fs::create_directories(fs::path(dir.file("libs/") + name).parent_path());
        // In DefaultLib b.fit is the newest (10 seconds old against 100) and in Scope2 it is
        // c.fit. The a.fit common to both is the older one each time, so keeping it can be told
        // apart from choosing the newest.
        touch(dir.file("libs/DefaultLib/Mdark/a.fit"), 100);
        touch(dir.file("libs/DefaultLib/Mdark/b.fit"), 10);
        touch(dir.file("libs/Scope2/Mdark/a.fit"), 100);
        touch(dir.file("libs/Scope2/Mdark/c.fit"), 10);
        fs::create_directories(dir.file("libs/Scope3/Mdark"));
        touch(dir.file("libs/Scope3/Mdark/z.fit"), 100);
        // A folder whose name looks like a master. It must not be listed, which is why the count
        // for Scope3 is 2: the "none" entry and z.fit.
        fs::create_directories(dir.file("libs/Scope3/Mdark/folder.fit"));
        // Stored with a trailing slash on purpose: Root() has to return the path without it.
        lumora::write_setting("LibrariesRoot", QString::fromStdString(dir.file("libs/")));
        App app;
        CMasterFramesDialog* d = open_dialog();
        QCOMPARE(d->Root(), QString::fromStdString(dir.file("libs")));
        QCOMPARE(d->rootEdit()->text(), lumora::read_setting("LibrariesRoot", QString()));
        CDropList* dark = d->masterCombo(Kind::Dark);
        const QString own = lib_file(dir, "DefaultLib/Mdark/");
        // Full paths are shown on opening; the newest master is chosen.
        QCOMPARE(entries(dark), (QStringList{"<NONE SELECTED>", own + "a.fit", own + "b.fit"}));
        QCOMPARE(dark->currentText(), own + "b.fit");
        QCOMPARE(entries(d->masterCombo(Kind::Bias)), QStringList{"<NONE SELECTED>"});
        // A library without masters of a kind leaves nothing chosen at all, which differs from
        // having "<NONE SELECTED>" chosen.
        QCOMPARE(d->masterCombo(Kind::Bias)->currentIndex(), -1);

        QVERIFY(choose_in_list(dark, own + "a.fit"));
        // Changing the library keeps a master of the same file name if there is one: a.fit of
        // DefaultLib becomes a.fit of Scope2, although c.fit is newer. Scope3 has no a.fit, so the
        // newest file there is taken, z.fit.
        QVERIFY(choose_in_list(d->libraryCombo(), "Scope2"));
        QCOMPARE(entries(d->libraryCombo()), (QStringList{"DefaultLib", "Scope2", "Scope3"}));
        QCOMPARE(dark->currentText(), lib_file(dir, "Scope2/Mdark/a.fit"));
        QCOMPARE(lumora::read_setting("SelectedLibrary", QString()), QString("Scope2"));
        QVERIFY(choose_in_list(d->libraryCombo(), "Scope3"));
        QCOMPARE(dark->currentText(), lib_file(dir, "Scope3/Mdark/z.fit"));
        QCOMPARE(dark->count(), 2);

        // Choosing no master is a choice to be kept: the refill on the next opening must not put
        // the newest file back.
        QVERIFY(choose_in_list(dark, "<NONE SELECTED>"));
        dark->showPopup();
        dark->hidePopup();
        QCOMPARE(dark->currentText(), QString("<NONE SELECTED>"));
        QCOMPARE(d->MasterPath(Kind::Dark), QString("<NONE SELECTED>"));

        QVERIFY(choose_in_list(d->libraryCombo(), "DefaultLib"));
        QVERIFY(choose_in_list(dark, own + "a.fit"));
        // The box is checked by default, so this click turns full paths off. Only the shown text
        // gets shorter: the choice survives the change and the next refill, and MasterPath() still
        // returns the whole path.
        check(d, "showFullPathCheck")->click();
        QCOMPARE(entries(dark), (QStringList{"<NONE SELECTED>", "a.fit", "b.fit"}));
        QCOMPARE(dark->currentText(), QString("a.fit"));
        dark->showPopup();
        dark->hidePopup();
        QCOMPARE(dark->currentText(), QString("a.fit"));
        QCOMPARE(d->MasterPath(Kind::Dark), own + "a.fit");

        // A right click on a master list shows that master in the viewer.
        QContextMenuEvent click(QContextMenuEvent::Mouse, QPoint(5, 5),
                                dark->mapToGlobal(QPoint(5, 5)));
        // Sent directly because QTest::mouseClick produces just a press and a release, not a
        // context menu event.
        QApplication::sendEvent(dark, &click);
        QCOMPARE(int(message_texts().size()), 1); // "a.fit" here is not a FITS file
        d->OnClose();
    }

    // Each row gives the names to type and the beginning of the expected warning. "." and ".."
    // hold no illegal character and need a check of their own, while "../escape" is already
    // refused for its slash. Blanks around a name are dropped first, so " .. " counts as ".." and
    // "   " as empty.
    void newLibrariesAndHostileNames_data() {
        QTest::addColumn<QStringList>("typed");
        QTest::addColumn<QString>("warning");
        const QString illegal = "The library name contains an illegal filename character";
        const QString outside = "The library name must name a folder inside the libraries root";
        QTest::newRow("parent") << QStringList{".."} << outside;
        QTest::newRow("parent with blanks") << QStringList{" .. "} << outside;
        QTest::newRow("root itself") << QStringList{"."} << outside;
        QTest::newRow("climbing") << QStringList{"../escape"} << illegal;
        QTest::newRow("absolute") << QStringList{"/tmp/escape"} << illegal;
        QTest::newRow("nested") << QStringList{"a/b"} << illegal;
        QTest::newRow("backslash") << QStringList{"a\\b"} << illegal;
        QTest::newRow("empty") << QStringList{""} << "Empty Library name specified";
        QTest::newRow("blanks") << QStringList{"   "} << "Empty Library name specified";
    }
    void newLibrariesAndHostileNames() {
        QFETCH(QStringList, typed);
        QFETCH(QString, warning);
        lutest::TempDir dir;
        set_root(dir);
        App app;
        CMasterFramesDialog* d = open_dialog();
        // Taken after opening the dialog, because opening creates DefaultLib and its three folders
        // itself.
        const auto before = folders_under(dir.path());
        answer_new_library(typed);
        QTest::mouseClick(button(d, "newLibraryButton"), Qt::LeftButton);
        const QStringList shown = message_texts();
        QCOMPARE(shown.size(), 1);
        QVERIFY2(shown[0].startsWith(warning), qPrintable(shown[0]));
        QCOMPARE(folders_under(dir.path()), before);
        // The snapshot covers what lies below the temporary folder; this looks one level above it.
        QVERIFY(!fs::exists(dir.path().parent_path() / "escape"));
        QCOMPARE(d->ActiveLibrary(), QString("DefaultLib"));
        d->OnClose();
    }

    void aGoodNameAfterABadOneBecomesTheActiveLibrary() {
        lutest::TempDir dir;
        set_root(dir);
        App app;
        CMasterFramesDialog* d = open_dialog();
        // The first name is refused and leaves the dialog open; the second is accepted, and its
        // outer blanks must not end up in the folder name.
        answer_new_library({"a:b", " Newt 130 + 350D "}, "new_library_dialog.png");
        QTest::mouseClick(button(d, "newLibraryButton"), Qt::LeftButton);
        QCOMPARE(message_texts(),
                 QStringList{QString::fromUtf8(
                     "The library name contains an illegal filename character\nIllegal "
                     "characters are: \\  / : * ? \"  < > and \u00a6 \n\nName specified was: "
                     "a:b")});
        QCOMPARE(d->ActiveLibrary(), QString("Newt 130 + 350D"));
        for (const char* kind : {"Mbias", "Mdark", "Mflat"})
            QVERIFY(fs::is_directory(dir.path() / "libs/Newt 130 + 350D" / kind));
        QCOMPARE(d->libraryCombo()->currentText(), QString("Newt 130 + 350D"));
        QCOMPARE(entries(d->libraryCombo()), (QStringList{"DefaultLib", "Newt 130 + 350D"}));
        d->OnClose();
        // A stored name gets the same scrutiny as a typed one. Followed literally, libs/../outside
        // would be the folder "outside" next to "libs"; the dialog has to fall back to DefaultLib
        // and create nothing there.
        lumora::write_setting("SelectedLibrary", QString("../outside"));
        CMasterFramesDialog* again = open_dialog();
        QCOMPARE(again->ActiveLibrary(), QString("DefaultLib"));
        QVERIFY(!fs::exists(dir.path() / "outside"));
        again->OnClose();
    }

    void choosingARootRefillsTheLibraries() {
        lutest::TempDir dir;
        fs::create_directories(dir.file("other/Zeiss/Mbias"));
        fs::create_directories(dir.file("other/Apo/Mbias"));
        fs::create_directories(dir.file("empty"));
        set_root(dir);
        App app;
        CMasterFramesDialog* d = open_dialog();
        lutest::answer_file_dialog([&](QFileDialog* f) {
            QCOMPARE(f->windowTitle(), QString("Select Libraries Root Folder"));
            QCOMPARE(f->directory().path(), QString::fromStdString(dir.file("libs")));
            lutest::accept_file(f, QString::fromStdString(dir.file("other")));
        });
        QTest::mouseClick(button(d, "selectRootButton"), Qt::LeftButton);
        QCOMPARE(d->Root(), QString::fromStdString(dir.file("other")));
        // A root that already holds libraries gets no DefaultLib. The first in sorted order
        // becomes active, and the kinds it lacks are added: Apo had only Mbias and now has Mflat
        // as well.
        QCOMPARE(entries(d->libraryCombo()), (QStringList{"Apo", "Zeiss"}));
        QCOMPARE(d->ActiveLibrary(), QString("Apo"));
        QVERIFY(fs::is_directory(dir.file("other/Apo/Mflat")));
        lutest::answer_file_dialog([&](QFileDialog* f) {
            lutest::accept_file(f, QString::fromStdString(dir.file("empty")));
        });
        QTest::mouseClick(button(d, "selectRootButton"), Qt::LeftButton);
        // A root without libraries is given a DefaultLib with its folders, as on a fresh start.
        QCOMPARE(d->ActiveLibrary(), QString("DefaultLib"));
        QVERIFY(fs::is_directory(dir.file("empty/DefaultLib/Mdark")));
        QTest::mouseClick(button(d, "editLibrariesButton"), Qt::LeftButton);
        QCOMPARE(m_opened, QStringList{QString::fromStdString(dir.file("empty"))});
        d->OnClose();
    }

    void theListAddsEachFitsFileOnceAndCountsWhatHappened() {
        lutest::TempDir dir;
        const QStringList darks = make_frames("dark", dir.file("d"), 3, binned_sensor);
        // The extension is in capitals to show that .FTS is accepted whatever its case. The
        // content is a copy of the first dark, so a different path counts as a different file even
        // when the data are equal.
        const QString upper = QString::fromStdString(dir.file("d/EXTRA.FTS"));
        fs::copy_file(darks[0].toStdString(), upper.toStdString());
        const QString tif = QString::fromStdString(dir.file("d/x.tif"));
        lutest::write_file(tif.toStdString(), "II*");
        set_root(dir);
        App app;
        CMasterFramesDialog* d = open_dialog();
        for (const char* name : {"makeBiasButton", "makeDarkButton", "makeFlatButton", "runButton"})
            QVERIFY2(!button(d, name)->isEnabled(), name);
        lutest::answer_file_dialog([](QFileDialog* f) {
            QCOMPARE(f->windowTitle(), QString("Open input files for use in calibration"));
            f->reject();
        });
        QTest::mouseClick(button(d, "inputFilesButton"), Qt::LeftButton);
        QCOMPARE(d->statusLine()->text(), QString("Last opened: 0 files, 0 added, 0 in list"));
        // Otherwise the second choice of files would replace the first and no duplicate could
        // occur.
        check(d, "autoClearCheck")->setChecked(false);
        add_by_dialog(d, darks.mid(0, 2));
        // Two of these three are in the list already, so 3 files are opened, 1 is added and the
        // list holds 3.
        add_by_dialog(d, darks);
        QCOMPARE(d->statusLine()->text(), QString("Last opened: 3 files, 1 added, 3 in list"));
        // Of the three dropped files only EXTRA.FTS is new. The TIFF is not taken, and the first
        // dark's path in capitals makes no second row, so the list grows from 3 to 4.
        d->AddDroppedFiles({upper, tif, darks[0].toUpper()});
        QCOMPARE(d->statusLine()->text(), QString("Last dropped: 3 files, 1 added, 4 in list"));
        QCOMPARE(d->list()->topLevelItem(3)->text(CMasterFramesDialog::ExposureColumn),
                 QString("60"));
        // The text is shown as it stands in the FITS header, with quotes and with the blanks that
        // pad a short string to eight characters: "dark" and four blanks.
        QCOMPARE(d->list()->topLevelItem(3)->text(CMasterFramesDialog::ObjectColumn),
                 QString("'dark    '"));
        for (const char* name : {"makeBiasButton", "makeDarkButton", "makeFlatButton", "runButton"})
            QVERIFY2(button(d, name)->isEnabled(), name);

        d->list()->topLevelItem(1)->setSelected(true);
        d->list()->topLevelItem(2)->setSelected(true);
        // The context menu keeps control until it closes, so the answer is scheduled before the
        // event is sent. Its first entry removes the selected rows, here the second and third
        // dark, which leaves EXTRA.FTS in row 1.
        QTimer::singleShot(50, [] {
            if (auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget())) {
                menu->actions().front()->trigger();
                menu->close();
            }
        });
        const QPoint at = d->list()->visualItemRect(d->list()->topLevelItem(1)).center();
        QContextMenuEvent menu(QContextMenuEvent::Mouse, at,
                               d->list()->viewport()->mapToGlobal(at));
        QApplication::sendEvent(d->list()->viewport(), &menu);
        QCOMPARE(d->statusLine()->text(), QString("Last removed: 2 files, 2 remaining."));
        QCOMPARE(d->list()->topLevelItem(1)->text(0), upper);

        // Up and Down show the neighbouring frame in the viewer.
        d->list()->clearSelection();
        // Row 1 is made current so that Key_Up has a row to move to; the first dark should then be
        // the image in the viewer.
        d->list()->setCurrentItem(d->list()->topLevelItem(1));
        d->list()->setFocus();
        QTest::keyClick(d->list(), Qt::Key_Up);
        QCOMPARE(QString::fromStdString(CLumoraDoc::instance()->GetImage()->path()), darks[0]);
        QTest::keyClick(d->list(), Qt::Key_H, Qt::ControlModifier);
        QVERIFY(CLumoraView::instance()->GetHeaderDialog() &&
                CLumoraView::instance()->GetHeaderDialog()->isVisible());

        d->list()->selectAll();
        QTest::keyClick(d->list(), Qt::Key_Delete);
        QCOMPARE(d->list()->topLevelItemCount(), 0);
        // Deleting the rows leaves the run button enabled, and a run with an empty list ends
        // without a message. The clear button does disable it, even with 0 files to clear.
        QVERIFY(button(d, "runButton")->isEnabled());
        QTest::mouseClick(button(d, "runButton"), Qt::LeftButton);
        QCOMPARE(message_texts(), QStringList());
        QTest::mouseClick(button(d, "clearListButton"), Qt::LeftButton);
        QCOMPARE(d->statusLine()->text(), QString("Cleared 0 files"));
        QVERIFY(!button(d, "runButton")->isEnabled());
        d->OnClose();
    }

    void aTrashedImageLeavesTheList() {
        lutest::TempDir dir;
        const QStringList darks = make_frames("dark", dir.file("d"), 2, binned_sensor);
        set_root(dir);
        App app;
        CMasterFramesDialog* d = open_dialog();
        d->AddFiles(darks);
        // The image must be open in the viewer first, because OnTrashIt acts on the current image.
        // The dialog then drops the matching row by itself.
        QVERIFY(CLumoraDoc::instance()->OpenImage(darks[1], false));
        CLumoraDoc::instance()->OnTrashIt();
        QCOMPARE(d->list()->topLevelItemCount(), 1);
        QCOMPARE(d->list()->topLevelItem(0)->text(0), darks[0]);
        d->OnClose();
    }

    void controlsOpenAsStoredAndAreStoredOnClosing() {
        lutest::TempDir dir;
        set_root(dir);
        // Written before the dialog opens, with values that differ from the ones it must store at
        // the end, so that both loading and storing are put to the test.
        lumora::write_setting("CalHotSimple", 1);
        lumora::write_setting("CalHotOffset", 2500);
        lumora::write_setting("CalNameStyle", 1);
        App app;
        CMasterFramesDialog* d = open_dialog();
        QCOMPARE(d->hotPixelLabel()->text(), QString("Hot pixel threshold:"));
        QCOMPARE(d->hotPixelEdit()->text(), QString("2500"));
        QCOMPARE(d->nameStyleCombo()->currentText(), QString("IRIS-style names"));
        QCOMPARE(d->subfolderEdit()->text(), QString("cal"));
        for (const char* name : {"subfolderCheck", "showFullPathCheck", "autoClearCheck"})
            QVERIFY2(check(d, name)->isChecked(), name);
        // Turns the simple mode off. The same edit field then holds an offset instead of a
        // threshold, and its label has to follow.
        check(d, "simpleCheck")->click();
        QCOMPARE(d->hotPixelLabel()->text(), QString("Hot pixel offset:"));
        check(d, "subfolderCheck")->click();
        QVERIFY(!d->subfolderEdit()->isEnabled());
        d->hotPixelUpDown()->step(1);
        QCOMPARE(d->hotPixelEdit()->text(), QString("2501"));
        // The typed digit turns 2501 into 25010, and the step down gives 25009. So the up-down
        // control starts from the text in the field and not from its own last position.
        QTest::keyClicks(d->hotPixelEdit(), "0");
        d->hotPixelUpDown()->step(-1);
        QCOMPARE(d->hotPixelEdit()->text(), QString("25009"));
        // 65535 is the upper end, and a step beyond it stays there and does not wrap round to 0.
        // The field keeps its 25009 through this, and that is the value stored on closing.
        d->hotPixelUpDown()->setPosition(65535);
        d->hotPixelUpDown()->step(1);
        QCOMPARE(d->hotPixelUpDown()->position(), 65535);
        check(d, "autoNameCheck")->setChecked(true);
        d->nameStyleCombo()->setCurrentIndex(0);
        d->OnClose();
        // The default of -1 tells a missing setting from a stored 0.
        QCOMPARE(lumora::read_setting("CalHotSimple", -1), 0);
        QCOMPARE(lumora::read_setting("CalHotOffset", -1), 25009);
        QCOMPARE(lumora::read_setting("CalAutoNameMaster", -1), 1);
        QCOMPARE(lumora::read_setting("CalNameStyle", -1), 0);
    }

    void validationMessages() {
        lutest::TempDir dir;
        const QStringList darks = make_frames("dark", dir.file("d"), 1, binned_sensor);
        set_root(dir);
        App app;
        CMasterFramesDialog* d = open_dialog();
        QTest::mouseClick(button(d, "outputFolderButton"), Qt::LeftButton);
        QCOMPARE(message_texts(), QStringList{"No files in input list, directory not defined"});
        d->AddFiles(darks);
        // Above the limit of 65535. Both the run and the making of a flat check the field before
        // they start, so there are two messages and no output folder.
        d->hotPixelEdit()->setText("70000");
        QTest::mouseClick(button(d, "runButton"), Qt::LeftButton);
        QTest::mouseClick(button(d, "makeFlatButton"), Qt::LeftButton);
        QCOMPARE(message_texts(), (QStringList{"Please enter an integer between 0 and 65535.",
                                               "Please enter an integer between 0 and 65535."}));
        QVERIFY(!fs::exists(dir.file("d/cal")));
        d->hotPixelEdit()->setText("1000");
        d->subfolderEdit()->setText("a?b");
        QTest::mouseClick(button(d, "runButton"), Qt::LeftButton);
        const QStringList shown = message_texts();
        QCOMPARE(shown.size(), 1);
        QVERIFY(shown[0].startsWith("The subfolder name contains an illegal filename character"));
        QVERIFY(shown[0].endsWith("\n\nName specified was: a?b"));
        d->subfolderEdit()->setText("out");
        // After "No" the folder must be neither created nor opened; after "Yes" it is first
        // created and then handed to the file manager, here the recording slot.
        lutest::answer_message_box(QMessageBox::No);
        QTest::mouseClick(button(d, "outputFolderButton"), Qt::LeftButton);
        const QString out = QString::fromStdString(dir.file("d/out/"));
        QCOMPARE(message_texts(),
                 QStringList{out + "\n\nFolder does not exist, do you want to create it?"});
        QVERIFY(!fs::exists(out.toStdString()) && m_opened.isEmpty());
        lutest::answer_message_box(QMessageBox::Yes);
        QTest::mouseClick(button(d, "outputFolderButton"), Qt::LeftButton);
        QCOMPARE(int(message_texts().size()), 1);
        QVERIFY(fs::is_directory(out.toStdString()));
        QCOMPARE(m_opened, QStringList{out});
        // Enter asks before it runs; "No" runs nothing.
        lutest::answer_message_box(QMessageBox::No);
        QTest::keyClick(d, Qt::Key_Return);
        QCOMPARE(message_texts(),
                 QStringList{"Enter key pressed. Do you mean to run calibration?"});
        QCOMPARE(QDir(out).entryList(QDir::Files), QStringList());
        lutest::answer_message_box(QMessageBox::Yes);
        QTest::keyClick(d, Qt::Key_Return);
        // No master is chosen, so the engine refuses the run and says why.
        QCOMPARE(message_texts(),
                 (QStringList{"Enter key pressed. Do you mean to run calibration?",
                              "Incompatible light frame image dimensions, run aborted"}));
        d->OnClose();
    }

public slots:
    // Called by name through Qt's meta-object system, so it has to remain a slot with this name
    // and a QUrl parameter.
    void openedUrl(const QUrl& url) { m_opened << url.toLocalFile(); }

private:
    // Folders that would have been opened in the file manager, in order. Emptied by init(), so a
    // test sees only its own.
    QStringList m_opened;
};

// Supplies main() with a QApplication, which the widgets need. The moc file is included below
// because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(CalibrationTest)
#include "test_viewer_calibration.moc"
