/*
 * Asks the user through a QMessageBox, or passes the request to an installed hook whose answer is
 * returned instead.
 */
#include "qtcommon/MessageBox.h"

namespace qtcommon {

namespace {

MessageHook& hook() {
    static MessageHook h;
    return h;
}

} // namespace

QMessageBox::StandardButton message_box(QWidget* parent, const QString& text,
                                        const QString& caption, QMessageBox::Icon icon,
                                        QMessageBox::StandardButtons buttons) {
    // The request carries no parent, and an empty hook brings the real dialog back.
    if (hook())
        return hook()(MessageRequest{text, caption, icon, buttons});
    QMessageBox box(icon, caption, text, buttons, parent);
    return static_cast<QMessageBox::StandardButton>(box.exec());
}

void set_message_hook(MessageHook h) {
    hook() = std::move(h);
}

} // namespace qtcommon
