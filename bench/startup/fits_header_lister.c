/* The baseline of a program's start-up: cfitsio listing one FITS header. */
#include <fitsio.h>
#include <stdio.h>

int main(int argc, char** argv) {
    fitsfile* f = NULL;
    int status = 0, keys = 0;
    char card[FLEN_CARD];
    if (argc < 2 || fits_open_file(&f, argv[1], READONLY, &status))
        return 1;
    fits_get_hdrspace(f, &keys, NULL, &status);
    for (int i = 1; i <= keys; ++i)
        if (!fits_read_record(f, i, card, &status))
            puts(card);
    fits_close_file(f, &status);
    return status != 0;
}
