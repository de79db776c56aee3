/*
 * Runs the viewer's window: it holds one image at a time, shows its summary and header pairs, and
 * steps through the images of its folder. Files named by the user go through replace_image, which
 * sets the current path and image, and then refresh, which redraws from those two. Browsing takes
 * the next image from m_folder instead and lets the path follow it. rebuild_folder_list works from
 * the current path, so the path has to be set before it runs.
 */
#include "lumpeek/CLumpeekDlg.h"

#include "qtcommon/HeaderSummaryPanel.h"
#include "qtcommon/MessageBox.h"
#include "qtcommon/WaitCursor.h"

#include "lucore/luHeaderSummary.h"

#include <QApplication>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QUrl>
#include <QVBoxLayout>

CLumpeekDlg::CLumpeekDlg(const QString& command_path, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Lumpeek");
    setAcceptDrops(true);
    setSizeGripEnabled(true);
    // Has to run before a resize event arrives, because resizeEvent uses the widgets created
    // there.
    build_controls();
    resize(460, 420);
    // The controls exist by now, as refresh requires. This way in shows the file without loading
    // the folder list.
    if (!command_path.isEmpty()) {
        replace_image(command_path.toStdString());
        refresh();
    }
}

CLumpeekDlg::~CLumpeekDlg() = default;

void CLumpeekDlg::build_controls() {
    m_top = new QWidget(this);
    auto* row = new QHBoxLayout(m_top);
    row->setContentsMargins(8, 2, 4, 2);
    auto* side = new QVBoxLayout;
    auto* open = new QPushButton("Open File...", m_top);
    open->setObjectName("openFile");
    connect(open, &QPushButton::clicked, this, &CLumpeekDlg::choose_file);
    side->addWidget(open);
    side->addWidget(new QLabel("Use button \nor drag/drop", m_top));
    row->addLayout(side);
    m_summary = new qtcommon::HeaderSummaryPanel(2, "?", m_top);
    row->addWidget(m_summary, 1);

    m_list = new QTreeWidget(this);
    m_list->setObjectName("headerList");
    m_list->setHeaderLabels({"Key", "Value"});
    m_list->setColumnWidth(0, 110);
    m_list->setColumnWidth(1, 315);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CLumpeekDlg::show_context_menu);

    // These buttons are in no layout: only their size is set here, and resizeEvent gives them
    // their places. The slot is generic because both member functions and lambdas are passed.
    auto button = [this](const char* text, const char* name, int width, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->resize(width, 24);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_copy = button("Copy to Clipboard", "copyToClipboard", 120, &CLumpeekDlg::copy_all);
    m_view = button("View Image...", "viewImage", 100, &CLumpeekDlg::view_image);
    // The lambdas fix the direction; connected directly, browse would take the checked flag of
    // clicked as its argument.
    m_prev = button("Prev", "prev", 45, [this] { browse(false); });
    m_next = button("Next", "next", 45, [this] { browse(true); });
    m_dir = button("Dir...", "dir", 45, &CLumpeekDlg::open_folder);
}

void CLumpeekDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    // The summary gets at least 81 pixels, more if its hint asks for it, and the list takes what
    // remains above a 33-pixel strip for the buttons. In a window 420 high with top at 81 the list
    // is 306 high and the buttons start at 395. The lower bound of 0 keeps a very low window from
    // giving a negative height.
    const int top = std::max(81, m_top->sizeHint().height());
    m_top->setGeometry(0, 0, w, top);
    m_list->setGeometry(0, top, w, std::max(0, h - top - 33));
    const int y = static_cast<int>(h - 24.75);
    m_copy->move(3, y);
    m_view->move(200, y);
    m_prev->move(315, y);
    m_next->move(365, y);
    m_dir->move(415, y);
}

void CLumpeekDlg::replace_image(const std::string& path) {
    qtcommon::WaitCursor wait;
    m_current_path = path;
    // The old image is released before the new one is opened, so the two are not held together. If
    // open gives null, m_current_path still names the file that was tried.
    m_image.reset();
    m_image.reset(luImageFile::open(path));
}

void CLumpeekDlg::rebuild_folder_list() {
    m_folder.load(lu_folder_of(m_current_path));
    m_folder.set_current(m_current_path);
}

void CLumpeekDlg::choose_file() {
    // The dialog starts in the folder of the file shown.
    const QString folder = QString::fromStdString(lu_folder_of(m_current_path));
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), folder,
                                     "Fits files (*.fit);;Fits files (*.fits);;Fits files (*.fts);;"
                                     "Fits files (*.fits3p);;JPEG files (*.jpg);;All Files (*)",
                                     nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        replace_image(path.toStdString());
    // Runs after a cancelled dialog too: the image stays, and the folder list is read again.
    show_current_folder();
}

