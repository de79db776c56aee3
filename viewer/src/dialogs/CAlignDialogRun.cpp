/*
 * Carries out the work behind the alignment dialog's controls: the tolerance field, the star
 * preview, the alignment run and its results. OnRun checks the input, works out the output names,
 * installs the engine's options and hands a worker the file list; afterwards it marks the rows and
 * may open the stacked image. Paths link the two ends, since the worker's results are matched to
 * rows by path text. The star preview works on the image open in the viewer, not on the files in
 * the list.
 */
#include "lumora/CAlignDialog.h"
#include "lumora/CAlignMethodBox.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/CProcessing.h"
#include "lumora/CSystemImageList.h"
#include "lumora/CUpDown.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraText.h"
#include "lumora/WorkerAlignStack.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageMatcher.h"

#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDesktopServices>
#include <QDir>
#include <QEvent>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QSlider>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <cstdlib>

namespace {

CLumoraDoc* doc() {
    return CLumoraDoc::instance();
}

// Null without a document as well as without an open image, so callers need a single test.
luImageFile* viewer_image() {
    return doc() ? doc()->GetImage() : nullptr;
}

/// The stacked file format's bit depth by combo index.
bitpix_options format_bitpix(int index) {
    switch (index) {
    case 1:
        return bitpix_uint16;
    case 2:
        return bitpix_int16;
    // Covers index 0, the 32-bit entry, and also -1, which QComboBox reports when nothing is
    // selected.
    default:
        return bitpix_int32;
    }
}

} // namespace

void CAlignDialog::SetPixelTolerance(double value) {
    // Written as a negation so that NaN, for which every comparison is false, also ends up as 0.
    if (!(value >= 0))
        value = 0;
    if (value > 1000)
        value = 1000;
    m_toleranceUpDown->setRange(5, 10000);
    m_toleranceUpDown->setPosition(int(value * 10));
    m_tolerance->setText(lumora::format_text("%3.1f", value));
}

// atof() reads the leading number and ignores what follows; an empty field gives 0.
double CAlignDialog::toleranceValue() const {
    return std::atof(m_tolerance->text().toUtf8().constData());
}

// The text field holds the real value and the control only nudges it. With "1.5" shown, current is
// 15 and a move to 16 writes "1.6". If "3.0" was typed while the control stood at 15, a move to 16
// is 14 away from 30, so the control is set to 30 and the text stays.
void CAlignDialog::toleranceMoved(int position) {
    const int current = std::clamp(int(toleranceValue() * 10), m_toleranceUpDown->minimum(),
                                   m_toleranceUpDown->maximum());
    if (std::abs(current - position) == 1)
        m_tolerance->setText(lumora::format_text("%3.1f", position / 10.0));
    else
        m_toleranceUpDown->setPosition(current);
}

// Returns false if the text contains a letter, which also rules out exponents such as "1e3". With
// reformat the accepted text is clamped and rewritten; OnRun passes false and leaves it as typed.
bool CAlignDialog::CheckPixelTolerance(bool reformat) {
    for (QChar c : m_tolerance->text())
        if (c.isLetter()) {
            // Reset before the message appears, so a further focus change while it is open finds a
            // valid number and does not raise a second message.
            SetPixelTolerance(1.0);
            lumora::message_box(this,
                                "Only numeric values are allowed for pixel tolerance. Value was "
                                "reset.");
            return false;
        }
    if (reformat)
        SetPixelTolerance(toleranceValue());
    return true;
}

