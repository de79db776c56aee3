/*
 * Sets up the dialog for making master frames and calibrating light frames: it builds the
 * controls, connects them, and restores and saves the settings. The constructor needs this order,
 * since connectControls finds buttons by object name and loadSettings relies on both widgets and
 * connections. The hot pixel number exists as text, as up-down position and as m_hotValue;
 * hotPixelMoved sets all three, while typed text reaches m_hotValue through readControls. Closing
 * the dialog saves the settings and deletes it.
 */
#include "lumora/CMasterFramesDialog.h"

#include "lumora/CDropList.h"
#include "lumora/CLumoraDoc.h"
#include "lumora/CUpDown.h"
#include "lumora/DialogParts.h"
#include "lumora/FrameList.h"
#include "lumora/LumoraMessage.h"
#include "lumora/LumoraSettings.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <algorithm>

namespace {

using Kind = lumora::library::Kind;

struct ColumnSpec {
    const char* title;
    int width;
};

// The place of an entry is its column number, used for both title and width. Reordering entries
// moves the headings but not the cells below them.
constexpr ColumnSpec columns[] = {{"Input FITS files", 380},
                                  {"Exp [s]", 55},
                                  {"Binning", 50},
                                  {"Resolution", 100},
                                  {"Object", 55}};

// int(kind) serves as index into the button and combo arrays, so Bias, Dark and Flat must have the
// values 0, 1 and 2. The text arrays below have to keep the same order.
constexpr Kind kinds[] = {Kind::Bias, Kind::Dark, Kind::Flat};

const char* const make_texts[] = {"1) Make Mbias...", "2) Make Mdark...", "3) Make Mflat..."};
const char* const make_names[] = {"makeBiasButton", "makeDarkButton", "makeFlatButton"};
const char* const combo_names[] = {"biasCombo", "darkCombo", "flatCombo"};

} // namespace

CMasterFramesDialog::CMasterFramesDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("calibrationDialog");
    setWindowTitle("Calibrate Images");
    setAcceptDrops(true);
    setModal(false);
    buildControls();
    connectControls();
    loadSettings();
    // A file the document reports as trashed is also taken out of this dialog. The connection ends
    // with the dialog, since it is the receiver.
    if (CLumoraDoc* doc = CLumoraDoc::instance())
        connect(doc, &CLumoraDoc::fileTrashed, this, &CMasterFramesDialog::RemoveFile);
}

CMasterFramesDialog::~CMasterFramesDialog() = default;

// The box is first a child of the dialog; the layout it is added to later moves it to the right
// parent. Its object name has to be unique within the dialog for a search by name to find it.
QCheckBox* CMasterFramesDialog::addCheck(const char* text, const char* name) {
    auto* c = new QCheckBox(text, this);
    c->setObjectName(name);
    return c;
}

CDropList* CMasterFramesDialog::masterCombo(Kind kind) const {
    return m_masters[int(kind)];
}

void CMasterFramesDialog::buildControls() {
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(buildLibraryPart());
    layout->addWidget(buildListPart(), 1);
    auto* lower = new QHBoxLayout;
    lower->addWidget(buildMakePart());
    lower->addWidget(buildSelectPart(), 1);
    lower->addWidget(buildCalibratePart());
    layout->addLayout(lower);
    resize(820, 600);
}

QWidget* CMasterFramesDialog::buildLibraryPart() {
    auto* part = new QWidget(this);
    auto* grid = new QGridLayout(part);
    grid->setContentsMargins(0, 0, 0, 0);
    m_root = new QLineEdit(part);
    m_root->setObjectName("rootEdit");
    // The root can't be typed in; the folder button beside it is the way to change it.
    m_root->setReadOnly(true);
    m_libraries = new CDropList(part);
    m_libraries->setObjectName("libraryCombo");
    m_libraries->setMinimumWidth(200);
    grid->addWidget(new QLabel("Libraries root folder:", part), 0, 0);
    grid->addWidget(m_root, 0, 1);
    grid->addWidget(lumora::dialog_button(part, "Select folder...", "selectRootButton"), 0, 2);
    grid->addWidget(lumora::dialog_button(part, "Edit libraries...", "editLibrariesButton"), 0, 3);
    grid->addWidget(new QLabel("Active library:", part), 1, 0);
    grid->addWidget(m_libraries, 1, 1, Qt::AlignLeft);
    grid->addWidget(lumora::dialog_button(part, "New library...", "newLibraryButton"), 1, 2);
    grid->setColumnStretch(1, 1);
    return part;
}

