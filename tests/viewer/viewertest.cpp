/*
 * Prepares the viewer for unattended tests and writes small FITS fixtures. A hook takes the place
 * of the message boxes: it adds each request to one shared list and answers it at once, and
 * take_messages() hands that list over. isolate() has to run before the viewer reads settings or
 * shows a message. The 16-bit and 32-bit writers convert their values to the type cfitsio is told
 * to expect and share one routine.
 */
#include "viewertest.h"

#include "lumora/CLumoraApp.h"

#include <QApplication>
#include <QDir>
#include <QSettings>
#include <QTemporaryDir>

#include <fitsio.h>

namespace lumoratest {

namespace {

std::vector<lumora::MessageRequest>& messages() {
    static std::vector<lumora::MessageRequest> m;
    return m;
}

// The order of this list decides, not the order on screen: Yes with Cancel gives Yes. A set with
// none of the four gives Ok.
QMessageBox::StandardButton first_button(QMessageBox::StandardButtons buttons) {
    for (auto b : {QMessageBox::Ok, QMessageBox::Yes, QMessageBox::No, QMessageBox::Cancel})
        if (buttons & b)
            return b;
    return QMessageBox::Ok;
}

/// USHORT_IMG makes cfitsio write BITPIX 16 with BZERO 32768 itself.
void write_fits(const std::string& path, int bitpix, int datatype, int w, int h, void* data,
                const std::vector<std::pair<std::string, double>>& cards) {
    fitsfile* f = nullptr;
    // cfitsio calls do nothing once status is nonzero, so the first error survives to the single
    // check at the end.
    int status = 0;
    long axes[2] = {w, h};
    // The diskfile variant takes the path literally, without cfitsio's extended filename syntax.
    // It fails if the file already exists.
    fits_create_diskfile(&f, path.c_str(), &status);
    fits_create_img(f, bitpix, 2, axes, &status);
    for (const auto& [key, value] : cards) {
        double v = value;
        fits_write_key(f, TDOUBLE, key.c_str(), &v, nullptr, &status);
    }
    fits_write_img(f, datatype, 1, long(w) * h, data, &status);
    fits_close_file(f, &status);
    if (status)
        qFatal("cfitsio could not write the fixture %s (status %d)", path.c_str(), status);
}

} // namespace

void isolate() {
    // Static, so the folder lasts until the program exits and not just until this call returns.
    static QTemporaryDir settings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, settings.path());
    QCoreApplication::setOrganizationName("Brisholt");
    QCoreApplication::setApplicationName("Lumora");
    lumora::set_message_hook([](const lumora::MessageRequest& r) {
        messages().push_back(r);
        return lutest::take_message_answer().value_or(first_button(r.buttons));
    });
}

std::vector<lumora::MessageRequest> take_messages() {
    std::vector<lumora::MessageRequest> taken;
    taken.swap(messages());
    return taken;
}

App::App(const QString& file) : m_app(std::make_unique<CLumoraApp>()) {
    m_started = m_app->InitInstance(file);
}

App::~App() = default;

void write_fits16(const std::string& path, int w, int h, const std::vector<int>& values,
                  bool unsigned_data, const std::vector<std::pair<std::string, double>>& cards) {
    // The same value needs the right type: 40000 fits an unsigned short but would become -25536 in
    // a short.
    if (unsigned_data) {
        std::vector<unsigned short> data(values.begin(), values.end());
        write_fits(path, USHORT_IMG, TUSHORT, w, h, data.data(), cards);
    } else {
        std::vector<short> data(values.begin(), values.end());
        write_fits(path, SHORT_IMG, TSHORT, w, h, data.data(), cards);
    }
}

void write_fits32(const std::string& path, int w, int h, const std::vector<std::int32_t>& values) {
    std::vector<int> data(values.begin(), values.end());
    write_fits(path, LONG_IMG, TINT, w, h, data.data(), {});
}

QString screenshot_folder() {
    QString folder = qEnvironmentVariable("LUMORA_SCREENSHOTS", "screenshots");
    QDir().mkpath(folder);
    return folder;
}

} // namespace lumoratest