void CLumpeekDlg::open_path(const QString& path) {
    replace_image(path.toStdString());
    show_current_folder();
}

void CLumpeekDlg::show_current_folder() {
    if (!m_current_path.empty())
        rebuild_folder_list();
    refresh();
}

void CLumpeekDlg::open_dropped(const QStringList& paths) {
    if (paths.isEmpty())
        return;
    replace_image(paths.first().toStdString());
    // refresh uses the image and the path but not the folder list, so the new file can be shown
    // before the folder is read.
    refresh();
    rebuild_folder_list();
}

void CLumpeekDlg::browse(bool forward) {
    if (m_folder.empty())
        return;
    {
        // The inner block ends the wait cursor before refresh fills the window.
        qtcommon::WaitCursor wait;
        m_image.reset();
        m_image = m_folder.browse(forward);
        // Without an image the path keeps its last value, and refresh falls back to the error
        // pairs.
        if (m_image)
            m_current_path = m_image->path();
    }
    refresh();
}

void CLumpeekDlg::refresh() {
    m_list->clear();
    luImageHeader header;
    if (m_image && m_image->header()) {
        header = *m_image->header();
    } else {
        // The error pairs are shared, so they are copied under their mutex; the lock ends with
        // this block, before any widget is touched.
        std::lock_guard lock(luImageFile::errors_mutex());
        header = luImageFile::errors();
    }
    // With neither an image nor error pairs the list stays empty, while the title and summary keep
    // their last contents.
    if (!m_image && header.size() == 0)
        return;
    setWindowTitle(QString::fromStdString(m_current_path));
    // Without an image the default summary is shown, so that the values of the previous image do
    // not remain beside the error pairs.
    luHeaderSummary s;
    if (m_image)
        s = lu_header_summary(*m_image);
    m_summary->ShowSummary(s);
    // Comes after ShowSummary because the width needed depends on the new texts.
    fit_width();
    for (const auto& pair : header)
        new QTreeWidgetItem(
            m_list, {QString::fromStdString(pair.first), QString::fromStdString(pair.second)});
    // An image without header pairs still gets one row, which names the current path.
    if (header.size() == 0)
        new QTreeWidgetItem(m_list, {"No info:", QString::fromStdString(m_current_path)});
}

void CLumpeekDlg::show_context_menu(const QPoint& pos) {
    if (m_list->selectedItems().isEmpty())
        return;
    QMenu menu(window());
    menu.addAction("&Copy", this, &CLumpeekDlg::copy_selection);
    // The position is relative to the list's viewport, not to the dialog. exec returns once the
    // menu is closed, so the menu can live on the stack.
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}

void CLumpeekDlg::open_folder() {
    if (m_current_path.empty()) {
        qtcommon::message_box(this, "No file open", "Lumpeek");
        return;
    }
    const QString folder = QString::fromStdString(lu_folder_of(m_current_path));
    // An empty folder text is replaced by ".", the working directory.
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder.isEmpty() ? "." : folder)))
        qtcommon::message_box(this, "error launching", "ShellExecuteEx", QMessageBox::Warning);
}

void CLumpeekDlg::view_image() {
    if (m_image)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m_image->path())));
}

void CLumpeekDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Without this acceptance Qt would not deliver the drop to dropEvent.
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CLumpeekDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    // URLs that are not local files are skipped; if none is left, the drop is not accepted.
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    // The file is opened from the event loop after this handler has returned, so the drop itself
    // is finished first. The paths are captured by value because the local list is gone by then.
    QMetaObject::invokeMethod(
        this, [this, paths] { open_dropped(paths); }, Qt::QueuedConnection);
}

void CLumpeekDlg::fit_width() {
    const int needed = m_top->sizeHint().width();
    // The minimum follows the hint both ways, but the window itself is only widened. A hint of 500
    // grows a window of 460 to 500; a later hint of 400 lowers the minimum and leaves the width at
    // 500.
    setMinimumWidth(needed);
    if (width() < needed)
        resize(needed, height());
}

// The four text getters read back what the labels show, not the image.
QString CLumpeekDlg::size_text() const {
    return m_summary->sizeLabel()->text();
}
QString CLumpeekDlg::exposure_text() const {
    return m_summary->exposureLabel()->text();
}
QString CLumpeekDlg::time_text() const {
    return m_summary->timeLabel()->text();
}
QString CLumpeekDlg::bits_text() const {
    return m_summary->bitsLabel()->text();
}
