#pragma once

#include <QElapsedTimer>
#include <QWidget>

#include <vector>

class QToolButton;

/**
 * A pair of small arrow buttons that count a position up and down within a
 * range, as an up-down control beside a free-text edit. Holding a button
 * repeats; after one second it steps by 1, after two by 4.
 */
class CUpDown : public QWidget {
    Q_OBJECT
public:
    explicit CUpDown(QWidget* parent = nullptr);

    void setRange(int min, int max);
    int minimum() const { return m_min; }
    int maximum() const { return m_max; }
    /// Sets the position (clamped to the range) without emitting moved().
    void setPosition(int p);
    int position() const { return m_position; }
    /// Steps as the user does: emits moved() when the position changes.
    void step(int delta);
    /// Off: a held button always steps by 1.
    void setAccelerated(bool on) { m_accelerated = on; }
    /// A held button steps by `step` once it has been held `after_ms`.
    struct Acceleration {
        int after_ms;
        int step;
    };
    /// Replaces the steps of a held button (in increasing `after_ms`).
    void setAccelerations(std::vector<Acceleration> steps) { m_accelerations = std::move(steps); }

signals:
    void moved(int position);

private:
    void pressed();
    void clicked(QToolButton* button, int direction);
    int acceleratedStep() const;

    QToolButton* m_up;
    QToolButton* m_down;
    QElapsedTimer m_held;
    bool m_holding = false;
    bool m_accelerated = true;
    std::vector<Acceleration> m_accelerations{{2000, 4}};
    int m_min = 0;
    int m_max = 100;
    int m_position = 0;
};
