#pragma once

#include <QMessageBox>
#include <QString>

#include <chrono>
#include <functional>
#include <optional>

class QFileDialog;

/// Answers for the modal dialogs of a Qt Test program, and the guard that
/// keeps any other modal dialog from blocking it.
///
/// The guard runs in every program that links this library, from the start of
/// its QApplication: a modal dialog or message box that stays up unanswered
/// for `modal_limit()` fails the running test with its title and text, and is
/// closed so that the test goes on.
namespace lutest {

/// Answers the next file dialog as a user does: picks the 1-based `type` in
/// its type box (0 keeps the type), types `path` into its name box and presses
/// its accept button.
void answer_file_dialog(const QString& path, int type = 0);
/// Runs `answer` on the next file dialog once it is shown and active. A dialog
/// that `answer` leaves open is rejected. Answers serve the test function (and
/// data row) that queued them; one it left unused is dropped with a warning.
void answer_file_dialog(std::function<void(QFileDialog*)> answer);
/// Picks the 1-based `type` in the type box of `dialog` as a user does.
void choose_file_type(QFileDialog* dialog, int type);
/// Types `path` into the name box of `dialog`, whatever has the focus, checks
/// that the dialog takes that file and presses its accept button.
void accept_file(QFileDialog* dialog, const QString& path);

/// Answers the next message box with `button`: a real box that opens, or the
/// next call of a hook that stands in for the boxes (see take_message_answer).
void answer_message_box(QMessageBox::StandardButton button);
/// The oldest answer queued by answer_message_box, removed from the queue.
std::optional<QMessageBox::StandardButton> take_message_answer();

/// How long a modal dialog may stay up unanswered (10 s unless set).
std::chrono::milliseconds modal_limit();
void set_modal_limit(std::chrono::milliseconds limit);
/// "title": "text" of the last modal dialog the guard closed; empty if none.
QString last_unanswered();

} // namespace lutest
