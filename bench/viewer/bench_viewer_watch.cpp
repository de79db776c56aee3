// Folder watching. From a frame's close in the watched folder to the first
// finished paint of it in Lumora, beside opening the same frame directly
// (OpenImage, RefreshImage, paint): what watching adds. And the snapshot of
// a watched tree as it grows, beside a bare walk that stats every entry, with
// the comparison of two snapshots beside a plain search of the other list.
#include "lumora/CFileInformation.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CWatchDirDialog.h"
#include "lumora/LumoraMessage.h"

#include "benchframe.h"

#include "lucore/luImageFile.h"

#include <QApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QLineEdit>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int width = 3000, height = 2000;

QTemporaryDir& scratch() {
    static QTemporaryDir dir;
    return dir;
}

/// One 3000 x 2000 16-bit frame of sky noise, as the bytes a camera program writes.
const std::string& frame_bytes() {
    static const std::string bytes = [] {
        const std::string path = scratch().filePath("model.fit").toStdString();
        lumorabench::write_fits16(path, width, height, lumorabench::sky_noise(width, height));
        std::ifstream in(path, std::ios::binary);
        return std::string(std::istreambuf_iterator<char>(in), {});
    }();
    return bytes;
}

/// Writes `count` small files spread over folders of 100 below `root`.
void fill_tree(const fs::path& root, int count) {
    fs::create_directories(root);
    for (int i = 0; i < count; ++i) {
        const fs::path folder = root / ("night" + std::to_string(i / 100));
        if (i % 100 == 0)
            fs::create_directories(folder);
        std::ofstream(folder / ("frame" + std::to_string(i) + ".fit")) << i;
    }
}

/// Notes the path of the image in the document at each finished paint of the view.
class PaintLog : public QObject {
public:
    explicit PaintLog(QWidget* viewport) { viewport->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            luImageFile* image = CLumoraDoc::instance()->GetImage();
            const std::string path = image ? image->path() : std::string();
            // Queued: runs once the paint has finished.
            QMetaObject::invokeMethod(
                this,
                [this, path] {
                    m_last = {path, Clock::now()};
                },
                Qt::QueuedConnection);
        }
        return false;
    }
    /// Runs the event loop until `path` has been painted; its time, or nothing after 10 s.
    std::optional<Clock::time_point> WaitFor(const std::string& path) {
        QElapsedTimer timer;
        timer.start();
        while (m_last.first != path && timer.elapsed() < 10000) {
            // The paint's own queued note takes the time; the loop only has to run.
            QEventLoop loop;
            QTimer::singleShot(5, &loop, &QEventLoop::quit);
            loop.exec();
        }
        if (m_last.first != path)
            return std::nullopt;
        return m_last.second;
    }

private:
    std::pair<std::string, Clock::time_point> m_last;
};

double ms(Clock::duration d) {
    return std::chrono::duration<double, std::milli>(d).count();
}

void report(benchmark::State& state, std::vector<double> latencies) {
    std::sort(latencies.begin(), latencies.end());
    state.counters["frames"] = double(latencies.size());
    state.counters["median_ms"] = latencies[latencies.size() / 2];
    state.counters["p90_ms"] = latencies[latencies.size() * 9 / 10];
    state.counters["worst_ms"] = latencies.back();
}

struct Viewer {
    Viewer() {
        QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, scratch().path());
        app.InitInstance();
    }
    CLumoraApp app;
};

/// Baseline: the same frame opened and painted directly, no watching.
void BM_OpenToPaintDirect(benchmark::State& state) {
    Viewer viewer;
    CLumoraView* view = CLumoraView::instance();
    PaintLog paints(view->viewport());
    const fs::path folder = scratch().filePath("direct").toStdString();
    fs::create_directories(folder);
    const int frames = int(state.range(0));
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            const std::string path = (folder / ("m42_" + std::to_string(i) + ".fit")).string();
            std::ofstream(path, std::ios::binary) << frame_bytes();
            const auto start = Clock::now();
            CLumoraDoc::instance()->OpenImage(QString::fromStdString(path), false);
            view->RefreshImage();
            view->viewport()->update();
            const auto painted = paints.WaitFor(path);
            if (!painted)
                return state.SkipWithError("the frame was never painted");
            latencies.push_back(ms(*painted - start));
        }
    }
    report(state, latencies);
}

