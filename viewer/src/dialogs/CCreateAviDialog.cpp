/*
 * Builds the modeless dialog that turns a series of FITS files into an AVI, and fills its list.
 * Each accepted file becomes a row with exposure, resolution, size and object name, read by
 * opening the image once. File dialog and drops share AddFiles, which also warns about sizes that
 * differ. The constructor creates the controls first and then derives offset ranges and enabled
 * states from them. As with the batch dialog, closing deletes the object.
 */
#include "lumora/CCreateAviDialog.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CMultiFileDialog.h"
#include "lumora/CUpDown.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"

#include "lucore/luImageFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <memory>

namespace {

// Title and start width of one list column, kept together so that both loops in buildListPart use
// the same table.
struct ColumnSpec {
    const char* title;
    int width;
};

// The position in this table is the column number, so the order has to agree with PathColumn,
// ExposureColumn and the other column constants.
constexpr ColumnSpec columns[] = {
    {"Input FITS files", 350}, {"Exp [s]", 55}, {"Resolution", 70}, {"Size", 55}, {"Object", 55}};

// The index is the method number used everywhere else: 0 takes fixed slider levels, and 1 to 3
// select an entry in the level tables of OnPreview. Reordering the texts would change their
// meaning.
const char* const method_items[] = {"FixBW :  [ slider_black, slider_white  ]",
                                    "DynBB :  [ Frame_black + offset1,  Frame_black + offset2 ]",
                                    "DynBW : [ Frame_black + offset1,  Frame_white - offset2 ]",
                                    "DynWW : [ Frame_white - offset1,   Frame_white - offset2 ]"};

// Lower case only, since AddDroppedFiles lowers the suffix before it compares.
const QStringList fits_extensions = {"fit", "fits", "fts"};

} // namespace

// The order counts: SetupOffsets reads the offset edits that buildControls creates. methodChanged
// is called by hand because the initial combo index is set before its signal is connected.
CCreateAviDialog::CCreateAviDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("createAviDialog");
    setWindowTitle("Create AVI from FITS sequence");
    setAcceptDrops(true);
    setModal(false);
    buildControls();
    SetupOffsets();
    methodChanged(m_method->currentIndex());
}

CCreateAviDialog::~CCreateAviDialog() = default;

QCheckBox* CCreateAviDialog::addCheck(const char* text, const char* name, bool checked) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(name);
    c->setChecked(checked);
    return c;
}

void CCreateAviDialog::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildListPart(), 1);
    auto* lower = new QHBoxLayout;
    lower->addWidget(buildLevelsPart());
    lower->addWidget(buildOptionsPart());
    layout->addLayout(lower);
    m_status = new QLabel(this);
    m_status->setObjectName("statusLine");
    layout->addWidget(m_status);
    resize(700, 520);
}

QWidget* CCreateAviDialog::buildListPart() {
    auto* part = new QWidget(this);
    auto* box = new QVBoxLayout(part);
    box->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    auto* input = lumora::dialog_button(part, "Input files...", "inputFilesButton");
    m_autoClear = addCheck("Auto clear list", "autoClearCheck", true);
    auto* clear = lumora::dialog_button(part, "Clear list", "clearListButton");
    auto* cancel = lumora::dialog_button(part, "Cancel", "cancelButton");
    top->addWidget(input);
    top->addWidget(m_autoClear);
    top->addWidget(clear);
    top->addStretch(1);
    top->addWidget(cancel);
    box->addLayout(top);
    m_list = new QTreeWidget(part);
    m_list->setObjectName("fileList");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    QStringList titles;
    for (const ColumnSpec& c : columns)
        titles << c.title;
    m_list->setHeaderLabels(titles);
    // Widths are applied after the header labels, which create the columns.
    for (int i = 0; i < int(std::size(columns)); ++i)
        m_list->setColumnWidth(i, columns[i].width);
    m_list->headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    // The header needs clickable sections, or sectionClicked would not be emitted and SortByColumn
    // would never run.
    m_list->header()->setSectionsClickable(true);
    // Keys arrive at the list and right clicks at its viewport, so both are filtered.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    box->addWidget(m_list);

    connect(input, &QPushButton::clicked, this, &CCreateAviDialog::OnInputFiles);
    connect(clear, &QPushButton::clicked, m_list, &QTreeWidget::clear);
    connect(cancel, &QPushButton::clicked, this, &CCreateAviDialog::OnClose);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &CCreateAviDialog::SortByColumn);
    // A double click opens the row without the header window; the key handler can ask for the
    // header as well.
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [this](QTreeWidgetItem* row) { openRow(row, false); });
    return part;
}

