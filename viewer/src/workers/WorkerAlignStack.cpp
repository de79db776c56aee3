#include "lumora/WorkerAlignStack.h"

int WorkerAlignStack::total_steps() {
    mtLock lock(m_mutex);
    return 2 * int(m_inputs.size());
}

bool WorkerAlignStack::run() {
    reset_steps();
    m_results.clear();
    luImageMatcher matcher(this);
    if (m_mode == AlignStack)
        matcher.align_stack_images(m_stacked, m_inputs, m_results);
    return steps_done() == total_steps();
}
