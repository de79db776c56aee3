// The viewer's three conversion jobs beside the matching lumkit commands on
// the same data, and the AVI player over a 640 x 480, 30 fps video:
//   batch convert of 40 frames of 1024 x 768 to TIFF colour  vs `lumkit convert`
//   Create AVI of 100 frames of 1024 x 768                    vs `lumkit avi create`
//   Export from AVI of that video                             vs `lumkit avi export`
//   the player at 30 fps for 10 s: frames shown and dropped (frames a 30 fps
//   clock would have shown in the time played, less the frames shown).
// The dialogs run as a user runs them: the worker thread behind the modal
// progress dialog, the file dialog of "Save As..." answered at once.
#include "bench_program.h"
#include "lumora/CAviPlayer.h"
#include "lumora/CBatchConvert.h"
#include "lumora/CCreateAviDialog.h"
#include "lumora/CExportFromAVI.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/LumoraMessage.h"

#include "lucore/luImageFileAvi.h"

#include "lucore/luFrameMemory.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr int convert_count = 40;
constexpr int avi_count = 100;

QTemporaryDir& folder() {
    static QTemporaryDir dir;
    return dir;
}

std::string in_folder(const char* name) {
    return folder().filePath(name).toStdString();
}

using lumorabench::run_program;

std::string lumkit() {
    return std::string(LUMKIT_BIN) + "/lumkit";
}

const std::vector<std::string>& frames() {
    static const std::vector<std::string> paths = [] {
        const std::string out = in_folder("frames");
        run_program({std::string(LUMKIT_BIN) + "/lustarfield", "lights", "-o", out, "--count",
                     std::to_string(avi_count), "--width", "1024", "--height", "768", "--prefix",
                     "f"});
        std::vector<std::string> p;
        for (int i = 1; i <= avi_count; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "/f_%04d.fit", i);
            p.push_back(out + name);
        }
        return p;
    }();
    return paths;
}

std::vector<std::string> convert_frames() {
    return {frames().begin(), frames().begin() + convert_count};
}

/// The 640 x 480, 30 fps MJPEG video of the player, 12 s long.
const std::string& player_video() {
    static const std::string path = [] {
        const std::string avi = in_folder("play.avi");
        run_program({"ffmpeg", "-v", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=640x480:rate=30:duration=12", "-c:v", "mjpeg", "-q:v", "5",
                     avi});
        return avi;
    }();
    return path;
}

/// The video that "Save As..." wrote last.
QString& created_avi() {
    static QString path;
    return path;
}

/// The lumkit command and the dialog's run use the same settings.
const double avi_gamma = std::exp(0.0);

void BM_LumkitConvertBaseline(benchmark::State& state) {
    std::vector<std::string> args{lumkit(),   "convert", "-q", "--format",          "tif",
                                  "--colour", "rgb",     "-o", in_folder("cli_cnv")};
    const auto inputs = convert_frames();
    args.insert(args.end(), inputs.begin(), inputs.end());
    for (auto _ : state)
        if (run_program(args) != 0)
            state.SkipWithError("lumkit convert failed");
}

void BM_BatchConvertDialog(benchmark::State& state) {
    CLumoraDoc::instance()->OnBatchConvert();
    CBatchConvert* dialog = CLumoraDoc::instance()->GetBatchConvert();
    QStringList paths;
    for (const std::string& f : convert_frames())
        paths << QString::fromStdString(f);
    dialog->AddFiles(paths);
    dialog->formatCombo()->setCurrentText("TIFF");
    dialog->findChild<QRadioButton*>("colourRadio1")->setChecked(true);
    for (auto _ : state)
        dialog->OnConvert();
    dialog->OnClose();
}

void BM_LumkitAviCreateBaseline(benchmark::State& state) {
    std::vector<std::string> args{
        lumkit(),   "avi",   "create",    "-q",   "-o",      in_folder("cli.avi"),
        "--method", "DynBB", "--offset2", "5000", "--gamma", std::to_string(avi_gamma)};
    args.insert(args.end(), frames().begin(), frames().end());
    for (auto _ : state)
        if (run_program(args) != 0)
            state.SkipWithError("lumkit avi create failed");
}

