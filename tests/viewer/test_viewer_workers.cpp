// The worker threads and the progress dialog, on real files through the engine.
#include "viewertest.h"

#include "lumora/CProcessing.h"
#include "lumora/WorkerAlignStack.h"
#include "lumora/WorkerImageStacker.h"
#include "lumora/WorkerSequence.h"
#include "lumora/WorkerSequenceToAVI.h"

#include "testsupport.h"

#include <QProgressBar>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <thread>

namespace fs = std::filesystem;

namespace {

/// Frames DIR/PREFIX_0001.fit ... from the synthetic star-field generator.
std::list<std::string> make_frames(const lutest::TempDir& dir, const char* kind, int count,
                                   int w = 320, int h = 240) {
    // Each kind gets its own subfolder, so a test can make both bias and light frames in one
    // TempDir although both sets are named f_0001.fit, f_0002.fit and so on.
    const std::string out = dir.file(kind);
    const auto r = lutest::run({lutest::program("lustarfield"), kind, "-o", out, "--count",
                                std::to_string(count), "--width", std::to_string(w), "--height",
                                std::to_string(h), "--prefix", "f"});
    // qFatal ends the whole program, so a broken generator is not mistaken for a worker that
    // failed on its frames.
    if (r.status != 0)
        qFatal("lustarfield failed: %s", r.err.c_str());
    std::list<std::string> frames;
    // The names are rebuilt here, not read from the folder, so the count from 1 and the four
    // digits must match what the generator writes: i = 3 gives "/f_0003.fit".
    for (int i = 1; i <= count; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "/f_%04d.fit", i);
        frames.push_back(out + name);
    }
    return frames;
}

/// The engine options that the align & stack dialog installs by default.
void install_stack_options() {
    // The options are installed through the matcher class and not through a worker, which is why a
    // single call in initTestCase() serves the tests that align.
    luImageMatcher::MatcherOptions options(false, false, true, true);
    options.set_bitpix(bitpix_int32);
    luImageMatcher::set_matcher_options(options);
}

/// Runs `worker` behind a progress dialog and keeps every status text shown.
template <class Dialog = CProcessing> QStringList run_dialog(mtWorker& worker) {
    // The dialog is built in here, out of the caller's reach. A test that needs to query the
    // dialog afterwards, or to click in it, builds its own instead.
    Dialog d(&worker, worker_thread_proc);
    QStringList texts;
    // Connected before exec(), so that the opening text is recorded too: several tests compare
    // texts.first() with "0 of N steps completed".
    QObject::connect(&d, &CProcessing::statusChanged, [&](const QString& t) { texts << t; });
    d.exec();
    return texts;
}

/// A progress dialog whose thread starts late (after several polls) or never.
class LateStart : public CProcessing {
public:
    using CProcessing::CProcessing;
    // Static because run_dialog() creates the dialog itself, which leaves a test no object to set
    // up. A negative value selects the failing start. The value outlives a test, so each test
    // using this class sets it first.
    static inline int delayMs = 350;
    // Worked out from the delay, not counted: the delay divided by the poll interval if the dialog
    // is still visible when the thread finally starts, and 0 if it has closed by then.
    static inline int ticksSeenOpen = 0;

protected:
    // Returning true without a thread makes the dialog believe in a start that has yet to happen.
    // On the failing path, `why` is the text that the test later looks for in the message box.
    bool startThread(QString& why) override {
        if (delayMs < 0) {
            why = "Resource temporarily unavailable";
            return false;
        }
        // With `this` as the timer's context, the call is dropped if the dialog is destroyed
        // before the delay ends.
        QTimer::singleShot(delayMs, this, [this] {
            ticksSeenOpen = isVisible() ? delayMs / PollMs : 0;
            QString unused;
            CProcessing::startThread(unused);
        });
        return true;
    }
};

/// Align & stack whose engine is slowed at every step; once cancelled, it
/// holds the engine (for at most 3 s) until the dialog has said so.
class SlowAlignStack : public WorkerAlignStack {
public:
    // Atomic because the test sets it from the dialog's status signal while step() is polling it
    // in the running engine.
    std::atomic<bool> cancelShown{false};

