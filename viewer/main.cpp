#include "lumora/CLumoraApp.h"
#include "lumora/CMainFrame.h"

#include <lumkit/version.h>

#include "lucore/luFrameMemory.h"

#include <QApplication>
#include <QPixmap>
#include <QTimer>

#include <clocale>
#include <cstdio>

namespace {

/// With LUMORA_SCREENSHOT=file.png the program saves a picture of its main
/// window once it has been painted, and ends (for scripts and headless demos).
void schedule_screenshot(const QString& path) {
    QTimer::singleShot(0, [path] {
        const bool saved = CMainFrame::instance()->grab().save(path, "PNG");
        if (!saved)
            std::fprintf(stderr, "Lumora: could not write %s\n", qPrintable(path));
        QCoreApplication::exit(saved ? 0 : 1);
    });
}

} // namespace

int main(int argc, char** argv) {
    lu_keep_freed_frames();
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Brisholt");
    QCoreApplication::setApplicationName("Lumora");
    QCoreApplication::setApplicationVersion(LUMKIT_VERSION);
    // Numbers in the bar's edits are read with the C conventions (a point as decimal mark).
    std::setlocale(LC_NUMERIC, "C");
    CLumoraApp app;
    const QStringList args = QCoreApplication::arguments();
    if (!app.InitInstance(args.size() > 1 ? args.at(1) : QString()))
        return 1;
    const QString screenshot = qEnvironmentVariable("LUMORA_SCREENSHOT");
    if (!screenshot.isEmpty())
        schedule_screenshot(screenshot);
    return application.exec();
}
