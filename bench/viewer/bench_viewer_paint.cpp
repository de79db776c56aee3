// One repaint of a 6000 x 4000 monochrome image at zoom 1 (every pixel mapped
// to 8 bits, then the visible part copied to the window) beside one memcpy of
// the same 32-bit buffer.
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/DisplayMapping.h"

#include "benchframe.h"

#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <cstring>
#include <vector>

namespace {

constexpr int width = 6000, height = 4000;

std::vector<std::uint32_t> frame() {
    return lumorabench::sky_noise(width, height);
}

void BM_MemcpyBaseline(benchmark::State& state) {
    const auto src = frame();
    std::vector<std::uint32_t> dst(src.size());
    for (auto _ : state) {
        std::memcpy(dst.data(), src.data(), src.size() * sizeof(std::uint32_t));
        benchmark::DoNotOptimize(dst.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * src.size() * 4);
}

void BM_MapToEightBits(benchmark::State& state) {
    const auto src = frame();
    std::vector<std::uint32_t> dst(src.size());
    const lumora::LevelMap map(1100, 1400);
    for (auto _ : state) {
        benchmark::DoNotOptimize(lumora::map_mono(src.data(), dst.data(), src.size(), map));
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(state.iterations() * src.size() * 4);
}

/// The real view: a FITS file of the frame opened in Lumora, repainted at zoom 1.
void BM_ViewRepaint(benchmark::State& state) {
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const std::string path = dir.filePath("frame.fit").toStdString();
    if (!lumorabench::write_fits16(path, width, height, frame()))
        return state.SkipWithError("cfitsio could not write the frame");
    CLumoraApp app;
    app.InitInstance(QString::fromStdString(path));
    CLumoraView* view = CLumoraView::instance();
    // The window's back buffer: the viewport paints into an image of its own size.
    QImage window(view->viewport()->size(), QImage::Format_RGB32);
    for (auto _ : state)
        view->viewport()->render(&window);
    state.SetBytesProcessed(state.iterations() * std::int64_t(width) * height * 4);
}

} // namespace

BENCHMARK(BM_MemcpyBaseline)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapToEightBits)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ViewRepaint)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
