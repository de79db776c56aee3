/*
 * Two stacked arrow buttons that move a position within a range, by larger steps the longer one is
 * held. A press starts the m_held timer, and each click then asks acceleratedStep() for its step
 * size. Only step() emits moved(); setRange() and setPosition() change the position silently.
 */
#include "lumora/CUpDown.h"

#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>

CUpDown::CUpDown(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    m_up = new QToolButton(this);
    m_down = new QToolButton(this);
    m_up->setArrowType(Qt::UpArrow);
    m_down->setArrowType(Qt::DownArrow);
    for (QToolButton* b : {m_up, m_down}) {
        b->setAutoRepeat(true);
        b->setFixedSize(16, 11);
        b->setFocusPolicy(Qt::NoFocus);
        layout->addWidget(b);
        connect(b, &QToolButton::pressed, this, &CUpDown::pressed);
    }
    connect(m_up, &QToolButton::clicked, this, [this] { clicked(m_up, 1); });
    connect(m_down, &QToolButton::clicked, this, [this] { clicked(m_down, -1); });
}

void CUpDown::setRange(int min, int max) {
    m_min = min;
    // A maximum below the minimum is raised to it, so that std::clamp gets valid bounds:
    // setRange(5, 3) gives 5 to 5.
    m_max = std::max(min, max);
    m_position = std::clamp(m_position, m_min, m_max);
}

void CUpDown::setPosition(int p) {
    m_position = std::clamp(p, m_min, m_max);
}

void CUpDown::step(int delta) {
    const int p = std::clamp(m_position + delta, m_min, m_max);
    if (p == m_position)
        return;
    m_position = p;
    emit moved(p);
}

// An auto-repeating button sends pressed() and clicked() on every repeat and
// stays down until the user lets go.
void CUpDown::pressed() {
    // Restarting the timer on a repeat would keep the elapsed time near zero and the step from
    // growing.
    if (!m_holding)
        m_held.start();
    m_holding = true;
}

void CUpDown::clicked(QToolButton* button, int direction) {
    // The step comes before m_holding is cleared, because acceleratedStep() reads it.
    step(direction * acceleratedStep());
    if (!button->isDown())
        m_holding = false;
}

int CUpDown::acceleratedStep() const {
    int step = 1;
    if (!m_accelerated || !m_holding)
        return step;
    // The last entry reached wins, so m_accelerations must be in ascending order of after_ms.
    for (const Acceleration& a : m_accelerations)
        if (m_held.elapsed() >= a.after_ms)
            step = a.step;
    return step;
}
