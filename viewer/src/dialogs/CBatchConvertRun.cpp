/*
 * Handles the input events of the batch dialog and runs the conversion. Keys and right clicks on
 * the list come through the event filter, while Enter elsewhere asks before converting. OnConvert
 * copies the rows and option widgets into a worker and runs it under a progress dialog. The output
 * folder is worked out afresh from the first row whenever it is needed, so it follows every change
 * to the list.
 */
#include "lumora/CBatchConvert.h"

#include "lumora/CLumoraView.h"
#include "lumora/CProcessing.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/WorkerSequence.h"

#include "lucam/luRawFile.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QContextMenuEvent>
#include <QDir>
#include <QFileInfo>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMenu>
#include <QTreeWidget>

bool CBatchConvert::eventFilter(QObject* watched, QEvent* event) {
    // The result of listKey decides whether the key stops here or still reaches the list.
    if (watched == m_list && event->type() == QEvent::KeyPress)
        return listKey(static_cast<QKeyEvent*>(event));
    if (watched == m_list->viewport() && event->type() == QEvent::ContextMenu) {
        showContextMenu(
            lumora::row_menu_point(*static_cast<QContextMenuEvent*>(event), m_list, this));
        return true;
    }
    return QDialog::eventFilter(watched, event);
}

// Passes two callbacks to the shared key handler: one removes the selected rows, the other opens a
// row and, if header is set, also shows its image header. Opening comes first, so that the header
// belongs to that image.
bool CBatchConvert::listKey(QKeyEvent* event) {
    return lumora::list_key(
        m_list, event, [this] { RemoveSelectedRows(); },
        [](QTreeWidgetItem* row, bool header) {
            lumora::open_in_viewer(row->text(PathColumn));
            if (CLumoraView* view = CLumoraView::instance(); view && header)
                view->OnImageHeader();
        });
}

void CBatchConvert::showContextMenu(const QPoint& pos) {
    // Expects viewport coordinates, as itemAt does; a position below the last row opens no menu.
    if (!m_list->itemAt(pos))
        return;
    QMenu menu(this);
    menu.setObjectName("batchListMenu");
    menu.addAction("Remove file(s) from list", this, &CBatchConvert::RemoveSelectedRows);
    menu.exec(m_list->viewport()->mapToGlobal(pos));
}

void CBatchConvert::keyPressEvent(QKeyEvent* event) {
    // Return and Enter are consumed even when the user declines, so QDialog does not also press a
    // default button. Other keys, such as Escape, keep their usual meaning.
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (lumora::confirm_enter(this, "run convert"))
            OnConvert();
        return;
    }
    QDialog::keyPressEvent(event);
}

// Folder of the first row, ending in a slash, or empty for an empty list. A root such as "/"
// already ends in one and gets no second.
QString CBatchConvert::rowFolder() const {
    if (m_list->topLevelItemCount() == 0)
        return {};
    QString folder = QFileInfo(m_list->topLevelItem(0)->text(PathColumn)).absolutePath();
    return folder.endsWith('/') ? folder : folder + '/';
}

// With "/data/a.fit" in the first row and the subfolder "cnv" the result is "/data/cnv/". Without
// the check mark, or with an empty name, it is "/data/". An empty list gives an empty string,
// which OnOutputFolder tests for.
QString CBatchConvert::OutputFolder() const {
    QString folder = rowFolder();
    if (!folder.isEmpty() && m_useSubfolder->isChecked() && !m_subfolder->text().isEmpty())
        folder += m_subfolder->text() + '/';
    return folder;
}

void CBatchConvert::OnConvert() {
    const QStringList labels = lumora::row_labels(m_list);
    if (labels.isEmpty()) {
        lumora::message_box(this, "No input files defined");
        return;
    }
    const QString folder = OutputFolder();
    QDir().mkpath(folder);
    // Declared before the progress dialog that holds a pointer to it, so it is destroyed after
    // that dialog.
    WorkerSequence worker(WorkerSequence::Convert);
    std::list<std::string> inputs;
    for (const QString& label : labels)
        inputs.push_back(label.toStdString());
    worker.set_inputs(inputs);
    worker.set_output(folder.toStdString());
    luImageSequence::ConvertOptions& options = worker.convert_options();
    options.extension = FormatTable().at(m_format->currentText());
    options.color_mode = m_colour->checkedId();
    options.auto_stretch = m_stretch->isChecked();
    options.subfolders = m_rgbSubfolders->isChecked();
    // The bayer choice is not part of the options: it is set as a default on luRawFile itself, so
    // it stays in force after this run and has to be set before the worker starts.
    luRawFile::set_default_bayer_opt(luRawFile::bayer_opt(m_bayer->currentIndex()));
    CProcessing progress(&worker, worker_thread_proc, this);
    progress.exec();
    worker.show_message();
}

void CBatchConvert::OnOutputFolder() {
    const QString folder = OutputFolder();
    if (folder.isEmpty()) {
        lumora::message_box(this, "No files in input list, directory not defined");
        return;
    }
    lumora::open_output_folder(this, folder);
}
