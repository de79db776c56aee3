/*
 * Runs the open and save dialogs and turns their file type choices into filters, remembered
 * indexes and save codes. Both type tables are addressed with indexes starting at 1, and
 * m_openType and m_saveType hold these between calls. Opening hands the chosen path to OpenImage;
 * saving passes the levels of the dialog bar and the type code to the image's own save method. The
 * order of the table rows matters, as the remembered indexes refer to it.
 */
#include "lumora/CLumoraDoc.h"

#include "lumora/CFileExportDialog.h"
#include "lumora/CLumoraApp.h"
#include "lumora/CMainFrame.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/LumoraMessage.h"

#include "lucore/luImageFile.h"
#include "lucore/luImageOptions.h"

#include <QFileDialog>
#include <QFileInfo>

#include <array>

namespace {

// text is what the user sees and what OpenTypeIndex compares; patterns does the actual matching of
// file names.
struct OpenType {
    const char* text;
    const char* patterns;
};

// The second column also lists the upper-case names that cameras write:
// Linux compares names case-sensitively.
constexpr std::array<OpenType, 15> open_types = {{
    {"FITS files (*.fit,*.fits,*.fts)", "*.fit *.fits *.fts *.FIT *.FITS *.FTS"},
    {"Compressed FITS files (*.zip)", "*.zip *.ZIP"},
    {"AVI video files (*.avi)", "*.avi *.AVI"},
    {"BMP files (*.bmp)", "*.bmp *.BMP"},
    {"JPG files (*.jpg)", "*.jpg *.JPG"},
    {"TIFF files (*.tif)", "*.tif *.TIF"},
    {"Canon RAW files (*.crw,*.cr2)", "*.crw *.cr2 *.CRW *.CR2"},
    {"Nikon RAW files (*.nef,*.jpg)", "*.nef *.jpg *.NEF *.JPG"},
    {"Minolta RAW files (*.mrw)", "*.mrw *.MRW"},
    {"Olympus RAW files (*.orf)", "*.orf *.ORF"},
    {"Fuji RAW files (*.raf)", "*.raf *.RAF"},
    {"Kodak RAW files (*.dcr)", "*.dcr *.DCR"},
    {"Sony RAW files (*.srf)", "*.srf *.SRF"},
    {"Pentax RAW files (*.pef)", "*.pef *.PEF"},
    {"All Files (*.*)", "*"},
}};

// The number goes to the writer through luImageOptions. It does not identify a row, since TIFF,
// JPG and BMP share 24; the format follows from the file extension. Inserting a row shifts the
// meaning of stored indexes.
constexpr std::array<std::pair<const char*, int>, 9> save_types = {{
    {"Fits [16bit signed] (*.fit)", 16},
    {"Fits [16bit unsigned] (*.fit)", 20},
    {"Fits [32bit] (*.fit)", 40},
    {"Fits [48bit RGB] (*.fit)", 48},
    {"TIFF [16,24,48bit] (*.tif)", 24},
    {"JPG [24bit colour] (*.jpg)", 24},
    {"JPG [8bit monochrome] (*.jpg)", 8},
    {"BMP [24bit] (*.BMP)", 24},
    {"PSD [48bit] (*.PSD)", 48},
}};

QWidget* frame_window() {
    return CMainFrame::instance();
}

} // namespace

// A row becomes, for example, "BMP files (*.bmp) (*.bmp *.BMP)", and Qt takes the patterns from
// the last parentheses.
QStringList CLumoraDoc::OpenFilters() {
    // The dialog hides the second parentheses and shows the type text as it stands.
    QStringList filters;
    for (const OpenType& t : open_types)
        filters << QString("%1 (%2)").arg(t.text, t.patterns);
    return filters;
}

// The types are joined with '|' into one string, so no type text may contain that character.
QString CLumoraDoc::SaveTypes() {
    QStringList types;
    for (const auto& t : save_types)
        types << t.first;
    return types.join('|');
}

// Index 2 gives the second row's code, 20. Anything outside 1 to 9, such as a stale setting, gives
// 16, the code of the first row.
int CLumoraDoc::SaveTypeCode(int index) {
    if (index < 1 || index > int(save_types.size()))
        return 16;
    return save_types[index - 1].second;
}

// The whole text must match. An unknown one falls back to 1, the first type.
int CLumoraDoc::OpenTypeIndex(const QString& shown) {
    for (std::size_t i = 0; i < open_types.size(); ++i)
        if (shown == open_types[i].text)
            return int(i) + 1;
    return 1;
}

// True means that the user chose a file, not that it could be read; OpenImage reports a failure
// itself.
bool CLumoraDoc::OnFileOpen() {
    QFileDialog dialog(frame_window(), "Open");
    dialog.setObjectName("openDialog");
    dialog.setOptions(QFileDialog::DontUseNativeDialog | QFileDialog::HideNameFilterDetails);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    const QStringList filters = OpenFilters();
    dialog.setNameFilters(filters);
    // value() returns the first filter when the index is out of range, so a remembered 0 or 16
    // does no harm.
    dialog.selectNameFilter(filters.value(m_openType - 1, filters.front()));
    if (!m_folder.empty())
        dialog.setDirectory(GetFolder());
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    m_openType = OpenTypeIndex(dialog.selectedNameFilter());
    OpenImage(dialog.selectedFiles().front(), true);
    return true;
}

void CLumoraDoc::OnFileSaveAs() {
    if (!m_image) {
        lumora::message_box(frame_window(), "Nothing to save");
        return;
    }
    CFileExportDialog dialog("Save As Type", SaveTypes(), GetFileName(), frame_window());
    if (!m_folder.empty())
        dialog.setDirectory(GetFolder());
    dialog.SetTypeIndex(m_saveType);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return;
    // Read only after the dialog was accepted, so cancelling keeps the former choice.
    m_saveType = dialog.GetTypeIndex();
    QString path = dialog.selectedFiles().front();
    // A name typed without an extension gets the chosen type's: without one
    // the writer cannot tell the format and nothing would be written.
    if (QFileInfo(path).suffix().isEmpty())
        path += dialog.TypeExtension(m_saveType);
    CMyDialogBar* bar = CMyDialogBar::instance();
    // The black and white levels set in the dialog bar take part in the export. Without a bar the
    // range is 0 to 255.
    luImageOptions options(bar ? bar->GetBlackLevel() : 0.0, bar ? bar->GetWhiteLevel() : 255.0,
                           SaveTypeCode(m_saveType));
    lumora::WaitCursor wait;
    if (!m_image->save(path.toStdString(), &options))
        lumora::message_box(frame_window(), "Could not save the image as " + path, "Lumora",
                            QMessageBox::Warning);
}

void CLumoraDoc::OnRecentFile(int index) {
    CLumoraApp* app = CLumoraApp::instance();
    if (!app)
        return;
    OpenImage(app->GetRecentFile(index), true);
    // OpenImage does not emit this signal itself. It is sent after a failed open too, because the
    // former image is gone by then and must leave the screen.
    emit viewRefreshRequested();
    RefreshView(false);
}
