// The runs of the calibration dialog: making a master, calibrating the
// lights, the output folder, and handing the results to align & stack.
#include "lumora/CMasterFramesDialog.h"

#include "lumora/CDropList.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CMultiFileDialog.h"
#include "lumora/CProcessing.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/WorkerImageStacker.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QTreeWidget>

namespace {

using Kind = lumora::library::Kind;

const char* const master_filter =
    "Fits files (*.fit,*.fits,*.fts)|*.fit;*.fits;*.fts|All Files (*.*)|*.*||";

QString save_title(Kind kind) {
    switch (kind) {
    case Kind::Bias:
        return "Make Mbias (Master bias frame)";
    case Kind::Dark:
        return "Make Mdark (Master dark frame)";
    default:
        return "Make Mflat (Master flat frame)";
    }
}

int operation(Kind kind) {
    switch (kind) {
    case Kind::Bias:
        return WorkerImageStacker::MasterBias;
    case Kind::Dark:
        return WorkerImageStacker::MasterDark;
    default:
        return WorkerImageStacker::MasterFlat;
    }
}

} // namespace

// Copies the paths in row order as plain strings, so the run works from this copy and not from the
// widgets.
std::list<std::string> CMasterFramesDialog::inputList() const {
    std::list<std::string> inputs;
    for (int i = 0; i < m_list->topLevelItemCount(); ++i)
        inputs.push_back(m_list->topLevelItem(i)->text(PathColumn).toStdString());
    return inputs;
}

// A ticked box with an empty name counts as no subfolder.
bool CMasterFramesDialog::subfolderUsed() const {
    return m_useSubfolder->isChecked() && !m_subfolder->text().isEmpty();
}

// The folder of the first row decides, even if later rows come from elsewhere. With
// "/data/m31/a.fit" first and the subfolder "cal" in use the result is "/data/m31/cal/"; an empty
// list gives an empty text.
QString CMasterFramesDialog::outputFolder(bool withSubfolder) const {
    if (m_list->topLevelItemCount() == 0)
        return {};
    QString folder = QFileInfo(m_list->topLevelItem(0)->text(PathColumn)).absolutePath();
    // The file system root already ends with a slash, and a second one must not be added.
    if (!folder.endsWith('/'))
        folder += '/';
    if (withSubfolder && subfolderUsed())
        folder += m_subfolder->text() + '/';
    return folder;
}

// Returns the automatic name without asking when that option is on. Otherwise the automatic name
// is the suggestion in a save dialog, and an empty result means the user cancelled.
QString CMasterFramesDialog::chooseMasterName(Kind kind, const QString& automatic) {
    if (m_autoName->isChecked())
        return automatic;
    QFileDialog dialog(this, save_title(kind));
    dialog.setObjectName("masterSaveDialog");
    // The dialog's own overwrite question is off because confirmReplace asks afterwards, for
    // automatic names as well. Otherwise the user would be asked twice.
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::DontConfirmOverwrite |
                      QFileDialog::HideNameFilterDetails);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setNameFilters(CMultiFileDialog::NameFilters(master_filter));
    dialog.setDefaultSuffix("fit");
    dialog.setDirectory(QFileInfo(automatic).absolutePath());
    dialog.selectFile(QFileInfo(automatic).fileName());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return {};
    return dialog.selectedFiles().front();
}

