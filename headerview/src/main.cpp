/*
 * Starts the header viewer, with the file named by the first argument if there is one.
 */
#include "lumpeek/CLumpeekDlg.h"

#include <QApplication>
#include <clocale>

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    // On Unix QApplication takes the C locale settings from the environment, so the decimal point
    // is set back after it is constructed.
    std::setlocale(LC_NUMERIC, "C");
    QApplication::setApplicationName("Lumpeek");
    CLumpeekDlg dialog(argc > 1 ? QString::fromLocal8Bit(argv[1]) : QString());
    dialog.show();
    return app.exec();
}
