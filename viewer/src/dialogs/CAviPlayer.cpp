/*
 * Steps through and plays the video that the document has open. The dialog does not hold the
 * video; its methods ask the document again, so a closed or replaced image just makes them do
 * nothing. Buttons, slider and timer all change frames through showFrame, which also updates the
 * display and tells listeners. A nonzero m_timer means that playback is running.
 */
#include "lumora/CAviPlayer.h"

#include "lumora/CLumoraDoc.h"
#include "lumora/DialogParts.h"
#include "lumora/LumoraText.h"

#include "lucore/luImageFileAvi.h"

#include <QComboBox>
#include <QGridLayout>
#include <QLabel>
#include <QPushButton>
#include <QSlider>
#include <QTimerEvent>

namespace {

// The cast gives null if the open image is not an AVI, and also if there is no image.
luImageFileAvi* current_video() {
    CLumoraDoc* doc = CLumoraDoc::instance();
    return doc ? dynamic_cast<luImageFileAvi*>(doc->GetImage()) : nullptr;
}

} // namespace

CAviPlayer::CAviPlayer(QWidget* parent) : QDialog(parent) {
    setObjectName("aviPlayer");
    setWindowTitle("AVI Player");
    setModal(false);
    buildControls();
    showState();
}

CAviPlayer::~CAviPlayer() = default;

void CAviPlayer::buildControls() {
    auto* grid = new QGridLayout(this);
    auto* previous = lumora::dialog_button(this, "| <", "previousButton");
    auto* next = lumora::dialog_button(this, "> |", "nextButton");
    auto* play = lumora::dialog_button(this, "Play", "playButton");
    auto* stop = lumora::dialog_button(this, "Stop", "stopButton");
    m_fps = new QComboBox(this);
    m_fps->setObjectName("fpsCombo");
    // OnPlay converts the selected text to a number, so entries must stay plain integers.
    m_fps->addItems({"15", "10", "5", "3", "2", "1"});
    m_fps->setCurrentText("5");
    m_slider = new QSlider(Qt::Horizontal, this);
    m_slider->setObjectName("frameSlider");
    m_slider->setRange(0, 0);
    grid->addWidget(previous, 0, 0);
    grid->addWidget(next, 0, 1);
    grid->addWidget(play, 0, 2);
    grid->addWidget(stop, 0, 3);
    grid->addWidget(m_fps, 0, 4);
    grid->addWidget(new QLabel("fps", this), 0, 5);
    grid->addWidget(m_slider, 1, 0, 1, 6);
    resize(380, 90);
    connect(previous, &QPushButton::clicked, this, &CAviPlayer::OnPrevious);
    connect(next, &QPushButton::clicked, this, &CAviPlayer::OnNext);
    connect(play, &QPushButton::clicked, this, &CAviPlayer::OnPlay);
    connect(stop, &QPushButton::clicked, this, &CAviPlayer::OnStop);
    connect(m_slider, &QSlider::sliderReleased, this, &CAviPlayer::OnSliderReleased);
}

// Frame indices start at 0 but the title counts from 1: index 0 of 10 reads "frame 1 of 10".
// Setting the slider here does not emit sliderReleased, so it cannot loop back into showFrame.
void CAviPlayer::showState() {
    luImageFileAvi* video = current_video();
    if (!video)
        return;
    const int count = video->frame_count();
    m_slider->setRange(0, std::max(0, count - 1));
    m_slider->setValue(video->frame_index());
    setWindowTitle(lumora::format_text("AVI (frame %i of %i)", video->frame_index() + 1, count));
}

// select_frame returning n counts as success; otherwise n moves on by direction, 1 or -1, and
// wraps at the ends. With 10 frames, a failure at 9 going forward tries 0 next.
void CAviPlayer::showFrame(int n, int direction) {
    luImageFileAvi* video = current_video();
    if (!video)
        return;
    const int count = video->frame_count();
    // A frame the video cannot give is passed over, at most once round.
    for (int tries = 0; tries < count && video->select_frame(n) != n; ++tries) {
        n += direction;
        if (n < 0)
            n = count - 1;
        if (n >= count)
            n = 0;
    }
    showState();
    lumora::repaint_view();
    // Reports the frame the video is really on, which may differ from the one requested.
    emit frameShown(video->frame_index());
}

// Stops playback first so the timer does not move on from the chosen frame. From the first frame
// it wraps to the last.
void CAviPlayer::OnPrevious() {
    OnStop();
    luImageFileAvi* video = current_video();
    if (!video)
        return;
    const int index = video->frame_index();
    showFrame(index < 1 ? video->frame_count() - 1 : index - 1, -1);
}

void CAviPlayer::OnNext() {
    OnStop();
    luImageFileAvi* video = current_video();
    if (!video)
        return;
    const int index = video->frame_index();
    showFrame(index + 1 >= video->frame_count() ? 0 : index + 1, 1);
}

void CAviPlayer::OnPlay() {
    Play(m_fps->currentText().toInt());
}

// Stopping first removes a running timer; a second one would otherwise tick beside it. A rate of
// zero or less, which toInt() also gives for unreadable text, becomes 5.
void CAviPlayer::Play(int fps) {
    OnStop();
    if (!current_video())
        return;
    if (fps <= 0)
        fps = 5;
    // Whole milliseconds, rounded down: 15 fps gives 66 and 5 fps gives 200.
    m_interval = 1000 / fps;
    m_timer = startTimer(m_interval, Qt::PreciseTimer);
}

// May be called when nothing is playing, because 0 stands for no timer.
void CAviPlayer::OnStop() {
    if (m_timer != 0)
        killTimer(m_timer);
    m_timer = 0;
    m_interval = 0;
}

void CAviPlayer::timerEvent(QTimerEvent* event) {
    // Timers other than the playback timer belong to the base class.
    if (event->timerId() != m_timer || m_timer == 0) {
        QDialog::timerEvent(event);
        return;
    }
    luImageFileAvi* video = current_video();
    // Playing ends on the last frame; "> |" goes on to the first.
    if (!video || video->frame_index() + 1 >= video->frame_count()) {
        OnStop();
        return;
    }
    showFrame(video->frame_index() + 1, 1);
}

// Playback is not stopped: the next tick continues from the frame picked here.
void CAviPlayer::OnSliderReleased() {
    if (current_video())
        showFrame(m_slider->value(), 1);
}

void CAviPlayer::closeEvent(QCloseEvent* event) {
    QDialog::closeEvent(event);
    reject();
}

// The timer is stopped before hiding so that it does not tick while deletion is pending. The base
// version is not called, so closing() is the signal to listen for.
void CAviPlayer::reject() {
    OnStop();
    emit closing();
    hide();
    deleteLater();
}
