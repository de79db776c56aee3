#pragma once

#include <QString>

/// The program's settings: QSettings("Brisholt", "Lumora"), group "Settings";
/// integers stay integers and texts stay texts.
namespace lumora {

int read_setting(const QString& key, int fallback);
void write_setting(const QString& key, int value);
QString read_setting(const QString& key, const QString& fallback);
void write_setting(const QString& key, const QString& value);

} // namespace lumora
