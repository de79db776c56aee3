// Calibration of 20 lights of 3000 x 2000 through the viewer's dialog
// (worker thread behind the progress dialog) beside `lumkit calibrate` of the
// same lights with the same masters, both writing every calibrated light. The
// dialog's run also reports the longest stall of the user-interface thread:
// the longest time between two ticks of a 10 ms timer on that thread.
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CMasterFramesDialog.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraSettings.h"

#include "bench_program.h"
#include "lucore/luFrameMemory.h"

#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstdio>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Measures the same calibration job twice, once through the lumkit command and once through the
// viewer's dialog. lights() prepares the input a single time: it makes the bias, dark and flat
// masters in a library directory and then the light frames, all inside one temporary folder. The
// command gets the masters as explicit options, while the dialog is pointed at the library through
// a setting. main calls lights() before the benchmarks start, so that preparation stays out of the
// figures.
constexpr int light_count = 20;
// Goes into every lustarfield call, so that masters and lights have the same dimensions; a
// calibration needs them to match.
const std::vector<std::string> sensor{"--width", "3000", "--height", "2000", "--seed", "2"};

// Created on first use and deleted with its contents when the program's static objects are
// destroyed.
QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

std::string path(const QString& relative) {
    return folder().filePath(relative).toStdString();
}

int run_program(const std::vector<std::string>& args) {
    const pid_t pid = fork();
    if (pid == 0) {
        // lumkit calibrate lists the files it writes; the figures stay readable without them.
        if (const int null = open("/dev/null", O_WRONLY); null >= 0)
            dup2(null, STDOUT_FILENO);
        std::vector<char*> argv;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        execv(argv[0], argv.data());
        // _exit skips the static destructors copied by fork; a plain exit would let the child
        // delete the parent's temporary folder. Code 127 reaches the caller as a failure when
        // execv returns.
        _exit(127);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Builds the names without looking at the disk, so the pattern must agree with what lustarfield
// writes: prefix "lights" and i = 7 give "/lights_0007.fit". Counting starts at 1.
std::vector<std::string> frame_names(const std::string& dir, const char* prefix, int count) {
    std::vector<std::string> names;
    for (int i = 1; i <= count; ++i) {
        char name[48];
        std::snprintf(name, sizeof name, "/%s_%04d.fit", prefix, i);
        names.push_back(dir + name);
    }
    return names;
}

// `kind` serves as the lustarfield subcommand, the directory below frames/ and the file prefix, so
// each kind has its own directory.
std::vector<std::string> make_frames(const char* kind, int count,
                                     std::vector<std::string> extra = {}) {
    const std::string dir = path(QString("frames/") + kind);
    std::vector<std::string> args{std::string(LUMKIT_BIN) + "/lustarfield",
                                  kind,
                                  "-o",
                                  dir,
                                  "--count",
                                  std::to_string(count),
                                  "--prefix",
                                  kind};
    args.insert(args.end(), sensor.begin(), sensor.end());
    args.insert(args.end(), extra.begin(), extra.end());
    run_program(args);
    return frame_names(dir, kind, count);
}

/// The masters, made by lumkit straight into the library "DefaultLib".
void make_master(const char* kind, const char* folder_name, const std::vector<std::string>& extra,
                 int count) {
    // Both %1 marks take the same folder name: "Mbias" gives libs/DefaultLib/Mbias/Mbias.fit, the
    // path that later steps pass to --bias.
    std::vector<std::string> args{std::string(LUMKIT_BIN) + "/lumkit",
                                  "master",
                                  kind,
                                  "-q",
                                  "-o",
                                  path(QString("libs/DefaultLib/%1/%1.fit").arg(folder_name))};
    args.insert(args.end(), extra.begin(), extra.end());
    for (const std::string& f : make_frames(kind, count))
        args.push_back(f);
    run_program(args);
}

const std::vector<std::string>& lights() {
    // The lambda runs once, on the first call. Bias must come first because the dark master is
    // made with it, and the flat master needs both.
    static const std::vector<std::string> names = [] {
        for (const char* kind : {"Mbias", "Mdark", "Mflat"})
            QDir().mkpath(folder().filePath(QString("libs/DefaultLib/") + kind));
        make_master("bias", "Mbias", {}, 3);
        const std::string bias = path("libs/DefaultLib/Mbias/Mbias.fit");
        make_master("dark", "Mdark", {"--bias", bias}, 3);
        make_master("flat", "Mflat",
                    {"--bias", bias, "--dark", path("libs/DefaultLib/Mdark/Mdark.fit")}, 3);
        return make_frames("lights", light_count, {"--calibration-signatures"});
    }();
    return names;
}

void BM_LumkitCalibrateBaseline(benchmark::State& state) {
    std::vector<std::string> args{std::string(LUMKIT_BIN) + "/lumkit",
                                  "calibrate",
                                  "-q",
                                  "-o",
                                  path("cli"),
                                  "--bias",
                                  path("libs/DefaultLib/Mbias/Mbias.fit"),
                                  "--dark",
                                  path("libs/DefaultLib/Mdark/Mdark.fit"),
                                  "--flat",
                                  path("libs/DefaultLib/Mflat/Mflat.fit")};
    // The lights follow the options as plain arguments, and the list is complete before the timed
    // loop begins.
    args.insert(args.end(), lights().begin(), lights().end());
    for (auto _ : state)
        if (run_program(args) != 0)
            state.SkipWithError("lumkit calibrate failed");
}

void BM_CalibrationDialogRun(benchmark::State& state) {
    // Sends the settings to the temporary folder, so the user's own are neither read nor changed;
    // it must precede the first use of QSettings here.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder().path());
    // A message from the viewer marks the benchmark as failed and is answered with Ok at once, as
    // nobody is there to click.
    lumora::set_message_hook([&state](const lumora::MessageRequest& m) {
        state.SkipWithError(m.text.toUtf8().constData());
        return QMessageBox::Ok;
    });
    lumora::write_setting("LibrariesRoot", folder().filePath("libs"));
    CLumoraApp app;
    app.InitInstance();
    CLumoraDoc::instance()->OnCalibrate();
    CMasterFramesDialog* dialog = CLumoraDoc::instance()->GetCalibrationDialog();
    QStringList paths;
    for (const std::string& f : lights())
        paths << QString::fromStdString(f);
    dialog->AddFiles(paths);
    dialog->findChild<QCheckBox*>("sendToStackCheck")->setChecked(false);
    lumorabench::UiStallMeter meter;
    // OnRunCalibration must not return before the job is done, since measure stops its timer right
    // afterwards. Files are added before the loop, so only the run itself is timed.
    for (auto _ : state)
        meter.measure([dialog] { dialog->OnRunCalibration(); });
    // The meter lives across the iterations, so this is the worst gap of them all. Ticks at 10, 20
    // and 95 ms give 75; a value near 10 means the thread was never held up.
    state.counters["ui_stall_ms"] = double(meter.longest());
    dialog->OnClose();
}

} // namespace

BENCHMARK(BM_LumkitCalibrateBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CalibrationDialogRun)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    // Qt reads this variable while QApplication is constructed, so it must be set earlier; no
    // display is needed then.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    lu_keep_freed_frames(); // as Lumora's main does
    QApplication application(argc, argv);
    // A default QSettings finds its file by these two names, so they are set before any benchmark
    // writes a setting.
    QCoreApplication::setOrganizationName("Brisholt");
    QCoreApplication::setApplicationName("Lumora");
    benchmark::Initialize(&argc, argv);
    lights();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
