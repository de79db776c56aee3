/*
 * Reads and writes the integer and text settings of the program by key, opening the QSettings
 * store anew for each access.
 */
#include "lumora/LumoraSettings.h"

#include <QSettings>

namespace lumora {

namespace {

// The prefix keeps these keys apart from the recent file list, which CLumoraApp puts in the same
// store.
QString settings_key(const QString& key) {
    return QStringLiteral("Settings/") + key;
}

QVariant read_value(const QString& key) {
    QSettings store(QStringLiteral("Brisholt"), QStringLiteral("Lumora"));
    return store.value(settings_key(key));
}

void write_value(const QString& key, const QVariant& value) {
    QSettings store(QStringLiteral("Brisholt"), QStringLiteral("Lumora"));
    store.setValue(settings_key(key), value);
}

} // namespace

int read_setting(const QString& key, int fallback) {
    bool ok = false;
    const int value = read_value(key).toInt(&ok);
    // The fallback covers a missing key and also a stored value that is not a number.
    return ok ? value : fallback;
}

void write_setting(const QString& key, int value) {
    write_value(key, value);
}

QString read_setting(const QString& key, const QString& fallback) {
    const QVariant value = read_value(key);
    // A stored empty text is valid and is returned as it is; a missing key gives the fallback.
    return value.isValid() ? value.toString() : fallback;
}

void write_setting(const QString& key, const QString& value) {
    write_value(key, value);
}

} // namespace lumora