QWidget* CMasterFramesDialog::buildListPart() {
    auto* part = new QWidget(this);
    auto* box = new QVBoxLayout(part);
    box->setContentsMargins(0, 0, 0, 0);
    auto* top = new QHBoxLayout;
    top->addWidget(lumora::dialog_button(part, "Input files...", "inputFilesButton"));
    m_autoClear = addCheck("Auto clear list", "autoClearCheck");
    top->addWidget(m_autoClear);
    top->addWidget(lumora::dialog_button(part, "Clear list", "clearListButton"));
    top->addStretch(1);
    m_hotLabel = new QLabel(part);
    m_hotLabel->setObjectName("hotPixelLabel");
    m_hot = new QLineEdit(part);
    m_hot->setObjectName("hotPixelEdit");
    m_hot->setMaximumWidth(70);
    m_hotUpDown = new CUpDown(part);
    m_hotUpDown->setObjectName("hotPixelUpDown");
    m_simple = addCheck("Simple", "simpleCheck");
    for (QWidget* w : std::initializer_list<QWidget*>{m_hotLabel, m_hot, m_hotUpDown, m_simple})
        top->addWidget(w);
    box->addLayout(top);
    m_list = new QTreeWidget(part);
    m_list->setObjectName("fileList");
    m_list->setRootIsDecorated(false);
    m_list->setSelectionMode(QAbstractItemView::ExtendedSelection);
    m_list->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Key events go to the tree itself, but mouse and drop events go to its viewport, so the
    // filter has to sit on both to see them all.
    m_list->installEventFilter(this);
    m_list->viewport()->installEventFilter(this);
    QStringList titles;
    for (const ColumnSpec& c : columns)
        titles << c.title;
    m_list->setHeaderLabels(titles);
    for (int i = 0; i < int(std::size(columns)); ++i)
        m_list->setColumnWidth(i, columns[i].width);
    m_list->header()->setSectionsClickable(true);
    box->addWidget(m_list, 1);
    m_status = new QLabel(part);
    m_status->setObjectName("statusLine");
    box->addWidget(m_status);
    return part;
}

QWidget* CMasterFramesDialog::buildMakePart() {
    auto* group = new QGroupBox("Make master ", this);
    auto* box = new QVBoxLayout(group);
    m_autoName = addCheck("Auto name", "autoNameCheck");
    box->addWidget(m_autoName);
    // Button i has to belong to the kind with value i, because connectControls picks the buttons
    // by int(kind).
    for (int i = 0; i < 3; ++i) {
        m_makeButtons[i] = lumora::dialog_button(group, make_texts[i], make_names[i]);
        box->addWidget(m_makeButtons[i]);
    }
    box->addStretch(1);
    return group;
}

QWidget* CMasterFramesDialog::buildSelectPart() {
    auto* group = new QGroupBox("Select master", this);
    auto* grid = new QGridLayout(group);
    m_showFullPath = addCheck("Show full path", "showFullPathCheck");
    grid->addWidget(m_showFullPath, 0, 0, 1, 2);
    for (Kind kind : kinds) {
        const int i = int(kind);
        m_masters[i] = new CDropList(group);
        m_masters[i]->setObjectName(combo_names[i]);
        // Keeps the combo's width at about 24 characters. Otherwise long full paths among the
        // entries would widen the whole dialog.
        m_masters[i]->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        m_masters[i]->setMinimumContentsLength(24);
        m_masters[i]->installEventFilter(this);
        // Row 0 holds the checkbox, so the kinds with values 0 to 2 take rows 1 to 3 and the hint
        // follows in row 4.
        grid->addWidget(new QLabel(lumora::library::kind_name(kind), group), i + 1, 0);
        grid->addWidget(m_masters[i], i + 1, 1);
    }
    grid->addWidget(new QLabel("(Right click on file names to view master images)", group), 4, 0, 1,
                    2);
    grid->setColumnStretch(1, 1);
    return group;
}

