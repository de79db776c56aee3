/*
 * Lets the user pick an AVI file by dialog or drop, set read and write options, and export its
 * frames as 16 bit FITS files through a worker with a progress dialog. Choosing a file sets path
 * and prefix first, then ReadAviInformation opens the file and stores the frame count in m_frames.
 * ReadControls copies the gamma and exposure texts into m_gammaValue and m_exposureValue, and
 * Options builds the worker's settings from these members and the widgets. ReadControls therefore
 * has to succeed before Options is called, as OnExport arranges.
 */
#include "lumora/CExportFromAVI.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CProcessing.h"
#include "lumora/CUpDown.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"
#include "lumora/WorkerSequence.h"

#include "luclip/luAviFile.h"
#include "lucore/luImageFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QDragEnterEvent>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QVBoxLayout>

#include <cmath>
#include <cstdlib>
#include <memory>

namespace {

QString base_name(const QString& path) {
    return QFileInfo(path).completeBaseName();
}

} // namespace

// If the document already shows an AVI file, the dialog starts with that file filled in.
// buildControls has to run before SetAviPath, which writes to the path, prefix and information
// widgets.
CExportFromAVI::CExportFromAVI(QWidget* parent) : QDialog(parent) {
    setObjectName("exportAviDialog");
    setWindowTitle("Export from AVI");
    setAcceptDrops(true);
    setModal(false);
    buildControls();
    CLumoraDoc* doc = CLumoraDoc::instance();
    luImageFile* image = doc ? doc->GetImage() : nullptr;
    const QString current = image ? QString::fromStdString(image->path()) : QString();
    if (QFileInfo(current).suffix().compare("avi", Qt::CaseInsensitive) == 0)
        SetAviPath(current);
}

CExportFromAVI::~CExportFromAVI() = default;

void CExportFromAVI::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(new QLabel("AVI file (drag/drop supported):", this));
    auto* row = new QHBoxLayout;
    m_path = new QLineEdit(this);
    m_path->setObjectName("aviPathEdit");
    auto* choose = lumora::dialog_button(this, "...", "chooseAviButton");
    row->addWidget(m_path, 1);
    row->addWidget(choose);
    layout->addLayout(row);
    m_info = new QLabel(this);
    m_info->setObjectName("informationLine");
    layout->addWidget(m_info);
    layout->addWidget(buildReadPart());
    layout->addWidget(buildWritePart());
    auto* buttons = new QHBoxLayout;
    auto* run = lumora::dialog_button(this, "Export", "exportButton");
    auto* close = lumora::dialog_button(this, "Close", "closeButton");
    buttons->addStretch(1);
    buttons->addWidget(run);
    buttons->addWidget(close);
    layout->addLayout(buttons);
    resize(460, 420);
    connect(choose, &QPushButton::clicked, this, &CExportFromAVI::OnChooseAvi);
    connect(run, &QPushButton::clicked, this, &CExportFromAVI::OnExport);
    connect(close, &QPushButton::clicked, this, &QWidget::hide);
}

QWidget* CExportFromAVI::buildReadPart() {
    auto* group = new QGroupBox("AVI read options", this);
    auto* grid = new QGridLayout(group);
    m_channel = new QComboBox(group);
    m_channel->setObjectName("channelCombo");
    m_channel->addItems({"Greyscale", "Raw_Y"});
    m_channel->setCurrentText("Raw_Y");
    m_stretch = new QCheckBox("Stretch to 16 bit", group);
    m_stretch->setObjectName("stretchCheck");
    m_stretch->setChecked(true);
    m_gamma = new QLineEdit("0", group);
    m_gamma->setObjectName("gammaEdit");
    m_gammaUpDown = new CUpDown(group);
    m_gammaUpDown->setObjectName("gammaUpDown");
    // Position 500 is the middle and stands for gamma 0, matching the initial text "0". With steps
    // of 0.01 the range 0 to 1000 covers -5 to 5, the same limits ReadControls accepts.
    m_gammaUpDown->setRange(0, 1000);
    m_gammaUpDown->setPosition(500);
    m_factor = new QLabel(group);
    m_factor->setObjectName("gammaFactor");
    grid->addWidget(new QLabel("Channel", group), 0, 0);
    grid->addWidget(m_channel, 0, 1);
    grid->addWidget(m_stretch, 1, 0, 1, 2);
    grid->addWidget(new QLabel("Gamma:", group), 2, 0);
    grid->addWidget(m_gamma, 2, 1);
    grid->addWidget(m_gammaUpDown, 2, 2);
    grid->addWidget(new QLabel("e**Gamma", group), 3, 0);
    grid->addWidget(m_factor, 3, 1);
    connect(m_gammaUpDown, &CUpDown::moved, this, &CExportFromAVI::gammaMoved);
    connect(m_gamma, &QLineEdit::textChanged, this, &CExportFromAVI::gammaTextChanged);
    // The text "0" was set before the signal was connected, so the factor label is filled by hand
    // once; it shows exp(0), that is 1.000000.
    gammaTextChanged(m_gamma->text());
    return group;
}

