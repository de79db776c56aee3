// Batch convert, Create AVI, Export from AVI and the AVI player, driven as a
// user does over real files, with lumkit as the oracle.
#include "viewertest.h"

#include "lumora/CAviPlayer.h"
#include "lumora/CBatchConvert.h"
#include "lumora/CCreateAviDialog.h"
#include "lumora/CExportFromAVI.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/CProcessing.h"
#include "lumora/CUpDown.h"
#include "lumora/DialogParts.h"

#include "lucam/luRawFile.h"
#include "lucore/luImageFileAvi.h"

#include "testsupport.h"

#include <sched.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QTest>
#include <QTimer>
#include <QTreeWidget>

#include <cmath>
#include <filesystem>

namespace fs = std::filesystem;
using namespace std::string_literals;
using lumoratest::App;

namespace {

// Drives the sequence dialogs through their own widgets and checks the files they write against
// those lumkit makes from the same input. The helpers make input frames, trigger menu actions,
// click buttons and read a result folder into a map of names and bytes. A typical test creates its
// App, opens a dialog by its menu action, fetches it from the document, fills in the fields and
// clicks. Messages are collected along the way, and take_messages() hands them over and empties
// the collection, so old ones are drained before a check that counts from the first.
CLumoraDoc* doc() {
    return CLumoraDoc::instance();
}

// Runs the action's slots before returning, so a dialog that the action opens can be fetched from
// the document on the next line.
void trigger(const char* action) {
    CMainFrame::instance()->action(action)->trigger();
}

/// FITS bytes with the writer's "DATE" card (the time of writing) blanked.
std::string without_date(std::string bytes) {
    // A FITS header is a row of 80-byte cards, so steps of 80 land on card starts. The bound
    // leaves out a cut-off last card.
    for (std::size_t at = 0; at + 80 <= bytes.size(); at += 80) {
        // The keyword is padded to eight characters and followed by "= ", so DATE-OBS does not
        // match. Replacing 80 bytes by 80 blanks keeps the length and all later offsets.
        if (bytes.compare(at, 10, "DATE    = ") == 0)
            bytes.replace(at, 80, 80, ' ');
        // Stops before the pixel data, where bytes that happen to look like the card must stay as
        // they are.
        if (bytes.compare(at, 8, "END     ") == 0)
            break;
    }
    return bytes;
}

/// Every file under `folder`, relative and sorted, with its bytes (FITS without their date).
std::map<std::string, std::string> tree(const std::string& folder) {
    std::map<std::string, std::string> files;
    for (const auto& e : fs::recursive_directory_iterator(folder))
        if (e.is_regular_file()) {
            const std::string bytes = lutest::read_file(e.path().string());
            // The relative path keeps subfolders in the key, so a file written to the wrong
            // subfolder shows up as a different name. Two trees made under different roots can be
            // compared directly.
            files[fs::relative(e.path(), folder).string()] =
                e.path().extension() == ".fit" ? without_date(bytes) : bytes;
        }
    return files;
}

QStringList names(const std::map<std::string, std::string>& files) {
    QStringList list;
    for (const auto& f : files)
        list << QString::fromStdString(f.first);
    return list;
}

void click(QWidget* parent, const char* name) {
    // On a missing button QVERIFY2 marks the test as failed but returns from this helper only; the
    // calling test runs on.
    auto* button = parent->findChild<QPushButton*>(name);
    QVERIFY2(button, name);
    // The click is delivered at once and does not return while a modal dialog it opened is
    // running. Answers and cancel timers therefore have to be set up before click() is called.
    QTest::mouseClick(button, Qt::LeftButton);
}

/// `count` synthetic 16-bit frames of w x h, each a ramp that moves with its index.
QStringList make_frames(const lutest::TempDir& dir, int count, int w, int h) {
    QStringList frames;
    fs::create_directories(dir.file("frames"));
    for (int i = 0; i < count; ++i) {
        std::vector<int> values(std::size_t(w) * h);
        // The ramp repeats every w + 3 pixels, so its rows do not line up. With w = 64 the period
        // is 67: rows start at steps 0, 64, 61, and the values run from 1000 to 1000 + 66 * 150 =
        // 10900. Each frame moves the ramp on by 7 pixels.
        for (int p = 0; p < w * h; ++p)
            values[std::size_t(p)] = 1000 + ((p + i * 7) % (w + 3)) * 150;
        // Counting from 1000 keeps four digits in the number, so sorting by name gives the frame
        // order.
        const std::string path = dir.file("frames/s_" + std::to_string(1000 + i) + ".fit");
        lumoratest::write_fits16(path, w, h, values, true, {{"EXPTIME", 2}});
        frames << QString::fromStdString(path);
    }
    return frames;
}

/// Keeps this thread, and the threads it starts, on one core while it lives:
/// a job's files are then worked on one after another, so that it outlasts
/// the progress dialog's polls.
class OneCore {
public:
    // The old mask is saved first. If it cannot be read, nothing is changed and m_set stays false,
    // so the destructor has nothing to undo.
    OneCore() {
        if (sched_getaffinity(0, sizeof m_saved, &m_saved) != 0)
            return;
        cpu_set_t one;
        CPU_ZERO(&one);
        // Takes the first core this thread is allowed to use; core 0 may be outside the mask, for
        // example in a container.
        for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
            if (CPU_ISSET(cpu, &m_saved)) {
                CPU_SET(cpu, &one);
                break;
            }
        m_set = sched_setaffinity(0, sizeof one, &one) == 0;
    }
    ~OneCore() {
        // Restores the calling thread only. A thread started in the meantime inherited the single
        // core and keeps it.
        if (m_set)
            sched_setaffinity(0, sizeof m_saved, &m_saved);
    }
    // A copy would restore the saved mask a second time, perhaps while another object still needs
    // the single core.
    OneCore(const OneCore&) = delete;
    OneCore& operator=(const OneCore&) = delete;

private:
    cpu_set_t m_saved{};
    // True only when the mask was really narrowed.
    bool m_set = false;
};

/// Cancels the next progress dialog once it shows some progress.
void cancel_next_progress() {
    // qApp owns the timer, so it is deleted with the application if no progress dialog ever turns
    // up.
    auto* timer = new QTimer(qApp);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, timer, [timer] {
        // The timer also fires in the event loops of other modal dialogs, such as the file dialog
        // that comes first. The cast gives null for those and the polling goes on.
        auto* d = qobject_cast<CProcessing*>(QApplication::activeModalWidget());
        if (!d || d->progressBar()->value() < 1)
            return;
        // Stopped before the click, so that no further tick can press Cancel again if the click
        // runs an event loop. deleteLater() is needed because this code runs inside the timer's
        // own signal.
        timer->stop();
        timer->deleteLater();
        d->cancelButton()->click();
    });
    timer->start();
}