QWidget* CMasterFramesDialog::buildCalibratePart() {
    auto* group = new QGroupBox("Calibrate light frames", this);
    auto* grid = new QGridLayout(group);
    m_run = lumora::dialog_button(group, "4) Run calibration ...", "runButton");
    m_sendToStack = addCheck("Send to align/stack", "sendToStackCheck");
    m_useSubfolder = addCheck("Write to subfolder", "subfolderCheck");
    m_subfolder = new QLineEdit(group);
    m_subfolder->setObjectName("subfolderEdit");
    m_nameStyle = new QComboBox(group);
    m_nameStyle->setObjectName("nameStyleCombo");
    grid->addWidget(m_run, 0, 0, 1, 2);
    grid->addWidget(m_sendToStack, 1, 0, 1, 2);
    grid->addWidget(m_useSubfolder, 2, 0, 1, 2);
    grid->addWidget(m_subfolder, 3, 0);
    grid->addWidget(lumora::dialog_button(group, "...", "outputFolderButton"), 3, 1);
    grid->addWidget(m_nameStyle, 4, 0, 1, 2);
    grid->setRowStretch(5, 1);
    return group;
}

// Buttons without a member of their own are looked up by object name. If a name here and in the
// build methods differ, the lookup gives null and Qt prints a warning without connecting, so the
// button does nothing.
void CMasterFramesDialog::connectControls() {
    auto button = [this](const char* name) { return findChild<QPushButton*>(name); };
    connect(button("selectRootButton"), &QPushButton::clicked, this,
            &CMasterFramesDialog::OnSelectRoot);
    connect(button("editLibrariesButton"), &QPushButton::clicked, this,
            &CMasterFramesDialog::OnEditLibraries);
    connect(button("newLibraryButton"), &QPushButton::clicked, this,
            &CMasterFramesDialog::OnNewLibrary);
    connect(button("inputFilesButton"), &QPushButton::clicked, this,
            &CMasterFramesDialog::OnInputFiles);
    connect(button("clearListButton"), &QPushButton::clicked, this,
            &CMasterFramesDialog::ClearList);
    connect(button("outputFolderButton"), &QPushButton::clicked, this,
            &CMasterFramesDialog::OnOutputFolder);
    connect(m_run, &QPushButton::clicked, this, &CMasterFramesDialog::OnRunCalibration);
    for (Kind kind : kinds) {
        connect(m_makeButtons[int(kind)], &QPushButton::clicked, this,
                [this, kind] { OnMakeMaster(kind); });
        // Refills the list just before it opens, because CDropList emits this signal ahead of the
        // base class popup. The text of the current master is passed along with the refill. kind
        // is captured by value, as the loop variable is gone when the signal arrives.
        connect(masterCombo(kind), &CDropList::aboutToShowPopup, this,
                [this, kind] { RefillMasters(kind, masterText(kind, MasterPath(kind))); });
    }
    connect(m_libraries, &CDropList::aboutToShowPopup, this, &CMasterFramesDialog::RefillLibraries);
    // activated fires when the user picks an entry and not when code changes the selection, so
    // refilling the list doesn't switch the library.
    connect(m_libraries, &QComboBox::activated, this, &CMasterFramesDialog::libraryChosen);
    // clicked is not emitted by setChecked, so loadSettings has to call ApplyShowFullPath and
    // simpleToggled itself. The subfolder box below uses toggled, which setChecked does emit when
    // the state changes.
    connect(m_showFullPath, &QCheckBox::clicked, this, &CMasterFramesDialog::ApplyShowFullPath);
    connect(m_simple, &QCheckBox::clicked, this, &CMasterFramesDialog::simpleToggled);
    connect(m_useSubfolder, &QCheckBox::toggled, m_subfolder, &QWidget::setEnabled);
    connect(m_hotUpDown, &CUpDown::moved, this, &CMasterFramesDialog::hotPixelMoved);
    // textEdited reports typing but not setText, so hotPixelMoved doesn't come back through here.
    // Text that is no number moves the position to 0, while m_hotValue waits for readControls.
    connect(m_hot, &QLineEdit::textEdited, this,
            [this](const QString& text) { m_hotUpDown->setPosition(text.toInt()); });
    connect(m_list->header(), &QHeaderView::sectionClicked, this,
            &CMasterFramesDialog::SortByColumn);
    connect(m_list, &QTreeWidget::itemDoubleClicked, this,
            [](QTreeWidgetItem* row) { lumora::open_in_viewer(row->text(PathColumn)); });
}