QWidget* CExportFromAVI::buildWritePart() {
    auto* group = new QGroupBox("Exported frames (16 bit FITS)", this);
    auto* grid = new QGridLayout(group);
    m_prefix = new QLineEdit(group);
    m_prefix->setObjectName("prefixEdit");
    m_useSubfolder = new QCheckBox("Write to subfolder", group);
    m_useSubfolder->setObjectName("subfolderCheck");
    m_useSubfolder->setChecked(true);
    m_subfolder = new QLineEdit("exp", group);
    m_subfolder->setObjectName("subfolderEdit");
    auto* folder = lumora::dialog_button(group, "...", "outputFolderButton");
    m_saveExposure = new QCheckBox("Save exposure time", group);
    m_saveExposure->setObjectName("exposureCheck");
    m_exposure = new QLineEdit("0", group);
    m_exposure->setObjectName("exposureEdit");
    // Matches the unticked checkbox: toggled fires on a change of state, so the initial state has
    // to be set here. The subfolder edit needs no such line, because its checkbox starts ticked.
    m_exposure->setEnabled(false);
    grid->addWidget(new QLabel("File name prefix:", group), 0, 0);
    grid->addWidget(m_prefix, 0, 1, 1, 2);
    grid->addWidget(m_useSubfolder, 1, 0);
    grid->addWidget(m_subfolder, 1, 1);
    grid->addWidget(folder, 1, 2);
    grid->addWidget(m_saveExposure, 2, 0);
    grid->addWidget(m_exposure, 2, 1);
    grid->addWidget(new QLabel("sec.", group), 2, 2);
    connect(m_useSubfolder, &QCheckBox::toggled, m_subfolder, &QWidget::setEnabled);
    connect(m_saveExposure, &QCheckBox::toggled, m_exposure, &QWidget::setEnabled);
    connect(folder, &QPushButton::clicked, this, &CExportFromAVI::OnOutputFolder);
    return group;
}

// Turns an up-down position into a gamma text, for example 620 into (620 - 500) * 0.01 = 1.2.
// ReadControls runs first, so an unreadable gamma or exposure field stops the move and keeps the
// text as typed. Setting the text then updates the factor label through gammaTextChanged.
void CExportFromAVI::gammaMoved(int position) {
    if (!ReadControls())
        return;
    m_gammaValue = (position - 500) * 0.01;
    m_gamma->setText(lumora::gcvt_text(m_gammaValue, 15));
}

// Runs on each change of the text, including half-typed numbers. atof gives 0 for text that
// doesn't start with a number, so an empty field shows 1.000000.
void CExportFromAVI::gammaTextChanged(const QString& text) {
    m_factor->setText(lumora::format_text("%f", std::exp(std::atof(text.toUtf8().constData()))));
}

// Reads both fields into locals and copies them to the members after both have passed, so a
// failure leaves the previous pair untouched. The exposure has to be valid even while its checkbox
// is off.
bool CExportFromAVI::ReadControls() {
    double gamma = 0, exposure = 0;
    if (!lumora::read_double(this, m_gamma, -5, 5, gamma) ||
        !lumora::read_double(this, m_exposure, 0, 86400, exposure))
        return false;
    m_gammaValue = gamma;
    m_exposureValue = exposure;
    return true;
}

// Uses m_gammaValue, m_exposureValue and m_frames as last stored; it doesn't parse the number
// fields or open the file itself.
luImageSequence::AviExportOptions CExportFromAVI::Options() const {
    luImageSequence::AviExportOptions o;
    o.basename = m_prefix->text().toStdString();
    o.channel = m_channel->currentText() == "Raw_Y" ? 1 : 0;
    o.stretch16 = m_stretch->isChecked();
    // The field holds the natural logarithm of the exponent: 0 gives 1, 1.2 gives about 3.32 and
    // -1.2 about 0.30.
    o.gamma = std::exp(m_gammaValue);
    o.frames = m_frames;
    // With the checkbox off, -1.0 is passed instead of a time; a time read from the field can't be
    // negative, so the two can't be confused.
    o.exposure = m_saveExposure->isChecked() ? m_exposureValue : -1.0;
    return o;
}

// The path has to be in the edit before ReadAviInformation is called, since that method takes it
// from there.
void CExportFromAVI::SetAviPath(const QString& path) {
    m_path->setText(path);
    m_prefix->setText(base_name(path));
    ReadAviInformation();
}

