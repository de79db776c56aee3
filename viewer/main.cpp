#include "lumora/CLumoraApp.h"

#include <QApplication>

#include <clocale>

int main(int argc, char** argv) {
    QApplication application(argc, argv);
    QCoreApplication::setOrganizationName("Brisholt");
    QCoreApplication::setApplicationName("Lumora");
    QCoreApplication::setApplicationVersion("0.1.0");
    // Numbers in the bar's edits are read with the C conventions (a point as decimal mark).
    std::setlocale(LC_NUMERIC, "C");
    CLumoraApp app;
    const QStringList args = QCoreApplication::arguments();
    if (!app.InitInstance(args.size() > 1 ? args.at(1) : QString()))
        return 1;
    return application.exec();
}
