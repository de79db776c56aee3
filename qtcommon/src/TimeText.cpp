/*
 * Formats image times in the system locale's short form.
 */
#include "qtcommon/TimeText.h"

#include "lucore/luHeaderSummary.h"

#include <QDateTime>
#include <QLocale>

namespace qtcommon {

QString image_time_text(const struct tm& t) {
    // struct tm counts years from 1900 and months from 0: 124 and 0 give January 2024.
    const QDateTime when(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                         QTime(t.tm_hour, t.tm_min, t.tm_sec));
    return QLocale::system().toString(when, QLocale::ShortFormat);
}

QString summary_time_text(const luHeaderSummary& s, const QString& missing) {
    if (s.has_time)
        return image_time_text(s.time_parts);
    // Other unparsed texts are shown unchanged.
    if (s.time_text == "N/A")
        return missing;
    return QString::fromStdString(s.time_text);
}

} // namespace qtcommon
