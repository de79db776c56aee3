/*
 * Shows the wait cursor while an object lives; Qt stacks overrides, so nesting works.
 */
#include "qtcommon/WaitCursor.h"

#include <QApplication>
#include <QCursor>

namespace qtcommon {

WaitCursor::WaitCursor() {
    QApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
}

WaitCursor::~WaitCursor() {
    QApplication::restoreOverrideCursor();
}

} // namespace qtcommon
