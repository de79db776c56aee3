// Opening a 24 MP FITS file in Lumora, from the Open command to the first
// finished paint, beside `lumkit save` of the same file (read, convert, write).
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"

#include "benchframe.h"

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

// Compares opening and painting a 6000 x 4000 frame inside this process with a complete lumkit run
// on the same file. fits_path() writes the frame once into a temporary folder shared by both
// benchmarks, and main calls it early to keep that work out of the timings.
constexpr int width = 6000, height = 4000;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

// The static initialiser writes the file on the first call; later calls just return the path.
const std::string& fits_path() {
    static const std::string path = [] {
        const std::string p = folder().filePath("frame.fit").toStdString();
        lumorabench::write_fits16(p, width, height, lumorabench::sky_noise(width, height));
        return p;
    }();
    return path;
}

void BM_LumkitSaveBaseline(benchmark::State& state) {
    const std::string program = std::string(LUMKIT_BIN) + "/lumkit";
    const std::string out = folder().filePath("copy.fit").toStdString();
    for (auto _ : state) {
        const pid_t pid = fork();
        if (pid == 0) {
            execl(program.c_str(), program.c_str(), "save", fits_path().c_str(), out.c_str(),
                  static_cast<char*>(nullptr));
            // Reached only if execl fails. _exit leaves the copied static objects alone, so the
            // child does not delete the parent's folder.
            _exit(127);
        }
        int status = 0;
        waitpid(pid, &status, 0);
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
            state.SkipWithError("lumkit save failed");
    }
}

void BM_OpenToFirstPaint(benchmark::State& state) {
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder().path());
    CLumoraApp app;
    app.InitInstance();
    CLumoraDoc* doc = CLumoraDoc::instance();
    CLumoraView* view = CLumoraView::instance();
    const QString path = QString::fromStdString(fits_path());
    // Allocated once at the viewport's size, so the loop does not pay for the target image.
    QImage window(view->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        doc->OpenImage(path, false);
        view->RefreshImage();
        // render draws straight into the image and returns when done, so no event loop is needed
        // to see the paint finished.
        view->viewport()->render(&window);
        // Closing is kept out of the time, yet must happen each round so that the next OpenImage
        // starts without an open image.
        state.PauseTiming();
        doc->CloseImage(false);
        state.ResumeTiming();
    }
}

} // namespace

BENCHMARK(BM_LumkitSaveBaseline)->Unit(benchmark::kMillisecond)->Iterations(5);
BENCHMARK(BM_OpenToFirstPaint)->Unit(benchmark::kMillisecond)->Iterations(5);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    fits_path();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
