// Shows for the render tests: flat colour pictures made by the ffmpeg tool,
// projects of such slides written by the project writer, and the video-range
// YUV a colour becomes, to check the frames read back from the GPU.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "formats/objtext/kxIni.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/encoder/ffmpeg/EncoderTestKit.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {

// A GL test with the file accessor that transforms load their projects
// through, gone before the context.
class TransformGLTest : public GLTest {
 protected:
  void SetUp() override {
    GLTest::SetUp();
    fAccessor = NewDefaultAccessor();
  }
  void TearDown() override {
    fAccessor.Reset();
    GLTest::TearDown();
  }

  TRef<TZylFileAccessor> fAccessor;
};

struct TRGB {
  int32_t R, G, B;
};
inline constexpr TRGB kRed{255, 0, 0};
inline constexpr TRGB kBlue{0, 0, 255};
inline constexpr TYUV kVideoBlack{16, 128, 128};

// A PNG of one colour ("red", "blue" ...) at the size.
std::string ColourPicture(const std::string& colour, int32_t width, int32_t height);

// Slides of solid pictures, one after the other; transitionMs > 0 enters
// each later slide with a dissolve of that length at the previous one's end.
struct TColourSlide {
  std::string Colour;
  int32_t DurationMs;
};
projectfiles::TProjectWriter ColourProject(int32_t width, int32_t height, std::initializer_list<TColourSlide> slides,
                                           int32_t transitionMs = 0);

// The project the converter writes for a clip: a black background over the
// whole frame and the clip over it, fitted to the frame, the clip object with the keys the
// converter gives it (a trim start shortens the slide), a cut. More: further
// pictures over the clip.
projectfiles::TProjectWriter ConverterClipProject(const std::string& clip, TPoint frame, int32_t durationMs,
                                                  int32_t startMs = 0,
                                                  std::vector<projectfiles::TSlideMedia> more = {});

// One slide of the converter's show ("Join all files" makes one a file).
struct TConverterClip {
  std::string File;
  int32_t SlideMs = 0;  // the slide's length: the clip's from the trim start
  int32_t StartMs = 0;  // the trim start
  const char16_t* FitMode = u"PlaceInto";
  std::vector<projectfiles::TSlideMedia> More{};
  const char16_t* Background = u"0,0,0,255";  // the background rectangle's colour, "r,g,b,a"
};
// The converter's show of the clips, one slide each, entering with cuts, each
// over a background rectangle as the preset's slide template writes it.
projectfiles::TProjectWriter ConverterShowProject(const std::vector<TConverterClip>& clips, TPoint frame);

// The colour in limited-range YUV: Rec. 709, or Rec. 601 with rec601.
TYUV VideoYUV(TRGB colour, bool rec601 = false);
TYUV Mixed(TYUV a, TYUV b);
// Y, U and V of an "R8G8B8" frame, carried in red, green and blue.
TYUV YUVAt(TSysBitmap* frame, int32_t x, int32_t y);
::testing::AssertionResult YUVNear(TSysBitmap* frame, int32_t x, int32_t y, TYUV expected, int32_t tolerance);
// Every pixel of the rectangle within tolerance; names the first that is not.
::testing::AssertionResult AreaNear(TSysBitmap* frame, const TRect& area, TYUV expected, int32_t tolerance);

}  // namespace tamrel
