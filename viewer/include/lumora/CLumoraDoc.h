#pragma once

#include "lumora/CSystemImageList.h"

#include "lucore/luFolderList.h"

#include <QObject>
#include <QPointer>
#include <QString>

#include <list>
#include <memory>
#include <string>

class CAlignDialog;
class CAviPlayer;
class CBatchConvert;
class CCreateAviDialog;
class CExportFromAVI;
class CMasterFramesDialog;
class luImageFile;
class luImageMatcher;

/**
 * The viewer's single document: at most one open image and the sorted list
 * of the files of its folder, through which "Prev." and "Next" step. It
 * opens, saves, trashes and browses, and keeps the window title in step.
 * It tells the view and the display-stretch bar about changes through its
 * signals, which the main frame connects. The application creates the one
 * document; others reach it through instance().
 */
class CLumoraDoc : public QObject {
    Q_OBJECT
public:
    CLumoraDoc();
    ~CLumoraDoc() override;
    static CLumoraDoc* instance();

    luImageFile* GetImage() const { return m_image.get(); }
    /// The matcher that the star tools share; the view draws its stars and triangles.
    luImageMatcher* GetMatcher() const { return m_matcher.get(); }
    /// The folder of the last opened image, ending in "/", or empty.
    QString GetFolder() const { return QString::fromStdString(m_folder); }
    /// The last opened image's name without folder and extension.
    QString GetFileName() const { return QString::fromStdString(m_fileName); }
    static QString GetProgramFolder();
    /// The file icons and state overlays of the processing dialogs' lists.
    const CSystemImageList& GetSystemImageList() const { return m_imageList; }
    static bool HasIllegalNameChar(const QString& name);
    QString GetTitle() const { return m_title; }
    const luFolderList& GetFolderList() const { return m_folderList; }
    /// The path at the current position, or empty when there is none.
    std::string GetCurrentPath() const;
    int GetOpenTypeIndex() const { return m_openType; }
    int GetSaveTypeIndex() const { return m_saveType; }

    /// Opens `path` as the document's image; on failure shows why when asked.
    /// The caller refreshes the view.
    bool OpenImage(const QString& path, bool showErrors);
    void CloseImage(bool redraw);
    /// Lists every file (not folder) of `folder`; returns the list's size.
    int LoadFolderList(const std::string& folder);
    void UpdateTitle();

    /// The document reset (start-up, Ctrl+N, before a command-line file).
    void OnNewDocument();
    /// The Open dialog; true when a file was chosen.
    bool OnFileOpen();
    void OnFileSaveAs();
    void OnRecentFile(int index);
    void OnFileClose();
    void OnNext() { Browse(true); }
    void OnPrev() { Browse(false); }
    void OnTrashIt();
    void OnOpenFolder();
    void OnStretch();
    /// "Align && Stack...": shows the open dialog again, or opens a new one.
    void OnAlignStack();
    /// Hands calibrated files to the align & stack dialog, opening it first when needed.
    void SendToAlignStack(const std::list<std::string>& paths);
    /// The open align & stack dialog, or null.
    CAlignDialog* GetAlignDialog() const;
    /// "Calibrate Images...": shows the open dialog again, or opens a new one.
    void OnCalibrate();
    /// The open calibration dialog, or null.
    CMasterFramesDialog* GetCalibrationDialog() const;
    /// "Batch Convert Images ...", "Create AVI from FITS ...", "Export from
    /// AVI..." and "AVI Player": each shows its open dialog again or opens a new one.
    void OnBatchConvert();
    void OnCreateAvi();
    void OnExportAvi();
    void OnAviPlayer();
    /// The open dialogs, or null.
    CBatchConvert* GetBatchConvert() const;
    CCreateAviDialog* GetCreateAvi() const;
    CExportFromAVI* GetExportAvi() const;
    CAviPlayer* GetAviPlayer() const;
    /// True while the image is an AVI video.
    bool IsAviImage() const;

    /// The Open dialog's filter, one entry per type.
    static QStringList OpenFilters();
    /// The 1-based index of the Open type whose text the dialog shows (1 when none).
    static int OpenTypeIndex(const QString& shown);
    /// The nine Save As types, joined with "|".
    static QString SaveTypes();
    /// The bit-depth code of a 1-based Save As type (16 outside 1..9).
    static int SaveTypeCode(int index);

signals:
    void titleChanged(const QString& title);
    /// The image was replaced, opened or closed: the display-stretch bar sets itself up again.
    void imageChanged();
    /// The view takes the new image's size and zoom (CLumoraView::RefreshImage).
    void viewRefreshRequested();
    /// The view repaints.
    void repaintRequested();
    /// "Stretch": the bar chooses levels from the image.
    void stretchRequested();
    /// "Trash It" moved `path` into the trash folder: the input lists drop it.
    void fileTrashed(const QString& path);

private:
    void Browse(bool forward);
    void SetTitle(const QString& title);
    void SplitPath(const std::string& path);
    void RefreshView(bool erase);
    /// The processing dialogs' lists drop a file moved to the trash.
    void ForgetTrashedFile(const QString& path);

    std::unique_ptr<luImageFile> m_image;
    std::unique_ptr<luImageMatcher> m_matcher;
    std::string m_folder;
    std::string m_fileName;
    luFolderList m_folderList;
    CSystemImageList m_imageList;
    int m_openType = 1;
    int m_saveType = 5;
    QString m_title;
    QPointer<CAlignDialog> m_alignDialog;
    QPointer<CMasterFramesDialog> m_calibrationDialog;
    QPointer<CBatchConvert> m_batchConvert;
    QPointer<CCreateAviDialog> m_createAvi;
    QPointer<CExportFromAVI> m_exportAvi;
    QPointer<CAviPlayer> m_aviPlayer;
};