// Shows the file's frame count and size, or an error text, in the information line. The result of
// ReadControls is ignored here, so a bad number does not keep the file from being examined. The
// reader is closed again when the method returns.
void CExportFromAVI::ReadAviInformation() {
    ReadControls();
    m_info->clear();
    const QString path = m_path->text();
    if (path.isEmpty())
        return;
    std::unique_ptr<luAviFile> reader(luAviFile::open(path.toStdString()));
    if (!reader) {
        m_info->setText("Could not read file!");
        return;
    }
    m_frames = reader->frame_count();
    reader->select_frame(0);
    // Without a bitmap header the line leaves out the bit depth and still shows frame count and
    // size.
    const AVIDLL_BITMAPINFOHEADER* dib = reader->frame_dib();
    if (dib)
        m_info->setText(lumora::format_text("%i frames, (%ix%i), %i bit per pixel", m_frames,
                                            reader->width(), reader->height(),
                                            int(dib->biBitCount)));
    else
        m_info->setText(
            lumora::format_text("%i frames, (%ix%i)", m_frames, reader->width(), reader->height()));
}

void CExportFromAVI::OnChooseAvi() {
    QFileDialog dialog(this, "Open AVI file");
    dialog.setObjectName("openAviDialog");
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters({"AVI files (*.avi *.AVI)", "All Files (*)"});
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    SetAviPath(dialog.selectedFiles().front());
}

// Takes the first path with the suffix "avi" in any letter case and ignores the rest. The path
// edit is cleared first, so that it being empty after the loop means nothing matched. In that case
// ReadAviInformation just clears the information line and m_frames stays -1.
void CExportFromAVI::AddDroppedFiles(const QStringList& paths) {
    ReadControls();
    m_path->clear();
    m_frames = -1;
    for (const QString& path : paths)
        if (QFileInfo(path).suffix().toLower() == "avi") {
            m_path->setText(path);
            m_prefix->setText(base_name(path));
            break;
        }
    if (m_path->text().isEmpty())
        lumora::message_box(this, "No AVI file dropped!");
    ReadAviInformation();
}

// Accepts anything that carries URLs; the suffix is checked later, in AddDroppedFiles.
void CExportFromAVI::dragEnterEvent(QDragEnterEvent* event) {
    if (event->mimeData()->hasUrls())
        event->acceptProposedAction();
}

void CExportFromAVI::dropEvent(QDropEvent* event) {
    AddDroppedFiles(lumora::dropped_files(event));
}

// Enter checks the numbers and hides the dialog, or leaves it open when one is invalid. It is
// never passed on to QDialog, which would click a default button.
void CExportFromAVI::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (ReadControls())
            hide();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Returns the AVI file's own folder, plus the subfolder if ticked and not empty, with a slash at
// the end: /data/m31.avi with "exp" gives /data/exp/. The endsWith test avoids a double slash for
// a file in the root folder.
QString CExportFromAVI::OutputFolder() const {
    QString folder = QFileInfo(m_path->text()).absolutePath();
    if (!folder.endsWith('/'))
        folder += '/';
    if (m_useSubfolder->isChecked() && !m_subfolder->text().isEmpty())
        folder += m_subfolder->text() + '/';
    return folder;
}

void CExportFromAVI::OnExport() {
    if (!ReadControls())
        return;
    const QString avi = m_path->text();
    CLumoraDoc* doc = CLumoraDoc::instance();
    luImageFile* image = doc ? doc->GetImage() : nullptr;
    // Decided before the image is closed, because the image pointer must not be used after
    // CloseImage. The document lets go of the AVI file while the worker runs, and the file is
    // opened again afterwards.
    const bool reopen = image && QString::fromStdString(image->path()) == avi;
    if (reopen)
        doc->CloseImage(false);
    const QString folder = OutputFolder();
    // mkpath also creates missing parent folders and succeeds if the folder exists. Without the
    // subfolder, the target is the folder of the AVI file itself.
    if (m_useSubfolder->isChecked())
        QDir().mkpath(folder);
    WorkerSequence worker(WorkerSequence::AviExport);
    worker.set_inputs({avi.toStdString()});
    worker.set_output(folder.toStdString());
    worker.export_options() = Options();
    // The progress dialog holds a pointer to the worker, so the worker is declared first and
    // outlives it. exec returns when the progress dialog ends, and the worker's message is shown
    // after that.
    CProcessing progress(&worker, worker_thread_proc, this);
    progress.exec();
    if (reopen)
        lumora::open_in_viewer(avi);
    worker.show_message();
}

void CExportFromAVI::OnOutputFolder() {
    if (!ReadControls())
        return;
    lumora::open_output_folder(this, OutputFolder());
}
