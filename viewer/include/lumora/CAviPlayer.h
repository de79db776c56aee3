#pragma once

#include <QDialog>

class QComboBox;
class QSlider;
class luImageFileAvi;

/**
 * "AVI Player": steps through and plays the frames of the AVI video that is
 * the viewer's current image, and repaints the view on every frame. Playing
 * runs a timer on the user-interface thread at the chosen frame rate. The
 * document keeps the one instance, which is destroyed when it closes.
 */
class CAviPlayer : public QDialog {
    Q_OBJECT
public:
    explicit CAviPlayer(QWidget* parent = nullptr);
    ~CAviPlayer() override;

    void OnPrevious();
    void OnNext();
    void OnPlay();
    void OnStop();
    /// With a video shown, starts the timer at `fps` frames per second (1000 / fps ms;
    /// 5 when fps <= 0).
    void Play(int fps);
    /// The slider was let go: its position becomes the frame.
    void OnSliderReleased();
    bool IsPlaying() const { return m_timer != 0; }
    /// The timer's interval in milliseconds, 0 when stopped.
    int Interval() const { return m_interval; }

    QComboBox* fpsCombo() const { return m_fps; }
    QSlider* slider() const { return m_slider; }

    void reject() override;

signals:
    /// The player is about to go; the document forgets it.
    void closing();
    /// A frame was shown (after the view's repaint was asked for).
    void frameShown(int index);

protected:
    void timerEvent(QTimerEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void buildControls();
    /// Selects frame `n` or the next one the video gives, stepping by `direction`.
    void showFrame(int n, int direction);
    void showState();

    QComboBox* m_fps = nullptr;
    QSlider* m_slider = nullptr;
    int m_timer = 0;
    int m_interval = 0;
};
