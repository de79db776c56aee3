/*
 * Builds the modeless dialog that converts a list of images to another format, and maintains its
 * file list. Paths arrive from the file dialog or a drop, pass through AddFiles and addFile, and
 * end up as rows; the path text of a row is what later steps read back. The option widgets hold
 * their own state until a conversion starts. The Cancel button and reject both end in OnClose,
 * which schedules deletion, so the dialog has to be created with new.
 */
#include "lumora/CBatchConvert.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMultiFileDialog.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"

#include "lucore/luImageFile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDragEnterEvent>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QMimeDatabase>
#include <QPushButton>
#include <QRadioButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// Labels and patterns alternate, separated by |, and a double | ends the string. The filter only
// narrows what the dialog shows: AddFiles still drops whatever luImageFile does not support.
const char* const input_filter =
    "All Files (*.*)|*.*|Fits files (*.fit,*.fits,*.fts)|*.fit;*.fits;*.fts|BMP files "
    "(*.bmp)|*.bmp|JPG files (*.jpg)|*.jpg|TIFF files (*.tif)|*.tif|Canon RAW files "
    "(*.crw,*.cr2)|*.crw;*.cr2|Nikon RAW files (*.nef,*.jpg)|*.nef;*.jpg|Minolta RAW files "
    "(*.mrw)|*.mrw|Olympus RAW files (*.orf)|*.orf|Fuji RAW files (*.raf)|*.raf|Kodak RAW "
    "files (*.dcr)|*.dcr|Sony RAW files (*.srf)|*.srf|Pentax RAW files (*.pef)|*.pef||";

// The order matters: OnConvert casts the combo index straight to luRawFile::bayer_opt, so moving
// or inserting an entry changes which option is selected.
const char* const bayer_items[] = {"RAW_BGGR",        "RAW_GRBG",         "RAW_GBRG",
                                   "RAW_RGGB",        "Debayer_bilinear", "Debayer_gradients",
                                   "Debayer_adaptive"};

/// The type name of the file manager, or "EXT File" / "File" when it knows none.
QString type_name(const QString& path) {
    // For an unknown file QMimeDatabase returns a default type that is still valid, so isDefault()
    // has to be tested as well.
    const QMimeType type = QMimeDatabase().mimeTypeForFile(path);
    if (type.isValid() && !type.isDefault() && !type.comment().isEmpty())
        return type.comment();
    // The last dot counts: "/data/x.nef" gives "NEF File", and a path with no dot gives "File".
    const int dot = path.lastIndexOf('.');
    return dot < 0 ? QString("File") : path.mid(dot + 1).toUpper() + " File";
}

} // namespace

CBatchConvert::CBatchConvert(QWidget* parent) : QDialog(parent) {
    setObjectName("batchConvertDialog");
    setWindowTitle("Batch convert images");
    setAcceptDrops(true);
    setModal(false);
    buildControls();
}

CBatchConvert::~CBatchConvert() = default;

// Maps the text shown in the format combo to the extension handed to the worker. The map keeps its
// keys sorted, which also fixes the order of the combo entries. OnConvert looks texts up with
// at(), which throws for a text that has no entry here, so the combo must be filled from this
// table alone.
const std::map<QString, std::string>& CBatchConvert::FormatTable() {
    static const std::map<QString, std::string> table = {
        {"BMP", "bmp"}, {"Fits", "fit"}, {"JPG", "jpg"}, {"PSD", "psd"}, {"TIFF", "tif"}};
    return table;
}

// The check box starts out as a child of the dialog; adding it to a layout moves it to the widget
// that owns that layout.
QCheckBox* CBatchConvert::addCheck(const char* text, const char* name, bool checked) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(name);
    c->setChecked(checked);
    return c;
}

void CBatchConvert::buildControls() {
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    auto* input = lumora::dialog_button(this, "Input files...", "inputFilesButton");
    m_autoClear = addCheck("Auto clear list", "autoClearCheck", true);
    auto* clear = lumora::dialog_button(this, "Clear list", "clearListButton");
    auto* cancel = lumora::dialog_button(this, "Cancel", "cancelButton");
    top->addWidget(input);
    top->addWidget(m_autoClear);
    top->addWidget(clear);
    top->addStretch(1);
    top->addWidget(cancel);
    layout->addLayout(top);
    m_list = new QTreeWidget(this);
    m_list->setObjectName("fileList");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_list->setHeaderLabels({"Input files", "Size", "Type"});
    m_list->setColumnWidth(PathColumn, 350);
    m_list->setColumnWidth(SizeColumn, 55);
    m_list->setColumnWidth(TypeColumn, 195);
    m_list->headerItem()->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    // Key presses go to the list itself, while a right click is delivered to its viewport, so
    // eventFilter has to watch both objects.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    layout->addWidget(m_list, 1);
    layout->addWidget(buildOutputPart());
    resize(660, 480);

    connect(input, &QPushButton::clicked, this, &CBatchConvert::OnInputFiles);
    connect(clear, &QPushButton::clicked, m_list, &QTreeWidget::clear);
    connect(cancel, &QPushButton::clicked, this, &CBatchConvert::OnClose);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [](QTreeWidgetItem* row) { lumora::open_in_viewer(row->text(PathColumn)); });
}

