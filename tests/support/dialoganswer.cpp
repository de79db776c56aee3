#include "dialoganswer.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QDir>
#include <QElapsedTimer>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <deque>

namespace lutest {

namespace {

using namespace std::chrono_literals;

using FileAnswer = std::function<void(QFileDialog*)>;

/// The running test function and data row.
QString running_test() {
    const char* function = QTest::currentTestFunction();
    const char* row = QTest::currentDataTag();
    return QString("%1(%2)").arg(function ? function : "", row ? row : "");
}

/// A queued answer and the test that queued it: an answer that its test did
/// not use is dropped, so that it cannot answer the dialog of a later test.
template <typename T> struct Pending {
    T answer;
    QString test;
};

template <typename T> void queue(std::deque<Pending<T>>& answers, T answer) {
    answers.push_back({std::move(answer), running_test()});
}

template <typename T> void drop_stale(std::deque<Pending<T>>& answers, const char* kind) {
    while (!answers.empty() && answers.front().test != running_test()) {
        qWarning("%s left an answer to a %s unused", qPrintable(answers.front().test), kind);
        answers.pop_front();
    }
}

template <typename T> T take(std::deque<Pending<T>>& answers) {
    T answer = std::move(answers.front().answer);
    answers.pop_front();
    return answer;
}

constexpr auto poll_interval = 20ms;
// A file dialog is answered once it is the active window, as a user meets it
// (its name box then has the focus), or after this long on a platform that
// never activates it.
constexpr auto activation_wait = 2s;

QString labels_text(const QWidget* w) {
    QStringList texts;
    for (const QLabel* label : w->findChildren<QLabel*>())
        if (label->isVisible() && !label->text().isEmpty())
            texts << label->text();
    return texts.join(" / ");
}

QString describe(const QWidget* w) {
    QString text;
    if (const auto* box = qobject_cast<const QMessageBox*>(w))
        text = box->informativeText().isEmpty() ? box->text()
                                                : box->text() + " " + box->informativeText();
    else if (const auto* files = qobject_cast<const QFileDialog*>(w))
        text = "file dialog on " + files->directory().path();
    else
        text = labels_text(w);
    return QString("\"%1\": \"%2\"").arg(w->windowTitle(), text);
}

void close_modal(QWidget* w) {
    if (auto* dialog = qobject_cast<QDialog*>(w))
        dialog->reject();
    else
        w->close();
}

void press(QMessageBox* box, QMessageBox::StandardButton button) {
    if (QAbstractButton* b = box->button(button))
        b->click();
    else
        QTest::qFail(qPrintable("the message box " + describe(box) + " has not the button asked"),
                     __FILE__, __LINE__);
    if (box->isVisible())
        box->reject();
}

void report(const QString& message) {
    if (QTest::currentTestFunction())
        QTest::qFail(qPrintable(message), __FILE__, __LINE__);
    else
        qCritical("%s", qPrintable(message));
}

/// Polls the top modal widget for the life of the application: answers it when
/// an answer is queued for its kind, else closes it once it has been up for
/// the limit. Answers run from their own zero timer, so that the poll goes on
/// inside any dialog an answer opens.
class Answerer {
public:
    static Answerer& get() {
        static Answerer a;
        return a;
    }

    std::deque<Pending<FileAnswer>> files;
    std::deque<Pending<QMessageBox::StandardButton>> boxes;
    std::chrono::milliseconds limit = 10s;
    QString last;

    void start() {
        if (m_timer)
            return;
        m_timer = new QTimer(qApp);
        m_timer->setInterval(poll_interval);
        QObject::connect(m_timer, &QTimer::timeout, m_timer, [this] { tick(); });
        m_timer->start();
    }

private:
    void tick() {
        drop_stale(files, "file dialog");
        drop_stale(boxes, "message box");
        QWidget* w = QApplication::activeModalWidget();
        if (w != m_seen) {
            m_seen = w;
            m_since.start();
        }
        if (!w || m_answering == w)
            return;
        auto* files_dialog = qobject_cast<QFileDialog*>(w);
        auto* box = qobject_cast<QMessageBox*>(w);
        if (files_dialog && !files.empty() && ready(files_dialog))
            answer(files_dialog);
        else if (box && !boxes.empty())
            answer(box);
        else if (m_since.elapsed() >= limit.count())
            give_up(w);
    }

    bool ready(QFileDialog* d) const {
        return d->isVisible() &&
               (QApplication::activeWindow() == d || m_since.elapsed() >= activation_wait.count());
    }

