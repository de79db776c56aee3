/*
 * Builds the non-modal window where frames are collected, alignment and output options are chosen
 * and a stack is started. The tree list is the working state: its rows hold the path, the "R" mark
 * of the reference frame and the overlay that shows how a run went, and other methods read these
 * back from the rows. Paths from the file dialog, from a drop or from another caller meet in
 * AddFiles. The constructor relies on its order: first the controls, then the settings that fill
 * them, then ApplyThreshold, which reads both. Closing stores the settings and schedules the
 * dialog's deletion.
 */
#include "lumora/CAlignDialog.h"
#include "lumora/CAlignMethodBox.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CMultiFileDialog.h"
#include "lumora/CSystemImageList.h"
#include "lumora/CUpDown.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraSettings.h"
#include "lumora/LumoraText.h"

#include "lucore/luStarMap.h"
#include "lucore/luTriangleMap.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QSlider>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

// Keeps the overlay number next to the icon in the same cell, because the number cannot be read
// back from a finished icon; RowOverlay depends on it.
constexpr int OverlayRole = Qt::UserRole + 1;

struct ColumnSpec {
    const char* title;
    int width;
};

// Entries are applied by position, so their order must agree with the column constants (RefColumn,
// PathColumn and so on) that the row code writes to. Widths are in pixels.
constexpr ColumnSpec columns[] = {{"Ref", 40},        {"Input files : (Fits, Tiff, Bmp, Jpg)", 370},
                                  {"Exp [s]", 55},    {"Binning", 50},
                                  {"Resolution", 90}, {"Object", 90}};

// Pairs of label and patterns separated by "|", with "||" closing the list; patterns within a pair
// are split by ";".
const char* const input_filter = "Fits files (*.fit,*.fits,*.fts)|*.fit;*.fits;*.fts|Compressed "
                                 "FITS files (*.zip)|*.zip|BMP files (*.bmp)|*.bmp|JPG files "
                                 "(*.jpg)|*.jpg|TIFF files (*.tif)|*.tif||";

// Written in lower case and without the dot, because AddDroppedFiles compares them with a
// lower-cased suffix: "M31.FIT" yields "fit" and matches. This list is separate from input_filter,
// so a new format has to be entered in both.
const QStringList dropped_extensions = {"jpg", "bmp", "tif",  "tiff",
                                        "fit", "fts", "fits", "fits3p"};

// May return null, which is why setOverlay and OnInputFiles test the result before using it.
CLumoraDoc* doc() {
    return CLumoraDoc::instance();
}

} // namespace

CAlignDialog::CAlignDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("alignDialog");
    setWindowTitle("Align & stack images (Deep Sky)");
    setAcceptDrops(true);
    setModal(false);
    buildControls();
    loadSettings();
    m_logFile.clear();
    // Needed here because setChecked() in loadSettings does not emit clicked, so a restored
    // "Stretch view" would otherwise have no effect until the user touched a control.
    ApplyThreshold();
}

CAlignDialog::~CAlignDialog() = default;

QCheckBox* CAlignDialog::addCheck(const char* text, const char* name) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(name);
    return c;
}

// The list part comes first because eventFilter asks m_list for its viewport, and buildAlignPart
// installs that same filter on the tolerance field; m_list must be set before such events arrive.
void CAlignDialog::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildListPart(), 1);
    auto* lower = new QHBoxLayout;
    lower->addWidget(buildStarsPart());
    lower->addWidget(buildAlignPart());
    m_methodBox = new CAlignMethodBox(this);
    lower->addWidget(m_methodBox);
    lower->addWidget(buildOutputPart());
    layout->addLayout(lower);
    resize(960, 560);
}

