/*
 * Owns the document and the main window, starts them in the order they need, and keeps the list of
 * recent files. The list lives in m_recent and is loaded from QSettings on construction. A change
 * to it goes through saveRecentFiles, which writes the list back and emits recentFilesChanged, so
 * that the File menu follows.
 */
#include "lumora/CLumoraApp.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/LumoraMessage.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <QUrl>

namespace {

// Set by the constructor and cleared by the destructor, so instance() gives null outside the
// object's lifetime.
CLumoraApp* g_app = nullptr;

const QString recent_group = QStringLiteral("Recent File List");

QString recent_key(int i) {
    return recent_group + QStringLiteral("/File%1").arg(i);
}

} // namespace

CLumoraApp::CLumoraApp() {
    g_app = this;
    loadRecentFiles();
}

CLumoraApp::~CLumoraApp() {
    // The frame goes before the document, since its view and bar were given a pointer to that
    // document.
    m_frame.reset();
    m_doc.reset();
    if (g_app == this)
        g_app = nullptr;
}

CLumoraApp* CLumoraApp::instance() {
    return g_app;
}

// The document is made first because the constructor of CMainFrame looks it up to connect its
// title and pass it to the bar and the view. An unreadable file ends the start before the window
// is shown, and main() then returns 1.
bool CLumoraApp::InitInstance(const QString& file) {
    m_doc = std::make_unique<CLumoraDoc>();
    m_frame = std::make_unique<CMainFrame>();
    m_doc->OnNewDocument();
    m_frame->view()->OnInitialUpdate();
    if (!file.isEmpty()) {
        // Opened just to test that the file can be read and to get the system's error text;
        // OpenImage takes the path and not this handle.
        QFile probe(file);
        if (!probe.open(QIODevice::ReadOnly)) {
            lumora::message_box(nullptr, "Cannot open file " + file + ".\n" + probe.errorString(),
                                "Lumora", QMessageBox::Warning);
            return false;
        }
        m_doc->OnNewDocument();
        m_doc->OpenImage(file, true);
        m_frame->view()->RefreshImage();
    }
    m_frame->show();
    return true;
}

void CLumoraApp::loadRecentFiles() {
    QSettings settings(QStringLiteral("Brisholt"), QStringLiteral("Lumora"));
    m_recent.clear();
    for (int i = 1; i <= recent_size; ++i) {
        const QString path = settings.value(recent_key(i)).toString();
        if (!path.isEmpty())
            m_recent << path;
    }
}

void CLumoraApp::saveRecentFiles() {
    QSettings settings(QStringLiteral("Brisholt"), QStringLiteral("Lumora"));
    // Without this, a list that shrank from four files to three would leave the old File4 in the
    // store, and it would come back at the next start.
    settings.remove(recent_group);
    for (int i = 0; i < m_recent.size(); ++i)
        settings.setValue(recent_key(i + 1), m_recent[i]);
    emit recentFilesChanged();
}

// The index counts from 1, like the menu entries; one out of range gives an empty string.
QString CLumoraApp::GetRecentFile(int index) const {
    return m_recent.value(index - 1);
}

void CLumoraApp::AddRecentFileIfAbsent(const QString& typed) {
    // Stored absolute: a relative name would name another file once the
    // program starts in another folder.
    const QString path = typed.isEmpty() ? typed : QFileInfo(typed).absoluteFilePath();
    // A path already in the list keeps its place and is not moved to the top.
    if (path.isEmpty() || m_recent.contains(path, Qt::CaseSensitive))
        return;
    m_recent.prepend(path);
    while (m_recent.size() > recent_size)
        m_recent.removeLast();
    saveRecentFiles();
}

// Tries the path as given, then its absolute form, since AddRecentFileIfAbsent stores absolute
// paths.
void CLumoraApp::RemoveRecentFile(const QString& path) {
    int i = m_recent.indexOf(path);
    if (i < 0 && !path.isEmpty())
        i = m_recent.indexOf(QFileInfo(path).absoluteFilePath());
    if (i < 0)
        return;
    m_recent.removeAt(i);
    saveRecentFiles();
}

void CLumoraApp::OnHelpTopics() {
    const QString manual = CLumoraDoc::GetProgramFolder() + "Lumkit.pdf";
    if (!QFileInfo::exists(manual)) {
        lumora::message_box(m_frame.get(),
                            "The manual was not found. Lumora looked for it at\n" + manual);
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(manual));
}

void CLumoraApp::OnAppAbout() {
    lumora::message_box(m_frame.get(),
                        "Lumora " + QCoreApplication::applicationVersion() +
                            "\n\nThe Lumkit viewer for astronomical images: FITS, TIFF, JPEG, "
                            "BMP, camera raw and AVI.",
                        "About Lumora");
}
