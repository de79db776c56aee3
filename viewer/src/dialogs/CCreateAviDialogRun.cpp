/*
 * Reads the AVI settings, previews them in the viewer and writes the video. ReadControls checks
 * the edits and stores their values; OnPreview and Options then work from those stored values, so
 * it has to succeed first. A preview goes through the dialog bar, whereas saving hands options,
 * inputs and output path to a worker under a progress dialog. Opening a row changes the viewer
 * image, so offsets and preview are brought up to date afterwards.
 */
#include "lumora/CCreateAviDialog.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/CProcessing.h"
#include "lumora/CUpDown.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"
#include "lumora/WorkerSequenceToAVI.h"

#include "lucore/luImageBody.h"
#include "lucore/luImageFile.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdlib>

namespace {

// Null when there is no document or the document has no image; callers have to check.
luImageFile* viewer_image() {
    CLumoraDoc* doc = CLumoraDoc::instance();
    return doc ? doc->GetImage() : nullptr;
}

} // namespace

// Returns the factor, or -1 for text that isn't entirely a positive finite number. "0.5" gives
// 0.5, while "0.5x", "0", "inf" and an empty text give -1.
double CCreateAviDialog::ResampleFactor(const QString& text) {
    const QByteArray bytes = text.toUtf8();
    // strtod skips leading white space by itself, so " 0.5" has to be turned away here.
    if (bytes.isEmpty() || std::isspace(static_cast<unsigned char>(bytes.front())))
        return -1.0;
    char* end = nullptr;
    const double value = std::strtod(bytes.constData(), &end);
    // Comparing end with the full length rejects trailing characters. The negated form !(value >
    // 0) also catches NaN, for which every comparison is false.
    if (end != bytes.constData() + bytes.size() || !(value > 0) || !std::isfinite(value))
        return -1.0;
    return value;
}

// Reads into locals and copies them to the members only when all four fields are valid, so a
// failure leaves the previous set intact. The || chain stops at the first bad field. The resample
// factor is not covered here.
bool CCreateAviDialog::ReadControls() {
    int offset1 = 0, offset2 = 0, fps = 0;
    double gamma = 0;
    if (!lumora::read_int(this, m_offset1, INT_MIN, INT_MAX, offset1) ||
        !lumora::read_int(this, m_offset2, INT_MIN, INT_MAX, offset2) ||
        !lumora::read_double(this, m_gamma, -5, 5, gamma) ||
        !lumora::read_int(this, m_fps, 1, 30, fps))
        return false;
    m_methodValue = m_method->currentIndex();
    m_offset1Value = offset1;
    m_offset2Value = offset2;
    m_gammaValue = gamma;
    m_fpsValue = fps;
    return true;
}

// Combines the values stored by ReadControls with the current state of the resample controls. Call
// it only after ReadControls has succeeded.
luImageSequence::AviOptions CCreateAviDialog::Options() const {
    luImageSequence::AviOptions o;
    o.method = m_methodValue;
    o.offset1 = m_offset1Value;
    o.offset2 = m_offset2Value;
    // Method 0 has fixed levels, so the two offsets carry the black and white level of the dialog
    // bar instead, or 0 without a bar.
    if (o.method == 0) {
        CMyDialogBar* bar = CMyDialogBar::instance();
        o.offset1 = bar ? int(bar->GetBlackLevel()) : 0;
        o.offset2 = bar ? int(bar->GetWhiteLevel()) : 0;
    }
    o.fps = m_fpsValue;
    // The field holds the natural logarithm of gamma: 0 gives 1, and the permitted -5 to 5 gives
    // about 0.0067 to 148.
    o.gamma = std::exp(m_gammaValue);
    // A factor of -1 stands for no resampling; OnSaveAs has already refused an unusable text.
    o.resample = m_resample->isChecked() ? ResampleFactor(m_resampleFactor->currentText()) : -1.0;
    return o;
}

// Adapts the up-down controls to the viewer image. Without an image one position is worth 1, with
// an image it is worth 100. It has to run again whenever the viewer shows another image.
void CCreateAviDialog::SetupOffsets() {
    luImageFile* image = viewer_image();
    int limit = 65535;
    m_offsetStep = 1;
    if (image) {
        // abs() is needed because FITS uses negative bitpix values for floating point data. The
        // upper bound of 31 keeps the limit within an int: 16 gives 65535, and -32 is treated as
        // 31 and gives 2147483647.
        const int bits = std::clamp(std::abs(image->bitpix()), 1, 31);
        limit = int((qint64(1) << bits) - 1);
        m_offsetStep = 100;
    }
    const std::pair<CUpDown*, QLineEdit*> pairs[] = {{m_offset1UpDown, m_offset1},
                                                     {m_offset2UpDown, m_offset2}};
    for (const auto& [updown, edit] : pairs) {
        updown->setRange(-limit, limit);
        // Positions count steps, not offset units: "5000" with a step of 100 becomes position 50,
        // and "5050" does too, since the division drops the remainder.
        updown->setPosition(std::atoi(edit->text().toUtf8().constData()) / m_offsetStep);
    }
}

// The reverse of the division in SetupOffsets: with a step of 100, position 51 writes "5100".
void CCreateAviDialog::offsetMoved(QLineEdit* edit, int position) {
    edit->setText(lumora::format_text("%i", position * m_offsetStep));
}

// Method 0 takes its levels from the dialog bar, so the offset controls have no effect there and
// are disabled.
void CCreateAviDialog::methodChanged(int method) {
    for (QWidget* w :
         std::initializer_list<QWidget*>{m_offset1, m_offset2, m_offset1UpDown, m_offset2UpDown})
        w->setEnabled(method != 0);
}

