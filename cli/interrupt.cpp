#include "interrupt.h"

void lumkit::remove_unfinished_outputs() {
    // The FITS writer writes under a temporary name and removes it itself on
    // every path that returns; nothing else registers temporaries yet.
}
