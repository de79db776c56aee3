/*
 * Creates the window's commands, puts them into menus and connects them, along with the buttons of
 * the stretch bar, to the view, the document and the application. A command is made once by
 * addCommand and found again by its object name, so the menus and the tool bar share one QAction
 * with its shortcut and enabled state. The view toggles also keep their state in the settings.
 * updateCommandStates and rebuildRecentFiles bring the changing parts up to date when a menu opens
 * and when the document title or the recent list changes.
 */
#include "lumora/CMainFrame.h"

#include "lumora/CLumoraApp.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/CWatchDirDialog.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraSettings.h"
#include "lumora/ToolbarArt.h"

#include "lucore/luDebayer.h"
#include "lucore/luImageFile.h"

#include <QAction>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStatusBar>
#include <QToolBar>

namespace {

// Looked up afresh on each use, so the handlers hold no document pointer; null when there is no
// document.
CLumoraDoc* doc() {
    return CLumoraDoc::instance();
}

} // namespace

// The prompt holds the status tip and the tool tip, parted by a newline. With one part, as for
// actionWatchFolder, the tool tip repeats the status tip. Adding the action to the window makes
// its shortcut work even if no menu or tool bar shows it.
QAction* CMainFrame::addCommand(const char* name, const QString& text, const QString& prompt) {
    auto* a = new QAction(text, this);
    a->setObjectName(name);
    const QStringList parts = prompt.split('\n');
    a->setStatusTip(parts.value(0));
    a->setToolTip(parts.value(1, parts.value(0)));
    addAction(a);
    return a;
}

void CMainFrame::createActions() {
    createFileActions();
    createViewActions();
    createProcessActions();
    createHelpActions();
    createKeyActions();
    // Must come after the groups above, since it looks up actionClose and actionAviPlayer by name.
    updateCommandStates();
}

void CMainFrame::createFileActions() {
    using lumora::tool_icon;
    // The text after the tab is just what the menu shows in its key column; setShortcut below
    // makes the key work. The two have to be changed together.
    QAction* open = addCommand("actionOpen", "&Open...\tCtrl+O", "Open an existing document\nOpen");
    open->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
    open->setIcon(tool_icon(lumora::ToolIcon::Open));
    connect(open, &QAction::triggered, this, [this] { m_view->OnFileOpen(); });
    QAction* save = addCommand("actionSave", "&Save", "Save the image in another format\nSave As");
    save->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_S));
    save->setIcon(tool_icon(lumora::ToolIcon::Save));
    // Two actions run the same command. The tool bar has actionSave, which owns the shortcut,
    // while the File menu has this one, which just shows the key in its label. Giving both the
    // shortcut would make the key ambiguous, and Qt would then trigger neither.
    QAction* saveAs = addCommand("actionSaveAs", "Save &As...\tCtrl+S",
                                 "Save the image in another format\nSave As");
    for (QAction* a : {save, saveAs})
        connect(a, &QAction::triggered, this, [] { doc()->OnFileSaveAs(); });
    QAction* close = addCommand("actionClose", "Close ...", "Close the image\nClose");
    connect(close, &QAction::triggered, this, [] { doc()->OnFileClose(); });
    QAction* batch = addCommand("actionBatchConvert", "Batch Convert Images ...",
                                "Convert a batch of images\nBatch convert");
    connect(batch, &QAction::triggered, this, [] { doc()->OnBatchConvert(); });
    QAction* createAvi = addCommand("actionCreateAvi", "Create AVI from FITS ...",
                                    "Create an AVI video from FITS images\nCreate AVI");
    connect(createAvi, &QAction::triggered, this, [] { doc()->OnCreateAvi(); });
    QAction* exportAvi = addCommand("actionExportAvi", "Export from AVI...",
                                    "Export the frames of an AVI video\nExport from AVI");
    connect(exportAvi, &QAction::triggered, this, [] { doc()->OnExportAvi(); });
    QAction* watch =
        addCommand("actionWatchFolder", "Watch Folder ...", "Watch directory for new image files");
    connect(watch, &QAction::triggered, this, [this] { CWatchDirDialog::ShowDialog(m_view); });
    QAction* exit = addCommand("actionExit", "E&xit", "Quit the application\nExit");
    // Exit closes the window as its title bar button would, and does not quit the application
    // directly.
    connect(exit, &QAction::triggered, this, &QWidget::close);
}