bool CAlignDialog::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_tolerance && event->type() == QEvent::FocusOut)
        CheckPixelTolerance(true);
    if (watched == m_list->viewport() && event->type() == QEvent::ContextMenu) {
        showContextMenu(
            lumora::row_menu_point(*static_cast<QContextMenuEvent*>(event), m_list, this));
        // Marks the event as handled, so the list does not process the same right click again.
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Stores the threshold for the engine in any case. With "Stretch view" ticked and an image open,
// it also moves the viewer's black level to the detection limit, so that what stays visible is
// roughly what star detection works on.
void CAlignDialog::ApplyThreshold() {
    luStarMap::set_limit_percent(std::uint32_t(m_threshold->value()));
    luImageFile* image = viewer_image();
    if (!m_stretchView->isChecked() || !image)
        return;
    luImageMatcher* matcher = doc()->GetMatcher();
    // The matcher answers an empty map (no statistics) when it holds none yet.
    luStarMap* map = matcher->triangles()->starmap();
    if (!map || (map->get_max() == 0 && map->star_size() == 0)) {
        matcher->make_dummy_starmap(image);
        map = matcher->triangles()->starmap();
    }
    CMyDialogBar* bar = CMyDialogBar::instance();
    if (!map || !bar)
        return;
    // The map may have been built under another percentage, so its limit must be renewed before it
    // is read for the black level.
    map->recompute_limit();
    const double black = double(map->image_value(map->limit()));
    // Keeps the white level unless it lies below the new black: with black at 1200, a white of
    // 4000 stays, while 1000 is replaced by 1250.
    const double white = bar->GetWhiteLevel() < black ? black + 50 : bar->GetWhiteLevel();
    bar->SetLevels(black, white);
    bar->LevelsToControls();
}

// Empties the view's star list first, so old marks vanish even if there is no image to search.
// find_stars works on that same list, and its size afterwards is the count shown.
void CAlignDialog::OnCheckStars() {
    lumora::WaitCursor wait;
    m_starCount->clear();
    CLumoraView* view = CLumoraView::instance();
    if (view)
        view->GetStarList().clear();
    luImageFile* image = viewer_image();
    if (image && view) {
        doc()->GetMatcher()->find_stars(image, view->GetStarList(), 200);
        m_starCount->setText(lumora::format_text("%i stars", int(view->GetStarList().size())));
    } else {
        m_starCount->setText("No image => no stars!");
    }
    lumora::repaint_view();
}

// Also used by OnClose and showStacked, since marks found in one image would otherwise remain over
// whatever is displayed next.
void CAlignDialog::OnClearStars() {
    if (CLumoraView* view = CLumoraView::instance())
        view->GetStarList().clear();
    lumora::repaint_view();
    m_starCount->clear();
}

// Puts the reference first and keeps the rest in list order: rows a, b, c with the mark on b give
// b, a, c. Without a marked row the list order stands, so the first row leads.
std::list<std::string> CAlignDialog::inputList() const {
    std::list<std::string> inputs;
    const int reference = ReferenceRow();
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        const std::string path = m_list->topLevelItem(i)->text(PathColumn).toStdString();
        if (i == reference)
            inputs.push_front(path);
        else
            inputs.push_back(path);
    }
    return inputs;
}

// A ticked box with an empty name counts as no subfolder, so outputFolder does not append a lone
// slash.
bool CAlignDialog::subfolderUsed() const {
    return m_useSubfolder->isChecked() && !m_subfolder->text().isEmpty();
}

// Follows the first row, not the reference: "/data/m31/a.fit" with subfolder "stacked" gives
// "/data/m31/stacked/". The result ends in a slash, or is empty when the list is. A root folder
// already ends in one, hence the test.
QString CAlignDialog::outputFolder() const {
    if (m_list->topLevelItemCount() == 0)
        return {};
    QString folder = QFileInfo(m_list->topLevelItem(0)->text(PathColumn)).absolutePath();
    if (!folder.endsWith('/'))
        folder += '/';
    if (subfolderUsed())
        folder += m_subfolder->text() + '/';
    return folder;
}

// The options go into engine-wide settings instead of the worker, which receives just the inputs
// and the output name. They must therefore be in place before the worker starts.
void CAlignDialog::installEngineOptions() {
    luImageMatcher::MatcherOptions matcher(m_resample->isChecked(), m_saveAligned->isChecked(),
                                           m_saveStacked->isChecked(), m_writeLog->isChecked());
    matcher.set_bitpix(format_bitpix(m_format->currentIndex()));
    matcher.set_save_normalised(m_normalise->isChecked());
    const luTriangleMap::TransformOptions transform(m_translate->isChecked(), m_rotate->isChecked(),
                                                    m_scale->isChecked(), toleranceValue());
    luTriangleMap::set_transform_options(transform);
    luImageMatcher::set_matcher_options(matcher);
    lu_set_stack_method_options(m_methodBox->options());
}

