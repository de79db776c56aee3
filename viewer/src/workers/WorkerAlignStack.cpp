#include "lumora/WorkerAlignStack.h"

int WorkerAlignStack::total_steps() {
    mtLock lock(m_mutex);
    return 2 * int(m_inputs.size());
}

bool WorkerAlignStack::run() {
    reset_steps();
    m_results.clear();
    luImageMatcher matcher(this);
    if (m_mode != AlignStack)
        return steps_done() == total_steps();
    // Every frame must have been handled, and the stack must have been written:
    // a stack that could not be saved is a failed run, whatever the step count.
    const bool stacked = matcher.align_stack_images(m_stacked, m_inputs, m_results);
    return stacked && steps_done() == total_steps();
}