void CMainFrame::createViewActions() {
    using lumora::tool_icon;
    QAction* zoomIn = addCommand("actionZoomIn", "Zoom In\t+", "Zoom in\nZoom in");
    // A plain key matches the keypad's key as well; a sequence with the
    // keypad modifier matches nothing.
    zoomIn->setShortcut(QKeySequence(Qt::Key_Plus));
    connect(zoomIn, &QAction::triggered, this, [this] { m_view->OnZoomIn(); });
    QAction* zoomOut = addCommand("actionZoomOut", "Zoom Out\t-", "Zoom out\nZoom out");
    zoomOut->setShortcut(QKeySequence(Qt::Key_Minus));
    connect(zoomOut, &QAction::triggered, this, [this] { m_view->OnZoomOut(); });
    QAction* header = addCommand("actionImageHeader", "Image Header\tCtrl+H",
                                 "View image header\nView image Header");
    header->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_H));
    header->setIcon(tool_icon(lumora::ToolIcon::Header));
    connect(header, &QAction::triggered, this, [this] { m_view->OnImageHeader(); });
    QAction* player = addCommand("actionAviPlayer", "AVI Player", "Play AVI video\nAVI Video");
    player->setIcon(tool_icon(lumora::ToolIcon::AviPlayer));
    connect(player, &QAction::triggered, this, [] {
        // Checked again here because the enabled state is refreshed on certain events and may lag
        // behind the document.
        if (doc()->IsAviImage())
            doc()->OnAviPlayer();
    });
}

void CMainFrame::createProcessActions() {
    using lumora::tool_icon;
    QAction* calibrate =
        addCommand("actionCalibrate", "Calibrate Images...\tShift+C",
                   "Calibrate images. Create and use bias, dark and flat frames\nCalibrate images");
    calibrate->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_C));
    calibrate->setIcon(tool_icon(lumora::ToolIcon::Calibrate));
    connect(calibrate, &QAction::triggered, this, [] { doc()->OnCalibrate(); });
    // In an action's text "&&" shows one ampersand; a single one would mark the next character as
    // the access key. The tips take a plain "&".
    QAction* align = addCommand("actionAlignStack", "Align && Stack...\tShift+A",
                                "Align and stack images (Deep Sky)\nAlign and stack images (Deep "
                                "Sky)");
    align->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_A));
    align->setIcon(tool_icon(lumora::ToolIcon::AlignStack));
    connect(align, &QAction::triggered, this, [] { doc()->OnAlignStack(); });
    QAction* stars = addCommand("actionStarsTriangles", "Stars && Triangles...\tShift+T",
                                "Find stars and triangles\nStars & triangles");
    stars->setShortcut(QKeySequence(Qt::SHIFT | Qt::Key_T));
    connect(stars, &QAction::triggered, this, [this] { m_view->OnStarsTriangles(); });
}

void CMainFrame::createHelpActions() {
    QAction* help = addCommand("actionHelpTopics", "Help Topics...", "Open the manual\nHelp");
    // The application object is looked up when the command runs; it owns this window, so it
    // outlives it.
    connect(help, &QAction::triggered, this, [] { CLumoraApp::instance()->OnHelpTopics(); });
    QAction* about = addCommand("actionAbout", "&About Lumora...",
                                "Display program information and version\nAbout");
    connect(about, &QAction::triggered, this, [] { CLumoraApp::instance()->OnAppAbout(); });
}

// These three commands are in no menu and on no tool bar. Their keys work because addCommand adds
// them to the window. The bar's Prev and Next buttons call the same document methods.
void CMainFrame::createKeyActions() {
    QAction* reset = addCommand("actionNew", "&New", "Reset the document\nNew");
    reset->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_N));
    connect(reset, &QAction::triggered, this, [this] {
        // The document is emptied before the view is set up again, the same order as in
        // CLumoraApp::InitInstance.
        doc()->OnNewDocument();
        m_view->OnInitialUpdate();
    });
    QAction* prev = addCommand("actionPrev", "Prev.", "Previous image of the folder\nPrev.");
    prev->setShortcut(QKeySequence(Qt::Key_Up));
    connect(prev, &QAction::triggered, this, [] { doc()->OnPrev(); });
    QAction* next = addCommand("actionNext", "Next", "Next image of the folder\nNext");
    next->setShortcut(QKeySequence(Qt::Key_Down));
    connect(next, &QAction::triggered, this, [] { doc()->OnNext(); });
}