// True means the path may be written. Any answer other than Yes, including closing the box, keeps
// the existing master.
bool CMasterFramesDialog::confirmReplace(const QString& path) {
    if (!QFileInfo::exists(path))
        return true;
    return lumora::message_box(this,
                               path + "\n\nThis master frame exists already. Do you want to "
                                      "replace it?",
                               "Master frame exists", QMessageBox::Question,
                               QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes;
}

void CMasterFramesDialog::OnMakeMaster(Kind kind) {
    if (!readControls())
        return;
    // The inputs and the output name are settled before the worker is built, so cancelling up to
    // this point leaves nothing to undo.
    const std::list<std::string> inputs = inputList();
    const QString output = chooseMasterName(kind, AutoMasterName(kind));
    if (output.isEmpty() || !confirmReplace(output))
        return;
    WorkerImageStacker worker(operation(kind));
    // Bias and dark runs keep the worker's own hot pixel options; only a flat takes them from the
    // dialog.
    if (kind == Kind::Flat) {
        worker.options().hot_offset = m_hotValue;
        worker.options().hot_simple = m_simple->isChecked();
    }
    worker.set_inputs(inputs);
    // Each kind is given the masters that come before it: a bias gets none, a dark gets the bias,
    // and a flat gets both bias and dark.
    if (kind != Kind::Bias)
        worker.set_master_bias(MasterPath(Kind::Bias).toStdString());
    if (kind == Kind::Flat)
        worker.set_master_dark(MasterPath(Kind::Dark).toStdString());
    worker.set_output(output.toStdString());
    // The worker is declared before the dialog and therefore destroyed after it. This order
    // matters, since the dialog's destructor may still join a thread that uses the worker.
    CProcessing progress(&worker, worker_thread_proc, this);
    progress.exec();
    worker.show_message();
    // Selects the new master if it was saved in the active library. If the file isn't there, for
    // instance after a failed run, the list falls back to the newest.
    RefillMasters(kind, masterText(kind, output));
}

void CMasterFramesDialog::OnRunCalibration() {
    if (!readControls())
        return;
    const std::list<std::string> inputs = inputList();
    if (inputs.empty())
        return;
    // The subfolder name is checked before it becomes part of the path that mkpath creates below.
    if (subfolderUsed()) {
        const QString illegal = lumora::illegal_name_message("subfolder", m_subfolder->text());
        if (!illegal.isEmpty()) {
            lumora::message_box(this, illegal, "Lumora", QMessageBox::Warning);
            return;
        }
    }
    const QString folder = outputFolder(true);
    QDir().mkpath(folder);
    WorkerImageStacker worker(WorkerImageStacker::CalibrateLights);
    worker.options().hot_offset = m_hotValue;
    worker.options().hot_simple = m_simple->isChecked();
    worker.set_inputs(inputs);
    worker.set_master_bias(MasterPath(Kind::Bias).toStdString());
    worker.set_master_dark(MasterPath(Kind::Dark).toStdString());
    worker.set_master_flat(MasterPath(Kind::Flat).toStdString());
    worker.set_output(folder.toStdString());
    // The position in the combo box is the style number itself, so its entries must stay in the
    // order the worker expects.
    worker.set_name_style(m_nameStyle->currentIndex());
    CProcessing progress(&worker, worker_thread_proc, this);
    progress.exec();
    worker.show_message();
    if (!m_sendToStack->isChecked())
        return;
    // The results are read only after the modal run has ended. The dialog closes after handing
    // them over, and stays open when sending is off.
    if (CLumoraDoc* doc = CLumoraDoc::instance())
        doc->SendToAlignStack(worker.results());
    OnClose();
}

void CMasterFramesDialog::OnEnter() {
    if (lumora::confirm_enter(this, "run calibration"))
        OnRunCalibration();
}

void CMasterFramesDialog::keyPressEvent(QKeyEvent* event) {
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    // Enter on the keypad carries KeypadModifier, which is masked out so that both keys act alike.
    // With Ctrl, Shift or Alt held the key goes to QDialog.
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        OnEnter();
        // Returning here keeps QDialog from also pressing its default button.
        return;
    }
    QDialog::keyPressEvent(event);
}

void CMasterFramesDialog::OnOutputFolder() {
    // The same folder OnRunCalibration writes to, including the subfolder when it is in use.
    const QString folder = outputFolder(true);
    if (folder.isEmpty()) {
        lumora::message_box(this, "No files in input list, directory not defined");
        return;
    }
    lumora::open_output_folder(this, folder);
}