    void answer(QFileDialog* d) {
        FileAnswer a = take(files);
        m_answering = d;
        QTimer::singleShot(0, d, [this, d, a = std::move(a)] {
            a(d);
            // A failed check inside `a` returns early; never leave the dialog blocking.
            if (d->isVisible())
                d->reject();
            m_answering = nullptr;
        });
    }

    void answer(QMessageBox* box) {
        const QMessageBox::StandardButton button = take(boxes);
        m_answering = box;
        QTimer::singleShot(0, box, [this, box, button] {
            press(box, button);
            m_answering = nullptr;
        });
    }

    void give_up(QWidget* w) {
        last = describe(w);
        report(QString("a modal dialog nothing answered within %1 ms: %2")
                   .arg(limit.count())
                   .arg(last));
        close_modal(w);
        m_seen = nullptr;
    }

    QTimer* m_timer = nullptr;
    QPointer<QWidget> m_seen;
    QPointer<QWidget> m_answering;
    QElapsedTimer m_since;
};

void start_guard() {
    Answerer::get().start();
}

QPushButton* accept_button(QFileDialog* d) {
    auto* buttons = d->findChild<QDialogButtonBox*>("buttonBox");
    if (!buttons)
        return nullptr;
    return buttons->button(d->acceptMode() == QFileDialog::AcceptSave ? QDialogButtonBox::Save
                                                                      : QDialogButtonBox::Open);
}

void press_accept(QFileDialog* d) {
    QPushButton* button = accept_button(d);
    if (button && button->isEnabled())
        button->click();
    else
        static_cast<QDialog*>(d)->accept();
}

} // namespace

// Every Qt test program that links this library is guarded from its start.
Q_COREAPP_STARTUP_FUNCTION(start_guard)

void answer_file_dialog(const QString& path, int type) {
    answer_file_dialog([path, type](QFileDialog* d) {
        if (type > 0)
            choose_file_type(d, type);
        accept_file(d, path);
    });
}

void answer_file_dialog(std::function<void(QFileDialog*)> answer) {
    Answerer::get().start();
    queue(Answerer::get().files, std::move(answer));
}

void choose_file_type(QFileDialog* d, int type) {
    auto* combo = d->findChild<QComboBox*>("fileTypeCombo");
    if (!combo || type < 1 || type > combo->count()) {
        QTest::qFail(qPrintable(QString("the file dialog has no type %1").arg(type)), __FILE__,
                     __LINE__);
        return;
    }
    combo->setCurrentIndex(type - 1);
    emit combo->activated(type - 1);
    emit combo->textActivated(combo->itemText(type - 1));
}

void accept_file(QFileDialog* d, const QString& path) {
    // QFileDialog::selectFile leaves the name box alone while it has the
    // focus, which it takes when the dialog is activated: type into the box.
    // Files picked in the lists win over the typed name; a user's typing
    // unpicks them, whether or not the box has the focus.
    auto* edit = d->findChild<QLineEdit*>("fileNameEdit");
    if (!edit) {
        QTest::qFail("the file dialog has no name box", __FILE__, __LINE__);
        return;
    }
    for (const char* name : {"listView", "treeView"})
        if (auto* view = d->findChild<QAbstractItemView*>(name))
            view->clearSelection();
    edit->setText(path);
    const QString wanted = QDir::cleanPath(d->directory().absoluteFilePath(path));
    const QStringList taken = d->selectedFiles();
    if (taken != QStringList{wanted}) {
        QTest::qFail(qPrintable("the file dialog would take \"" + taken.join("\", \"") +
                                "\" instead of the typed \"" + wanted + "\""),
                     __FILE__, __LINE__);
        return;
    }
    press_accept(d);
}

void answer_message_box(QMessageBox::StandardButton button) {
    Answerer::get().start();
    queue(Answerer::get().boxes, button);
}

std::optional<QMessageBox::StandardButton> take_message_answer() {
    auto& boxes = Answerer::get().boxes;
    drop_stale(boxes, "message box");
    if (boxes.empty())
        return std::nullopt;
    return take(boxes);
}

std::chrono::milliseconds modal_limit() {
    return Answerer::get().limit;
}

void set_modal_limit(std::chrono::milliseconds limit) {
    Answerer::get().limit = limit;
}

QString last_unanswered() {
    return Answerer::get().last;
}

} // namespace lutest