// Lays out the button row, the file list and the status line, and wires the list's signals.
// Reference, sorting and removal work directly on the rows of the tree made here.
QWidget* CAlignDialog::buildListPart() {
    auto* part = new QWidget(this);
    auto* grid = new QGridLayout(part);
    grid->setContentsMargins(0, 0, 0, 0);
    auto* input = lumora::dialog_button(part, "Input files...", "inputFilesButton");
    m_autoClear = addCheck("Auto clear list", "autoClearCheck");
    auto* clear = lumora::dialog_button(part, "Clear list", "clearListButton");
    auto* close = lumora::dialog_button(part, "Close", "closeButton");
    auto* top = new QHBoxLayout;
    for (QWidget* w : std::initializer_list<QWidget*>{input, m_autoClear, clear})
        top->addWidget(w);
    top->addStretch(1);
    top->addWidget(close);
    grid->addLayout(top, 0, 0);
    m_list = new QTreeWidget(part);
    m_list->setObjectName("fileList");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Mouse events over the rows go to the viewport, not to the tree widget itself, so the filter
    // that opens the context menu has to sit there.
    m_list->viewport()->installEventFilter(this);
    QStringList titles;
    for (const ColumnSpec& c : columns)
        titles << c.title;
    m_list->setHeaderLabels(titles);
    for (int i = 0; i < int(std::size(columns)); ++i)
        m_list->setColumnWidth(i, columns[i].width);
    // The header emits sectionClicked only while its sections are clickable; without this
    // SortByColumn would not be reached.
    m_list->header()->setSectionsClickable(true);
    grid->addWidget(m_list, 1, 0);
    m_status = new QLabel(part);
    m_status->setObjectName("statusLine");
    grid->addWidget(m_status, 2, 0);

    connect(input, &QPushButton::clicked, this, &CAlignDialog::OnInputFiles);
    connect(clear, &QPushButton::clicked, this, &CAlignDialog::clearList);
    connect(close, &QPushButton::clicked, this, &CAlignDialog::OnClose);
    connect(m_list->header(), &QHeaderView::sectionClicked, this, &CAlignDialog::SortByColumn);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [](QTreeWidgetItem* row) { lumora::open_in_viewer(row->text(PathColumn)); });
    return part;
}

QWidget* CAlignDialog::buildStarsPart() {
    auto* group = new QGroupBox("Detection threshold", this);
    auto* grid = new QGridLayout(group);
    auto* check = lumora::dialog_button(group, "Check Stars", "checkStarsButton");
    auto* clear = lumora::dialog_button(group, "Clear Stars", "clearStarsButton");
    m_starCount = new QLabel(group);
    m_starCount->setObjectName("starCount");
    m_starCount->setMinimumWidth(120);
    m_stretchView = addCheck("Stretch view", "stretchViewCheck");
    m_threshold = new QSlider(Qt::Horizontal, group);
    m_threshold->setObjectName("thresholdSlider");
    m_threshold->setRange(10, 100);
    m_threshold->setTickInterval(10);
    m_threshold->setTickPosition(QSlider::TicksBelow);
    // The limit is static in luStarMap, so a reopened dialog shows the last one used. The slider's
    // range bounds it: a stored 5 would show as 10, and the constructor's ApplyThreshold then
    // writes 10 back.
    m_threshold->setValue(int(luStarMap::get_limit_percent()));
    grid->addWidget(check, 0, 0);
    grid->addWidget(clear, 0, 1);
    grid->addWidget(m_starCount, 1, 0, 1, 2);
    grid->addWidget(m_stretchView, 2, 0, 1, 2);
    grid->addWidget(m_threshold, 3, 0, 1, 2);
    grid->addWidget(new QLabel("Mean value", group), 4, 0);
    grid->addWidget(new QLabel("100%", group), 4, 1, Qt::AlignRight);
    connect(check, &QPushButton::clicked, this, &CAlignDialog::OnCheckStars);
    connect(clear, &QPushButton::clicked, this, &CAlignDialog::OnClearStars);
    // Listening to the release instead of the value change means one recalculation at the end of a
    // drag, not one for each position passed.
    connect(m_threshold, &QSlider::sliderReleased, this, &CAlignDialog::ApplyThreshold);
    connect(m_stretchView, &QCheckBox::clicked, this, &CAlignDialog::ApplyThreshold);
    return group;
}

