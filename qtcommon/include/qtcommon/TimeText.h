#pragma once

#include <QString>

#include <ctime>

struct luHeaderSummary;

namespace qtcommon {

/// An image time (fields as the header holds them, no zone conversion) in
/// the system locale's short date and time form.
QString image_time_text(const struct tm& t);

/// The "Time (UTC)" text of a header summary: the image time, else the
/// header's own text, else `missing`.
QString summary_time_text(const luHeaderSummary& s, const QString& missing);

} // namespace qtcommon
