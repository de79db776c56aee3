// The histogram strip under the level sliders on a 6000 x 4000 frame: counting
// the shown image's values and painting the strip, as on every new image,
// "Apply" and "Reset", for an unsigned and a signed (BITPIX 16, background
// below zero) frame, beside the baseline of one std::nth_element (the median)
// on a copy of the same values.
#include "lumora/CHistogramStrip.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMyDialogBar.h"

#include "benchframe.h"

#include <QAction>
#include <QApplication>
#include <QImage>
#include <QSettings>
#include <QTemporaryDir>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

namespace {

constexpr int width = 6000, height = 4000;
/// Brings the sky noise (about 1200) below zero in the signed frame.
constexpr int signed_offset = 1250;

/// The frame as a signed 16-bit FITS image (BITPIX 16, no BZERO).
bool write_signed16(const std::string& path, const std::vector<std::uint32_t>& pixels) {
    std::vector<int> values(pixels.size());
    std::transform(pixels.begin(), pixels.end(), values.begin(),
                   [](std::uint32_t v) { return int(v) - signed_offset; });
    return lumorabench::write_fits_image(path, width, height, SHORT_IMG, TINT, values);
}

void BM_BaselineNthElementOnCopy(benchmark::State& state) {
    const auto pixels = lumorabench::sky_noise(width, height);
    for (auto _ : state) {
        std::vector<std::uint32_t> copy(pixels);
        const auto mid = copy.begin() + std::ptrdiff_t((copy.size() - 1) / 2);
        std::nth_element(copy.begin(), mid, copy.end());
        benchmark::DoNotOptimize(*mid);
    }
}

/// Lumora with the strip shown and the frame open; one refresh and paint of the strip.
void BM_HistogramStrip(benchmark::State& state) {
    const bool is_signed = state.range(0) != 0;
    QTemporaryDir dir;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, dir.path());
    const std::string path = dir.filePath("frame.fit").toStdString();
    const auto pixels = lumorabench::sky_noise(width, height);
    const bool written = is_signed ? write_signed16(path, pixels)
                                   : lumorabench::write_fits16(path, width, height, pixels);
    if (!written)
        return state.SkipWithError("cfitsio could not write the frame");
    CLumoraApp app;
    app.InitInstance(QString::fromStdString(path));
    CMainFrame::instance()->findChild<QAction*>("actionHistogramStrip")->setChecked(true);
    CMyDialogBar* bar = CMyDialogBar::instance();
    CHistogramStrip* strip = bar->histogramStrip();
    QImage painted(strip->size(), QImage::Format_RGB32);
    for (auto _ : state) {
        bar->RefreshHistogram();
        strip->render(&painted);
    }
    if (strip->histogram().count != pixels.size())
        state.SkipWithError("the strip did not count the frame");
}

} // namespace

BENCHMARK(BM_BaselineNthElementOnCopy)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HistogramStrip)->ArgName("signed")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