QWidget* CAlignDialog::buildAlignPart() {
    auto* part = new QWidget(this);
    auto* box = new QVBoxLayout(part);
    auto* group = new QGroupBox("Align using", part);
    auto* checks = new QVBoxLayout(group);
    m_translate = addCheck("Translation", "translationCheck");
    m_rotate = addCheck("Rotation", "rotationCheck");
    m_scale = addCheck("Scaling", "scalingCheck");
    for (QCheckBox* c : {m_translate, m_rotate, m_scale})
        checks->addWidget(c);
    box->addWidget(group);
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel("Pixel\ntolerance", part));
    m_tolerance = new QLineEdit(part);
    m_tolerance->setObjectName("pixelToleranceEdit");
    m_tolerance->setMaximumWidth(70);
    // Lets eventFilter see the field lose focus, which is when the typed text is checked and
    // rewritten with one decimal.
    m_tolerance->installEventFilter(this);
    row->addWidget(m_tolerance);
    m_toleranceUpDown = new CUpDown(part);
    m_toleranceUpDown->setObjectName("pixelToleranceUpDown");
    // toleranceMoved follows a step of exactly one and sets the control back after a larger one,
    // so steps must not grow while the button is held.
    m_toleranceUpDown->setAccelerated(false);
    row->addWidget(m_toleranceUpDown);
    box->addLayout(row);
    auto* run = lumora::dialog_button(part, "Run alignment", "runButton");
    box->addWidget(run);
    connect(m_toleranceUpDown, &CUpDown::moved, this, &CAlignDialog::toleranceMoved);
    connect(run, &QPushButton::clicked, this, &CAlignDialog::OnRun);
    return part;
}

QWidget* CAlignDialog::buildOutputPart() {
    auto* part = new QWidget(this);
    auto* grid = new QGridLayout(part);
    m_writeLog = addCheck("Write logfile", "writeLogCheck");
    auto* view = lumora::dialog_button(part, "View", "viewLogButton");
    m_viewStacked = addCheck("View stacked", "viewStackedCheck");
    m_resample = addCheck("Resample NxN to 1x1", "resampleCheck");
    m_saveAligned = addCheck("Save each aligned", "saveAlignedCheck");
    m_saveStacked = addCheck("Save stacked", "saveStackedCheck");
    m_normalise = addCheck("Normalise stacked", "normaliseCheck");
    // Left empty here; loadSettings adds the entries and then selects the stored one.
    m_format = new QComboBox(part);
    m_format->setObjectName("formatCombo");
    m_useSubfolder = addCheck("Write to subfolder", "subfolderCheck");
    m_subfolder = new QLineEdit("stacked", part);
    m_subfolder->setObjectName("subfolderEdit");
    auto* folder = lumora::dialog_button(part, "...", "outputFolderButton");
    grid->addWidget(m_writeLog, 0, 0);
    grid->addWidget(view, 0, 1);
    grid->addWidget(m_viewStacked, 1, 0);
    grid->addWidget(m_resample, 2, 0);
    grid->addWidget(m_saveAligned, 3, 0);
    grid->addWidget(m_saveStacked, 4, 0);
    grid->addWidget(m_normalise, 5, 0);
    grid->addWidget(new QLabel("Stacked file format", part), 6, 0);
    grid->addWidget(m_format, 7, 0, 1, 2);
    grid->addWidget(m_useSubfolder, 8, 0);
    grid->addWidget(m_subfolder, 9, 0);
    grid->addWidget(folder, 9, 1);
    connect(view, &QPushButton::clicked, this, &CAlignDialog::OnViewLog);
    connect(folder, &QPushButton::clicked, this, &CAlignDialog::OnOutputFolder);
    return part;
}

