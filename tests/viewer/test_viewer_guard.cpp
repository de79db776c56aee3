// The answers and the guard of the Qt test programs: a modal dialog that
// nothing answers, nested in an answered one or not, fails the running test
// with its title and text and is closed instead of blocking.
#include "dialoganswer.h"
#include "testsupport.h"

#include <QFileDialog>
#include <QMessageBox>
#include <QRegularExpression>
#include <QTest>

#include <chrono>

using namespace std::chrono_literals;

// Queues answers through lutest, opens real Qt dialogs and checks the button, path or recorded
// text that comes back. init() shortens the modal limit before each test and data row and
// cleanup() lengthens it again, so a dialog nothing answers is closed quickly here. Where the
// guard itself has to fail the test, QEXPECT_FAIL is set before exec(), because the failure is
// reported while exec() still blocks. The text of the closed dialog is then read back with
// last_unanswered().
class GuardTest : public QObject {
    Q_OBJECT

private slots:
    void init() { lutest::set_modal_limit(300ms); }
    void cleanup() { lutest::set_modal_limit(10s); }

    void aQueuedAnswerPressesItsButton() {
        lutest::answer_message_box(QMessageBox::No);
        QCOMPARE(QMessageBox::question(nullptr, "Replace", "Replace out.fit?"), QMessageBox::No);
        // The question box has used up the first answer. This one is taken back by hand, and the
        // next take finds nothing, so one answer serves one box.
        lutest::answer_message_box(QMessageBox::Yes);
        QCOMPARE(lutest::take_message_answer(), std::optional(QMessageBox::Yes));
        QCOMPARE(lutest::take_message_answer(), std::nullopt);
    }

    void anUnansweredMessageBoxFailsTheTestAndIsClosed() {
        QMessageBox box(QMessageBox::Question, "Replace", "out.fit exists",
                        QMessageBox::Yes | QMessageBox::No);
        // The guard has to use up this expectation inside exec(). If it reported nothing, the
        // passing QVERIFY below would count as an unexpected pass and fail the test.
        QEXPECT_FAIL("", "the guard fails the test on a box nothing answers", Continue);
        const int pressed = box.exec();
        QVERIFY(pressed != QMessageBox::Yes);
        QCOMPARE(lutest::last_unanswered(), QString("\"Replace\": \"out.fit exists\""));
    }

    void anAnswerServesOnlyTheTestThatQueuedIt_data() {
        QTest::addColumn<bool>("queue");
        // The row order matters: the first row leaves the answer behind that the second must not
        // receive.
        QTest::newRow("queues an answer, opens nothing") << true;
        QTest::newRow("opens a box") << false;
    }
    void anAnswerServesOnlyTheTestThatQueuedIt() {
        QFETCH(bool, queue);
        if (queue) {
            lutest::answer_message_box(QMessageBox::Yes);
            return;
        }
        // Registered in the second row, so the leftover is noticed after that row has begun. An
        // expected message that never arrives fails the test as well.
        QTest::ignoreMessage(QtWarningMsg, QRegularExpression("left an answer to a message box"));
        QMessageBox box(QMessageBox::Question, "Stale", "stale.fit exists",
                        QMessageBox::Yes | QMessageBox::No);
        QEXPECT_FAIL("", "nothing answers the box", Continue);
        const int pressed = box.exec();
        QCOMPARE(lutest::last_unanswered(), QString("\"Stale\": \"stale.fit exists\""));
        QVERIFY(pressed != QMessageBox::Yes);
    }

    void aBoxNestedInAnAnsweredDialogFailsTheTest() {
        // Saving over an existing file asks first; nothing answers that.
        lutest::TempDir dir;
        const QString existing = QString::fromStdString(dir.file("m42.fit"));
        lutest::write_file(existing.toStdString(), "x");
        QFileDialog d(nullptr, "Save As Type");
        // Qt's own dialog asks its overwrite question in a Qt box, which the guard can find; a
        // native dialog would be outside its reach.
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setAcceptMode(QFileDialog::AcceptSave);
        lutest::answer_file_dialog(existing);
        QEXPECT_FAIL("", "the guard fails the test on the nested box", Continue);
        QCOMPARE(d.exec(), int(QDialog::Rejected));
        QVERIFY2(lutest::last_unanswered().contains("m42.fit already exists"),
                 qPrintable(lutest::last_unanswered()));
    }

    void theTypedNameWinsOverTheFocus() {
        lutest::TempDir dir;
        lutest::write_file(dir.file("m42.fit"), "x");
        QFileDialog d(nullptr, "Save As Type", QString::fromStdString(dir.path().string()));
        d.setOption(QFileDialog::DontUseNativeDialog);
        d.setAcceptMode(QFileDialog::AcceptSave);
        // Puts the existing m42.fit in the name field. If the answer did not replace it, accepting
        // would raise the overwrite question and the guard would fail the test.
        d.selectFile("m42.fit");
        const QString wanted = QString::fromStdString(dir.file("out.fit"));
        lutest::answer_file_dialog(wanted);
        QCOMPARE(d.exec(), int(QDialog::Accepted));
        QCOMPARE(d.selectedFiles(), QStringList{wanted});
    }
};

QTEST_MAIN(GuardTest)
#include "test_viewer_guard.moc"
