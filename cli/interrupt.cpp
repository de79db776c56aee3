#include "interrupt.h"

#include "lucam/luRawFile.h"
#include "luclip/luAviDll.h"
#include "lucore/luSaveFiles.h"

void lumkit::remove_unfinished_outputs() {
    // Every writer registers its temporary beside the output; these remove
    // those still open (TIFF, BMP, JPEG; PSD; an AVI not yet closed).
    lu_remove_save_temporaries();
    luRawFile::remove_unfinished_files();
    AVIDLL_RemoveUnfinished();
}

void lumkit::stop_slow_decodes() {
    luRawFile::set_cancel(true);
}