// Fills the controls from stored settings, with the second value of each pair as the default. The
// keys must match those in saveSettings, otherwise a box is stored under one name and looked up
// under another.
void CAlignDialog::loadSettings() {
    using lumora::read_setting;
    const std::pair<QCheckBox*, std::pair<const char*, int>> checks[] = {
        {m_translate, {"StackTranslate", 1}},
        {m_rotate, {"StackRotate", 1}},
        {m_scale, {"StackScale", 1}},
        {m_resample, {"StackUpsampleBinned", 0}},
        {m_writeLog, {"StackWriteLogfile", 1}},
        {m_saveAligned, {"StackSaveEachAligned", 0}},
        {m_saveStacked, {"StackSaveStacked", 1}},
        {m_normalise, {"StackSaveNormalised", 1}},
        {m_viewStacked, {"StackAutoViewStacked", 1}},
        {m_stretchView, {"StackStretchView", 0}},
    };
    for (const auto& [box, key] : checks)
        box->setChecked(read_setting(key.first, key.second) != 0);
    // The index is what gets stored, and format_bitpix turns it into a bit depth, so reordering
    // these entries changes the meaning of saved settings and needs the same change there.
    m_format->addItems({"Fits [32bit]", "Fits [16bit unsigned]", "Fits [16bit signed]"});
    m_format->setCurrentIndex(0);
    m_format->setCurrentIndex(read_setting("StackSaveFormatIndex", 0));
    // These two are not among the stored settings, so a new dialog starts with both ticked
    // whatever was chosen before.
    m_useSubfolder->setChecked(true);
    m_autoClear->setChecked(true);
    // The tolerance is stored as whole thousandths of a pixel because the setting is an integer:
    // 0.5 becomes 500 and is read back as 500 * 0.001 = 0.5. Without a stored value the engine's
    // current tolerance serves as the default.
    const int tolerance = int(luTriangleMap::transform_options().pixel_tol() * 1000);
    SetPixelTolerance(read_setting("StackPixelTolerance1000", tolerance) * 0.001);
}

// Counterpart of loadSettings, run from OnClose. The method box, the threshold, the subfolder and
// "Auto clear list" are not written here.
void CAlignDialog::saveSettings() {
    using lumora::write_setting;
    const std::pair<const char*, QCheckBox*> checks[] = {
        {"StackTranslate", m_translate},
        {"StackRotate", m_rotate},
        {"StackScale", m_scale},
        {"StackUpsampleBinned", m_resample},
        {"StackWriteLogfile", m_writeLog},
        {"StackSaveEachAligned", m_saveAligned},
        {"StackSaveStacked", m_saveStacked},
        {"StackSaveNormalised", m_normalise},
        {"StackAutoViewStacked", m_viewStacked},
        {"StackStretchView", m_stretchView},
    };
    for (const auto& [key, box] : checks)
        write_setting(key, box->isChecked() ? 1 : 0);
    write_setting("StackSaveFormatIndex", m_format->currentIndex());
    // Takes the number from the text field, not from the up-down control: "1.5" is stored as 1500.
    write_setting("StackPixelTolerance1000", int(toleranceValue() * 1000));
}

// Common entry for new files. With "Auto clear list" ticked the old rows go first, even if the
// given list is empty or none of its paths can be added.
void CAlignDialog::AddFiles(const QStringList& paths) {
    if (m_autoClear->isChecked())
        clearList();
    lumora::WaitCursor wait;
    for (const QString& path : paths)
        addFile(path);
    // The first row becomes the reference after each addition. If the list was not cleared, this
    // also takes the mark away from a row the user had chosen.
    SetReference(0);
}

void CAlignDialog::AddCalibratedFiles(const std::list<std::string>& paths) {
    QStringList list;
    for (const std::string& p : paths)
        list << QString::fromStdString(p);
    AddFiles(list);
    update();
}

// Drops files with other extensions silently before handing the rest to AddFiles. suffix() is the
// part after the last dot, so "a.fits.gz" counts as "gz" and is left out.
void CAlignDialog::AddDroppedFiles(const QStringList& paths) {
    QStringList images;
    for (const QString& path : paths)
        if (dropped_extensions.contains(QFileInfo(path).suffix().toLower()))
            images << path;
    AddFiles(images);
}

// Skips a path already listed and one that does not exist, without a message. The new item is
// appended to m_list, which owns it.
void CAlignDialog::addFile(const QString& path) {
    if (lumora::find_row(m_list, PathColumn, path) || !QFileInfo::exists(path))
        return;
    auto* row = new QTreeWidgetItem(m_list);
    setOverlay(row, CSystemImageList::NoOverlay);
    row->setText(PathColumn, path);
    lumora::fill_image_columns(row, path, ExposureColumn);
}

