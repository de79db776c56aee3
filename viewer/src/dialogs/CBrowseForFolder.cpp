/*
 * Lets the user pick a folder with a Qt file dialog, optionally with a status line under it.
 * BrowseForFolder owns the dialog for one call and publishes it through m_shown and m_status,
 * which the setters and the hooks of CFolderDialog use. Outside that call both pointers are null
 * and those setters do nothing.
 */
#include "lumora/CBrowseForFolder.h"

#include <QFileDialog>
#include <QGridLayout>
#include <QLabel>

CBrowseForFolder::CBrowseForFolder(QWidget* owner, const QString& title)
    : m_owner(owner), m_title(title) {}

CBrowseForFolder::~CBrowseForFolder() = default;

// The owner can't change while the dialog is open, because it was already given to it as parent.
void CBrowseForFolder::SetOwner(QWidget* owner) {
    if (!m_shown)
        m_owner = owner;
}

void CBrowseForFolder::SetTitle(const QString& title) {
    m_title = title;
}

void CBrowseForFolder::SetFlags(unsigned flags) {
    m_flags = flags;
}

bool CBrowseForFolder::BrowseForFolder() {
    QFileDialog dialog(m_owner, m_title);
    dialog.setObjectName("folderDialog");
    // Qt's own dialog is needed: the status line is added to its grid layout, which a native
    // dialog doesn't offer.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    // Declared after the dialog so that it is destroyed first and leaves its parent before the
    // dialog deletes its children.
    QLabel status;
    if (m_flags & StatusText) {
        status.setObjectName("folderStatus");
        // Adds a new last row across the full width.
        if (auto* grid = qobject_cast<QGridLayout*>(dialog.layout()))
            grid->addWidget(&status, grid->rowCount(), 0, 1, grid->columnCount());
        m_status = &status;
    }
    m_shown = &dialog;
    QObject::connect(&dialog, &QFileDialog::currentChanged,
                     [this](const QString& path) { OnSelChanged(path); });
    // Must follow the assignments above, since SetSelection and SetStatus ignore calls while the
    // pointers are null.
    OnInitialized();
    const bool chosen = dialog.exec() == QDialog::Accepted && !dialog.selectedFiles().isEmpty();
    // Both pointers refer to locals, so they are cleared on every outcome. After a cancel m_path
    // keeps its former value.
    m_shown = nullptr;
    m_status = nullptr;
    if (!chosen)
        return false;
    m_path = dialog.selectedFiles().front();
    return !m_path.isEmpty();
}

void CBrowseForFolder::SetSelection(const QString& path) {
    if (m_shown)
        m_shown->setDirectory(path);
}

void CBrowseForFolder::SetStatus(const QString& text) {
    if (m_status)
        m_status->setText(text);
}

void CFolderDialog::OnInitialized() {
    SetSelection(m_initialFolder);
    SetStatus(m_initialFolder);
}

void CFolderDialog::OnSelChanged(const QString& path) {
    SetStatus(path);
}
