/*
 * Watches a folder and opens the files that appear or change in it. The watcher's thread calls
 * ChangeCallback, which stores the latest caption and path under m_mutex and queues a call to the
 * dialog. OnTimer, run by that call or by the poll timer, takes them on the user-interface thread,
 * and ShowFile opens the image. OnStart and OnStop switch watcher, timer and title together, and
 * ShowDialog reuses the dialog held in g_dialog.
 */
#include "lumora/CWatchDirDialog.h"

#include "lumora/CBrowseForFolder.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMainFrame.h"
#include "lumora/LumoraMessage.h"

#include "lucore/luImageFile.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimerEvent>

namespace {

CWatchDirDialog* g_dialog = nullptr;

constexpr int poll_ms = 500;

const QString inactive_caption = QStringLiteral("Watch Folder (INACTIVE...)");

void set_status(const QString& text) {
    if (CMainFrame* frame = CMainFrame::instance())
        frame->SetStatusText(text);
}

} // namespace

CWatchDirDialog::CWatchDirDialog(QWidget* parent) : QDialog(parent) {
    g_dialog = this;
    setObjectName("watchDirDialog");
    setWindowTitle(inactive_caption);
    setModal(false);
    createControls();
    if (CLumoraDoc* doc = CLumoraDoc::instance())
        m_folderEdit->setText(doc->GetFolder());
}

CWatchDirDialog::~CWatchDirDialog() {
    if (m_timerId)
        killTimer(m_timerId);
    // The thread reports to this dialog through a plain pointer, so it must have ended before the
    // members go.
    m_watcher.stop();
    // After reject() a new dialog may already be registered while this one still awaits deletion.
    if (g_dialog == this)
        g_dialog = nullptr;
}

CWatchDirDialog* CWatchDirDialog::instance() {
    return g_dialog;
}

CWatchDirDialog* CWatchDirDialog::ShowDialog(QWidget* parent) {
    CWatchDirDialog* dialog = g_dialog ? g_dialog : new CWatchDirDialog(parent);
    dialog->showNormal();
    dialog->raise();
    dialog->activateWindow();
    return dialog;
}

void CWatchDirDialog::createControls() {
    auto* grid = new QGridLayout(this);
    grid->addWidget(new QLabel("Folder:", this), 0, 0);
    m_folderEdit = new QLineEdit(this);
    m_folderEdit->setObjectName("folderEdit");
    m_folderEdit->setMinimumWidth(320);
    grid->addWidget(m_folderEdit, 0, 1, 1, 2);
    m_browse = new QPushButton("...", this);
    m_browse->setObjectName("browseButton");
    grid->addWidget(m_browse, 0, 3);
    m_start = new QPushButton("Start", this);
    m_start->setObjectName("startButton");
    grid->addWidget(m_start, 1, 1);
    m_stop = new QPushButton("Stop", this);
    m_stop->setObjectName("stopButton");
    grid->addWidget(m_stop, 1, 2);
    m_start->setAutoDefault(false);
    m_stop->setAutoDefault(false);
    m_browse->setAutoDefault(false);
    connect(m_browse, &QPushButton::clicked, this, &CWatchDirDialog::OnBrowse);
    connect(m_start, &QPushButton::clicked, this, &CWatchDirDialog::OnStart);
    connect(m_stop, &QPushButton::clicked, this, &CWatchDirDialog::OnStop);
}

void CWatchDirDialog::OnBrowse() {
    QString initial = m_folderEdit->text();
    if (initial.isEmpty())
        if (CLumoraDoc* doc = CLumoraDoc::instance())
            initial = doc->GetFolder();
    CFolderDialog dialog(this, "Select folder to watch:");
    dialog.SetFlags(CBrowseForFolder::ReturnOnlyFileSystemDirs | CBrowseForFolder::StatusText);
    dialog.SetInitialFolder(initial);
    if (dialog.BrowseForFolder())
        m_folderEdit->setText(dialog.GetFolderPath());
}

void CWatchDirDialog::OnStart() {
    const QString folder = m_folderEdit->text();
    // start() refuses while a watch is running, so an old one is ended first. The old watch
    // therefore also ends when the folder turns out to be empty.
    OnStop();
    if (folder.isEmpty()) {
        lumora::message_box(this,
                            "No folder specified. Please type folder path or use browse button");
        return;
    }
    m_browse->setEnabled(false);
    m_watcher.set_folder(folder.toStdString());
    m_watcher.SetCallback(&CWatchDirDialog::ChangeCallback, this);
    m_watcher.start();
    m_timerId = startTimer(poll_ms);
    setWindowTitle("Watch Folder (WATCHING...)");
    set_status("Watching " + folder);
}

