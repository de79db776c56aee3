/*
 * Saves a sequence as AVI; m_inputs, m_options and m_output must point to objects before run().
 */
#include "lumora/WorkerSequenceToAVI.h"

int WorkerSequenceToAVI::total_steps() {
    mtLock lock(m_mutex);
    return int(m_inputs->size());
}

bool WorkerSequenceToAVI::run() {
    reset_steps();
    luImageSequence sequence(this);
    return sequence.saveToAvi(*m_inputs, *m_options, *m_output);
}
