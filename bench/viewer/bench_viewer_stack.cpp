// Align & stack of 20 frames of 3000 x 2000 through the viewer's dialog
// (worker thread behind the progress dialog) beside `lumkit stack` of the
// same frames with the same settings. The dialog's run also reports the
// longest stall of the user-interface thread: the longest time between two
// ticks of a 10 ms timer on that thread while the run goes on, and the first
// such time (the progress dialog's first showing).
#include "bench_program.h"
#include "lumora/CAlignDialog.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/LumoraMessage.h"

#include "lucore/luFrameMemory.h"

#include <QApplication>
#include <QCheckBox>
#include <QPushButton>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

constexpr int frame_count = 20;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

using lumorabench::run_program;

const std::vector<std::string>& frames() {
    static const std::vector<std::string> paths = [] {
        const std::string out = folder().filePath("night").toStdString();
        run_program({std::string(LUMKIT_BIN) + "/lustarfield", "lights", "-o", out, "--count",
                     std::to_string(frame_count), "--width", "3000", "--height", "2000", "--prefix",
                     "f"});
        std::vector<std::string> p;
        for (int i = 1; i <= frame_count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/f_%04d.fit", i);
            p.push_back(out + name);
        }
        return p;
    }();
    return paths;
}

void BM_LumkitStackBaseline(benchmark::State& state) {
    std::vector<std::string> args{std::string(LUMKIT_BIN) + "/lumkit", "stack", "-q", "-o",
                                  folder().filePath("cli_stk.fit").toStdString()};
    args.insert(args.end(), frames().begin(), frames().end());
    for (auto _ : state)
        if (run_program(args) != 0)
            state.SkipWithError("lumkit stack failed");
}

void BM_AlignDialogRun(benchmark::State& state) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder().path());
    lumora::set_message_hook([](const lumora::MessageRequest&) { return QMessageBox::Ok; });
    CLumoraApp app;
    app.InitInstance();
    CLumoraDoc::instance()->OnAlignStack();
    CAlignDialog* dialog = CLumoraDoc::instance()->GetAlignDialog();
    QStringList paths;
    for (const std::string& f : frames())
        paths << QString::fromStdString(f);
    dialog->AddFiles(paths);
    dialog->findChild<QCheckBox*>("viewStackedCheck")->setChecked(false);
    lumorabench::UiStallMeter meter;
    for (auto _ : state)
        meter.measure([dialog] { dialog->OnRun(); });
    state.counters["ui_stall_ms"] = double(meter.longest());
    state.counters["first_stall_ms"] = double(meter.first());
    dialog->OnClose();
}

} // namespace

BENCHMARK(BM_LumkitStackBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_AlignDialogRun)->Unit(benchmark::kMillisecond)->Iterations(3);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    lu_keep_freed_frames(); // as Lumora's main does
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Brisholt");
    QCoreApplication::setApplicationName("Lumora");
    benchmark::Initialize(&argc, argv);
    frames();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
