// How long a rendering is in frames and where each frame lies in time. The
// render thread and the encode job count frames alike, so both take the
// count from here.
#pragma once

#include <cstdint>

namespace tamrel {

// trunc(P × c) with P = durationMs × fps in double and c = 0.001 held in
// extended precision, just below 0.001, the product rounded to extended
// before the truncation: 10000 ms at 25 fps give 249 frames, at 30 fps 300.
// 0 for a negative or undefined product; at most INT32_MAX.
int32_t RenderFrameCount(int32_t durationMs, double fps);

// The frames a rendering delivers: every frame that starts inside the show,
// ceil(durationMs × fps / 1000) with a product within a trillionth of a
// whole number counted as that number (10000 ms at 25 fps: 250, at 30 fps:
// 300). That is RenderFrameCount and a closing frame at its own time, which
// the clamp keeps within the show, so that the show's last picture (a
// clip's last frame) is delivered too, and never a frame past the end where
// the truncated count is already whole; 0 for an empty rendering.
int32_t DeliveredFrameCount(int32_t durationMs, double fps);

// round(index / fps × 1000) in double, halves to even, then clamped to 0
// and to durationMs − 1 (in that order, so an empty rendering gives -1).
int32_t RenderFrameTimeMs(int32_t index, double fps, int32_t durationMs);
// The same for the second field of an interlaced frame: index + 0.5, the
// sum in single precision.
int32_t RenderSecondFieldTimeMs(int32_t index, double fps, int32_t durationMs);

}  // namespace tamrel