QWidget* CCreateAviDialog::buildLevelsPart() {
    auto* group = new QGroupBox("Stretching", this);
    auto* grid = new QGridLayout(group);
    m_method = new QComboBox(group);
    m_method->setObjectName("methodCombo");
    for (const char* item : method_items)
        m_method->addItem(item);
    // Method 1 is the default and uses both offsets, so the offset fields start enabled.
    m_method->setCurrentIndex(1);
    grid->addWidget(m_method, 0, 0, 1, 3);
    // Holds the addresses of the member pointers, so one loop can create both offset rows and
    // store each widget in its own member. The entries of updowns must stay in the same order.
    const std::pair<const char*, QLineEdit**> edits[] = {{"offset1", &m_offset1},
                                                         {"offset2", &m_offset2}};
    CUpDown** updowns[] = {&m_offset1UpDown, &m_offset2UpDown};
    for (int i = 0; i < 2; ++i) {
        // Offsets start at 0 and 5000, which for method 1 gives a range from the frame minimum to
        // 5000 above it.
        QLineEdit* edit = new QLineEdit(i == 0 ? "0" : "5000", group);
        edit->setObjectName(QString(edits[i].first) + "Edit");
        auto* updown = new CUpDown(group);
        updown->setObjectName(QString(edits[i].first) + "UpDown");
        updown->setAccelerated(false);
        *edits[i].second = edit;
        *updowns[i] = updown;
        grid->addWidget(new QLabel(edits[i].first, group), i + 1, 0);
        grid->addWidget(edit, i + 1, 1);
        grid->addWidget(updown, i + 1, 2);
        // The lambda copies the edit pointer, so each up-down control keeps writing to the edit of
        // its own row after the loop has ended.
        connect(updown, &CUpDown::moved, this,
                [this, edit](int position) { offsetMoved(edit, position); });
    }
    m_preview = addCheck("Preview with stretch", "previewCheck", false);
    auto* refresh = lumora::dialog_button(group, "Refresh", "refreshButton");
    grid->addWidget(m_preview, 3, 0, 1, 2);
    grid->addWidget(refresh, 3, 2);
    connect(m_method, &QComboBox::currentIndexChanged, this, &CCreateAviDialog::methodChanged);
    // clicked is emitted for user actions only, so ticking the box from code starts no preview.
    // The Refresh button calls the same slot and therefore also follows the state of the box.
    connect(m_preview, &QCheckBox::clicked, this, &CCreateAviDialog::OnPreview);
    connect(refresh, &QPushButton::clicked, this, &CCreateAviDialog::OnPreview);
    return group;
}

QWidget* CCreateAviDialog::buildOptionsPart() {
    auto* part = new QWidget(this);
    auto* grid = new QGridLayout(part);
    m_gamma = new QLineEdit("0", part);
    m_gamma->setObjectName("gammaEdit");
    m_resample = addCheck("Resample", "resampleCheck", false);
    m_resampleFactor = new QComboBox(part);
    m_resampleFactor->setObjectName("resampleCombo");
    // Editable, so any text can be entered; ResampleFactor decides later whether it is a usable
    // number.
    m_resampleFactor->setEditable(true);
    m_resampleFactor->addItems({"0.3125", "0.5", "0.625", "1.0"});
    m_resampleFactor->setCurrentText("1.0");
    m_resampleFactor->setEnabled(false);
    m_fps = new QLineEdit("5", part);
    m_fps->setObjectName("fpsEdit");
    auto* save = lumora::dialog_button(part, "Save As...", "saveAsButton");
    auto* last = lumora::dialog_button(part, "Show last created AVI", "showLastButton");
    grid->addWidget(new QLabel("Gamma:", part), 0, 0);
    grid->addWidget(m_gamma, 0, 1);
    grid->addWidget(m_resample, 1, 0);
    grid->addWidget(m_resampleFactor, 1, 1);
    grid->addWidget(new QLabel("FPS:", part), 2, 0);
    grid->addWidget(m_fps, 2, 1);
    grid->addWidget(save, 3, 0);
    grid->addWidget(last, 3, 1);
    // toggled also fires when the state is set from code, which keeps the factor field in step
    // with the check box.
    connect(m_resample, &QCheckBox::toggled, m_resampleFactor, &QWidget::setEnabled);
    connect(save, &QPushButton::clicked, this, &CCreateAviDialog::OnSaveAs);
    connect(last, &QPushButton::clicked, this, &CCreateAviDialog::OnShowLast);
    return part;
}