// The number is stored even without a document; only the icon needs the document's image list. The
// icon depends on the path too, so it is built from the row's current path text.
void CAlignDialog::setOverlay(QTreeWidgetItem* row, int overlay) {
    row->setData(RefColumn, OverlayRole, overlay);
    if (CLumoraDoc* d = doc())
        row->setIcon(RefColumn, d->GetSystemImageList().icon(row->text(PathColumn),
                                                             CSystemImageList::Overlay(overlay)));
}

void CAlignDialog::clearList() {
    m_list->clear();
}

// Searches for the mark instead of keeping an index, so sorting or removing rows cannot leave a
// stale one. Returns -1 if no row is marked, for example after the reference row was removed.
int CAlignDialog::ReferenceRow() const {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        if (m_list->topLevelItem(i)->text(RefColumn) == "R")
            return i;
    return -1;
}

// topLevelItem() gives null for a row outside the list, and the answer is then 0.
int CAlignDialog::RowOverlay(int row) const {
    QTreeWidgetItem* item = m_list->topLevelItem(row);
    return item ? item->data(RefColumn, OverlayRole).toInt() : 0;
}

// Rewrites the mark in the whole column, so at most one row carries it. A row number outside the
// list leaves none marked.
void CAlignDialog::SetReference(int row) {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        m_list->topLevelItem(i)->setText(RefColumn, i == row ? "R" : "");
}

void CAlignDialog::RemoveSelectedRows() {
    lumora::remove_selected_rows(m_list);
}

// Expects pos in viewport coordinates, as itemAt() does, and maps it back through the viewport.
// "Set as reference" acts on the row under the pointer, whereas removal acts on the selection,
// which may be other rows.
void CAlignDialog::showContextMenu(const QPoint& pos) {
    QTreeWidgetItem* row = m_list->itemAt(pos);
    if (!row)
        return;
    const int index = m_list->indexOfTopLevelItem(row);
    QMenu menu(this);
    menu.setObjectName("alignListMenu");
    menu.addAction("Set as reference", this, [this, index] { SetReference(index); });
    menu.addAction("Remove file(s) from list", this, &CAlignDialog::RemoveSelectedRows);
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}

// A click on a header beyond ResolutionColumn returns before the direction is flipped. Otherwise
// the direction alternates whichever column was sorted last, so going from one column to another
// reverses it as well.
void CAlignDialog::SortByColumn(int column) {
    if (column < RefColumn || column > ResolutionColumn)
        return;
    m_sortDirection = -m_sortDirection;
    lumora::sort_rows(m_list, column, m_sortDirection);
}

void CAlignDialog::OnInputFiles() {
    CMultiFileDialog dialog("", input_filter, this);
    dialog.setObjectName("alignInputDialog");
    dialog.setWindowTitle("Select files to align & stack");
    dialog.setDefaultSuffix("fit");
    if (doc() && !doc()->GetFolder().isEmpty())
        dialog.setDirectory(doc()->GetFolder());
    // Cancelling returns before AddFiles, so the present list survives even with "Auto clear list"
    // ticked.
    if (dialog.exec() != QDialog::Accepted)
        return;
    AddFiles(dialog.GetPaths());
}

// Accepts whatever carries URLs; the extensions are examined later, when the drop reaches
// AddDroppedFiles.
void CAlignDialog::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CAlignDialog::dropEvent(QDropEvent* event) {
    AddDroppedFiles(lumora::dropped_files(event));
}

// Escape and the window's close button arrive here through QDialog. The base version is not
// called, so its rejected and finished signals are not emitted; closing() is what tells others.
void CAlignDialog::reject() {
    OnClose();
}

// closing() goes out first, while the dialog and its controls are still intact. The settings are
// read from the controls before hiding, and deleteLater() postpones destruction until control is
// back in the event loop, because this may be running inside a click on one of the dialog's own
// buttons.
void CAlignDialog::OnClose() {
    emit closing();
    OnClearStars();
    saveSettings();
    hide();
    deleteLater();
}
