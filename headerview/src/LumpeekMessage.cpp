/*
 * Shows a modal box with an OK button, unless a hook is set; the hook then gets the text and
 * caption, and no box opens.
 */
#include "lumpeek/LumpeekMessage.h"

namespace lumpeek {

namespace {

MessageHook& hook() {
    static MessageHook h;
    return h;
}

} // namespace

void message_box(QWidget* parent, const QString& text, const QString& caption,
                 QMessageBox::Icon icon) {
    if (hook()) {
        hook()(text, caption);
        return;
    }
    QMessageBox box(icon, caption, text, QMessageBox::Ok, parent);
    box.exec();
}

void set_message_hook(MessageHook h) {
    hook() = std::move(h);
}

} // namespace lumpeek