// Needs the actions, both bars and the status bar to exist: a name that action() cannot find would
// give addAction a null pointer, and the two visibility toggles connect straight to their widgets.
void CMainFrame::createMenus() {
    m_fileMenu = menuBar()->addMenu("&File");
    m_fileMenu->setObjectName("fileMenu");
    for (const char* name : {"actionOpen", "actionSaveAs", "actionClose", "actionBatchConvert",
                             "actionCreateAvi", "actionExportAvi", "actionWatchFolder"})
        m_fileMenu->addAction(action(name));
    m_fileMenu->addSeparator();
    // A disabled entry that is seen while there are no recent files. It also marks the place where
    // rebuildRecentFiles inserts the real entries, so it is hidden and never deleted.
    m_recentAnchor = m_fileMenu->addAction("Recent File");
    m_recentAnchor->setObjectName("actionRecentFile");
    m_recentAnchor->setEnabled(false);
    m_fileMenu->addSeparator();
    m_fileMenu->addAction(action("actionExit"));
    connect(m_fileMenu, &QMenu::aboutToShow, this, &CMainFrame::rebuildRecentFiles);
    connect(m_fileMenu, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);
    // Also rebuilds the entries when the list changes while the menu is closed.
    if (CLumoraApp* app = CLumoraApp::instance())
        connect(app, &CLumoraApp::recentFilesChanged, this, &CMainFrame::rebuildRecentFiles);

    QMenu* view = menuBar()->addMenu("&View");
    QAction* toolbar = view->addAction("&Toolbar");
    toolbar->setObjectName("actionToolbar");
    toolbar->setCheckable(true);
    // Checked before the connection below is made, so this first change calls nothing.
    toolbar->setChecked(true);
    toolbar->setStatusTip("Show or hide the toolbar");
    connect(toolbar, &QAction::toggled, m_toolBar, &QWidget::setVisible);
    QAction* status = view->addAction("&Status Bar");
    status->setObjectName("actionStatusBar");
    status->setCheckable(true);
    status->setChecked(true);
    status->setStatusTip("Show or hide the status bar");
    connect(status, &QAction::toggled, statusBar(), &QWidget::setVisible);
    // The same QAction objects as on the tool bar, so disabling the player there disables it here
    // as well.
    for (const char* name :
         {"actionZoomIn", "actionZoomOut", "actionImageHeader", "actionAviPlayer"})
        view->addAction(action(name));
    addViewToggles(view);
    connect(view, &QMenu::aboutToShow, this, &CMainFrame::updateCommandStates);

    QMenu* process = menuBar()->addMenu("Process");
    // Batch conversion and the two AVI commands are in the File menu too; one action may be in
    // several menus.
    for (const char* name : {"actionCalibrate", "actionAlignStack", "actionCreateAvi",
                             "actionBatchConvert", "actionExportAvi", "actionStarsTriangles"})
        process->addAction(action(name));

    QMenu* help = menuBar()->addMenu("&Help");
    help->addAction(action("actionHelpTopics"));
    help->addAction(action("actionAbout"));
    // The application read its list in its constructor, before this window was made, so the first
    // fill has to be asked for here.
    rebuildRecentFiles();
}

// addToggle runs each function once while the menu is built, so the saved state takes effect at
// startup. The view and the bar must therefore exist by now.
void CMainFrame::addViewToggles(QMenu* view) {
    addToggle(view, "Flip vertically", "actionFlipVertically",
              "Show the image upside down from the order its file gives", "FlipVertically",
              [this](bool on) { m_view->SetFlipVertically(on); });
    addToggle(view, "Histogram strip", "actionHistogramStrip",
              "Show the histogram of the image under the level sliders", "HistogramStrip",
              [this](bool on) { showHistogram(on); });
    addToggle(view, "De-mosaic colour sensors", "actionDebayer",
              "Show and convert FITS frames of colour sensors (BAYERPAT) in colour", "DebayerFits",
              [](bool on) {
                  // The switch is set before the image is opened again, so that the new reading
                  // goes by it. At startup, with no image yet, setting the switch is all that
                  // happens.
                  lu_set_fits_debayer(on);
                  CLumoraDoc* d = doc();
                  luImageFile* shown = d ? d->GetImage() : nullptr;
                  if (shown)
                      d->OpenImage(QString::fromStdString(shown->path()), true);
              });
}

