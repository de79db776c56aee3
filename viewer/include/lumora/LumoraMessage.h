#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

/// The viewer's one way to show a modal message box. Tests install a hook
/// that records each box and answers it, so that no test ever blocks.
namespace lumora {

struct MessageRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest&)>;

/// Shows the box (or asks the hook) and returns the button pressed.
QMessageBox::StandardButton message_box(QWidget* parent, const QString& text,
                                        const QString& caption = QStringLiteral("Lumora"),
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

/// Replaces the hook; an empty hook restores the real boxes.
void set_message_hook(MessageHook hook);

/// The wait cursor for the life of the object.
class WaitCursor {
public:
    WaitCursor();
    ~WaitCursor();
    WaitCursor(const WaitCursor&) = delete;
    WaitCursor& operator=(const WaitCursor&) = delete;
};

} // namespace lumora