void CWatchDirDialog::OnStop() {
    if (m_timerId)
        killTimer(m_timerId);
    m_timerId = 0;
    // The thread is joined before m_mutex is taken: it may be waiting for that mutex in HandOver,
    // and holding it here would block both for good. After the join nothing new can be handed
    // over, so the clearing below is final.
    m_watcher.stop();
    {
        // What the ended thread handed over is not shown after "Stop".
        mtLock lock(m_mutex);
        m_pendingPath.clear();
        m_pendingCaption.clear();
    }
    m_browse->setEnabled(true);
    set_status("Watch stopped");
    setWindowTitle(inactive_caption);
}

void CWatchDirDialog::reject() {
    OnStop();
    // deleteLater destroys the dialog only later, so it is unregistered at once; ShowDialog then
    // creates a new one instead of showing this one.
    if (g_dialog == this)
        g_dialog = nullptr;
    QDialog::reject();
    deleteLater();
}

void CWatchDirDialog::timerEvent(QTimerEvent* event) {
    if (event->timerId() == m_timerId)
        OnTimer();
}

void CWatchDirDialog::OnTimer() {
    QString path, caption;
    {
        mtLock lock(m_mutex);
        // Swapping with empty strings takes the pending values and clears them in one step, so the
        // lock is not held while an image loads.
        path.swap(m_pendingPath);
        caption.swap(m_pendingCaption);
    }
    if (!caption.isEmpty())
        setWindowTitle(caption);
    if (path.isEmpty())
        return;
    const bool watching = m_timerId != 0;
    // The timer rests during ShowFile, so no tick can start a second load if events are handled
    // meanwhile. m_timerId keeps its old value as a marker: if OnStop sets it to 0 during
    // ShowFile, the timer is not started again.
    if (watching)
        killTimer(m_timerId);
    ShowFile(path);
    if (watching && m_timerId != 0)
        m_timerId = startTimer(poll_ms);
}

void CWatchDirDialog::ShowFile(const QString& path) {
    // A file no reader knows (a log, a text file) leaves the shown frame alone.
    if (!luImageFile::isSupported(path.toStdString())) {
        emit fileShown(path, false);
        return;
    }
    CLumoraDoc* doc = CLumoraDoc::instance();
    const bool opened = doc && doc->OpenImage(path, false);
    if (CLumoraView* view = CLumoraView::instance()) {
        view->RefreshImage();
        view->viewport()->update();
    }
    emit fileShown(path, opened);
}

int CWatchDirDialog::ChangeCallback(CFileInformation entry, int kind, void* dialog) {
    if (entry.IsDirectory())
        return 0;
    const QString path = QString::fromStdString(entry.GetFullPath());
    auto* self = static_cast<CWatchDirDialog*>(dialog);
    switch (kind) {
    case ChangeCreated:
        self->HandOver("Created " + path, &path);
        return 0;
    case ChangeChanged:
        self->HandOver("Changed " + path, &path);
        return 0;
    case ChangeDeleted:
        // A deletion changes just the title; the null path leaves an earlier path that is still
        // pending in place.
        self->HandOver("Deleted " + path, nullptr);
        return 0;
    default:
        return 1;
    }
}

void CWatchDirDialog::HandOver(const QString& caption, const QString* path) {
    mtLock lock(m_mutex);
    m_pendingCaption = caption;
    if (path)
        m_pendingPath = *path;
    // One queued call serves a burst: if three files are created before the dialog gets to run,
    // the title and the opened image are those of the last. The flag is cleared before OnTimer, so
    // a change that arrives during the load queues a new call.
    if (m_nudged)
        return;
    m_nudged = true;
    // Queued to the dialog: the watcher never waits, and a nudge still on
    // its way when the dialog goes is dropped with it.
    QMetaObject::invokeMethod(
        this,
        [this] {
            {
                mtLock lock(m_mutex);
                m_nudged = false;
            }
            OnTimer();
        },
        Qt::QueuedConnection);
}
