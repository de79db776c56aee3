#pragma once

class QPushButton;
class QWidget;

/// Small pieces that the processing dialogs share.
namespace lumora {

/// A push button with an object name that Return does not press.
QPushButton* dialog_button(QWidget* parent, const char* text, const char* name);

/// Repaints the view (its star and triangle marks), when there is one.
void repaint_view();

} // namespace lumora
