// Renderer internals visible to tests and tools (not to the game).
#pragma once

namespace eng::render {

// GL objects (textures, buffers, vertex arrays, framebuffers, renderbuffers,
// shaders, programs) the renderer currently owns. 0 once the display is closed.
int live_gl_objects();
// True when a display with a usable GL 3.3 context is open and set up.
bool gl_ready();
// Number of samples of the multisampled back buffer (0: none).
int multisample_samples();

// Draws with the reference path: the renderer's earlier shaders and ordering,
// kept so that benchmarks and the screenshot test can set the faster path
// beside it on the same scene. Off by default; takes effect at the next frame.
void set_reference_path(bool on);
bool reference_path();
// The render scale's scale-up done on the CPU (read back, scaled, copied in)
// rather than by a full-window draw. Chosen when a display opens: on for
// software renderers, where a full-window draw costs as much as a quarter of
// the scene. Set here to compare the two.
void set_cpu_upscale(bool on);
bool cpu_upscale();

// Draw calls of the last RenderWorld that sampled their textures' level 0
// without mip levels, every pixel being shown at least that large.
int level0_draws();

}  // namespace eng::render
