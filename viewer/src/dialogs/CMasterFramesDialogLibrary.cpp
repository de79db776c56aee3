// The libraries of the calibration dialog: the root folder, the active
// library and the lists of its masters.
#include "lumora/CMasterFramesDialog.h"

#include "lumora/CBrowseForFolder.h"
#include "lumora/CDropList.h"
#include "lumora/CNewLibrary.h"
#include "lumora/LumoraSettings.h"

#include <QCheckBox>
#include <QDesktopServices>
#include <QDir>
#include <QFileInfo>
#include <QLineEdit>
#include <QTreeWidget>
#include <QUrl>

namespace lib = lumora::library;

namespace {

// Used wherever all three master lists are refilled. Each list depends only on its own folder, so
// the order here has no effect on the result.
constexpr lib::Kind kinds[] = {lib::Kind::Bias, lib::Kind::Flat, lib::Kind::Dark};

} // namespace

// Empty text is ignored, so the previous root stays in force. Otherwise the field and the stored
// setting get the same text without trailing slashes. The library list isn't touched here: a
// caller that changes the root has to refill it.
void CMasterFramesDialog::SetRoot(const QString& text) {
    if (text.isEmpty())
        return;
    const QString root = lib::root_text(text);
    m_root->setText(root);
    lumora::write_setting("LibrariesRoot", root);
}

QString CMasterFramesDialog::Root() const {
    return m_root->text();
}

void CMasterFramesDialog::OnSelectRoot() {
    CFolderDialog dialog(this);
    dialog.SetInitialFolder(Root());
    dialog.SetTitle("Select Libraries Root Folder");
    dialog.SetFlags(CBrowseForFolder::ReturnOnlyFileSystemDirs | CBrowseForFolder::StatusText);
    if (dialog.BrowseForFolder())
        SetRoot(dialog.GetFolderPath());
    RefillLibraries();
    // A root without library folders gets one at once, because the master lists need an active
    // library to read from.
    if (m_libraries->count() == 0) {
        MakeActiveLibrary("DefaultLib");
        return;
    }
    m_libraries->setCurrentIndex(0);
    MakeActiveLibrary(m_libraries->itemText(0));
}

void CMasterFramesDialog::OnEditLibraries() {
    QDesktopServices::openUrl(QUrl::fromLocalFile(Root()));
}

void CMasterFramesDialog::OnNewLibrary() {
    CNewLibrary dialog(this);
    if (dialog.exec() == QDialog::Accepted)
        MakeActiveLibrary(dialog.Name());
}

void CMasterFramesDialog::MakeActiveLibrary(const QString& name) {
    // Names that would leave the root never become a library (nothing is created).
    if (!name.isEmpty() && lib::name_problem(name).isEmpty()) {
        // MatchFixedString ignores case, so typing "newton" selects an existing "Newton" instead
        // of adding a second entry.
        int index = m_libraries->findText(name, Qt::MatchFixedString);
        if (index < 0)
            index = m_libraries->addSorted(name);
        m_libraries->setCurrentIndex(index);
        // The name is read back from the list, so the folder paths use the spelling of the entry
        // found and not the one passed in.
        m_library = m_libraries->itemText(index);
        lumora::write_setting("SelectedLibrary", m_library);
        lib::create(Root(), m_library);
    }
    // This also runs when the name was refused, and then refreshes the lists of the library
    // already active. After a switch, MasterPath joins the old file name to the new library's
    // folder, so a master of the same name stays selected and otherwise the newest one is taken.
    for (lib::Kind kind : kinds)
        RefillMasters(kind, masterText(kind, MasterPath(kind)));
}

void CMasterFramesDialog::RefillLibraries() {
    const QString previous = m_libraries->currentText();
    m_libraries->clear();
    m_libraries->addItems(lib::libraries(Root()));
    // If the earlier library is gone, findText gives -1 and the list is left without a selection.
    // m_library doesn't change here; that takes a call to MakeActiveLibrary.
    m_libraries->setCurrentIndex(
        m_libraries->findText(previous, Qt::MatchExactly | Qt::MatchCaseSensitive));
}

void CMasterFramesDialog::libraryChosen(int index) {
    MakeActiveLibrary(m_libraries->itemText(index));
}

QString CMasterFramesDialog::KindFolder(Kind kind) const {
    return lib::kind_folder(Root(), m_library, kind);
}

// Only the file name of the shown text is used, so the result is the same for short and full
// entries. The empty text and NoneSelected come back unchanged, and callers that need a real file
// must test for both.
QString CMasterFramesDialog::MasterPath(Kind kind) const {
    const QString text = masterCombo(kind)->currentText();
    if (text.isEmpty() || text == NoneSelected)
        return text;
    return KindFolder(kind) + '/' + QFileInfo(text).fileName();
}

// The reverse of MasterPath: turns a path into the text its list entry would have under the
// current full path setting.
QString CMasterFramesDialog::masterText(Kind kind, const QString& path) const {
    if (path.isEmpty() || path == NoneSelected)
        return path;
    const QFileInfo file(path);
    // A master saved outside the library is not in its list: the newest is chosen.
    if (QDir::cleanPath(file.absolutePath()) != QDir::cleanPath(KindFolder(kind)))
        return path;
    return m_showFullPath->isChecked() ? KindFolder(kind) + '/' + file.fileName() : file.fileName();
}

void CMasterFramesDialog::RefillMasters(Kind kind, const QString& select) {
    CDropList* combo = masterCombo(kind);
    const QString folder = KindFolder(kind);
    const lib::Masters found = lib::masters(folder);
    const QString prefix = m_showFullPath->isChecked() ? folder + '/' : QString();
    combo->clear();
    combo->addItem(NoneSelected);
    for (const QString& name : found.names)
        combo->addItem(prefix + name);
    // NoneSelected is itself an entry, so choosing no master survives a refill. The newest master
    // is taken only when the wanted text isn't listed; in an empty folder the index then stays -1.
    int index = combo->findText(select, Qt::MatchExactly | Qt::MatchCaseSensitive);
    if (index < 0 && !found.newest.isEmpty())
        index =
            combo->findText(prefix + found.newest, Qt::MatchStartsWith | Qt::MatchCaseSensitive);
    combo->setCurrentIndex(index);
}

// The check box has its new state by now while the entries still have their old form. That works
// because MasterPath ignores the folder part and masterText builds the new form.
void CMasterFramesDialog::ApplyShowFullPath() {
    for (lib::Kind kind : kinds)
        RefillMasters(kind, masterText(kind, MasterPath(kind)));
}

QString CMasterFramesDialog::AutoMasterName(Kind kind) const {
    const QTreeWidgetItem* first = m_list->topLevelItem(0);
    return lib::auto_name(KindFolder(kind), kind, first ? first->text(PathColumn) : QString());
}
