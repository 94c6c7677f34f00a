// Small media files made by the ffmpeg tool from its lavfi test sources, once
// per build: each lands in <build>/media-fixtures under its name, written
// under a private name first and renamed into place, so test processes that
// run at the same time never see half a file.
#pragma once

#include <string>
#include <vector>

#include "core/base/kpTypes.h"
#include "tests/kits/media/FFmpegTool.h"

namespace tamrel {

// The path of the fixture, made with "ffmpeg <inputs and options> <path>"
// when missing; empty when the tool fails.
std::string MediaFixture(const std::string& name, const std::vector<std::string>& args);

// The common inputs: lavfi testsrc2 of a size and duration, 25 frames per
// second unless asked otherwise, and a sine tone of a duration.
std::vector<std::string> TestPattern(int width, int height, double seconds, double fps = 25);
std::vector<std::string> SineTone(double seconds);
// The fixture of both as an MP4: H.264 by libx264 at the preset (4:2:0) and
// AAC, as long as the shorter stream; the pattern at the frame rate, through
// the tool's video filter where one is given ("noise=..."), with further
// x264 options where given ({"-crf", "18"}).
std::string PatternWithToneFixture(const std::string& name, int width, int height, double seconds,
                                   const std::string& x264Preset, double fps = 25,
                                   const std::string& videoFilter = {},
                                   const std::vector<std::string>& x264Options = {});

// A copy of the clip whose middle third of bytes is overwritten with noise
// of a fixed seed, as a damaged disk or transfer leaves a file; made once
// per build under the name like the fixtures, empty when the clip is missing.
inline constexpr uint32_t kDamageSeed = 4242;
std::string DamagedCopyFixture(const std::string& clip, const std::string& name);
// 176x144 at 25 frames per second, 8 s, H.264 by libx264 (ultrafast, 4:2:0)
// with a key frame every second, with a 440 Hz AAC tone or without sound:
// damage in its middle leaves whole seconds before and after it intact.
std::string KeyedClipFixture(bool withSound);

// The fixtures the media tests share.
std::string H264Fixture();       // 320x240, 2 s, MP4
std::string Mpeg4Fixture();      // 320x240, 2 s, AVI
std::string OddMpeg4Fixture();   // 321x241 (odd sides, chroma of their own), 0.4 s, MPEG-4 in AVI
std::string Vp9Fixture();        // 320x240, 2 s, WebM
std::string VideoSecondFixture();  // Matroska: audio stream 0, H.264 video with B-frames stream 1
std::string TaggedFixture();     // Matroska with title, author, year, track ... tags

// Audio: a sine tone of 440 Hz at a rate, and a stereo tone with 440 Hz on
// the left and 660 Hz on the right (so that swapped or mixed channels show).
std::vector<std::string> SineTone(double seconds, int sampleRate);
std::vector<std::string> StereoTone(double seconds, int sampleRate);

// Audio fixtures of 3 s.
std::string WavMono22050Fixture();    // 16-bit mono 22050 Hz
std::string WavStereo44100Fixture();  // 16-bit stereo 44100 Hz
std::string Wav8BitFixture();         // 8-bit (unsigned) stereo 44100 Hz
std::string Wav6ChannelFixture();     // 16-bit 5.1 at 44100 Hz
std::string AacFixture();             // AAC stereo 48000 Hz in .m4a
std::string Mp3Fixture();             // MP3 stereo 44100 Hz
std::string Mp2Fixture();             // MP2 stereo 44100 Hz
std::string VorbisFixture();          // Vorbis stereo 44100 Hz in .ogg

// The tool's decoding of an audio file to signed 16-bit little-endian PCM
// with the output options given (e.g. {"-ar", "44100", "-ac", "2"}); made
// once per build like the fixtures.
std::vector<uint8_t> ToolPcm(const std::string& file, const std::vector<std::string>& options);

// The tool's decoded frames of a clip as raw 4:2:0 planes, optionally
// through a filter description; made once per build like the fixtures.
std::vector<uint8_t> ToolFrames(const std::string& clip, const std::string& filter = {});

// The bytes of a file (empty when it cannot be read).
std::vector<uint8_t> FileBytes(const std::string& path);

}  // namespace tamrel