/// A camera program writes frames into the watched folder, one after the
/// other once the last is shown, in a tree of range(1) other files.
void BM_CloseToPaintWatched(benchmark::State& state) {
    Viewer viewer;
    PaintLog paints(CLumoraView::instance()->viewport());
    const fs::path folder =
        scratch().filePath(QString("watched%1").arg(state.range(1))).toStdString();
    fill_tree(folder, int(state.range(1)));
    CWatchDirDialog* dialog = CWatchDirDialog::ShowDialog(CLumoraView::instance());
    dialog->folderEdit()->setText(QString::fromStdString(folder.string()));
    int failedOpens = 0;
    QObject::connect(dialog, &CWatchDirDialog::fileShown, dialog,
                     [&failedOpens](const QString&, bool opened) { failedOpens += !opened; });
    dialog->OnStart();
    const int frames = int(state.range(0));
    std::vector<double> latencies;
    for (auto _ : state) {
        for (int i = 0; i < frames; ++i) {
            const std::string path = (folder / ("m42_" + std::to_string(i) + ".fit")).string();
            std::ofstream out(path, std::ios::binary);
            out << frame_bytes();
            out.close();
            const auto closed = Clock::now();
            const auto painted = paints.WaitFor(path);
            if (!painted)
                return state.SkipWithError("the frame was never painted");
            latencies.push_back(ms(*painted - closed));
        }
    }
    dialog->OnStop();
    report(state, latencies);
    // A frame opened before it was whole fails to open: there must be none.
    state.counters["failed_opens"] = failedOpens;
}

const fs::path& tree(int count) {
    static std::map<int, fs::path> trees;
    auto [it, added] = trees.emplace(count, fs::path());
    if (added) {
        it->second = scratch().filePath(QString("tree%1").arg(count)).toStdString();
        fill_tree(it->second, count);
    }
    return it->second;
}

void BM_TakeSnapshot(benchmark::State& state) {
    const std::string root = tree(int(state.range(0))).string();
    for (auto _ : state) {
        CFileSnapshot list;
        benchmark::DoNotOptimize(take_snapshot(root, list));
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// Baseline: the standard library's walk with one stat per entry.
void BM_BareWalk(benchmark::State& state) {
    const fs::path& root = tree(int(state.range(0)));
    for (auto _ : state) {
        std::uint64_t bytes = 0;
        for (const auto& e : fs::recursive_directory_iterator(root)) {
            struct stat st {};
            ::stat(e.path().c_str(), &st);
            bytes += std::uint64_t(st.st_size);
        }
        benchmark::DoNotOptimize(bytes);
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

/// Two snapshots of the tree, the second with one more file at its end.
std::pair<CFileSnapshot, CFileSnapshot> one_file_apart(int count) {
    CFileSnapshot before;
    take_snapshot(tree(count).string(), before);
    CFileSnapshot after = before;
    after.push_back(CFileInformation(tree(count).string(), "new.fit", 0, 1, 1));
    return {before, after};
}

void BM_FindChanges(benchmark::State& state) {
    const auto [before, after] = one_file_apart(int(state.range(0)));
    for (auto _ : state)
        benchmark::DoNotOptimize(find_changes(before, after));
}

/// Baseline: the first new entry without an identical old one, found by
/// searching the whole old list for each new entry.
void BM_CompareBySearch(benchmark::State& state) {
    const auto [before, after] = one_file_apart(int(state.range(0)));
    for (auto _ : state) {
        const CFileInformation* found = nullptr;
        for (const CFileInformation& e : after)
            if (std::none_of(before.begin(), before.end(),
                             [&](const CFileInformation& o) { return o.Identical(e); })) {
                found = &e;
                break;
            }
        benchmark::DoNotOptimize(found);
    }
}

} // namespace

BENCHMARK(BM_OpenToPaintDirect)->Arg(50)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CloseToPaintWatched)
    ->Args({50, 0})
    ->Args({20, 10000})
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BareWalk)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TakeSnapshot)->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_CompareBySearch)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FindChanges)->Arg(1000)->Arg(3000)->Arg(10000)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    // A message box would wait for a click that never comes: print it instead.
    lumora::set_message_hook([](const lumora::MessageRequest& r) {
        std::fprintf(stderr, "message box: %s\n", qPrintable(r.text));
        return QMessageBox::Ok;
    });
    benchmark::Initialize(&argc, argv);
    frame_bytes();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
