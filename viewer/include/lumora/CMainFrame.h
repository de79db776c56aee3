#pragma once

#include <QMainWindow>

#include <functional>

class CLumoraView;
class CMyDialogBar;
class QAction;
class QLabel;
class QMenu;
class QToolBar;

/**
 * The main window: menus and keyboard table, the tool bar with six buttons,
 * the display-stretch bar, the view and a status bar with four panes. Its
 * placement is kept in the settings "WindowLeft", "WindowTop",
 * "WindowRight" and "WindowBottom". Others reach the single frame through
 * instance().
 */
class CMainFrame : public QMainWindow {
    Q_OBJECT
public:
    CMainFrame();
    ~CMainFrame() override;
    static CMainFrame* instance();

    /// The text of the message pane (pane 0).
    void SetStatusText(const QString& text);
    QString GetStatusText() const;
    /// First set-up of the display-stretch bar, once the view has had its initial update.
    void InitDialogBar();

    CLumoraView* view() const { return m_view; }
    CMyDialogBar* dialogBar() const { return m_bar; }
    QToolBar* toolBar() const { return m_toolBar; }
    /// The action of a command by its object name ("actionOpen", "actionZoomIn", ...).
    QAction* action(const QString& name) const;

private:
    void placeWindow();
    void storePlacement();
    void createToolBar();
    void createDialogBar();
    void createStatusBar();
    void createActions();
    void createFileActions();
    void createViewActions();
    void createProcessActions();
    void createHelpActions();
    /// Commands that only the keyboard table reaches (Ctrl+N, Up, Down).
    void createKeyActions();
    void createMenus();
    /// The View menu's remembered switches: "Flip vertically", "Histogram
    /// strip", "De-mosaic colour sensors".
    void addViewToggles(QMenu* view);
    /// A checkable entry whose state is kept under `key` in the settings and
    /// handed to `apply` at start and at every change.
    void addToggle(QMenu* menu, const char* text, const char* name, const char* tip,
                   const char* key, const std::function<void(bool)>& apply);
    /// Shows or hides the bar's histogram strip, the bar's holder growing with it.
    void showHistogram(bool show);
    void connectBarButtons();
    void rebuildRecentFiles();
    void updateCommandStates();
    QAction* addCommand(const char* name, const QString& text, const QString& prompt);

    CLumoraView* m_view = nullptr;
    CMyDialogBar* m_bar = nullptr;
    QToolBar* m_toolBar = nullptr;
    QToolBar* m_barHost = nullptr;
    QLabel* m_ready = nullptr;
    QMenu* m_fileMenu = nullptr;
    QAction* m_recentAnchor = nullptr;
    QList<QAction*> m_recentActions;
};
