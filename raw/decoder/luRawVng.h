#pragma once

// The variable-number-of-gradients de-mosaic of LibRaw, computed on all cores.
//
// LibRaw's vng_interpolate() runs lin_interpolate() and then computes every
// pixel of rows and columns 2 to n-3 from the 5 x 5 bilinear pixels around it,
// keeping each result in a ring of row buffers until no later row reads the
// old value. Every result thus depends on the bilinear image alone, so the
// rows can be computed in any order. vng_pass() does that pass over the rows in
// parallel and gives the same samples as LibRaw 0.20.2, bit for bit.
//
// Use, inside LibRaw's interpolate_bayer_cb, when the chosen quality is VNG:
//   if (vng_supported(width, height, filters, colors)) {
//       lin_interpolate();
//       if (!vng_pass(image, width, height, filters, colors))
//           throw std::bad_alloc();  // dcraw_process reports it as out of memory
//   } else {
//       vng_interpolate();
//   }
// The check must come first: LibRaw's own pass starts with lin_interpolate()
// again and would not give the same image after a second one.
//
// Differences from LibRaw's loop:
// - In a 3-colour image the fourth sample of each pixel keeps its value;
//   LibRaw leaves there whatever its row buffer last held. Nothing after the
//   de-mosaic reads that sample of a 3-colour image.
// - The pass reports no progress and checks no cancel flag: on many cores it
//   takes a few tens of milliseconds, and LibRaw checks again when it resumes.
namespace lucam {

/// True when vng_pass() handles the image: a Bayer pattern (`filters` > 1000,
/// whose colour at (row, col) is filters >> (((row << 1 & 14) | (col & 1)) << 1) & 3),
/// 3 or 4 colours, and at least 6 x 6 pixels (LibRaw opens nothing below 22 x 22;
/// under 6 rows its own pass writes rows that it never computed).
bool vng_supported(int width, int height, unsigned filters, int colors);

/// Replaces the bilinear `image` (width x height pixels of 4 samples, as
/// lin_interpolate() leaves it) by its VNG de-mosaic. Rows and columns 0, 1,
/// n-2 and n-1 stay as they are.
///
/// Threads: OpenMP, one band of rows for each of omp_get_max_threads(),
/// static schedule; the call returns when all are done. Nothing else may
/// touch `image` meanwhile. Memory: 7 rows of the width per thread (the two
/// first and two last rows of its band, which its neighbours read, and a ring
/// of three), whatever the height, plus a table of 16 positions of the pattern.
///
/// False, with `image` untouched, when vng_supported() is false or the ring
/// cannot be allocated. Throws nothing.
bool vng_pass(unsigned short (*image)[4], int width, int height, unsigned filters, int colors);

} // namespace lucam
