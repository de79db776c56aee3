/*
 * Searches the current image for stars, builds triangles from the document's matcher, and reports
 * the counts in the window title. The stars are kept in the view's list rather than in the dialog,
 * so a change to that list is followed by a repaint of the view. readControls caches the checkbox
 * and the count in members, and findStars works from these.
 */
#include "lumora/CFindStarsDialog.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/CLumoraView.h"
#include "lumora/DialogParts.h"
#include "lumora/LumoraText.h"

#include "lucore/luImageMatcher.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QIntValidator>
#include <QLineEdit>
#include <QPushButton>

namespace {

CLumoraView* view() {
    return CLumoraView::instance();
}

} // namespace

CFindStarsDialog::CFindStarsDialog(QWidget* parent) : QDialog(parent) {
    setObjectName("findStarsDialog");
    setWindowTitle("Stars & triangles");
    setAttribute(Qt::WA_DeleteOnClose);
    auto* grid = new QGridLayout(this);
    auto* find = lumora::dialog_button(this, "Find Stars", "findStarsButton");
    m_count = new QLineEdit("30", this);
    m_count->setObjectName("starCountEdit");
    m_count->setValidator(new QIntValidator(0, 1000000, m_count));
    m_count->setMaximumWidth(60);
    m_all = new QCheckBox("All", this);
    m_all->setObjectName("allCheck");
    auto* triangles = lumora::dialog_button(this, "Find Triangles", "findTrianglesButton");
    auto* clear = lumora::dialog_button(this, "Clear", "clearButton");
    grid->addWidget(find, 0, 0);
    grid->addWidget(m_count, 0, 1);
    grid->addWidget(m_all, 0, 2);
    grid->addWidget(triangles, 1, 0);
    grid->addWidget(clear, 1, 1, 1, 2);
    connect(find, &QPushButton::clicked, this, &CFindStarsDialog::OnFindStars);
    connect(triangles, &QPushButton::clicked, this, &CFindStarsDialog::OnFindTriangles);
    connect(clear, &QPushButton::clicked, this, &CFindStarsDialog::OnClear);
    connect(m_all, &QCheckBox::clicked, this, &CFindStarsDialog::OnAll);
    // The list belongs to the view and may still hold stars from earlier, so it is emptied when
    // the dialog opens.
    if (CLumoraView* v = view())
        v->GetStarList().clear();
    m_count->setEnabled(!m_all->isChecked());
}

// An empty count field is read as 0, since toInt gives 0 for text that is no number.
void CFindStarsDialog::readControls() {
    m_allChecked = m_all->isChecked();
    m_starCount = m_count->text().toInt();
}

// Replaces the view's list instead of adding to it. Without an image the list stays empty; with
// "All" ticked, -1 is passed in place of a count.
void CFindStarsDialog::findStars() {
    CLumoraView* v = view();
    CLumoraDoc* doc = CLumoraDoc::instance();
    if (!v || !doc)
        return;
    v->GetStarList().clear();
    if (luImageFile* image = doc->GetImage())
        doc->GetMatcher()->find_stars(image, v->GetStarList(), m_allChecked ? -1 : m_starCount);
}

void CFindStarsDialog::OnFindStars() {
    readControls();
    findStars();
    lumora::repaint_view();
    const int n = view() ? int(view()->GetStarList().size()) : 0;
    setWindowTitle(lumora::format_text("%i stars", n));
}

// Renews the star list before the triangles are generated. Without a document the title reports 0
// triangles.
void CFindStarsDialog::OnFindTriangles() {
    findStars();
    int n = 0;
    if (CLumoraDoc* doc = CLumoraDoc::instance()) {
        luTriangleMap* map = doc->GetMatcher()->triangles();
        map->generateTriangles(m_allChecked ? 50 : 20);
        n = int(map->triangle_size());
    }
    lumora::repaint_view();
    setWindowTitle(lumora::format_text("%i triangles", n));
}

void CFindStarsDialog::OnClear() {
    setWindowTitle("Find Stars");
    if (CLumoraView* v = view())
        v->GetStarList().clear();
    lumora::repaint_view();
}

void CFindStarsDialog::OnAll() {
    readControls();
    m_count->setEnabled(!m_allChecked);
}

// Escape and the window's close button both end up here, so the stars vanish from the view before
// the dialog goes. WA_DeleteOnClose then frees the dialog, so no pointer to it may be used
// afterwards.
void CFindStarsDialog::reject() {
    OnClear();
    QDialog::reject();
    close();
}