// Adds the paths and then warns once if their sizes differ. Only the files of this call are
// compared, in kilobytes and not by resolution: 2048, 2048 and 4096 lead to the message, but all
// three rows stay. Missing files are skipped and take no part in the comparison.
void CCreateAviDialog::AddFiles(const QStringList& paths) {
    if (m_autoClear->isChecked())
        m_list->clear();
    lumora::WaitCursor wait;
    // A negative value means that no existing file has been seen yet; the first one sets the size
    // the others are compared with.
    qint64 first = -1;
    bool differ = false;
    for (const QString& path : paths) {
        const QFileInfo info(path);
        if (!info.exists())
            continue;
        const qint64 kb = lumora::kilobytes(info.size());
        if (first < 0)
            first = kb;
        differ = differ || kb != first;
        addFile(path);
    }
    // Shown after the loop, so a long series gives one message at most.
    if (differ)
        lumora::message_box(this, "Files should be of same size & resolution");
}

// A drop can contain any kind of file, so the suffix is checked here; "M31.FIT" passes and
// "notes.txt" is left out. Paths from the file dialog go to AddFiles without this check.
void CCreateAviDialog::AddDroppedFiles(const QStringList& paths) {
    QStringList fits;
    for (const QString& path : paths)
        if (fits_extensions.contains(QFileInfo(path).suffix().toLower()))
            fits << path;
    AddFiles(fits);
}

// Returns false, and leaves the list alone, for a path already listed or a file that does not
// exist.
bool CCreateAviDialog::addFile(const QString& path) {
    const QFileInfo info(path);
    if (lumora::find_row(m_list, PathColumn, path) || !info.exists())
        return false;
    auto* row = new QTreeWidgetItem;
    row->setText(PathColumn, path);
    row->setText(SizeColumn, lumora::kilobytes_text(info.size()));
    row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    if (CLumoraDoc* doc = CLumoraDoc::instance())
        row->setIcon(PathColumn, doc->GetSystemImageList().icon(path));
    // Opens the image file, which makes this the slow part of adding a row; AddFiles shows a wait
    // cursor for it.
    fillColumns(row, path);
    lumora::insert_sorted(m_list, row);
    return true;
}

// Fills what only the image itself can tell. If it can't be opened the row stays in the list with
// these cells blank. The unique_ptr releases the image on return, so no file is held per row.
void CCreateAviDialog::fillColumns(QTreeWidgetItem* row, const QString& path) {
    std::unique_ptr<luImageFile> image(luImageFile::open(path.toStdString()));
    if (!image)
        return;
    row->setText(ExposureColumn, lumora::format_text("%g", image->exposure()));
    row->setText(ResolutionColumn, lumora::format_text("%i x %i", image->xdim(), image->ydim()));
    // Both the header and its OBJECT entry may be absent, and an empty value is treated like a
    // missing one.
    if (luImageHeader* header = image->header()) {
        auto it = header->find("OBJECT");
        if (it != header->end() && !it->second.empty())
            row->setText(ObjectColumn, QString::fromStdString(it->second));
    }
}

// A null result from find_row is harmless to delete, and a real row removes itself from the tree.
void CCreateAviDialog::RemoveFile(const QString& path) {
    delete lumora::find_row(m_list, PathColumn, path);
}

void CCreateAviDialog::RemoveSelectedRows() {
    lumora::remove_selected_rows(m_list);
}

// Columns after SizeColumn are ignored, and such clicks leave the direction alone. The direction
// is shared by the sortable columns and flips with each accepted click, so changing to another
// column reverses it too.
void CCreateAviDialog::SortByColumn(int column) {
    if (column < PathColumn || column > SizeColumn)
        return;
    m_sortDirection = -m_sortDirection;
    lumora::sort_rows(m_list, column, m_sortDirection);
}

QStringList CCreateAviDialog::inputList() const {
    return lumora::row_labels(m_list);
}

void CCreateAviDialog::OnInputFiles() {
    if (m_autoClear->isChecked())
        m_list->clear();
    CMultiFileDialog dialog("", "Fits files (*.fit,*.fits,*.fts)|*.fit;*.fits;*.fts||", this);
    dialog.setObjectName("aviInputDialog");
    dialog.setWindowTitle("Open input files for saving to AVI");
    dialog.setDefaultSuffix("fit");
    // Opens in the folder of the current document if it has one.
    if (CLumoraDoc* doc = CLumoraDoc::instance(); doc && !doc->GetFolder().isEmpty())
        dialog.setDirectory(doc->GetFolder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    // AddFiles applies the auto clear rule itself, so its result is the same for dialog and drop.
    AddFiles(dialog.GetPaths());
}

void CCreateAviDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CCreateAviDialog::dropEvent(QDropEvent* event) {
    AddDroppedFiles(lumora::dropped_files(event));
}

// Escape and the window's close button arrive here; going through OnClose makes them act like
// Cancel.
void CCreateAviDialog::reject() {
    OnClose();
}

// closing() is emitted before anything is torn down, and the deletion waits for the event loop, so
// the button that triggered this call is still alive when its handler returns.
void CCreateAviDialog::OnClose() {
    emit closing();
    hide();
    deleteLater();
}
