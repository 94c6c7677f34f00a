// Clips for the media benchmarks, made by the ffmpeg tool from its lavfi
// test source and kept in the temporary folder between runs.
#pragma once

#include <string>

#include "tests/kits/media/FFmpegTool.h"

namespace tamrel {

// The path of a 1080p H.264 clip of testsrc2 at the rate and duration, made
// once under the name; empty when the tool fails.
std::string BenchClip(const std::string& name, int rate, int seconds);

}  // namespace tamrel