void save_screenshot(QWidget* w, const char* name) {
    QVERIFY(w->grab().save(lumoratest::screenshot_folder() + "/" + name));
}

const char* const real_avi = "avi/MVI_4823.AVI";

} // namespace

// Some tests here compare whole output files with lumkit or have ffprobe read them; others pin
// down the rules of the fields, lists and messages. Tests that make their own frames also run
// without the shared samples, the others skip.
class SequencesTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() { lumoratest::isolate(); }
    void init() {
        // Clears the stored settings before each test and data row, so the defaults checked below
        // do not depend on what an earlier dialog saved.
        QSettings("Brisholt", "Lumora").clear();
        lumoratest::take_messages();
    }

    void menuEntriesAreEnabledAndThePlayerOnlyForVideos() {
        lutest::TempDir dir;
        App app;
        CMainFrame* frame = CMainFrame::instance();
        // These three entries need no open image; the player depends on the kind of image shown.
        for (const char* name : {"actionBatchConvert", "actionCreateAvi", "actionExportAvi"})
            QVERIFY2(frame->action(name)->isEnabled(), name);
        QVERIFY(!frame->action("actionAviPlayer")->isEnabled());
        if (!lutest::have_testdata())
            QSKIP("no shared sample files");
        QVERIFY(doc()->OpenImage(QString::fromStdString(lutest::testdata(real_avi)), false));
        QVERIFY(frame->action("actionAviPlayer")->isEnabled());
        // Opening a still image after the video has to switch the player entry off again.
        const std::string fit = dir.file("x.fit");
        lumoratest::write_fits16(fit, 8, 8, std::vector<int>(64, 5), true);
        QVERIFY(doc()->OpenImage(QString::fromStdString(fit), false));
        QVERIFY(!frame->action("actionAviPlayer")->isEnabled());
    }

    void batchConvertWritesWhatLumkitWrites_data() {
        QTest::addColumn<QString>("format");
        for (const char* format : {"BMP", "Fits", "JPG", "PSD", "TIFF"})
            QTest::newRow(format) << QString(format);
    }

    /// A mixed list (synthetic FITS, camera raw, JPEG, TIFF, BMP) in one
    /// format and every colour mode.
    void batchConvertWritesWhatLumkitWrites() {
        if (!lutest::have_testdata())
            QSKIP("no shared sample files");
        QFETCH(QString, format);
        lutest::TempDir dir;
        const std::string in = dir.file("in/");
        fs::create_directories(in);
        std::vector<int> ramp(1200);
        // The remainder is taken before the addition: i * 37 wraps at 9000, so the values stay
        // between 300 and 9299 and start over about every 243 pixels.
        for (int i = 0; i < 1200; ++i)
            ramp[std::size_t(i)] = 300 + i * 37 % 9000;
        lumoratest::write_fits16(in + "a_synth.fit", 40, 30, ramp, true);
        const std::pair<const char*, const char*> real[] = {
            // A small genuine camera raw (640 x 480); the raw reader goes by the
            // content, the list by a raw extension.
            {"raw/QT150_1.QTK", "b_raw.NEF"},
            {"jpeg-exif/exif_from_camera_resized/kodak-dc240.jpg", "c_photo.jpg"},
            {"tiff/photoshop_lzw_example.tif", "d_scan.tif"},
            {"bmp/photoprism_example_24bit.bmp", "e_paint.bmp"}};
        // Links give the samples new names without copying them. The prefixes a to e fix the
        // sorted order that the row checks rely on.
        for (const auto& [from, to] : real)
            fs::create_symlink(lutest::testdata(from), in + to);
        App app;
        trigger("actionBatchConvert");
        CBatchConvert* d = doc()->GetBatchConvert();
        QVERIFY(d && d->isVisible());
        QStringList inputs;
        // The names go in unsorted, with notes.txt as a sixth that must not be listed. The list
        // sorts them, so row 0 is a_synth.fit and row 2 is c_photo.jpg.
        for (const char* name :
             {"e_paint.bmp", "a_synth.fit", "d_scan.tif", "b_raw.NEF", "c_photo.jpg", "notes.txt"})
            inputs << QString::fromStdString(in + name);
        d->AddFiles(inputs);
        QCOMPARE(d->list()->topLevelItemCount(), 5);
        QCOMPARE(d->list()->topLevelItem(0)->text(0), QString::fromStdString(in + "a_synth.fit"));
        QCOMPARE(d->list()->topLevelItem(2)->text(CBatchConvert::TypeColumn),
                 QString("JPEG image"));
        QStringList formats;
        for (int i = 0; i < d->formatCombo()->count(); ++i)
            formats << d->formatCombo()->itemText(i);
        QCOMPARE(formats, (QStringList{"BMP", "Fits", "JPG", "PSD", "TIFF"}));
        QCOMPARE(d->formatCombo()->currentText(), QString("Fits"));
        QCOMPARE(d->bayerCombo()->currentText(), QString("Debayer_gradients"));

        // The order matches colourRadio0 to colourRadio2, so one index picks both the radio button
        // and lumkit's word for it.
        const char* colours[] = {"planes", "rgb", "grey"};
        std::vector<std::string> files;
        // lumkit gets the files in the order of the dialog's rows.
        for (const QString& p : lumora::row_labels(d->list()))
            files.push_back(p.toStdString());
        for (int mode = 0; mode < 3; ++mode) {
            const std::string tag = format.toStdString() + "_" + colours[mode];
            d->formatCombo()->setCurrentText(format);
            d->findChild<QRadioButton*>(QString("colourRadio%1").arg(mode))->click();
            // The dialog writes to this subfolder of the input folder, with a new name for each
            // mode, so the results of one mode do not mix with the next.
            d->subfolderEdit()->setText(QString::fromStdString("dlg_" + tag));
            click(d, "convertButton");
            std::vector<std::string> argv{lutest::program("lumkit"), "--bayer", "Debayer_gradients",
                                          "convert"};
            argv.insert(argv.end(), files.begin(), files.end());
            // Turns the name shown in the combo box into the extension that lumkit expects after
            // --format.
            const std::string ext = CBatchConvert::FormatTable().at(format);
            for (const std::string& a :
                 {"-o"s, dir.file("cli_" + tag), "--format"s, ext, "--colour"s,
                  std::string(colours[mode]), "--subfolders"s, "-q"s})
                argv.push_back(a);
            const auto r = lutest::run(argv);
            QVERIFY2(r.status == 0, r.err.c_str());
            const auto ours = tree(in + "dlg_" + tag);
            const auto theirs = tree(dir.file("cli_" + tag));
            QCOMPARE(names(ours), names(theirs));
            // Separate planes give three files for each of the five inputs, 15 in all; the other
            // modes give one each. The fixed count also catches two empty trees, which would
            // compare as equal.
            QCOMPARE(int(ours.size()), mode == 0 ? 15 : 5);
            // The names are known to agree by now, so at() finds each of them.
            for (const auto& [name, bytes] : theirs)
                QVERIFY2(ours.at(name) == bytes, (tag + " " + name).c_str());
        }
        QVERIFY(lumoratest::take_messages().empty());
        // The dialog looks much the same for each format, so one row is enough for the picture.
        if (format == "Fits")
            save_screenshot(d, "batch-convert.png");
    }

    void batchConvertListRulesAndTheRawDefault() {
        lutest::TempDir dir;
        // The three sizes test rounding up to whole KB: 0 bytes give 0 KB, 1024 give 1 KB and 1025
        // give 2 KB.
        lutest::write_file(dir.file("k1025.fit"), std::string(1025, ' '));
        lutest::write_file(dir.file("k0.fit"), "");
        lutest::write_file(dir.file("k1024.cr2"), std::string(1024, ' '));
        App app;
        trigger("actionBatchConvert");
        CBatchConvert* d = doc()->GetBatchConvert();
        const QString a = QString::fromStdString(dir.file("k1025.fit"));
        // Five paths give three rows: neither the first path repeated in capitals nor the missing
        // file adds one. The rows are sorted by name, so k0 comes first and k1025 last.
        d->AddFiles({a, QString::fromStdString(dir.file("k0.fit")),
                     QString::fromStdString(dir.file("k1024.cr2")), a.toUpper(),
                     QString::fromStdString(dir.file("missing.fit"))});
        QTreeWidget* list = d->list();
        QCOMPARE(list->topLevelItemCount(), 3);
        QCOMPARE(list->topLevelItem(0)->text(CBatchConvert::SizeColumn), QString("0 KB"));
        QCOMPARE(list->topLevelItem(1)->text(CBatchConvert::SizeColumn), QString("1 KB"));
        QCOMPARE(list->topLevelItem(2)->text(CBatchConvert::SizeColumn), QString("2 KB"));
        // The path in capitals still finds its row, so removal ignores case.
        d->RemoveFile(a.toUpper());
        QCOMPARE(list->topLevelItemCount(), 2);

        // "Input files..." empties the list first; Cancel then leaves it empty.
        lutest::answer_file_dialog([](QFileDialog* f) { f->reject(); });
        click(d, "inputFilesButton");
        QCOMPARE(list->topLevelItemCount(), 0);
        click(d, "convertButton");
        QCOMPARE(lumoratest::take_messages().at(0).text, QString("No input files defined"));

        // Converting sets the raw reader's process-wide option.
        d->AddFiles({QString::fromStdString(dir.file("k0.fit"))});
        // An empty file is enough here, since only the option is checked and not any output.
        d->bayerCombo()->setCurrentText("RAW_RGGB");
        click(d, "convertButton");
        QCOMPARE(int(luRawFile::default_bayer_opt()), int(luRawFile::RAW_RGGB));
        // Put back by hand, because the option would otherwise last into later tests of this
        // program.
        luRawFile::set_default_bayer_opt(luRawFile::Debayer_gradients);

        click(d, "cancelButton");
        // The dialog may go away only once the event loop has run, so the check is repeated for a
        // while instead of made once.
        QTRY_VERIFY(!doc()->GetBatchConvert());
    }

    void createAviEqualsLumkitAndFfprobeReadsIt() {
        lutest::TempDir dir;
        const QStringList frames = make_frames(dir, 100, 64, 48);
        App app;
        trigger("actionCreateAvi");
        CCreateAviDialog* d = doc()->GetCreateAvi();
        QVERIFY(d && d->isVisible());
        d->AddFiles(frames);
        QCOMPARE(d->list()->topLevelItemCount(), 100);
        // The exposure comes from the EXPTIME card that make_frames() writes.
        QTreeWidgetItem* row = d->list()->topLevelItem(0);
        QCOMPARE(row->text(CCreateAviDialog::ExposureColumn), QString("2"));
        QCOMPARE(row->text(CCreateAviDialog::ResolutionColumn), QString("64 x 48"));
        // Only these fields are changed. The method and the first offset keep the values the
        // dialog opens with, and the lumkit call below names them as DynBB and 0.
        d->offset2Edit()->setText("9000");
        d->gammaEdit()->setText("0.5");
        d->fpsEdit()->setText("12");
        d->resampleCheck()->setChecked(true);
        d->resampleCombo()->setCurrentText("0.5");
        const QString avi = QString::fromStdString(dir.file("dialog.avi"));
        lumoratest::answer_file_dialog(avi);
        click(d, "saveAsButton");
        QCOMPARE(d->statusLine()->text(), avi);
        QVERIFY(lumoratest::take_messages().empty());

        // The dialog's gamma field holds an exponent, while lumkit takes the factor itself: 0.5 in
        // the field becomes exp(0.5), passed as 1.648721. The other values are passed as they were
        // typed.
        std::vector<std::string> argv{lutest::program("lumkit"),
                                      "avi",
                                      "create",
                                      "-q",
                                      "-o",
                                      dir.file("cli.avi"),
                                      "--method",
                                      "DynBB",
                                      "--offset1",
                                      "0",
                                      "--offset2",
                                      "9000",
                                      "--fps",
                                      "12",
                                      "--gamma",
                                      std::to_string(std::exp(0.5)),
                                      "--resample",
                                      "0.5"};
        for (const QString& f : frames)
            argv.push_back(f.toStdString());
        const auto r = lutest::run(argv);
        QVERIFY2(r.status == 0, r.err.c_str());
        QVERIFY(lutest::read_file(avi.toStdString()) == lutest::read_file(dir.file("cli.avi")));
        const auto probe =
            lutest::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                         "-show_entries", "stream=width,height,r_frame_rate,nb_read_frames", "-of",
                         "csv=p=0", avi.toStdString()});
        // Half of 64 x 48 is 32 x 24, at 12 frames a second, and each of the 100 frames can be
        // decoded.
        QCOMPARE(QString::fromStdString(probe.out).trimmed(), QString("32,24,12/1,100"));

        // Export it back as lumkit does.
        trigger("actionExportAvi");
        CExportFromAVI* e = doc()->GetExportAvi();
        QVERIFY(e && e->isVisible());
        // Setting the path also reads the video for the information line and takes the prefix from
        // the file name, dialog.avi.
        e->SetAviPath(avi);
        QCOMPARE(e->informationLine()->text(), QString("100 frames, (32x24), 24 bit per pixel"));
        QCOMPARE(e->prefixEdit()->text(), QString("dialog"));
        e->channelCombo()->setCurrentText("Greyscale");
        // An exponent again: lumkit gets exp(0.25), passed as 1.284025.
        e->gammaEdit()->setText("0.25");
        e->exposureCheck()->setChecked(true);
        e->exposureEdit()->setText("1.5");
        click(e, "exportButton");
        QVERIFY(lumoratest::take_messages().empty());
        const auto back = lutest::run({lutest::program("lumkit"), "avi", "export", "-q",
                                       avi.toStdString(), "-o", dir.file("cli_exp"), "--basename",
                                       "dialog", "--channel", "grey", "--stretch16", "--gamma",
                                       std::to_string(std::exp(0.25)), "--exposure", "1.5"});
        QVERIFY2(back.status == 0, back.err.c_str());
        // No output folder was entered, so the dialog uses "exp" beside the video. lumkit is given
        // the same base name, which lets the two sets of names agree.
        const auto ours = tree(dir.file("exp"));
        const auto theirs = tree(dir.file("cli_exp"));
        QCOMPARE(int(ours.size()), 100);
        QCOMPARE(names(ours), names(theirs));
        for (const auto& [name, bytes] : theirs)
            QVERIFY2(ours.at(name) == bytes, name.c_str());
        save_screenshot(d, "create-avi.png");
        save_screenshot(e, "export-avi.png");
    }

    void createAviRules() {
        lutest::TempDir dir;
        const QStringList frames = make_frames(dir, 2, 16, 8);
        App app;
        trigger("actionCreateAvi");
        CCreateAviDialog* d = doc()->GetCreateAvi();
        QCOMPARE(d->methodCombo()->currentIndex(), 1);
        QVERIFY(!d->resampleCombo()->isEnabled());
        // Without an image the offsets step by 1; with a 16-bit one by 100.
        d->offset1UpDown()->step(1);
        QCOMPARE(d->offset1Edit()->text(), QString("1"));
        d->offset1Edit()->setText("0");
        QVERIFY(doc()->OpenImage(frames[0], false));
        // The dialog was open before the image, so it is told here to work out its offset steps
        // anew.
        d->SetupOffsets();
        d->offset1UpDown()->step(1);
        QCOMPARE(d->offset1Edit()->text(), QString("100"));

        // The whole text has to be a number above zero. A blank before or after it is enough for a
        // refusal, which is returned as -1.
        const std::pair<const char*, double> texts[] = {
            {"0.5 ", -1}, {"abc", -1}, {" 0.5", -1}, {"0", -1}, {"0.3125", 0.3125}, {"2", 2}};
        for (const auto& [text, factor] : texts)
            QCOMPARE(CCreateAviDialog::ResampleFactor(text), factor);
        d->resampleCheck()->setChecked(true);
        d->resampleCombo()->setCurrentText("abc");
        // No file dialog answer is queued: the bad factor has to stop the save before a file name
        // is asked for.
        click(d, "saveAsButton");
        QCOMPARE(lumoratest::take_messages().at(0).text,
                 QString("Resample value must be a positive number only, for example: 0.5."));
        // Unticked so that the bad text no longer blocks ReadControls(); the factor then reads as
        // -1, meaning no resampling.
        d->resampleCheck()->setChecked(false);

        d->gammaEdit()->setText("1");
        QVERIFY(d->ReadControls());
        QCOMPARE(d->Options().gamma, std::exp(1.0));
        QCOMPARE(d->Options().resample, -1.0);
        // An exponent of 6 is refused, and the field is set back so that the rate checks below
        // fail for the rate alone.
        d->gammaEdit()->setText("6");
        QVERIFY(!d->ReadControls());
        d->gammaEdit()->setText("0");
        // Drains whatever the refused gamma left, so that at(0) below is the message about the
        // rate.
        lumoratest::take_messages();
        // The nearest whole numbers outside the range of 1 to 30.
        for (const char* fps : {"31", "0"}) {
            d->fpsEdit()->setText(fps);
            QVERIFY(!d->ReadControls());
            QCOMPARE(lumoratest::take_messages().at(0).text,
                     QString("Please enter an integer between 1 and 30."));
        }
        d->fpsEdit()->setText("5");

        // FixBW takes the bar's levels, not the offsets.
        CMyDialogBar::instance()->SetLevels(123.7, 4567.2);
        d->methodCombo()->setCurrentIndex(0);
        QVERIFY(!d->offset1Edit()->isEnabled());
        QVERIFY(d->ReadControls());
        // The levels are cut to whole numbers, not rounded: 123.7 gives 123.
        QCOMPARE(d->Options().offset1, 123);
        QCOMPARE(d->Options().offset2, 4567);

        // Sizes of 977 KB agree; 977 and 978 KB warn.
        lutest::write_file(dir.file("a.fit"), std::string(1000000, ' '));
        lutest::write_file(dir.file("b.fit"), std::string(1000300, ' '));
        lutest::write_file(dir.file("c.fit"), std::string(1000500, ' '));
        d->AddFiles(
            {QString::fromStdString(dir.file("a.fit")), QString::fromStdString(dir.file("b.fit"))});
        QVERIFY(lumoratest::take_messages().empty());
        d->AddFiles(
            {QString::fromStdString(dir.file("a.fit")), QString::fromStdString(dir.file("c.fit"))});
        QCOMPARE(lumoratest::take_messages().at(0).text,
                 QString("Files should be of same size & resolution"));
        // A drop replaces the list instead of adding to it, and a video is not accepted as a
        // frame, so the list ends up empty.
        d->AddDroppedFiles({QString::fromStdString(dir.file("v.avi"))});
        QCOMPARE(d->list()->topLevelItemCount(), 0);

        click(d, "showLastButton");
        QCOMPARE(lumoratest::take_messages().at(0).text, QString("Please create an AVI first"));

        // The viewer's trash takes the file out of the list.
        d->AddFiles(frames);
        // The trash works on the image shown, so the file has to be opened before OnTrashIt().
        QVERIFY(doc()->OpenImage(frames[0], false));
        doc()->OnTrashIt();
        QCOMPARE(lumora::row_labels(d->list()), QStringList{frames[1]});
        click(d, "cancelButton");
        QTRY_VERIFY(!doc()->GetCreateAvi());
    }

    void cancelledAviHoldsTheFramesWritten() {
        lutest::TempDir dir;
        // Eighty frames of this size keep the job busy long enough for the cancel to arrive while
        // it is still running.
        const QStringList frames = make_frames(dir, 80, 800, 600);
        App app;
        trigger("actionCreateAvi");
        CCreateAviDialog* d = doc()->GetCreateAvi();
        d->AddFiles(frames);
        const QString avi = QString::fromStdString(dir.file("part.avi"));
        lumoratest::answer_file_dialog(avi);
        // Set up before the click, which blocks until the job has ended. The file dialog comes up
        // first and the timer passes over it.
        cancel_next_progress();
        {
            const OneCore one_core; // frames are rendered ahead on every core otherwise
            click(d, "saveAsButton");
        }
        // Runs after the block above has given the cores back. That ffprobe can count frames shows
        // that the cancelled file was still finished as a readable video.
        const auto probe = lutest::run(
            {"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
             "stream=nb_read_frames", "-of", "csv=p=0", avi.toStdString()});
        QVERIFY2(probe.status == 0, probe.err.c_str());
        bool number = false;
        const int written = QString::fromStdString(probe.out).trimmed().toInt(&number);
        // At least one frame was written before the cancel and fewer than all 80, so the job
        // neither threw its work away nor ran to the end.
        QVERIFY2(number && written >= 1 && written < 80, probe.out.c_str());
    }

    void exportRulesAndAMissingVideo() {
        lutest::TempDir dir;
        App app;
        trigger("actionExportAvi");
        CExportFromAVI* e = doc()->GetExportAvi();
        QCOMPARE(e->channelCombo()->currentText(), QString("Raw_Y"));
        QCOMPARE(e->gammaFactor()->text(), QString("1.000000"));
        // One step down from position 1 reaches position 0, the exponent -5. The label shows the
        // factor, exp(-5) = 0.006738.
        e->gammaUpDown()->setPosition(1);
        e->gammaUpDown()->step(-1);
        QCOMPARE(e->gammaEdit()->text().toDouble(), -5.0);
        QCOMPARE(e->gammaFactor()->text(), QString("0.006738"));
        e->gammaEdit()->setText("0");
        QVERIFY(e->ReadControls());
        // With the exposure box unticked the option is -1, not the content of the field.
        QCOMPARE(e->Options().exposure, -1.0);

        // The video is picked out of a mixed drop, with its extension in capitals, and the prefix
        // is the file name without it.
        e->AddDroppedFiles({QString::fromStdString(dir.file("a.fit")),
                            QString::fromStdString(dir.file("Night.AVI"))});
        QCOMPARE(e->pathEdit()->text(), QString::fromStdString(dir.file("Night.AVI")));
        QCOMPARE(e->prefixEdit()->text(), QString("Night"));
        lumoratest::take_messages();
        // A drop without a video clears the earlier path and sets the frame count to -1, so the
        // old video cannot be exported by mistake.
        e->AddDroppedFiles({QString::fromStdString(dir.file("a.fit"))});
        QVERIFY(e->pathEdit()->text().isEmpty());
        QCOMPARE(e->FrameCount(), -1);
        QCOMPARE(lumoratest::take_messages().at(0).text, QString("No AVI file dropped!"));

        // A video that does not exist is reported, not exported.
        e->SetAviPath(QString::fromStdString(dir.file("missing.avi")));
        click(e, "exportButton");
        const auto messages = lumoratest::take_messages();
        QVERIFY(!messages.empty());
        // The last message is checked, because setting the path may already have reported
        // something before the export did.
        QVERIFY(messages.back().text.contains("Could not read AVI file"));
        // The output folder may exist after the failed export, but nothing may be in it.
        QVERIFY(!fs::exists(dir.file("exp")) || fs::is_empty(dir.file("exp")));

        click(e, "closeButton");
        QVERIFY(!e->isVisible());
        trigger("actionExportAvi");
        // Closing only hides this dialog: the same object comes back with its path kept, whereas
        // the batch and create dialogs are gone after Cancel.
        QCOMPARE(doc()->GetExportAvi(), e);
        QCOMPARE(e->pathEdit()->text(), QString::fromStdString(dir.file("missing.avi")));
    }

    void exportingTheShownVideoReopensIt() {
        if (!lutest::have_testdata())
            QSKIP("no shared sample files");
        lutest::TempDir dir;
        const std::string avi = dir.file("clip.AVI");
        // The export writes its "exp" folder beside the video. The link puts that in the temporary
        // folder and leaves the shared samples unchanged.
        fs::create_symlink(lutest::testdata("avi/100_0306.AVI"), avi);
        App app;
        QVERIFY(doc()->OpenImage(QString::fromStdString(avi), false));
        trigger("actionExportAvi");
        CExportFromAVI* e = doc()->GetExportAvi();
        QCOMPARE(e->pathEdit()->text(), QString::fromStdString(avi));
        QCOMPARE(e->informationLine()->text().left(10), QString("41 frames,"));
        click(e, "exportButton");
        // The document has to show the video again once the export is done.
        QVERIFY(doc()->IsAviImage());
        QCOMPARE(int(lutest::list_dir(dir.file("exp")).size()), 41);
    }

    void playerStepsPlaysAndStopsAtTheEnd() {
        if (!lutest::have_testdata())
            QSKIP("no shared sample files");
        App app;
        CMainFrame::instance()->show();
        QVERIFY(
            doc()->OpenImage(QString::fromStdString(lutest::testdata("avi/100_0306.AVI")), false));
        CLumoraView::instance()->RefreshImage();
        trigger("actionAviPlayer");
        CAviPlayer* p = doc()->GetAviPlayer();
        QVERIFY(p && p->isVisible());
        QCOMPARE(p->windowTitle(), QString("AVI (frame 1 of 41)"));
        QCOMPARE(p->fpsCombo()->currentText(), QString("5"));
        // The slider and frame_index() count from 0, the title from 1, so 41 frames give a maximum
        // of 40.
        QCOMPARE(p->slider()->maximum(), 40);
        // Points into the document's current image, so it holds only as long as no other image is
        // opened in this test.
        auto* video = dynamic_cast<luImageFileAvi*>(doc()->GetImage());
        // Kept for comparison with the last frame, to show that playing changes the picture and
        // not just the title.
        const QImage first = CLumoraView::instance()->viewport()->grab().toImage();

        // The buttons wrap round: back from frame 1 goes to 41, and forward from there to 1.
        click(p, "previousButton");
        QCOMPARE(p->windowTitle(), QString("AVI (frame 41 of 41)"));
        click(p, "nextButton");
        QCOMPARE(p->windowTitle(), QString("AVI (frame 1 of 41)"));
        click(p, "nextButton");
        QCOMPARE(video->frame_index(), 1);
        QCOMPARE(p->slider()->value(), 1);
        click(p, "previousButton");
        QCOMPARE(video->frame_index(), 0);

        p->fpsCombo()->setCurrentText("3");
        // The interval is 1000 / 3 milliseconds, cut to 333.
        click(p, "playButton");
        QCOMPARE(p->Interval(), 333);
        p->fpsCombo()->setCurrentText("15");
        QElapsedTimer clock;
        clock.start();
        // Clicking play while it already runs does not pause: the player goes on at the new rate,
        // 1000 / 15 cut to 66 ms.
        click(p, "playButton");
        QCOMPARE(p->Interval(), 66);
        QTest::qWait(700);
        // 700 / 66 is 10 in whole numbers, and one more is allowed, so at most frame 11 may be
        // showing. A slow machine may show fewer, hence the low bound of 1.
        const int shown = video->frame_index();
        // A tick every 66 ms: playing has moved on, and never faster than the rate.
        QVERIFY2(shown >= 1 && shown <= 700 / 66 + 1, qPrintable(QString::number(shown)));
        // The 40 steps take about 40 * 66 = 2640 ms, well inside the timeout. Playing stops at the
        // last frame and does not wrap as the buttons do.
        QTRY_VERIFY_WITH_TIMEOUT(!p->IsPlaying(), 5000);
        QCOMPARE(video->frame_index(), 40);
        // Counts 60 ms a step instead of 66, a minimum of 2400 ms, which leaves room for ticks
        // that come a little early.
        QVERIFY(clock.elapsed() >= 40 * 60);
        QCOMPARE(p->windowTitle(), QString("AVI (frame 41 of 41)"));
        QVERIFY(CLumoraView::instance()->viewport()->grab().toImage() != first);
        save_screenshot(CMainFrame::instance(), "avi-player-frame.png");
        save_screenshot(p, "avi-player.png");

        p->slider()->setValue(20);
        // Setting the value in code sends no release signal, so the slot is called by hand. Value
        // 20 is frame 21 in the title.
        p->OnSliderReleased();
        QCOMPARE(p->windowTitle(), QString("AVI (frame 21 of 41)"));
        p->reject();
        QTRY_VERIFY(!doc()->GetAviPlayer());
    }
};

QTEST_MAIN(SequencesTest)
#include "test_viewer_sequences.moc"