// Clears the overlays, log name and status of the previous run before checking anything, so a run
// that stops early does not leave old results on display.
void CAlignDialog::OnRun() {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        setOverlay(m_list->topLevelItem(i), CSystemImageList::NoOverlay);
    m_logFile.clear();
    m_status->clear();
    if (!CheckPixelTolerance(false))
        return;
    const std::list<std::string> inputs = inputList();
    if (inputs.size() < 2) {
        lumora::message_box(this, "Need minimum 2 files to do align/stack", "Lumora",
                            QMessageBox::Warning);
        return;
    }
    if (subfolderUsed() && CLumoraDoc::HasIllegalNameChar(m_subfolder->text())) {
        lumora::message_box(this, lumora::illegal_name_message("subfolder", m_subfolder->text()),
                            "Lumora", QMessageBox::Warning);
        return;
    }
    const QString folder = outputFolder();
    // Creates missing parent folders too and does nothing if the folder is already there.
    QDir().mkpath(folder);
    const QString first = QFileInfo(QString::fromStdString(inputs.front())).fileName();
    // Named after the leading input with its last four characters cut: "m31_01.fit" becomes
    // "m31_01_stk.fit". The max() keeps the count from going negative for very short names.
    const QString stacked = folder + first.left(std::max(0, int(first.size()) - 4)) + "_stk.fit";
    installEngineOptions();
    m_status->setText("Processing ...");

    WorkerAlignStack worker(WorkerAlignStack::AlignStack);
    worker.set_inputs(inputs);
    worker.set_output(stacked.toStdString());
    if (m_writeLog->isChecked())
        m_logFile = stacked + ".txt";
    CProcessing progress(&worker, worker_thread_proc, this);
    // Blocks in an event loop until the progress dialog ends. State, results and message are read
    // after that, while the worker, a local object, still exists.
    progress.exec();
    worker.show_message();
    const int state = worker.state();
    markResults(worker.results());
    m_status->setText(QString::fromStdString(worker.get_message()));
    if (m_saveStacked->isChecked() && m_viewStacked->isChecked())
        showStacked(stacked, state);
}

// Compares the exact path text that inputList handed over. Rows without a result keep the cleared
// overlay that OnRun gave them.
void CAlignDialog::markResults(const std::list<std::pair<std::string, bool>>& results) {
    for (int i = 0; i < m_list->topLevelItemCount(); ++i) {
        QTreeWidgetItem* row = m_list->topLevelItem(i);
        const std::string path = row->text(PathColumn).toStdString();
        for (const auto& [done, aligned] : results)
            if (done == path)
                setOverlay(row, aligned ? CSystemImageList::Done : CSystemImageList::Failed);
    }
}

void CAlignDialog::showStacked(const QString& stacked, int state) {
    if (!QFileInfo::exists(stacked) && state != mtWorker::Succeeded)
        return;
    OnClearStars();
    CMyDialogBar* bar = CMyDialogBar::instance();
    // Taken before the document switches images, so that the comparison below sets the old bit
    // depth against the new. Levels chosen for one depth rarely suit another, hence the automatic
    // stretch when they differ.
    const int bits = bar ? bar->bits() : 0;
    doc()->CloseImage(true);
    doc()->OpenImage(stacked, true);
    if (CLumoraView* view = CLumoraView::instance()) {
        view->RefreshImage();
        view->viewport()->update();
    }
    luImageFile* image = viewer_image();
    if (bar && image && image->bitpix() != bits)
        bar->AutoStretch();
}

// The name is empty before the first run, after a run without "Write logfile", and after one that
// stopped at a check.
void CAlignDialog::OnViewLog() {
    if (m_logFile.isEmpty()) {
        lumora::message_box(this, "No logfile exists. Please Run alignment first.");
        return;
    }
    QDesktopServices::openUrl(QUrl::fromLocalFile(m_logFile));
}

void CAlignDialog::OnOutputFolder() {
    const QString folder = outputFolder();
    if (folder.isEmpty()) {
        lumora::message_box(this, "No files in input list, directory not defined");
        return;
    }
    lumora::open_output_folder(this, folder);
}
