// Bilinear scaling of an RGBA8 picture on the CPU, for software GL: there a
// full-window textured draw costs about as much as drawing the scene at a
// quarter of its pixels, while reading the small picture back, scaling it here
// and copying the result in plainly costs a few milliseconds. No GL here.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace eng::render {

// Scales src (sw x sh pixels, rows packed) to dst (dw x dh), each destination
// pixel's centre mapped into the source as GL's bilinear filter with clamped
// edges maps it. Rows [row_begin, row_end) of dst only, so that threads can
// share the work. Channels are blended with 8-bit weights. With `flip` the
// rows are stored in dst in the opposite order (row y at dh - 1 - y), as a
// window's back buffer holds them.
void upscale_rows(const std::uint32_t* src, int sw, int sh, std::uint32_t* dst, int dw, int dh, int row_begin,
                  int row_end, bool flip = false);

// The whole picture, split between this thread and one more when it is large.
void upscale(const std::vector<std::uint32_t>& src, int sw, int sh, std::vector<std::uint32_t>& dst, int dw, int dh,
             bool flip = false);

// The same in `bands` bands of stored rows, shared between this thread and
// one more; done(first_row, rows) is called on this thread for each band as
// soon as it is written, in the order of the stored rows, so that the caller
// can pass a band on while the rest is still being scaled.
void upscale_bands(const std::vector<std::uint32_t>& src, int sw, int sh, std::vector<std::uint32_t>& dst, int dw,
                   int dh, bool flip, int bands, const std::function<void(int, int)>& done);

}  // namespace eng::render
