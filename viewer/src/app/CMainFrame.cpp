/*
 * Builds the main window around the image view: a tool bar, the display-stretch bar below it, a
 * status bar and the menus. Commands are QAction children of the window that other code finds by
 * object name through action(). The window's rectangle is read from the settings at the end of
 * construction and written back on destruction. Title changes of the document set the window title
 * and refresh which commands are enabled.
 */
#include "lumora/CMainFrame.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/CMyDialogBar.h"
#include "lumora/LumoraSettings.h"
#include "lumora/ToolbarArt.h"

#include <QAction>
#include <QLabel>
#include <QLayout>
#include <QScrollArea>
#include <QStatusBar>
#include <QToolBar>
#include <QToolButton>
#include <QWindow>

#include <algorithm>

namespace {

// The window that instance() returns, null before construction and after destruction.
CMainFrame* g_frame = nullptr;

// Lower limits for a restored size; placeWindow applies them, and they are not set as the window's
// minimum size.
constexpr int min_width = 622;
constexpr int min_height = 530;

QLabel* make_indicator(QWidget* parent, const char* name) {
    // Linux gives programs no reliable state of the lock keys, so these panes stay blank.
    auto* pane = new QLabel(parent);
    pane->setObjectName(name);
    pane->setMinimumWidth(36);
    pane->setFrameShape(QFrame::Panel);
    pane->setFrameShadow(QFrame::Sunken);
    pane->setToolTip("The state of this lock key is not available on this system");
    return pane;
}

/// Holds the display-stretch bar as wide as the window allows. Like a band
/// of a rebar, a window narrower than the bar cuts its right end off instead
/// of growing; the bar's commands all have menu entries or keys as well.
class BarHolder : public QScrollArea {
public:
    explicit BarHolder(QWidget* parent) : QScrollArea(parent) {
        setObjectName("dialogBarHolder");
        setFrameShape(QFrame::NoFrame);
        // Without scroll bars the part that does not fit is simply cut off, while
        // setWidgetResizable lets the bar fill a wider window.
        setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        setWidgetResizable(true);
        setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    }

    // The size of 200 by 40 serves until setWidget has been called.
    QSize sizeHint() const override { return widget() ? widget()->sizeHint() : QSize(200, 40); }
    // The height follows the bar but the width does not, so a wide bar cannot force the window to
    // be wide.
    QSize minimumSizeHint() const override { return QSize(200, sizeHint().height()); }
};

} // namespace

// The order matters. The tool bar and the menus look up actions by name, so createActions comes
// first. createMenus applies the saved view toggles at once, which needs the view and the bar, and
// it connects to the tool bar and the status bar.
CMainFrame::CMainFrame() {
    g_frame = this;
    setObjectName("mainFrame");
    setWindowTitle("Lumora");
    setWindowIcon(lumora::application_icon());
    m_view = new CLumoraView(this);
    setCentralWidget(m_view);
    createActions();
    createToolBar();
    createDialogBar();
    createStatusBar();
    createMenus();
    connectBarButtons();
    if (CLumoraDoc* doc = CLumoraDoc::instance()) {
        connect(doc, &CLumoraDoc::titleChanged, this, [this](const QString& title) {
            setWindowTitle(title + " - Lumora");
            updateCommandStates();
        });
        m_bar->SetDocument(doc);
        m_view->SetDocument(doc);
    }
    placeWindow();
}

CMainFrame::~CMainFrame() {
    storePlacement();
    if (g_frame == this)
        g_frame = nullptr;
}

CMainFrame* CMainFrame::instance() {
    return g_frame;
}

void CMainFrame::placeWindow() {
    // This size stands unless four non-zero edges are stored.
    resize(960, 720);
    const int left = lumora::read_setting("WindowLeft", 0);
    const int top = lumora::read_setting("WindowTop", 0);
    const int right = lumora::read_setting("WindowRight", 0);
    const int bottom = lumora::read_setting("WindowBottom", 0);
    if (!left || !top || !right || !bottom)
        return;
    // Stored edges 100, 50, 500, 450 give 400 by 400, which is raised to 622 by 530.
    setGeometry(left, top, std::max(right - left, min_width), std::max(bottom - top, min_height));
}

void CMainFrame::storePlacement() {
    // The rectangle of a minimized or maximized window is not stored, so the last normal one stays
    // in the settings.
    if (isMinimized() || isMaximized())
        return;
    // The window's own rectangle, without the decoration that the window
    // manager adds: setGeometry() takes it back exactly, so nothing drifts.
    const QRect r = geometry();
    if (r.left() < 0 || r.top() < 0)
        return;
    lumora::write_setting("WindowLeft", r.left());
    lumora::write_setting("WindowTop", r.top());
    // QRect::right() would be one less than left plus width. With left 100 and width 960 this
    // stores 1060, and placeWindow gets 960 back.
    lumora::write_setting("WindowRight", r.left() + r.width());
    lumora::write_setting("WindowBottom", r.top() + r.height());
}

void CMainFrame::createToolBar() {
    m_toolBar = addToolBar("Toolbar");
    m_toolBar->setObjectName("toolBar");
    m_toolBar->setIconSize(QSize(16, 16));
    m_toolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
    for (const char* name : {"actionOpen", "actionSave", "actionImageHeader", "actionCalibrate",
                             "actionAlignStack", "actionAviPlayer"}) {
        QAction* a = action(name);
        m_toolBar->addAction(a);
        if (QWidget* button = m_toolBar->widgetForAction(a))
            button->setFixedSize(32, 48);
    }
}

void CMainFrame::createDialogBar() {
    // Puts the stretch bar on a row of its own under the tool bar.
    addToolBarBreak();
    m_barHost = addToolBar("Display stretch");
    m_barHost->setObjectName("dialogBarHost");
    auto* scroller = new BarHolder(m_barHost);
    m_bar = new CMyDialogBar(scroller);
    scroller->setWidget(m_bar);
    m_barHost->addWidget(scroller);
}

void CMainFrame::showHistogram(bool show) {
    m_bar->ShowHistogram(show);
    // The bar's band takes its new height now, not at the next layout pass.
    if (auto* holder = findChild<QScrollArea*>("dialogBarHolder"))
        holder->updateGeometry();
    // The inner layout is settled before the window's, which then places the band with its new
    // height.
    m_barHost->layout()->activate();
    layout()->activate();
}

void CMainFrame::createStatusBar() {
    QStatusBar* bar = statusBar();
    bar->setObjectName("statusBar");
    m_ready = new QLabel("Ready", bar);
    m_ready->setObjectName("messagePane");
    bar->addWidget(m_ready, 1);
    bar->addPermanentWidget(make_indicator(bar, "capsLockPane"));
    bar->addPermanentWidget(make_indicator(bar, "numLockPane"));
    bar->addPermanentWidget(make_indicator(bar, "scrollLockPane"));
}

void CMainFrame::SetStatusText(const QString& text) {
    statusBar()->showMessage(text);
    // Paints at once, so that the text shows even if the caller goes on working without returning
    // to the event loop.
    statusBar()->repaint();
}

QString CMainFrame::GetStatusText() const {
    const QString message = statusBar()->currentMessage();
    // With no temporary message the permanent label's text counts as the status.
    return message.isEmpty() ? m_ready->text() : message;
}

void CMainFrame::InitDialogBar() {
    m_bar->InitControls();
}

// Gives null for an unknown name, so a command's object name and the strings used to look it up
// must change together.
QAction* CMainFrame::action(const QString& name) const {
    return findChild<QAction*>(name);
}