// Creates the group of conversion options and returns it for buildControls to place. The members
// set here are read directly by OnConvert and OutputFolder, so they have to exist before either
// can run.
QWidget* CBatchConvert::buildOutputPart() {
    auto* group = new QGroupBox("Output files", this);
    auto* grid = new QGridLayout(group);
    m_stretch = addCheck("Auto contrast stretch", "stretchCheck", true);
    m_rgbSubfolders = addCheck("Use separate  _R _G _B subfolders", "rgbSubfoldersCheck", true);
    m_bayer = new QComboBox(group);
    m_bayer->setObjectName("bayerCombo");
    for (const char* item : bayer_items)
        m_bayer->addItem(item);
    // Index 5 is "Debayer_gradients" in bayer_items; adjust it if entries are moved.
    m_bayer->setCurrentIndex(5);
    m_format = new QComboBox(group);
    m_format->setObjectName("formatCombo");
    for (const auto& entry : FormatTable())
        m_format->addItem(entry.first);
    // Selects by text, which must match a key of FormatTable exactly; otherwise the first entry
    // stays selected.
    m_format->setCurrentText("Fits");
    m_colour = new QButtonGroup(this);
    const char* colour_texts[] = {"Colour separate _R _G _B", "Colour _RGB", "Grayscale _GR"};
    auto* colours = new QVBoxLayout;
    for (int i = 0; i < 3; ++i) {
        auto* radio = new QRadioButton(colour_texts[i], group);
        radio->setObjectName(QString("colourRadio%1").arg(i));
        // The button id is the loop index, and OnConvert passes it on as color_mode: 0 for
        // separate colours, 1 for RGB, 2 for grayscale.
        m_colour->addButton(radio, i);
        colours->addWidget(radio);
    }
    m_colour->button(0)->setChecked(true);
    auto* convert = lumora::dialog_button(group, "Convert", "convertButton");
    m_useSubfolder = addCheck("Write to subfolder", "subfolderCheck", true);
    m_subfolder = new QLineEdit("cnv", group);
    m_subfolder->setObjectName("subfolderEdit");
    auto* folder = lumora::dialog_button(group, "...", "outputFolderButton");
    grid->addWidget(m_stretch, 0, 0);
    grid->addWidget(m_rgbSubfolders, 1, 0);
    grid->addWidget(new QLabel("RAW file (de)bayer", group), 2, 0);
    grid->addWidget(m_bayer, 3, 0);
    grid->addWidget(new QLabel("Format:", group), 0, 1);
    grid->addWidget(m_format, 1, 1);
    // Spans rows 2 and 3, so the three radio buttons stand beside the bayer label and its combo.
    grid->addLayout(colours, 2, 1, 2, 1);
    grid->addWidget(m_useSubfolder, 0, 2);
    auto* name = new QHBoxLayout;
    name->addWidget(m_subfolder);
    name->addWidget(folder);
    grid->addLayout(name, 1, 2);
    grid->addWidget(convert, 3, 2);
    connect(convert, &QPushButton::clicked, this, &CBatchConvert::OnConvert);
    connect(folder, &QPushButton::clicked, this, &CBatchConvert::OnOutputFolder);
    return group;
}

// Common entry for the file dialog and for drops. With auto clear ticked the new paths replace the
// list, otherwise they are added to it.
void CBatchConvert::AddFiles(const QStringList& paths) {
    if (m_autoClear->isChecked())
        m_list->clear();
    lumora::WaitCursor wait;
    for (const QString& path : paths)
        if (luImageFile::isSupported(path.toStdString()))
            addFile(path);
}

// Adds one row, or does nothing when the path is already listed or the file does not exist. The
// path text serves as the key of the row, so the same file spelled in two ways would count as two
// entries.
void CBatchConvert::addFile(const QString& path) {
    const QFileInfo info(path);
    if (lumora::find_row(m_list, PathColumn, path) || !info.exists())
        return;
    auto* row = new QTreeWidgetItem;
    row->setText(PathColumn, path);
    row->setText(SizeColumn, lumora::kilobytes_text(info.size()));
    row->setTextAlignment(SizeColumn, Qt::AlignRight | Qt::AlignVCenter);
    row->setText(TypeColumn, type_name(path));
    // Without a document there is no icon source, and the row is simply shown without one.
    if (CLumoraDoc* doc = CLumoraDoc::instance())
        row->setIcon(PathColumn, doc->GetSystemImageList().icon(path));
    // The row is inserted only once its texts are set, since its place depends on them.
    lumora::insert_sorted(m_list, row);
}

// Deleting a QTreeWidgetItem also takes it out of its tree, and deleting null does nothing, so a
// path that is not listed needs no check.
void CBatchConvert::RemoveFile(const QString& path) {
    delete lumora::find_row(m_list, PathColumn, path);
}

void CBatchConvert::RemoveSelectedRows() {
    lumora::remove_selected_rows(m_list);
}

void CBatchConvert::OnInputFiles() {
    if (m_autoClear->isChecked())
        m_list->clear();
    CMultiFileDialog dialog("", input_filter, this);
    dialog.setObjectName("batchInputDialog");
    dialog.setWindowTitle("Open input files for batch conversion");
    // Starts in the folder of the current document when there is one; otherwise the dialog keeps
    // its own starting directory.
    if (CLumoraDoc* doc = CLumoraDoc::instance(); doc && !doc->GetFolder().isEmpty())
        dialog.setDirectory(doc->GetFolder());
    if (dialog.exec() != QDialog::Accepted)
        return;
    AddFiles(dialog.GetPaths());
}

// Qt sends the drop only if the drag was accepted here, so data without URLs never reaches
// dropEvent.
void CBatchConvert::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CBatchConvert::dropEvent(QDropEvent* event) {
    AddFiles(lumora::dropped_files(event));
}

// QDialog calls this for Escape and for the close button of the window. The override sends both
// through OnClose, so closing() is emitted and the dialog is deleted rather than just hidden.
void CBatchConvert::reject() {
    OnClose();
}

// The signal goes out first, while the dialog is still visible and intact for directly connected
// slots. deleteLater postpones the deletion to the event loop, because this may run inside a click
// handler of one of the dialog's own buttons.
void CBatchConvert::OnClose() {
    emit closing();
    hide();
    deleteLater();
}