/// Answers save dialogs with `path`, and the questions they ask with Yes,
/// while the returned timer lives.
QTimer* answer_save_dialogs(const QString& path) {
    auto* timer = new QTimer(qApp);
    timer->setInterval(1);
    QObject::connect(timer, &QTimer::timeout, timer, [path] {
        QWidget* modal = QApplication::activeModalWidget();
        if (auto* box = qobject_cast<QMessageBox*>(modal)) {
            if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                yes->click();
            return;
        }
        // Accepted from a timer of its own, so that this one goes on
        // answering the question that accepting may ask.
        if (auto* d = qobject_cast<QFileDialog*>(modal); d && !d->property("answered").toBool()) {
            d->setProperty("answered", true);
            QTimer::singleShot(0, d, [d, path] {
                d->selectFile(path);
                static_cast<QDialog*>(d)->accept();
            });
        }
    });
    timer->start();
    return timer;
}

void BM_CreateAviDialog(benchmark::State& state) {
    CLumoraDoc::instance()->OnCreateAvi();
    CCreateAviDialog* dialog = CLumoraDoc::instance()->GetCreateAvi();
    QStringList paths;
    for (const std::string& f : frames())
        paths << QString::fromStdString(f);
    dialog->AddFiles(paths);
    const QString avi = QString::fromStdString(in_folder("dialog.avi"));
    QTimer* answers = answer_save_dialogs(avi);
    for (auto _ : state)
        dialog->OnSaveAs();
    delete answers;
    created_avi() = dialog->statusLine()->text();
    dialog->OnClose();
}

void BM_LumkitAviExportBaseline(benchmark::State& state) {
    const std::vector<std::string> args{
        lumkit(),    "avi",   "export",     "-q", in_folder("cli.avi"), "-o", in_folder("cli_exp"),
        "--channel", "raw-y", "--stretch16"};
    for (auto _ : state)
        if (run_program(args) != 0)
            state.SkipWithError("lumkit avi export failed");
}

void BM_ExportAviDialog(benchmark::State& state) {
    CLumoraDoc::instance()->OnExportAvi();
    CExportFromAVI* dialog = CLumoraDoc::instance()->GetExportAvi();
    if (created_avi().isEmpty()) {
        state.SkipWithError("no video was created");
        return;
    }
    dialog->SetAviPath(created_avi());
    for (auto _ : state)
        dialog->OnExport();
    dialog->hide();
}

void BM_PlayerAt30Fps(benchmark::State& state) {
    CMainFrame::instance()->show();
    CLumoraDoc::instance()->OpenImage(QString::fromStdString(player_video()), false);
    CLumoraView::instance()->RefreshImage();
    CLumoraDoc::instance()->OnAviPlayer();
    CAviPlayer* player = CLumoraDoc::instance()->GetAviPlayer();
    auto* video = dynamic_cast<luImageFileAvi*>(CLumoraDoc::instance()->GetImage());
    if (!player || !video) {
        state.SkipWithError("the video did not open");
        return;
    }
    int shown = 0;
    qint64 played = 0;
    QObject::connect(player, &CAviPlayer::frameShown, [&] { ++shown; });
    for (auto _ : state) {
        video->select_frame(0);
        shown = 0;
        QElapsedTimer clock;
        clock.start();
        player->Play(30);
        QEventLoop loop;
        QTimer watch;
        QObject::connect(&watch, &QTimer::timeout, &loop, [&] {
            if (clock.elapsed() >= 10000 || !player->IsPlaying())
                loop.quit();
        });
        watch.start(1);
        loop.exec();
        played = clock.elapsed();
        player->OnStop();
    }
    const int due = int(played * 30 / 1000);
    state.counters["frames_shown"] = shown;
    state.counters["frames_due"] = due;
    state.counters["frames_dropped"] = std::max(0, due - shown);
    state.counters["played_ms"] = double(played);
    player->reject();
}

} // namespace

BENCHMARK(BM_LumkitConvertBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_BatchConvertDialog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LumkitAviCreateBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_CreateAviDialog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_LumkitAviExportBaseline)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_ExportAviDialog)->Unit(benchmark::kMillisecond)->Iterations(3);
BENCHMARK(BM_PlayerAt30Fps)->Unit(benchmark::kMillisecond)->Iterations(1);

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    lu_keep_freed_frames(); // as Lumora's main does
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Brisholt");
    QCoreApplication::setApplicationName("Lumora");
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, folder().path());
    lumora::set_message_hook([](const lumora::MessageRequest& m) {
        std::fprintf(stderr, "message: %s\n", qPrintable(m.text));
        return QMessageBox::Ok;
    });
    CLumoraApp app;
    app.InitInstance();
    benchmark::Initialize(&argc, argv);
    frames();
    player_video();
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
