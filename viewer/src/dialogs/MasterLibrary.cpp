/*
 * Maps a root folder, a library name and a kind of master to folders on disk, and checks, creates
 * and lists them. Nothing is remembered between calls: the folder tree is the only record and is
 * read afresh. Each library holds one subfolder per kind, and the files in it are its masters.
 */
#include "lumora/MasterLibrary.h"

#include "lumora/FrameList.h"
#include "lumora/LumoraText.h"

#include "lucore/luImageFile.h"

#include <QDateTime>
#include <QDir>
#include <QFileInfo>

#include <ctime>
#include <memory>

namespace lumora::library {

// The text serves both as folder name and as start of automatic file names, so changing it would
// cut existing libraries off from their masters.
QString kind_name(Kind kind) {
    switch (kind) {
    case Kind::Bias:
        return "Mbias";
    case Kind::Dark:
        return "Mdark";
    default:
        return "Mflat";
    }
}

QString root_text(const QString& text) {
    QString root = text;
    // Stops at one character, so that "/" stays the file system root and doesn't become empty.
    while (root.size() > 1 && root.endsWith('/'))
        root.chop(1);
    return root;
}

// An empty result means the name can be used; otherwise it is the message to show.
QString name_problem(const QString& name) {
    const QString trimmed = name.trimmed();
    if (trimmed.isEmpty())
        return "Empty Library name specified, please type a name and try again.";
    if (const QString illegal = illegal_name_message("library", name); !illegal.isEmpty())
        return illegal;
    // "." and ".." pass the character check but name the root or its parent.
    if (trimmed == "." || trimmed == ".." || name.contains(QChar(0)))
        return "The library name must name a folder inside the libraries root folder"
               "\n\nName specified was: " +
               name;
    return {};
}

QString kind_folder(const QString& root, const QString& library, Kind kind) {
    // The root "/" already ends with a slash, which avoids a path such as "//Newton/Mbias".
    const QString base = root.endsWith('/') ? root : root + '/';
    return base + library + '/' + kind_name(kind);
}

// Can be called for a library that already exists: mkpath succeeds on existing folders, and
// missing kind folders are added.
bool create(const QString& root, const QString& name) {
    if (!name_problem(name).isEmpty())
        return false;
    const QString library = (root.endsWith('/') ? root : root + '/') + name;
    if (!QDir().mkpath(library))
        return false;
    bool made = true;
    for (Kind kind : {Kind::Bias, Kind::Dark, Kind::Flat})
        made = QDir().mkpath(kind_folder(root, name, kind)) && made;
    return made;
}

QStringList libraries(const QString& root) {
    QStringList names;
    for (const QString& name :
         QDir(root).entryList(QDir::Dirs | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase))
        if (!name.isEmpty())
            names << name;
    return names;
}

Masters masters(const QString& folder) {
    Masters found;
    QDateTime newest;
    const QFileInfoList files =
        QDir(folder).entryInfoList({"*.fit"}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& file : files) {
        found.names << file.fileName();
        // Only a strictly later time replaces the newest, so among equal times the first in name
        // order wins. A folder without masters leaves newest empty.
        if (found.newest.isEmpty() || file.lastModified() > newest) {
            newest = file.lastModified();
            found.newest = file.fileName();
        }
    }
    return found;
}

QString auto_name(const QString& folder, Kind kind, const QString& firstFrame) {
    QString name = folder + '/' + kind_name(kind);
    std::unique_ptr<luImageFile> image(
        firstFrame.isEmpty() ? nullptr : luImageFile::open(firstFrame.toStdString()));
    const struct tm* taken = image && image->header() ? image->header()->image_time() : nullptr;
    // A dark frame with 2x2 binning taken on 5 March 2024 gives "Mdark_2x2_20240305.fit": tm_year
    // is 124 and counts from 1900, tm_mon is 2 and counts from 0. Without a frame, a header or a
    // time the name is just "Mdark.fit".
    if (taken)
        name += format_text("_%ix%i_%04i%02i%02i", image->xbinning(), image->ybinning(),
                            taken->tm_year + 1900, taken->tm_mon + 1, taken->tm_mday);
    return name + ".fit";
}

} // namespace lumora::library