// Puts defaults into the controls first and then reads the stored values with the controls'
// current state as fallback, so a missing setting leaves its default. The root is set before the
// library, whose name is meant to lie below it.
void CMasterFramesDialog::loadSettings() {
    using lumora::read_setting;
    SetRoot(read_setting("LibrariesRoot", CLumoraDoc::GetProgramFolder()));
    // A stored name that would leave the root is not used.
    const QString stored = read_setting("SelectedLibrary", QString("DefaultLib"));
    MakeActiveLibrary(lumora::library::name_problem(stored).isEmpty() ? stored.trimmed()
                                                                      : QString("DefaultLib"));
    simpleToggled();
    // These three start ticked each time, as saveSettings doesn't store them. Ticking
    // m_useSubfolder also enables the subfolder edit through its toggled connection.
    for (QCheckBox* c : {m_useSubfolder, m_showFullPath, m_autoClear})
        c->setChecked(true);
    m_subfolder->setText("cal");
    m_hotUpDown->setRange(0, 65535);
    m_hotUpDown->setAccelerations({{3000, 50}});
    // 1000 is the default offset. The call stores it in m_hotValue, which is the fallback when
    // CalHotOffset is read further down.
    hotPixelMoved(1000);
    ApplyShowFullPath();
    updateButtons();
    // The entries have to exist before the stored index can select one of them.
    m_nameStyle->addItems({"Default names", "IRIS-style names"});
    m_nameStyle->setCurrentIndex(0);
    m_autoName->setChecked(read_setting("CalAutoNameMaster", int(m_autoName->isChecked())) != 0);
    m_simple->setChecked(read_setting("CalHotSimple", int(m_simple->isChecked())) != 0);
    // Brings a stored number into the range readControls accepts: 70000 becomes 65535 and -5
    // becomes 0.
    hotPixelMoved(std::clamp(read_setting("CalHotOffset", m_hotValue), 0, 65535));
    m_nameStyle->setCurrentIndex(read_setting("CalNameStyle", m_nameStyle->currentIndex()));
    // Repeated because the stored checkbox state may differ from the one the label was first set
    // for, and setChecked doesn't trigger simpleToggled.
    simpleToggled();
}

// Writes m_hotValue, not the text in the field, so readControls has to run first to include a
// number typed by hand. The names must match those in loadSettings.
void CMasterFramesDialog::saveSettings() {
    using lumora::write_setting;
    write_setting("CalAutoNameMaster", m_autoName->isChecked() ? 1 : 0);
    write_setting("CalHotSimple", m_simple->isChecked() ? 1 : 0);
    write_setting("CalHotOffset", m_hotValue);
    write_setting("CalNameStyle", m_nameStyle->currentIndex());
}

// Stores the hot pixel number and returns true if the field holds an integer from 0 to 65535.
// Spaces around it are allowed; empty text or "12.5" fails. On failure m_hotValue keeps its old
// value, and with report set the user gets a message and the field is selected for retyping.
bool CMasterFramesDialog::readControls(bool report) {
    bool number = false;
    const int value = m_hot->text().trimmed().toInt(&number);
    if (!number || value < 0 || value > 65535) {
        if (!report)
            return false;
        lumora::message_box(this, "Please enter an integer between 0 and 65535.", "Lumora",
                            QMessageBox::Warning);
        m_hot->setFocus();
        m_hot->selectAll();
        return false;
    }
    m_hotValue = value;
    return true;
}

// The same number field serves as a threshold in simple mode and as an offset otherwise; the label
// is what tells the user which one applies.
void CMasterFramesDialog::simpleToggled() {
    m_hotLabel->setText(m_simple->isChecked() ? "Hot pixel threshold:" : "Hot pixel offset:");
}

// Keeps position, text and value equal. It serves both the up-down's signal and loadSettings, and
// expects a number already within 0 to 65535, since it checks nothing.
void CMasterFramesDialog::hotPixelMoved(int position) {
    m_hotUpDown->setPosition(position);
    m_hot->setText(QString::number(position));
    m_hotValue = position;
}

// Making masters and calibrating both need input files, so the four buttons are disabled while the
// list is empty. Call it after rows are added or removed.
void CMasterFramesDialog::updateButtons() {
    const bool rows = m_list->topLevelItemCount() > 0;
    for (QPushButton* b : m_makeButtons)
        b->setEnabled(rows);
    m_run->setEnabled(rows);
}

// Escape and the window's close button arrive here. The base class isn't called, because OnClose
// hides and deletes the dialog itself.
void CMasterFramesDialog::reject() {
    OnClose();
}

// closing is emitted first, while the dialog and its contents are still intact for the receivers.
// deleteLater waits for the event loop, so a handler of this dialog that led here can still return
// normally.
void CMasterFramesDialog::OnClose() {
    emit closing();
    // A value the user left unreadable keeps the last one that was read.
    readControls(false);
    saveSettings();
    hide();
    deleteLater();
}