    // The pause stretches the run so that a timed click lands inside it: 12 frames make 24 steps,
    // at least 24 x 30 = 720 ms, well past the click at 250 ms.
    void step() override {
        WorkerAlignStack::step();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        // 300 turns of 10 ms give the 3 s limit, without which a dialog that never announced the
        // cancelling would hang the test. An uncancelled run leaves the loop at once.
        for (int i = 0; i < 300 && is_cancelled() && !cancelShown; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
};

} // namespace

// Qt Test runs each private slot as a test, apart from initTestCase(), which runs once before them
// all, and init(), which runs before each one.
class WorkersTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        lumoratest::isolate();
        install_stack_options();
    }
    // Drops whatever an earlier test left in the record, so that tests expecting exactly one
    // message count only their own.
    void init() { lumoratest::take_messages(); }

    void alignStackCountsTwoStepsPerFrame() {
        lutest::TempDir dir;
        const auto frames = make_frames(dir, "lights", 12);
        WorkerAlignStack worker;
        worker.set_inputs(frames);
        worker.set_output(dir.file("st.fit"));
        const QStringList texts = run_dialog(worker);
        QCOMPARE(texts.first(), QString("0 of 24 steps completed"));
        QCOMPARE(texts.last(), QString("24 of 24 steps completed"));
        QCOMPARE(worker.state(), int(mtWorker::Succeeded));
        QCOMPARE(int(worker.results().size()), 12);
        // Each result pairs a frame's path with its aligned flag. The path doubles as the failure
        // text, so a failing run names the frame.
        for (const auto& [path, aligned] : worker.results())
            QVERIFY2(aligned, path.c_str());
        QVERIFY(fs::is_regular_file(dir.file("st.fit")));
    }

    void alignStackWithAnUnreadableFrameFailsThoughTheEngineSucceeds() {
        lutest::TempDir dir;
        auto frames = make_frames(dir, "lights", 3);
        // Plain text under a .fit name: the file exists and looks like a frame from outside, and
        // fails only when its content is read.
        lutest::write_file(dir.file("notes.fit"), "not an image");
        frames.push_back(dir.file("notes.fit"));
        WorkerAlignStack worker;
        worker.set_inputs(frames);
        worker.set_output(dir.file("st.fit"));
        run_dialog(worker);
        QVERIFY(fs::is_regular_file(dir.file("st.fit")));
        // The stack file exists here, made without the bad frame, so the file alone does not prove
        // success. The missing steps are what tell this run from a complete one.
        QVERIFY(worker.steps_done() < worker.total_steps());
        QCOMPARE(worker.state(), int(mtWorker::Failed));
    }

    void alignStackWhoseStackCannotBeWrittenFails() {
        lutest::TempDir dir;
        WorkerAlignStack worker;
        worker.set_inputs(make_frames(dir, "lights", 3));
        // The folder "missing" is never created. Every step is still completed, so this failure,
        // unlike that of an unreadable frame, cannot be seen from the step count.
        worker.set_output(dir.file("missing/st.fit"));
        run_dialog(worker);
        QCOMPARE(worker.steps_done(), worker.total_steps());
        QVERIFY(!fs::exists(dir.file("missing/st.fit")));
        QCOMPARE(worker.state(), int(mtWorker::Failed));
    }

    void cancelWaitsForTheEngineAndLeavesNoStack() {
        lutest::TempDir dir;
        SlowAlignStack worker;
        worker.set_inputs(make_frames(dir, "lights", 12));
        worker.set_output(dir.file("st.fit"));
        CProcessing d(&worker, worker_thread_proc);
        QStringList texts;
        bool openWhileCancelling = false;
        QObject::connect(&d, &CProcessing::statusChanged, [&](const QString& t) {
            texts << t;
            if (t == "Cancelling process...") {
                // Sampled before cancelShown is set. Until then step() holds the engine, so the
                // worker must still be running; released first, it could finish before the state
                // is read.
                openWhileCancelling = d.isVisible() && worker.state() == mtWorker::Running;
                worker.cancelShown = true;
            }
        });
        // Armed before exec() but fired by the event loop that exec() runs, so the click reaches
        // an open dialog.
        QTimer::singleShot(250, d.cancelButton(), &QPushButton::click);
        d.exec();
        QVERIFY(texts.contains("Cancelling process..."));
        QVERIFY(openWhileCancelling);
        QCOMPARE(worker.state(), int(mtWorker::Failed));
        QVERIFY(!fs::exists(dir.file("st.fit")));
    }

    void escapeAndClosingOnlyAskTheWorkerToStop() {
        lutest::TempDir dir;
        SlowAlignStack worker;
        // Nothing in this test listens for the cancelling text, so the flag is set in advance;
        // otherwise each step after the request would wait out its 3 s.
        worker.cancelShown = true;
        worker.set_inputs(make_frames(dir, "lights", 6));
        worker.set_output(dir.file("st.fit"));
        CProcessing d(&worker, worker_thread_proc);
        bool stillOpen = false;
        QTimer::singleShot(150, &d, [&] {
            // Either action would normally dismiss a QDialog. Visibility is read straight after
            // both, before the worker has had its say.
            QTest::keyClick(&d, Qt::Key_Escape);
            d.close();
            stillOpen = d.isVisible();
        });
        d.exec();
        QVERIFY(stillOpen);
        QVERIFY(worker.is_cancelled());
        // Both end states are accepted, since this test is about the dialog and not about how far
        // the worker had come when the request arrived.
        QVERIFY(worker.state() == mtWorker::Failed || worker.state() == mtWorker::Succeeded);
    }

    void aWorkerNotYetStartedKeepsTheDialogOpen() {
        lutest::TempDir dir;
        WorkerAlignStack worker;
        worker.set_inputs(make_frames(dir, "lights", 2));
        worker.set_output(dir.file("st.fit"));
        LateStart::delayMs = 350;
        LateStart::ticksSeenOpen = 0;
        run_dialog<LateStart>(worker);
        // Integer division: 350 / PollMs is 3 for an interval of 88 to 116 ms. A dialog that took
        // "not running yet" for "finished" would have closed earlier and left 0 here.
        QCOMPARE(LateStart::ticksSeenOpen, 3);
        QCOMPARE(worker.state(), int(mtWorker::Succeeded));
    }

    void aThreadThatCannotStartClosesAsAFailure() {
        WorkerAlignStack worker;
        // These files do not exist and need not, because no thread ever starts to open them. That
        // is also why the state stays at Created and does not become Failed.
        worker.set_inputs({"a.fit", "b.fit"});
        LateStart::delayMs = -1;
        LateStart d(&worker, worker_thread_proc);
        d.exec();
        QVERIFY(!d.threadStarted());
        QCOMPARE(worker.state(), int(mtWorker::Created));
        const auto shown = lumoratest::take_messages();
        QCOMPARE(int(shown.size()), 1);
        QVERIFY(shown[0].text.contains("Resource temporarily unavailable"));
    }

    void masterBiasAndCalibrationCountTheirInputs() {
        lutest::TempDir dir;
        // A successful master ends one step short of its total, so 4 of 5 with Succeeded is right,
        // and equal counts are no general test of success.
        WorkerImageStacker bias(WorkerImageStacker::MasterBias);
        bias.set_inputs(make_frames(dir, "bias", 5));
        bias.set_output(dir.file("Mbias.fit"));
        // Every frame after the first is one step.
        QCOMPARE(run_dialog(bias).last(), QString("4 of 5 steps completed"));
        QCOMPARE(bias.state(), int(mtWorker::Succeeded));

        WorkerImageStacker lights(WorkerImageStacker::CalibrateLights);
        lights.set_inputs(make_frames(dir, "lights", 12));
        // Uses the master written by the first half of this test, so the order of the two halves
        // matters.
        lights.set_master_bias(dir.file("Mbias.fit"));
        lights.set_master_dark(WorkerImageStacker::NoneSelected);
        lights.set_master_flat(WorkerImageStacker::NoneSelected);
        // Calibration writes one file per frame, so its output is a folder, made beforehand and
        // passed with a trailing slash.
        fs::create_directory(dir.file("cal"));
        lights.set_output(dir.file("cal") + "/");
        const QStringList texts = run_dialog(lights);
        QCOMPARE(texts.first(), QString("0 of 12 steps completed"));
        QCOMPARE(texts.last(), QString("12 of 12 steps completed"));
        QCOMPARE(lights.state(), int(mtWorker::Succeeded));
        QCOMPARE(int(lights.results().size()), 12);
        for (const std::string& written : lights.results())
            QVERIFY2(fs::is_regular_file(written), written.c_str());
    }

    void anEngineMessageIsShownOnce() {
        lutest::TempDir dir;
        WorkerImageStacker bias(WorkerImageStacker::MasterDark);
        bias.set_inputs(make_frames(dir, "dark", 2));
        // The master does not exist, which makes the engine fail with a message of its own.
        bias.set_master_bias(dir.file("missing.fit"));
        bias.set_output(dir.file("Mdark.fit"));
        run_dialog(bias);
        QCOMPARE(bias.state(), int(mtWorker::Failed));
        // The run itself shows nothing; the text stays in the worker until show_message() is
        // called. The empty record here and the single entry below together prove that it appears
        // once.
        QVERIFY(lumoratest::take_messages().empty());
        bias.show_message();
        const auto shown = lumoratest::take_messages();
        QCOMPARE(int(shown.size()), 1);
        QCOMPARE(shown[0].text.toStdString(), bias.get_message());
        QVERIFY(!shown[0].text.isEmpty());
    }

    void sequenceToAviThenExportBack() {
        lutest::TempDir dir;
        const auto frames = make_frames(dir, "lights", 4, 160, 120);
        // The worker is given the addresses of the options, the frame list and the path, so all
        // three are named locals that outlive it.
        const luImageSequence::AviOptions options;
        const std::string avi = dir.file("clip.avi");
        WorkerSequenceToAVI toAvi(&options, &frames, &avi);
        QCOMPARE(run_dialog(toAvi).last(), QString("4 of 4 steps completed"));
        QCOMPARE(toAvi.state(), int(mtWorker::Succeeded));
        // An outside program decodes and counts the frames, so the check does not rest on the
        // engine reading its own output. The width comes first in the answer, "160,4", although
        // the request names it second.
        const auto probe =
            lutest::run({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                         "-show_entries", "stream=nb_read_frames,width", "-of", "csv=p=0", avi});
        QCOMPARE(QString::fromStdString(probe.out).trimmed(), QString("160,4"));

        WorkerSequence exporter(WorkerSequence::AviExport);
        exporter.set_inputs({avi});
        exporter.export_options().basename = "frame";
        // Supplies the total that the progress text shows.
        exporter.export_options().frames = 4;
        fs::create_directory(dir.file("out"));
        exporter.set_output(dir.file("out") + "/");
        QCOMPARE(run_dialog(exporter).last(), QString("4 of 4 steps completed"));
        QCOMPARE(exporter.state(), int(mtWorker::Succeeded));
        QVERIFY(fs::is_regular_file(dir.file("out/frame_0003.fit")));
    }

    void batchConversionWritesEveryInput() {
        lutest::TempDir dir;
        WorkerSequence convert(WorkerSequence::Convert);
        convert.set_inputs(make_frames(dir, "lights", 3, 160, 120));
        convert.convert_options().extension = "tif";
        convert.convert_options().color_mode = 2;
        fs::create_directory(dir.file("tif"));
        convert.set_output(dir.file("tif") + "/");
        QCOMPARE(run_dialog(convert).last(), QString("3 of 3 steps completed"));
        QCOMPARE(convert.state(), int(mtWorker::Succeeded));
        // Pillow opens the result independently of the engine and prints its size as (width,
        // height). The name checked is the input's with "_gr" added.
        const auto r = lutest::run_python(
            "import sys\nfrom PIL import Image\nprint(Image.open(sys.argv[1]).size)",
            {dir.file("tif/f_0002_gr.tif")});
        QCOMPARE(QString::fromStdString(r.out).trimmed(), QString("(160, 120)"));
    }

    void moreStepsThanTheBarHoldsShowTheTrueCount() {
        WorkerSequence exporter(WorkerSequence::AviExport);
        // The file does not exist: only the total matters, and it comes from the option below, so
        // the first text can show it before anything is read.
        exporter.set_inputs({"missing.avi"});
        exporter.export_options().frames = 100000;
        CProcessing d(&exporter, worker_thread_proc);
        QStringList texts;
        QObject::connect(&d, &CProcessing::statusChanged, [&](const QString& t) { texts << t; });
        d.exec();
        // The bar stays at its fixed range while the text carries the real total, so the two must
        // not be derived from each other.
        QCOMPARE(d.progressBar()->maximum(), CProcessing::BarRange);
        QCOMPARE(texts.first(), QString("0 of 100000 steps completed"));
    }

    void withoutAWorkerOnlyCancelCloses() {
        CProcessing d(nullptr, worker_thread_proc);
        // With no worker there is no end of work to close the dialog, so this click is what lets
        // exec() return. The clock starts just after the timer is armed, hence 250 ms as the limit
        // and not the full 300.
        QTimer::singleShot(300, d.cancelButton(), &QPushButton::click);
        QElapsedTimer t;
        t.start();
        d.exec();
        QVERIFY(t.elapsed() >= 250);
    }
};

// Supplies main() with the application object the dialogs need. The .moc include below is required
// because a Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(WorkersTest)
#include "test_viewer_workers.moc"
