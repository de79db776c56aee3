#include "lumora/DialogParts.h"

#include "lumora/CLumoraView.h"

#include <QPushButton>

namespace lumora {

QPushButton* dialog_button(QWidget* parent, const char* text, const char* name) {
    auto* b = new QPushButton(text, parent);
    b->setObjectName(name);
    b->setAutoDefault(false);
    return b;
}

void repaint_view() {
    if (CLumoraView* view = CLumoraView::instance())
        view->viewport()->update();
}

} // namespace lumora
