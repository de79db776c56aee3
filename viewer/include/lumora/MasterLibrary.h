#pragma once

#include <QString>
#include <QStringList>

/**
 * The master-frame libraries on disk: a root folder holding one folder per
 * library (a combination of optics and camera), each with the masters of
 * one kind in "Mbias", "Mdark" and "Mflat". Paths are built with "/" and
 * held without a trailing one.
 */
namespace lumora::library {

enum class Kind { Bias, Dark, Flat };

/// "Mbias", "Mdark" or "Mflat": the kind's folder and the start of its automatic names.
QString kind_name(Kind kind);

/// The root as it is stored and shown: without a trailing "/" (the root "/" stays).
QString root_text(const QString& text);

/// Why `name` cannot be a library: empty after trimming, an illegal file-name
/// character, or a name that would leave the root ("." or ".."). Empty when it can.
QString name_problem(const QString& name);

/// root/library/Mbias, .../Mdark or .../Mflat.
QString kind_folder(const QString& root, const QString& library, Kind kind);

/// Creates root/name and then its three kind folders (existing ones stay).
/// Creates nothing and answers false for a name that name_problem() refuses.
bool create(const QString& root, const QString& name);

/// The libraries: every sub-folder of the root, by name.
QStringList libraries(const QString& root);

/// The masters of a kind folder: the files matching "*.fit" (any case).
struct Masters {
    QStringList names; ///< file names, sorted without regard to case
    QString newest;    ///< the name of the most recently modified one, or empty
};
Masters masters(const QString& folder);

/// folder/Mbias.fit, or folder/Mdark_2x2_20071105.fit when the first frame
/// opens and its header gives the time it was taken (x and y binning, date).
QString auto_name(const QString& folder, Kind kind, const QString& firstFrame);

} // namespace lumora::library