// With the box unticked this resets the levels of the dialog bar. Otherwise it applies the current
// settings to the viewer image, and does nothing if a field is invalid or there is no image data
// or bar.
void CCreateAviDialog::OnPreview() {
    if (!m_preview->isChecked()) {
        lumora::WaitCursor wait;
        if (CMyDialogBar* bar = CMyDialogBar::instance())
            bar->ResetLevels();
        return;
    }
    if (!ReadControls())
        return;
    luImageFile* image = viewer_image();
    CMyDialogBar* bar = CMyDialogBar::instance();
    if (!image || !bar || !image->body())
        return;
    if (m_methodValue != 0) {
        const double lo = image->body()->min_value(), hi = image->body()->max_value();
        const double o1 = m_offset1Value, o2 = m_offset2Value;
        // Indexed by method; entry 0 is a filler, as method 0 keeps the levels already set. For a
        // frame from 1000 to 60000 with offsets 0 and 5000, method 1 gives 1000 to 6000 and method
        // 2 gives 1000 to 55000.
        const double black[] = {0, lo + o1, lo + o1, hi - o1};
        const double white[] = {0, lo + o2, hi - o2, hi - o2};
        bar->SetLevels(black[m_methodValue], white[m_methodValue]);
    }
    bar->LevelsToControls();
    const double factor =
        m_resample->isChecked() ? ResampleFactor(m_resampleFactor->currentText()) : 1.0;
    // The bar receives the field value itself, not its exponential as in Options.
    bar->gammaEdit()->setText(lumora::format_text("%.4g", m_gammaValue));
    // An unusable factor leaves the resample field of the bar as it was; the message about it
    // appears only on saving.
    if (factor > 0)
        bar->resampleEdit()->setText(lumora::format_text("%.4g", factor));
    bar->ApplyResampleGamma();
}

void CCreateAviDialog::previewIfChecked() {
    if (m_preview->isChecked())
        OnPreview();
}

// The file has to be opened first, because the header view, the offset limits and the preview all
// refer to the image in the viewer.
void CCreateAviDialog::openRow(QTreeWidgetItem* row, bool header) {
    lumora::open_in_viewer(row->text(PathColumn));
    if (header)
        if (CLumoraView* view = CLumoraView::instance())
            view->OnImageHeader();
    SetupOffsets();
    previewIfChecked();
}

bool CCreateAviDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_list && event->type() == QEvent::KeyPress)
        return listKey(static_cast<QKeyEvent*>(event));
    if (watched == m_list->viewport() && event->type() == QEvent::ContextMenu) {
        showContextMenu(
            lumora::row_menu_point(*static_cast<QContextMenuEvent*>(event), m_list, this));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

bool CCreateAviDialog::listKey(QKeyEvent* event) {
    return lumora::list_key(
        m_list, event, [this] { RemoveSelectedRows(); },
        [this](QTreeWidgetItem* row, bool header) { openRow(row, header); });
}

void CCreateAviDialog::showContextMenu(const QPoint& pos) {
    if (!m_list->itemAt(pos))
        return;
    QMenu menu(this);
    menu.setObjectName("aviListMenu");
    menu.addAction("Remove file(s) from list", this, &CCreateAviDialog::RemoveSelectedRows);
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}

void CCreateAviDialog::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        // Enter asks before saving and is consumed either way, so it can't also trigger a default
        // button.
        if (lumora::confirm_enter(this, "save AVI now"))
            OnSaveAs();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Checks the fields, the factor and the list before asking for a file name, so the user doesn't
// choose one in vain.
void CCreateAviDialog::OnSaveAs() {
    if (!ReadControls())
        return;
    if (m_resample->isChecked() && ResampleFactor(m_resampleFactor->currentText()) <= 0) {
        lumora::message_box(this,
                            "Resample value must be a positive number only, for example: 0.5.");
        return;
    }
    const QStringList labels = inputList();
    if (labels.isEmpty()) {
        lumora::message_box(this, "No input files defined");
        return;
    }
    const QFileInfo first(labels.front());
    QFileDialog dialog(this, "Save As");
    dialog.setObjectName("aviSaveDialog");
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilter("AVI video file (*.AVI *.avi)");
    dialog.setDefaultSuffix("AVI");
    dialog.setDirectory(first.absolutePath());
    // completeBaseName cuts only the last suffix, so "m31.001.fit" suggests "m31.001.avi" in the
    // folder of the first input.
    dialog.selectFile(first.completeBaseName() + ".avi");
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    const QString avi = dialog.selectedFiles().front();
    // The status line also serves as the store for the path that OnShowLast opens, so other text
    // must not be written to it.
    m_status->setText(avi);
    const luImageSequence::AviOptions options = Options();
    std::list<std::string> inputs;
    for (const QString& label : labels)
        inputs.push_back(label.toStdString());
    const std::string output = avi.toStdString();
    lumora::WaitCursor wait;
    // The worker receives pointers to these locals. They are declared before it and so outlive it,
    // just as the worker outlives the progress dialog.
    WorkerSequenceToAVI worker(&options, &inputs, &output);
    CProcessing progress(&worker, worker_thread_proc, this);
    progress.exec();
    worker.show_message();
}

void CCreateAviDialog::OnShowLast() {
    if (m_status->text().isEmpty()) {
        lumora::message_box(this, "Please create an AVI first");
        return;
    }
    // fromLocalFile turns the path into a proper file URL, including characters such as spaces,
    // and the desktop picks the player.
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_status->text()));
}
