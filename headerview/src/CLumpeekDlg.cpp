#include "lumpeek/CLumpeekDlg.h"
#include "lumpeek/LumpeekMessage.h"

#include "lucore/luHeaderSummary.h"

#include <QApplication>
#include <QDateTime>
#include <QDesktopServices>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileDialog>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QLocale>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QResizeEvent>
#include <QTreeWidget>
#include <QUrl>

namespace {

class WaitCursor {
public:
    WaitCursor() { QApplication::setOverrideCursor(Qt::WaitCursor); }
    ~WaitCursor() { QApplication::restoreOverrideCursor(); }
};

QString local_time_text(const struct tm& t) {
    const QDateTime when(QDate(t.tm_year + 1900, t.tm_mon + 1, t.tm_mday),
                         QTime(t.tm_hour, t.tm_min, t.tm_sec));
    return QLocale::system().toString(when, QLocale::ShortFormat);
}

QLabel* centred_label(QWidget* parent, const QString& name) {
    auto* label = new QLabel(parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignCenter);
    return label;
}

} // namespace

CLumpeekDlg::CLumpeekDlg(const QString& command_path, QWidget* parent) : QDialog(parent) {
    setWindowTitle("Lumpeek");
    setAcceptDrops(true);
    setSizeGripEnabled(true);
    build_controls();
    resize(460, 420);
    if (!command_path.isEmpty()) {
        replace_image(command_path.toStdString());
        refresh();
    }
}

CLumpeekDlg::~CLumpeekDlg() = default;

void CLumpeekDlg::build_controls() {
    auto* open = new QPushButton("Open File...", this);
    open->setObjectName("openFile");
    open->setGeometry(8, 8, 90, 24);
    connect(open, &QPushButton::clicked, this, &CLumpeekDlg::choose_file);
    auto* hint = new QLabel("Use button \nor drag/drop", this);
    hint->setGeometry(8, 36, 100, 36);

    auto* group = new QGroupBox("Image", this);
    group->setGeometry(115, 2, 340, 76);
    const char* captions[] = {"Size:", "Exposure:", "Time (UTC):", "Bits/pix.:"};
    QLabel** values[] = {&m_size, &m_exposure, &m_time, &m_bits};
    const char* names[] = {"size", "exposure", "time", "bitsPerPixel"};
    for (int i = 0; i < 4; ++i) {
        const int x = 6 + (i % 2) * 165, y = 18 + (i / 2) * 26;
        (new QLabel(captions[i], group))->setGeometry(x, y, 70, 20);
        *values[i] = centred_label(group, names[i]);
        (*values[i])->setGeometry(x + 70, y, 95, 20);
    }

    m_list = new QTreeWidget(this);
    m_list->setObjectName("headerList");
    m_list->setHeaderLabels({"Key", "Value"});
    m_list->setColumnWidth(0, 110);
    m_list->setColumnWidth(1, 315);
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(m_list, &QWidget::customContextMenuRequested, this, &CLumpeekDlg::show_context_menu);

    auto button = [this](const char* text, const char* name, int width, auto slot) {
        auto* b = new QPushButton(text, this);
        b->setObjectName(name);
        b->resize(width, 24);
        connect(b, &QPushButton::clicked, this, slot);
        return b;
    };
    m_copy = button("Copy to Clipboard", "copyToClipboard", 120, &CLumpeekDlg::copy_all);
    m_view = button("View Image...", "viewImage", 100, &CLumpeekDlg::view_image);
    m_prev = button("Prev", "prev", 45, [this] { browse(false); });
    m_next = button("Next", "next", 45, [this] { browse(true); });
    m_dir = button("Dir...", "dir", 45, &CLumpeekDlg::open_folder);
}

void CLumpeekDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    const int w = width(), h = height();
    m_list->setGeometry(0, 81, w, std::max(0, h - 114));
    const int y = static_cast<int>(h - 24.75);
    m_copy->move(3, y);
    m_view->move(200, y);
    m_prev->move(315, y);
    m_next->move(365, y);
    m_dir->move(415, y);
}

void CLumpeekDlg::replace_image(const std::string& path) {
    WaitCursor wait;
    m_current_path = path;
    m_image.reset();
    m_image.reset(luImageFile::open(path));
}

void CLumpeekDlg::rebuild_folder_list() {
    m_folder.load(lu_folder_of(m_current_path));
    m_folder.set_current(m_current_path);
}

void CLumpeekDlg::choose_file() {
    const QString path =
        QFileDialog::getOpenFileName(this, QString(), QString(),
                                     "Fits files (*.fit);;Fits files (*.fits);;Fits files (*.fts);;"
                                     "Fits files (*.fits3p);;JPEG files (*.jpg);;All Files (*)",
                                     nullptr, QFileDialog::DontUseNativeDialog);
    if (!path.isEmpty())
        replace_image(path.toStdString());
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
    refresh();
    rebuild_folder_list();
}

void CLumpeekDlg::browse(bool forward) {
    if (m_folder.empty())
        return;
    {
        WaitCursor wait;
        m_image.reset();
        m_image = m_folder.browse(forward);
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
        std::lock_guard lock(luImageFile::errors_mutex());
        header = luImageFile::errors();
    }
    if (!m_image && header.size() == 0)
        return;
    setWindowTitle(QString::fromStdString(m_current_path));
    luHeaderSummary s;
    if (m_image)
        s = lu_header_summary(*m_image);
    m_size->setText(QString::fromStdString(s.size));
    m_bits->setText(QString::fromStdString(s.bits));
    if (s.has_time)
        m_time->setText(local_time_text(s.time_parts));
    else
        m_time->setText(s.time_text == "N/A" ? "?" : QString::fromStdString(s.time_text));
    m_exposure->setText(QString::fromStdString(s.exposure));
    for (const auto& pair : header)
        new QTreeWidgetItem(
            m_list, {QString::fromStdString(pair.first), QString::fromStdString(pair.second)});
    if (header.size() == 0)
        new QTreeWidgetItem(m_list, {"No info:", QString::fromStdString(m_current_path)});
}

void CLumpeekDlg::show_context_menu(const QPoint& pos) {
    if (m_list->selectedItems().isEmpty())
        return;
    QMenu menu(window());
    menu.addAction("&Copy", this, &CLumpeekDlg::copy_selection);
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}

void CLumpeekDlg::open_folder() {
    if (m_current_path.empty()) {
        lumpeek::message_box(this, "No file open");
        return;
    }
    const QString folder = QString::fromStdString(lu_folder_of(m_current_path));
    if (!QDesktopServices::openUrl(QUrl::fromLocalFile(folder.isEmpty() ? "." : folder)))
        lumpeek::message_box(this, "error launching", "ShellExecuteEx", QMessageBox::Warning);
}

void CLumpeekDlg::view_image() {
    if (m_image)
        QDesktopServices::openUrl(QUrl::fromLocalFile(QString::fromStdString(m_image->path())));
}

void CLumpeekDlg::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CLumpeekDlg::dropEvent(QDropEvent* event) {
    QStringList paths;
    for (const QUrl& url : event->mimeData()->urls())
        if (url.isLocalFile())
            paths << url.toLocalFile();
    if (paths.isEmpty())
        return;
    event->acceptProposedAction();
    QMetaObject::invokeMethod(
        this, [this, paths] { open_dropped(paths); }, Qt::QueuedConnection);
}

QString CLumpeekDlg::size_text() const {
    return m_size->text();
}
QString CLumpeekDlg::exposure_text() const {
    return m_exposure->text();
}
QString CLumpeekDlg::time_text() const {
    return m_time->text();
}
QString CLumpeekDlg::bits_text() const {
    return m_bits->text();
}