// Adds a checkable entry whose state is kept under `key`; a setting that is missing counts as off.
// The handler keeps the bare `key` pointer, so it must point to text that lives as long as the
// window, such as a string literal. The function `apply` is copied, and what it captures must live
// as long too.
void CMainFrame::addToggle(QMenu* menu, const char* text, const char* name, const char* tip,
                           const char* key, const std::function<void(bool)>& apply) {
    QAction* toggle = menu->addAction(text);
    toggle->setObjectName(name);
    toggle->setCheckable(true);
    toggle->setStatusTip(tip);
    const bool on = lumora::read_setting(key, 0) != 0;
    toggle->setChecked(on);
    // Called by hand because the signal is not connected yet. Connecting first would write the
    // value just read back to the settings and, for a saved "on", apply it twice.
    apply(on);
    connect(toggle, &QAction::toggled, this, [key, apply](bool checked) {
        lumora::write_setting(key, checked ? 1 : 0);
        apply(checked);
    });
}

void CMainFrame::rebuildRecentFiles() {
    // Deleting a QAction also takes it out of the menu, so the old entries need no separate
    // removal. The list is cleared next, as its pointers are now dangling.
    for (QAction* a : m_recentActions)
        delete a;
    m_recentActions.clear();
    CLumoraApp* app = CLumoraApp::instance();
    const QStringList files = app ? app->GetRecentFiles() : QStringList();
    // Hiding the placeholder leaves it in the menu, so it still works as the insertion point
    // below.
    m_recentAnchor->setVisible(files.isEmpty());
    for (int i = 0; i < files.size(); ++i) {
        // The ampersand makes the number the access key: the first file shows as "1 path" and
        // opens with the key 1.
        auto* a = new QAction(QString("&%1 %2").arg(i + 1).arg(files[i]), m_fileMenu);
        a->setObjectName(QString("actionRecent%1").arg(i + 1));
        a->setStatusTip("Open this document");
        // Passes the number and not the path, counted from 1 as in CLumoraApp::GetRecentFile.
        // Rebuilding after every saved change keeps the numbers in step with the list.
        connect(a, &QAction::triggered, this, [i] { doc()->OnRecentFile(i + 1); });
        // Each entry goes directly above the placeholder and so below the ones before it, which
        // keeps the order of the list from top to bottom.
        m_fileMenu->insertAction(m_recentAnchor, a);
        m_recentActions << a;
    }
}

// Close needs an open image and the player needs an AVI. Without a document both are disabled. The
// lookups are tested for null, so an action that is not there is passed over.
void CMainFrame::updateCommandStates() {
    CLumoraDoc* d = doc();
    if (QAction* close = action("actionClose"))
        close->setEnabled(d && d->GetImage());
    if (QAction* player = action("actionAviPlayer"))
        player->setEnabled(d && d->IsAviImage());
}

// Needs the bar from createDialogBar. The buttons call the same view and document methods as the
// menu commands and keys, so a change to a method reaches both. The work on the bar itself,
// applying, resetting and automatic stretching, has no QAction here.
void CMainFrame::connectBarButtons() {
    connect(m_bar->applyButton(), &QPushButton::clicked, this, [this] {
        // A local object, so the wait cursor covers the whole call that follows and ends with the
        // handler.
        lumora::WaitCursor wait;
        m_bar->ApplyResampleGamma();
    });
    connect(m_bar->resetButton(), &QPushButton::clicked, this, [this] {
        lumora::WaitCursor wait;
        m_bar->ResetLevels();
    });
    connect(m_bar->zoomInButton(), &QPushButton::clicked, this, [this] { m_view->OnZoomIn(); });
    connect(m_bar->zoomOutButton(), &QPushButton::clicked, this, [this] { m_view->OnZoomOut(); });
    connect(m_bar->prevButton(), &QPushButton::clicked, this, [] { doc()->OnPrev(); });
    connect(m_bar->nextButton(), &QPushButton::clicked, this, [] { doc()->OnNext(); });
    connect(m_bar->trashButton(), &QPushButton::clicked, this, [] { doc()->OnTrashIt(); });
    connect(m_bar->dirButton(), &QPushButton::clicked, this, [] { doc()->OnOpenFolder(); });
    connect(m_bar->stretchButton(), &QPushButton::clicked, this, [] { doc()->OnStretch(); });
    connect(m_bar->autoStretchButton(), &QPushButton::clicked, this, [this] {
        lumora::WaitCursor wait;
        m_bar->RobustStretch();
    });
}
