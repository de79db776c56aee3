/*
 * Converts a sequence or exports it to AVI, as m_mode says; the step total follows the same
 * choice.
 */
#include "lumora/WorkerSequence.h"

int WorkerSequence::total_steps() {
    mtLock lock(m_mutex);
    switch (m_mode) {
    case Convert:
        return int(m_inputs.size());
    case AviExport:
        return m_export.frames;
    default:
        return 1;
    }
}

bool WorkerSequence::run() {
    reset_steps();
    luImageSequence sequence(this);
    switch (m_mode) {
    case Convert:
        return sequence.convert(m_inputs, m_convert, m_folder);
    case AviExport:
        // The emptiness test must come first, as front() needs an element.
        return !m_inputs.empty() && sequence.AviExport(m_inputs.front(), m_export, m_folder);
    default:
        return false;
    }
}
