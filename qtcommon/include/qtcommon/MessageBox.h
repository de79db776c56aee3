#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

/// The programs' one way to show a modal message box. Tests install a hook
/// that records each box and answers it, so that no test ever blocks.
namespace qtcommon {

struct MessageRequest {
    QString text;
    QString caption;
    QMessageBox::Icon icon = QMessageBox::Information;
    QMessageBox::StandardButtons buttons = QMessageBox::Ok;
};

using MessageHook = std::function<QMessageBox::StandardButton(const MessageRequest&)>;

/// Shows the box (or asks the hook) and returns the button pressed.
QMessageBox::StandardButton message_box(QWidget* parent, const QString& text,
                                        const QString& caption,
                                        QMessageBox::Icon icon = QMessageBox::Information,
                                        QMessageBox::StandardButtons buttons = QMessageBox::Ok);

/// Replaces the hook; an empty hook restores the real boxes.
void set_message_hook(MessageHook hook);

} // namespace qtcommon
