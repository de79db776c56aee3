#pragma once

#include "qtcommon/MessageBox.h"
#include "qtcommon/WaitCursor.h"

/// The viewer's message boxes and wait cursor: the shared ones, with the
/// program's caption.
namespace lumora {

using qtcommon::MessageHook;
using qtcommon::MessageRequest;
using qtcommon::set_message_hook;
using qtcommon::WaitCursor;

inline QMessageBox::StandardButton
message_box(QWidget* parent, const QString& text, const QString& caption = QStringLiteral("Lumora"),
            QMessageBox::Icon icon = QMessageBox::Information,
            QMessageBox::StandardButtons buttons = QMessageBox::Ok) {
    return qtcommon::message_box(parent, text, caption, icon, buttons);
}

} // namespace lumora
