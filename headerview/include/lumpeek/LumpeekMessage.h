#pragma once

#include <QMessageBox>
#include <QString>

#include <functional>

class QWidget;

/// Lumpeek's one way to show a message box; tests install a hook that
/// records the text and answers, so that no test blocks on a modal box.
namespace lumpeek {

using MessageHook = std::function<void(const QString& text, const QString& caption)>;

void message_box(QWidget* parent, const QString& text, const QString& caption = "Lumpeek",
                 QMessageBox::Icon icon = QMessageBox::Information);
void set_message_hook(MessageHook hook);

} // namespace lumpeek
