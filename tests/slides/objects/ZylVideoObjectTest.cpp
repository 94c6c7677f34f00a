// The video object and its clip wrappers on real clips, decoded by FFmpeg
// into real frame images on llvmpipe: the frame drawn for every output time
// when rendering for the encoder, the show-time to clip-time mapping, the
// geometry of flagged, rotated and interlaced sources, the sharing of one
// decoder per clip, and readiness.
#include "slides/objects/ZylVideoObject.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

#include "formats/services/ProjectServices.h"
#include "imaging/color/kxColorProfile.h"
#include "tests/slides/objects/VideoClipKit.h"

namespace tamrel::testing {
namespace {

using TKeys = std::vector<std::pair<std::string, std::string>>;

// Each fixture is 64 by 48 with the rate and count given, and the lengths used below follow from
// them: 300 frames at 25 fps make 12000 ms, which is what GetDuration reports without a "Duration"
// key. At 30000/1001 they make 10010 ms, and at 50 fps 6000 ms.
std::string Clip25() { return RateFixture("video-object-25.mp4", 64, 48, "25", 300); }
std::string ClipNtsc() { return RateFixture("video-object-ntsc.mp4", 64, 48, "30000/1001", 300); }
std::string Clip50() { return RateFixture("video-object-50.mp4", 64, 48, "50", 300); }
// 50 frames at 25 fps make 2000 ms, the SourceDuration expected once a clip is switched to this
// file.
std::string ShortClip() { return RateFixture("video-object-short.mp4", 64, 48, "25", 50); }

// The clip block and every object that names it carry this GUID. The wrapper key is built from it
// behind a repetition prefix, as in "0:" plus the GUID.
const std::string kClipGuid = "{5A0C1E00-0000-0000-0000-000000000001}";

// The block is taken by value, so the caller's block is left as it was. Keys are appended in the
// order of the list.
TBlockText WithKeys(TBlockText block, const TKeys& keys) {
  for (const auto& [key, value] : keys) block.Key(key, value);
  return block;
}

// --- Frame-exact rendering ---

struct TExactCase {
  const char* Name;
  std::string (*Clip)();
  // Sets the output times drawn and, together with Frames, the slide's length.
  double OutputFps;
  int32_t Frames;
  TKeys ClipKeys;    // of the "VideoClip"
  TKeys ObjectKeys;  // of the video object
  std::function<double(double)> ClipTime;  // expected clip time of a slide time
};

// The parameter is one TExactCase, and the suite name printed for it is its Name.
class FrameExactTest : public VideoSlideFixture, public ::testing::WithParamInterface<TExactCase> {};

TEST_P(FrameExactTest, EveryOutputFrameDrawsTheFrameOfItsClipTime) {
  const TExactCase& c = GetParam();
  const std::string clip = c.Clip();
  ASSERT_FALSE(clip.empty());
  TClipProjectText project;
  // The slide runs one second past the last output frame. For Rate25 that is 300 * 1000 / 25 =
  // 12000, plus 1000, giving 13000 ms; for RateNtsc it is about 10010 + 1000.
  project.SlideLengths = {static_cast<int32_t>(c.Frames * 1000 / c.OutputFps) + 1000};
  project.Clips = {WithKeys(VideoClipBlock(kClipGuid, clip), c.ClipKeys)};
  project.Slides = {{WithKeys(VideoObject(1).Key("ClipGUID", kClipGuid), c.ObjectKeys)}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  ASSERT_NE(video, nullptr);
  ASSERT_NE(video->Clip(), nullptr);
  // The clip's own frame rate and size are read from here, not from the case, so TimeToFrame below
  // uses the source's own timing.
  TFrameSource* source = video->Wrapper()->Source();
  ASSERT_NE(source, nullptr);
  const double rate = source->Params.FrameRate;
  // These are reference frames from the external tool as raw planar 4:2:0. A 64 by 48 frame is
  // 3072 luma bytes, or 4608 bytes with both chroma planes, and at least 50 frames must be
  // present.
  const std::vector<uint8_t> tool = ToolFrames(clip);
  const std::size_t lumaBytes = static_cast<std::size_t>(source->Params.Size.X) * source->Params.Size.Y;
  const std::size_t frameBytes = lumaBytes * 3 / 2;
  ASSERT_GE(tool.size(), frameBytes * 50);

  // In exact mode each draw gets the frame of its time rather than whatever is already decoded,
  // which is what the whole loop checks.
  fDrawer->Exact = true;
  int32_t previous = -1;
  for (int32_t i = 0; i < c.Frames; ++i) {
    // Output times are rounded to whole milliseconds. At 30 fps, frame 1 falls at 33 ms and frame
    // 2 at 67 ms.
    const double t = std::nearbyint(i * 1000 / c.OutputFps);
    const int32_t drawn = DrawAt(slide, t, video);
    // The expected index comes from the case's clip time plus 270 / rate ms (10.8 ms at 25 fps),
    // turned into a frame by the source's own TimeToFrame. For TrimmedAtDoubleSpeed, output frame
    // 10 at 400 ms maps to clip time 1800 ms.
    const auto expected = static_cast<int32_t>(source->TimeToFrame(c.ClipTime(t) + 270 / rate));
    ASSERT_EQ(drawn, expected) << "output frame " << i << " at " << t << " ms";
    // Each draw of the slide must hand the drawer exactly one frame; the fixture's Frames list
    // holds what the last draw produced.
    ASSERT_EQ(fDrawer->Frames.size(), 1u) << i;
    EXPECT_EQ(fDrawer->Frames[0].Frame, video->CurrentFrame()->Texture.Get());
    // The luma is compared on output frames 0, 37, 74 and so on, and only when the reference holds
    // the expected frame entirely.
    if (i % 37 == 0 && (expected + 1) * frameBytes <= tool.size()) {
      // This takes just the luma plane of reference frame `expected`: the first lumaBytes of that
      // frame's slot in the tool's buffer.
      const std::vector<uint8_t> want(tool.begin() + static_cast<std::ptrdiff_t>(expected * frameBytes),
                                      tool.begin() + static_cast<std::ptrdiff_t>(expected * frameBytes + lumaBytes));
      EXPECT_TRUE(Luma(fDrawer->Frames[0].Frame) == want) << "luma of source frame " << expected;
    }
    // FrameDone ends the output frame, so the next draw starts afresh with the next time.
    slide->FrameDone();
    previous = drawn;
  }
  EXPECT_GE(previous, 0);
}

// Each case gives the expected clip time of a slide time. Trimmed at double speed, t = 3960 gives
// 1000 + 7920 = 8920 ms; reversed over 11000 ms, t = 1960 gives 9040 ms; a multiplier of 0 is
// expected to play as 1.
INSTANTIATE_TEST_SUITE_P(
    Clips, FrameExactTest,
    ::testing::Values(
        TExactCase{"Rate25", Clip25, 25, 300, {{"Duration", "12000"}}, {}, [](double t) { return t; }},
        TExactCase{"RateNtsc", ClipNtsc, 30000.0 / 1001, 300, {{"Duration", "10010"}}, {}, [](double t) { return t; }},
        TExactCase{"Rate50", Clip50, 50, 300, {{"Duration", "6000"}}, {}, [](double t) { return t; }},
        TExactCase{"Rate25Into30", Clip25, 30, 300, {{"Duration", "12000"}}, {}, [](double t) { return t; }},
        TExactCase{"TrimmedAtDoubleSpeed", Clip25, 25, 100,
                   {{"Duration", "8000"}, {"StartVideoTime", "1000"}, {"FPSMultiplier", "2"}}, {},
                   [](double t) { return 1000 + 2 * t; }},
        TExactCase{"MultiplierZeroPlaysAtNormalSpeed", Clip25, 25, 100, {{"Duration", "12000"}, {"FPSMultiplier", "0"}},
                   {}, [](double t) { return t; }},
        TExactCase{"Reversed", Clip25, 25, 50, {{"Duration", "11000"}}, {{"Reverse", "1"}},
                   [](double t) { return 11000 - t; }},
        TExactCase{"SpeedSegments", Clip25, 25, 80, {{"Duration", "6000"}},
                   {{"UseSpeeds", "1"}, {"Speeds", "0,1,2000,2"}}, [](double t) { return t; }}),
    [](const auto& info) { return std::string(info.param.Name); });

// The clip is cut to 2000 ms, which is 50 frames of 40 ms, and plays backwards from its end.
TEST_F(VideoSlideFixture, AReversedClipDrawsFallingIndexes) {
  TClipProjectText project;
  project.SlideLengths = {3000};
  project.Clips = {VideoClipBlock(kClipGuid, Clip25()).Key("Duration", "2000")};
  project.Slides = {{VideoObject(1).Key("ClipGUID", kClipGuid).Key("Reverse", "1")}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  // A reversed object makes the wrapper's extractor run backwards.
  ASSERT_TRUE(video->Wrapper()->Extractor());
  EXPECT_TRUE(video->Wrapper()->Extractor()->Backwards());
  fDrawer->Exact = true;
  std::vector<int32_t> drawn;
  for (int32_t i = 0; i < 5; ++i) {
    drawn.push_back(DrawAt(slide, i * 40, video));
    slide->FrameDone();
  }
  // Five draws 40 ms apart step back one frame each, starting at index 50.
  EXPECT_EQ(drawn, (std::vector<int32_t>{50, 49, 48, 47, 46}));
}

// --- Mapping and geometry ---

class VideoMappingTest : public VideoSlideFixture {
protected:
  // Each call loads a fresh one-slide document of 10000 ms whose single object reads its own file,
  // outside the clip store. Later code reaches that slide through fSlides.back().
  TZylVideo* SingleVideo(const TKeys& keys, const std::string& file) {
    TClipProjectText project;
    project.SlideLengths = {10000};
    project.Slides = {{WithKeys(VideoObject(1).Key("FileName", file), keys)}};
    LoadDocument(project);
    return VideoAt(LoadSlide(0));
  }
};

// With StartZYLTime 1000, StartVideoTime 2000 and Duration 3000, slide times clamp to the window
// 2000 to 5000. So 999 gives 2000, 1500 gives 2000 + 500 = 2500, and 9000 gives 5000.
TEST_F(VideoMappingTest, ClipTimeFollowsStartTrimmingSpeedAndDirection) {
  struct TCase {
    TKeys Keys;
    double X, Expected;
  };
  const TKeys trimmed = {{"StartZYLTime", "1000"}, {"StartVideoTime", "2000"}, {"Duration", "3000"}};
  TKeys reversed = trimmed;
  reversed.emplace_back("Reverse", "1");
  // Reversed, the same window is read from its end: 0 gives 5000, 1500 gives 5000 - 500 = 4500,
  // and 9000 gives 2000.
  const TKeys doubled = {{"StartZYLTime", "1000"}, {"StartVideoTime", "1000"}, {"FPSMultiplier", "2"},
                         {"Duration", "6000"}};
  // At double speed from 1000, slide time 1500 gives 1000 + 2 * 500 = 2000, and 2500 gives 1000 +
  // 2 * 1500 = 4000.
  const TCase cases[] = {
      {trimmed, 0, 2000},    {trimmed, 999, 2000},  {trimmed, 1500, 2500}, {trimmed, 4000, 5000},
      {trimmed, 9000, 5000}, {reversed, 0, 5000},   {reversed, 1500, 4500}, {reversed, 9000, 2000},
      {doubled, 1500, 2000}, {doubled, 2500, 4000},
  };
  for (const TCase& c : cases) {
    TZylVideo* video = SingleVideo(c.Keys, Clip25());
    ASSERT_NE(video, nullptr);
    EXPECT_DOUBLE_EQ(video->ClipTime(c.X), c.Expected) << "x " << c.X << ", reverse " << video->Reverse;
  }
}

// One clip starts 500 ms into slide 0 and runs over three slides of 2000 ms each. ClipTime takes
// slide-local time, so the slide's start is added: on the third slide, 4000 + 1000 - 500 = 4500.
TEST_F(VideoMappingTest, AClipOverThreeSlidesKeepsItsOwnTimeline) {
  TClipProjectText project;
  project.SlideLengths = {2000, 2000, 2000};
  project.Clips = {VideoClipBlock(kClipGuid, Clip25())
                       .Key("Duration", "9000")
                       .Key("StartZYLTime", "500")
                       .Key("StartSlideIdx", "0")};
  for (int32_t i = 0; i < 3; ++i) project.Slides.push_back({VideoObject(i + 1).Key("ClipGUID", kClipGuid)});
  LoadDocument(project);
  TZylVideo* first = VideoAt(LoadSlide(0));
  TZylVideo* second = VideoAt(LoadSlide(1));
  TZylVideo* third = VideoAt(LoadSlide(2));
  EXPECT_DOUBLE_EQ(first->ClipTime(2000), 1500);
  // The second slide starts at show time 2000, so its time 0 is 2000 - 500 = 1500, the same clip
  // time as the first slide's end.
  EXPECT_DOUBLE_EQ(second->ClipTime(0), 1500);
  EXPECT_DOUBLE_EQ(second->ClipTime(300), 1800);
  EXPECT_DOUBLE_EQ(third->ClipTime(1000), 4500);
  // One repetition of the show: one wrapper for the clip.
  EXPECT_EQ(fHost->ClipWrapperCount(), 1);
  EXPECT_EQ(first->Wrapper(), third->Wrapper());
  // The key is the repetition index, a colon, and the GUID, so all three slides of repetition 0
  // find the same wrapper.
  EXPECT_EQ(first->Wrapper()->Key, u"0:" + UString(kClipGuid.begin(), kClipGuid.end()));
}

// A 720 by 576 frame flagged 4:3 gets AspectFactor 1.333333 * 576 / 720, about 1.0667. Its width
// becomes about 768 while the height stays 576.
TEST_F(VideoMappingTest, AFourToThreeFlaggedPalSourceIsStretched) {
  const std::string clip = MediaFixture(
      "video-object-pal43.mp4", {"-f", "lavfi", "-i", "testsrc2=size=720x576:rate=25", "-frames:v", "3", "-c:v",
                                 "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p", "-aspect", "4:3"});
  TZylVideo* video = SingleVideo({}, clip);
  ASSERT_TRUE(video->Wrapper()->Source());
  ASSERT_EQ(video->Wrapper()->Source()->Params.Aspect, tva_43);
  EXPECT_DOUBLE_EQ(video->AspectFactor, 1.333333 * 576 / 720);
  EXPECT_NEAR(video->Size.Width, 720 * 1.333333 * 576 / 720, 0.01);
  EXPECT_FLOAT_EQ(video->Size.Height, 576);
}

// The 64 by 48 source is turned upright to 48 by 64, then shown at the height of 48, so the width
// is 48 * 48 / 64 = 36.
TEST_F(VideoMappingTest, AutoRotateNinetySwapsTheSizeAndTurnsTheCrop) {
  // The tool's rotate=270 reads as 90 degrees clockwise.
  const std::string clip =
      MediaFixture("video-object-rotated.mp4", {"-i", ShortClip(), "-c", "copy", "-metadata:s:v:0", "rotate=270"});
  TZylVideo* video = SingleVideo({{"AutoRotate", "1"}}, clip);
  ASSERT_TRUE(video->Wrapper()->Source());
  ASSERT_EQ(video->Wrapper()->Source()->Params.Rotation, 90);
  EXPECT_FLOAT_EQ(video->Size.Width, 48.0f * 48 / 64);
  EXPECT_FLOAT_EQ(video->Size.Height, 48);

  // With AutoRotate, the four crop fields turn with the picture: the values 1, 2, 3, 4 land on
  // left 2, top 3, right 4 and bottom 1.
  TZylVideo* cropped = SingleVideo({{"AutoRotate", "1"}, {"CropRect", "1,2,3,4"}}, clip);
  EXPECT_FLOAT_EQ(cropped->Border.CropLeft, 2);
  EXPECT_FLOAT_EQ(cropped->Border.CropTop, 3);
  EXPECT_FLOAT_EQ(cropped->Border.CropRight, 4);
  EXPECT_FLOAT_EQ(cropped->Border.CropBottom, 1);
  // The same file without AutoRotate keeps the fields in order, so the first field is left and the
  // fourth is bottom.
  TZylVideo* upright = SingleVideo({{"CropRect", "1,2,3,4"}}, clip);
  EXPECT_FLOAT_EQ(upright->Border.CropLeft, 1);
  EXPECT_FLOAT_EQ(upright->Border.CropBottom, 4);
}

// The deinterlace name is matched whatever its case, and a crop of three fields is ignored as a
// whole.
TEST_F(VideoMappingTest, KeysAreReadWithTheirDefaultsAndClamps) {
  TZylVideo* video = SingleVideo({{"DeinterlaceType", "bOBeVeN"},
                                  {"Chromakey", "0.5,0.25,0.75"},
                                  {"ChromaEnable", "1"},
                                  {"ChromaDelta", "0.1"},
                                  {"CropRect", "1,2,3"}},
                                 Clip25());
  EXPECT_EQ(video->DeinterlaceType, TZylVideo::kDeinterlaceBobEven);
  EXPECT_TRUE(video->Chromakey.Enabled);
  EXPECT_FLOAT_EQ(video->Chromakey.Key[1], 0.25f);
  EXPECT_FLOAT_EQ(video->Chromakey.Key[2], 0.75f);
  EXPECT_FLOAT_EQ(video->Border.CropLeft, 0);  // three fields: no crop
  EXPECT_EQ(video->ImageIndex, TZylVideo::kNoImageIndex);
  EXPECT_DOUBLE_EQ(video->GetDuration(), 12000);  // the whole file without "Duration"

  // An unknown deinterlace name falls back to automatic, and a chroma key of two fields leaves the
  // key at zero.
  TZylVideo* other = SingleVideo({{"DeinterlaceType", "Zigzag"}, {"Chromakey", "1,2"}}, Clip25());
  EXPECT_EQ(other->DeinterlaceType, TZylVideo::kDeinterlaceAuto);
  EXPECT_FLOAT_EQ(other->Chromakey.Key[0], 0);
}

// Of the three chroma key fields, the second and third go to the drawer as U and V, and
// ChromaDelta becomes the threshold.
TEST_F(VideoMappingTest, ChromaKeyReachesTheDrawerAsUAndV) {
  TZylVideo* video = SingleVideo({{"Chromakey", "0.5,0.25,0.75"}, {"ChromaEnable", "1"}, {"ChromaDelta", "0.1"}},
                                 Clip25());
  fDrawer->Exact = true;
  DrawAt(fSlides.back().Get(), 0, video);
  ASSERT_EQ(fDrawer->Frames.size(), 1u);
  const TVideoDrawParams& params = fDrawer->Frames[0].Params;
  EXPECT_EQ(params.ChromaKey, 1);
  EXPECT_FLOAT_EQ(params.KeyU, 0.25f);
  EXPECT_FLOAT_EQ(params.KeyV, 0.75f);
  EXPECT_FLOAT_EQ(params.KeyThreshold, 0.1f);
  // A progressive clip is drawn with no deinterlacing stage.
  EXPECT_EQ(params.Deinterlace, 0);
  EXPECT_EQ(params.ColorMatrix, kColorMatrixBT601);  // an untagged standard-definition clip
  fSlides.back()->FrameDone();
}

// Antialiasing defaults to on. AntialiasedBorder alone can turn it off, and an explicit
// Antialiased key overrides AntialiasedBorder.
TEST_F(VideoMappingTest, AntialiasingReachesTheDrawerWithTheBorderKeyAsDefault) {
  const struct {
    TKeys Keys;
    uint8_t Perspective;
  } cases[] = {
      {{}, 1},
      {{{"Antialiased", "0"}}, 0},
      {{{"AntialiasedBorder", "0"}}, 0},
      {{{"AntialiasedBorder", "0"}, {"Antialiased", "1"}}, 1},
  };
  for (const auto& c : cases) {
    TZylVideo* video = SingleVideo(c.Keys, Clip25());
    // The fixture's drawer is shared across iterations, so frames recorded by the previous case
    // are cleared first.
    fDrawer->Frames.clear();
    fDrawer->Exact = true;
    DrawAt(fSlides.back().Get(), 0, video);
    ASSERT_EQ(fDrawer->Frames.size(), 1u);
    // The key count is printed to tell the cases apart on failure.
    EXPECT_EQ(fDrawer->Frames[0].Params.Perspective, c.Perspective) << c.Keys.size();
    fSlides.back()->FrameDone();
  }
}

// A transform that changes nothing yet counts as a conversion.
class TStandInTransform : public TColorTransform {
 public:
  using TColorTransform::TColorTransform;
  // The bitmap is left unchanged, but because a transform object exists, the profiles count as
  // converted.
  void Apply(TBitmap*) override {}
};
// This matches the shape of the color-transform hook and is installed in place of the normal one
// on the second pass below.
TRef<TColorTransform> MakeStandInTransform(TColorProfile* source, TColorProfile* destination) {
  return MakeRef<TStandInTransform>(source, destination);
}

// Frames are graded through the cube from the source's space to the output
// profile; when no conversion applies the cube would be the identity, and
// the frame goes ungraded (the drawer then reads no cube).
TEST_F(VideoSlideFixture, FramesAreColourGradedOnlyWhenAConversionApplies) {
  // The Adobe RGB profile must be loaded, since it serves as the output profile that forces a
  // conversion.
  ASSERT_NE(ProfileAdobeRGB, nullptr);
  TClipProjectText project;
  project.SlideLengths = {3000};
  project.Slides = {{VideoObject(1).Key("FileName", Clip25()).Add(KeyPoint("0"))}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  fDrawer->Exact = true;
  // The hook and the color management flag are process-wide, so both are saved here and put back
  // at the end of the test.
  const TGetColorTransformFunc savedHook = GetColorTransformHook;
  const bool savedManaged = ColorManagementEnabled.load();
  ColorManagementEnabled = true;
  for (const bool converted : {false, true}) {
    SCOPED_TRACE(converted ? "converted" : "no conversion");
    // Only the second pass installs the converting hook and an output profile; the first runs with
    // management on but nothing to convert.
    if (converted) {
      GetColorTransformHook = TGetColorTransformFunc::Of<&MakeStandInTransform>();
      SetOutputColorProfile(ProfileAdobeRGB, false);
    }
    EXPECT_EQ(video->OwnColorGrade() != nullptr, converted);
    fDrawer->Frames.clear();
    DrawAt(slide, 0, video);
    ASSERT_EQ(fDrawer->Frames.size(), 1u);
    // Grading shows in the draw parameters as a nonzero Mode and a cube table, and both must be
    // absent when nothing converts.
    EXPECT_EQ(fDrawer->Frames[0].Params.Grade.Mode != 0, converted);
    EXPECT_EQ(fDrawer->Frames[0].Params.Grade.TableA != nullptr, converted);
    slide->FrameDone();
  }
  SetOutputColorProfile(nullptr, false);
  GetColorTransformHook = savedHook;
  ColorManagementEnabled = savedManaged;
}

// An opaque frame over the whole viewport hides the slide's background:
// it is not drawn under the frame, but is where the frame leaves part of
// the viewport.
TEST_F(VideoSlideFixture, TheBackgroundIsLeftOutOnlyUnderAnOpaqueFrameOverTheViewport) {
  TClipProjectText project;
  project.SlideLengths = {3000};
  project.Slides = {{VideoObject(1).Key("FileName", Clip25()).Add(KeyPoint("0"))}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  // A solid background gives the background a fill the drawer counts, so its absence can be
  // measured.
  slide->Background.Style = kBackSolid;
  TZylVideo* video = VideoAt(slide);
  fDrawer->Exact = true;
  // The time must be set before GetCorners reads the object's position.
  slide->SetTime(true, 0);
  T3DPoint corners[4];
  video->GetCorners(corners, 0);
  // Corners 0 and 2 are opposite corners of the frame, rounded to whole pixels to give its
  // rectangle on screen.
  const float left = std::nearbyint(corners[0].X), top = std::nearbyint(corners[0].Y);
  const float width = std::nearbyint(corners[2].X) - left, height = std::nearbyint(corners[2].Y) - top;
  ASSERT_GT(width, 0);
  ASSERT_GT(height, 0);
  // A viewport over the frame exactly, then one a pixel wider.
  const struct {
    float Extra;
    bool Hidden;
    const char* Name;
  } cases[] = {{0, true, "the frame's own rectangle"}, {1, false, "one pixel wider"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    TDrawState state;
    state.Viewport = {0, 0, static_cast<int32_t>(width + c.Extra), static_cast<int32_t>(height)};
    state.ViewRect = {0, 0, width + c.Extra, height};
    state.ViewSize = {width + c.Extra, height};
    // The origin is shifted so that the frame's top-left corner lands on the viewport's origin.
    state.PixelOrigin = {-left, -top};
    fScreen->SetDrawState(state);
    fDrawer->Fills = 0;
    DrawAt(slide, 0, video);
    EXPECT_EQ(fDrawer->Frames.size(), 1u);
    // No fill at all means the background was skipped; one extra pixel of viewport width must
    // bring it back.
    EXPECT_EQ(fDrawer->Fills == 0, c.Hidden);
    slide->FrameDone();
  }
}

// --- Frames decoded at the size they are drawn at ---

std::string LargeClip() { return RateFixture("video-object-960.mp4", 960, 720, "25", 25); }

struct TDecodeSizeCase {
  const char* Name;
  std::string (*Clip)();
  TKeys ObjectKeys;
  std::vector<TBlockText> KeyPoints;
  bool Resampled;  // the frames drawn last are decoded at the size drawn
};
// Lets gtest name a failing case by its Name instead of dumping the struct's bytes.
void PrintTo(const TDecodeSizeCase& c, std::ostream* out) { *out << c.Name; }

class DecodeSizeTest : public VideoSlideFixture, public ::testing::WithParamInterface<TDecodeSizeCase> {
protected:
  // Slide units on target pixels one for one.
  void DrawOneForOne() {
    TDrawState state;
    state.Viewport = {0, 0, 640, 360};
    state.ViewRect = {0, 0, 640, 360};
    state.ViewSize = {640, 360};
    fScreen->SetDrawState(state);
  }
  // Draws frame after frame; the images drawn.
  std::vector<T3DYUV*> DrawFrames(TZylSlide* slide, TZylVideo* video, int32_t count) {
    std::vector<T3DYUV*> drawn;
    for (int32_t i = 0; i < count; ++i) {
      DrawAt(slide, 40.0 * i, video);
      if (!fDrawer->Frames.empty()) drawn.push_back(fDrawer->Frames.back().Frame);
      slide->FrameDone();
    }
    return drawn;
  }
};

// A clip drawn smaller than its frames, still, upright and on whole pixels
// comes to be decoded resampled to the size drawn; one that moves, that is
// keyed or that is drawn enlarged keeps its frames' own size.
TEST_P(DecodeSizeTest, OnlyAStillReducedFrameIsDecodedAtTheSizeDrawn) {
  const TDecodeSizeCase& c = GetParam();
  const std::string clip = c.Clip();
  ASSERT_FALSE(clip.empty());
  TBlockText object = WithKeys(VideoObject(1).Key("FileName", clip), c.ObjectKeys);
  for (const TBlockText& point : c.KeyPoints) object.Add(point);
  TClipProjectText project;
  project.SlideLengths = {3000};
  project.Slides = {{object}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  fDrawer->Exact = true;
  DrawOneForOne();
  slide->SetTime(true, 0);
  T3DPoint corners[4];
  video->GetCorners(corners, 0);
  // The drawn size is the rounded span between opposite corners, compared directly with the
  // decoded image's Width and Height.
  const TPoint drawn{static_cast<int32_t>(std::lround(corners[2].X - corners[0].X)),
                     static_cast<int32_t>(std::lround(corners[2].Y - corners[0].Y))};
  const TPoint frame = video->GetContentSize();

  const std::vector<T3DYUV*> images = DrawFrames(slide, video, 15);
  ASSERT_EQ(images.size(), 15u);
  const T3DYUV* last = images.back();
  // For a resampled case, the image takes the drawn size while FrameSize keeps the source frame's
  // size. Otherwise the image is the content size.
  const TPoint want = c.Resampled ? drawn : frame;
  EXPECT_EQ(last->Width, want.X);
  EXPECT_EQ(last->Height, want.Y);
  if (c.Resampled) {
    EXPECT_EQ(last->FrameSize.X, frame.X);
    EXPECT_EQ(last->FrameSize.Y, frame.Y);
    // From the first draw on: images of the frame's size, made only to be
    // replaced, would cost their cleared memory at every start.
    for (const T3DYUV* image : images) EXPECT_EQ(image->Width, drawn.X);
  } else {
    for (const T3DYUV* image : images) EXPECT_EQ(image->Width, frame.X);
  }
}

// LargeClip is 960 by 720, so on a 640 by 360 target it is drawn reduced. Clip25 is 64 by 48 and
// is drawn enlarged. Moving scales from 100 to 50 over 2000 ms.
INSTANTIATE_TEST_SUITE_P(
    Fits, DecodeSizeTest,
    ::testing::Values(TDecodeSizeCase{"StillAndReduced", &LargeClip, {}, {KeyPoint("0")}, true},
                      TDecodeSizeCase{"WithoutKeyPoints", &LargeClip, {}, {}, true},
                      TDecodeSizeCase{"Moving",
                                      &LargeClip,
                                      {},
                                      {KeyPoint("0"), KeyPoint("2000").Key("ScaleX", "50").Key("ScaleY", "50")},
                                      false},
                      TDecodeSizeCase{"ChromaKeyed",
                                      &LargeClip,
                                      {{"Chromakey", "0.5,0.25,0.75"}, {"ChromaEnable", "1"}},
                                      {KeyPoint("0")},
                                      false},
                      TDecodeSizeCase{"Enlarged", &Clip25, {}, {KeyPoint("0")}, false}),
    [](const auto& info) { return std::string(info.param.Name); });

// Draws of one clip that stop agreeing on a size bring its frames back to
// their own size.
TEST_F(DecodeSizeTest, ADrawnSizeThatChangesReturnsToFullSizeFrames) {
  TClipProjectText project;
  project.SlideLengths = {3000};
  project.Slides = {{VideoObject(1).Key("FileName", LargeClip()).Add(KeyPoint("0"))}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  fDrawer->Exact = true;
  DrawOneForOne();
  // After 15 one-for-one draws the frames have shrunk below 960 pixels.
  ASSERT_LT(DrawFrames(slide, video, 15).back()->Width, 960);
  // The same view rectangle on a 320 by 180 viewport halves the drawn size, so the size from
  // earlier draws no longer agrees.
  TDrawState half;
  half.Viewport = {0, 0, 320, 180};
  half.ViewRect = {0, 0, 640, 360};
  half.ViewSize = {320, 180};
  fScreen->SetDrawState(half);
  const std::vector<T3DYUV*> images = DrawFrames(slide, video, 15);
  ASSERT_FALSE(images.empty());
  EXPECT_EQ(images.back()->Width, 960);
  // Back at full size, FrameSize reads 0 where a resampled image would hold the source size.
  EXPECT_EQ(images.back()->FrameSize.X, 0);
}

// Each clip runs at 60000/1001 with interlaced coding, in either field order.
TEST_F(VideoMappingTest, InterlacedClipsDrawTheirFieldsInFieldOrder) {
  // Automatic deinterlacing: the top field first for top-field-first clips,
  // the bottom field first otherwise.
  for (const auto& [top, firstHalf, secondHalf] : {std::tuple{"1", 1, 2}, std::tuple{"0", 2, 1}}) {
    const std::string clip = MediaFixture(
        std::string("video-object-interlaced-top") + top + ".ts",
        {"-f", "lavfi", "-i", "testsrc2=size=64x64:rate=60000/1001:duration=1", "-c:v", "libx264", "-preset",
         "ultrafast", "-flags", "+ildct+ilme", "-top", top});
    TZylVideo* video = SingleVideo({}, clip);
    ASSERT_TRUE(video->Wrapper()->Source());
    TFrameSource* source = video->Wrapper()->Source();
    ASSERT_TRUE(source->Params.Interlaced);
    // The source's field order must match the tool's setting before the stages are checked.
    ASSERT_EQ(source->Params.TopFieldFirst, *top == '1');
    fDrawer->Exact = true;
    TZylSlide* slide = fSlides.back().Get();
    for (int32_t k = 2; k < 6; ++k) {
      // At 10 percent into frame k the first field is expected, and at 60 percent the second. The
      // stage is 1 for the top field and 2 for the bottom, so a top-first clip gives 1 then 2 and
      // a bottom-first clip 2 then 1.
      for (const auto& [fraction, stage] : {std::pair{0.1, firstHalf}, std::pair{0.6, secondHalf}}) {
        bool last = false;
        // FrameToTime returns the start of frame k in the source; the flag it writes is not used
        // here.
        const double start = source->FrameToTime(k, last);
        const double t = start + fraction * source->FrameLength;
        EXPECT_EQ(DrawAt(slide, t, video), k);
        ASSERT_EQ(fDrawer->Frames.size(), 1u);
        EXPECT_EQ(fDrawer->Frames[0].Params.Deinterlace, stage) << "frame " << k << " at " << fraction;
        slide->FrameDone();
      }
    }
  }
}

// --- Failures ---

TEST_F(VideoMappingTest, AMissingFileShowsThePlaceholderAndIsNeverWaitedFor) {
  // The file does not exist, so the wrapper has no source even though speed segments are
  // requested.
  TZylVideo* video = SingleVideo({{"UseSpeeds", "1"}, {"Speeds", "0,1,2000,2"}}, "/nonexistent/holiday.mp4");
  ASSERT_NE(video, nullptr);
  EXPECT_EQ(video->Wrapper()->State, kClipNoSource);
  EXPECT_EQ(video->Wrapper()->Source(), nullptr);
  ASSERT_NE(video->Placeholder(), nullptr);
  // With no source, the object takes the placeholder picture's width.
  EXPECT_FLOAT_EQ(video->Size.Width, static_cast<float>(video->Placeholder()->Params().Size.X));
  // A readiness of 2 means the object never holds the show up, since there is nothing to decode.
  EXPECT_EQ(video->GetReadiness(fDrawer.Get(), 500), 2);
  video->PrepareAtTime(fDrawer.Get(), 0, 0);
  DrawAt(fSlides.back().Get(), 500, video);
  EXPECT_TRUE(fDrawer->Frames.empty());
  ASSERT_EQ(fDrawer->Images.size(), 1u);
  EXPECT_EQ(fDrawer->Images[0].Image, video->Placeholder());
  // Drawn over the object's rectangle: the picture's corner on its corner.
  EXPECT_GT(fDrawer->Images[0].Pivot.X, 0);
  // The placeholder is pivoted at minus the object's rect origin, so the picture's corner sits on
  // the rectangle's corner.
  EXPECT_FLOAT_EQ(fDrawer->Images[0].Pivot.X, -video->RectOrigin.X);
  EXPECT_FLOAT_EQ(fDrawer->Images[0].Pivot.Y, -video->RectOrigin.Y);
}

// The first object links to a clip block of zero duration. The second names a GUID that no block
// has, and carries its own file and duration.
TEST_F(VideoMappingTest, AZeroDurationDrawsNothingAndAnUnknownClipGuidFallsBackToTheObject) {
  TClipProjectText project;
  project.SlideLengths = {3000};
  project.Clips = {VideoClipBlock(kClipGuid, Clip25()).Key("Duration", "0")};
  project.Slides = {{VideoObject(1).Key("ClipGUID", kClipGuid),
                     VideoObject(2).Key("ClipGUID", "{00000000-DEAD-0000-0000-000000000000}").Key("FileName", Clip25())
                         .Key("Duration", "1000")}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* zero = VideoAt(slide, 0);
  TZylVideo* own = VideoAt(slide, 1);
  EXPECT_DOUBLE_EQ(zero->GetDuration(), 0);
  // A GUID that matches no block is cleared, and the object falls back to its own keys.
  EXPECT_TRUE(own->ClipGUID.empty());
  EXPECT_EQ(own->Clip(), nullptr);
  // Without a clip, the wrapper key is built from "Child" behind the repetition prefix, not from
  // the GUID.
  EXPECT_EQ(own->Wrapper()->Key, u"0:Child");
  EXPECT_DOUBLE_EQ(own->GetDuration(), 1000);
  fDrawer->Exact = true;
  slide->SetTime(true, 100);
  fDrawer->DrawObject(slide);
  // The zero-duration object hands over no frame at 100 ms, so the single frame recorded belongs
  // to the own-file object.
  ASSERT_EQ(fDrawer->Frames.size(), 1u);  // the own-file object only
  EXPECT_EQ(fDrawer->Frames[0].Frame, own->CurrentFrame()->Texture.Get());
  slide->FrameDone();
}

// The child video sits inside the parent video, so it is drawn as part of the parent.
TEST_F(VideoSlideFixture, AFailedFrameDrawIsSwallowedAndTheChildrenStillDraw) {
  TClipProjectText project;
  project.SlideLengths = {3000};
  project.Slides = {{VideoObject(1).Key("FileName", Clip25()).Add(VideoObject(2).Key("FileName", ShortClip()))}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* parent = VideoAt(slide);
  auto* child = dynamic_cast<TZylVideo*>(parent->GetChild(0));
  ASSERT_NE(child, nullptr);
  fDrawer->Exact = true;
  // The first frame draw throws once. That is the parent's frame, so only the child's frame
  // reaches the list.
  fDrawer->ThrowOnce = true;
  DrawAt(slide, 80, parent);
  ASSERT_EQ(fDrawer->Frames.size(), 1u);
  EXPECT_EQ(fDrawer->Frames[0].Frame, child->CurrentFrame()->Texture.Get());
  slide->FrameDone();
}

// The first object has no ImageIndex; the second has index 3.
TEST_F(VideoSlideFixture, TextMacrosFindVideosByPictureIndex) {
  TClipProjectText project;
  project.SlideLengths = {3000};
  project.Slides = {{VideoObject(1).Key("FileName", ShortClip()),
                     VideoObject(2).Key("FileName", Clip25()).Key("ImageIndex", "3")}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  UString name;
  TPoint size{0, 0};
  // The main-picture lookup returns the object with an index, and fills in its file name and its
  // 64 by 48 frame size.
  EXPECT_EQ(FindMainPictureHook(slide, name, size), VideoAt(slide, 1));
  const std::string clip = Clip25();
  EXPECT_EQ(name, UString(clip.begin(), clip.end()));
  EXPECT_EQ(size.X, 64);
  EXPECT_EQ(size.Y, 48);
  size = {0, 0};
  EXPECT_EQ(FindPictureByIndexHook(slide, 3, name, size), VideoAt(slide, 1));
  // No object carries index 4, so the lookup returns null.
  EXPECT_EQ(FindPictureByIndexHook(slide, 4, name, size), nullptr);
}

// --- Sharing ---

TEST_F(VideoSlideFixture, ObjectsOfOneClipShareOneDecoderAndTheSecondPlaysOn) {
  TClipProjectText project;
  project.SlideLengths = {5000};
  project.Clips = {VideoClipBlock(kClipGuid, Clip25()).Key("Duration", "4000")};
  project.Slides = {{VideoObject(1).Key("ClipGUID", kClipGuid), VideoObject(2).Key("ClipGUID", kClipGuid)}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* first = VideoAt(slide, 0);
  TZylVideo* second = VideoAt(slide, 1);
  ASSERT_EQ(first->Wrapper(), second->Wrapper());
  EXPECT_EQ(fHost->ClipWrapperCount(), 1);
  fDrawer->Exact = true;
  // At 400 ms and 40 ms per frame, frame 10 is due. Both objects draw it from one shared frame
  // item.
  EXPECT_EQ(DrawAt(slide, 400, second), 10);
  ASSERT_EQ(fDrawer->Frames.size(), 2u);
  EXPECT_EQ(fDrawer->Frames[0].Frame, fDrawer->Frames[1].Frame);  // one item per frame, shared
  slide->FrameDone();

  // Removing one object leaves the wrapper in place for the other, which goes on through frames 11
  // to 15.
  slide->RemoveChild(first);
  EXPECT_EQ(fHost->ClipWrapperCount(), 1);
  for (int32_t i = 11; i < 16; ++i) {
    EXPECT_EQ(DrawAt(slide, i * 40, second), i);
    slide->FrameDone();
  }

  // The same clip in the show's second repetition decodes on its own.
  TZylSlide* again = LoadSlide(0, 1);
  EXPECT_EQ(fHost->ClipWrapperCount(), 2);
  EXPECT_NE(VideoAt(again)->Wrapper(), second->Wrapper());
  EXPECT_EQ(VideoAt(again)->Wrapper()->Key, u"1:" + UString(kClipGuid.begin(), kClipGuid.end()));
}

// A still colour for a time at a size and rate, H.264.
std::string ColourClip(const std::string& colour, int width, int height, int rate, double seconds) {
  // The fixture's file name is built from the colour, size and rate, so each different set of
  // parameters gets its own file.
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return MediaFixture("video-object-" + colour + "-" + size + "-" + std::to_string(rate) + ".mp4",
                      {"-f", "lavfi", "-i",
                       "color=c=" + colour + ":size=" + size + ":rate=" + std::to_string(rate) +
                           ":duration=" + std::to_string(seconds),
                       "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt", "yuv420p"});
}

// An empty buffer gives -1, which no luma mean within 6 of the expected values can match, instead
// of dividing by zero.
double MeanOf(const std::vector<uint8_t>& bytes) {
  double sum = 0;
  for (uint8_t byte : bytes) sum += byte;
  return bytes.empty() ? -1 : sum / static_cast<double>(bytes.size());
}

// Objects outside the clip store are the clip of their own block: objects
// of one name on several slides (as joined files are written, each slide
// with its "Clip" of picture index 1) each decode, fit, turn and draw their
// own file, also when the following slides were built before one is drawn.
TEST_F(VideoSlideFixture, ObjectsOfOneNameOnSeveralSlidesEachShowTheirOwnFile) {
  // The lime clip is used twice: once as itself and once as the source of the turned copy, which
  // copies the stream and only adds rotation metadata.
  const std::string lime = ColourClip("lime", 96, 54, 25, 2);
  const struct {
    std::string File;
    TPoint Size;
    double Luma;  // of the colour, video range
    bool Turned;  // a quarter turn to show
  } clips[] = {{ColourClip("red", 64, 36, 25, 2), {64, 36}, 81, false},
               {lime, {96, 54}, 145, false},
               {ColourClip("blue", 48, 64, 30, 2), {48, 64}, 41, false},
               // The tool's rotate=270 reads as 90 degrees clockwise.
               {MediaFixture("video-object-lime-turned.mp4", {"-i", lime, "-c", "copy", "-metadata:s:v:0", "rotate=270"}),
                {96, 54}, 145, true}};
  TClipProjectText project;
  for (const auto& clip : clips) {
    ASSERT_FALSE(clip.File.empty());
    // Every slide lasts 2000 ms and holds an object of the same name "Clip" with picture index 1,
    // each pointing at its own file.
    project.SlideLengths.push_back(2000);
    project.Slides.push_back(
        {Block("Video", "Clip").Key("ImageIndex", "1").Key("AutoRotate", "1").Key("FileName", clip.File)});
  }
  LoadDocument(project);
  std::vector<TZylSlide*> slides;
  // All slides are built before the first is drawn, so no slide's draw can set up the next one's
  // clip.
  for (int32_t i = 0; i < std::ssize(clips); ++i) slides.push_back(LoadSlide(i));
  fDrawer->Exact = true;
  for (int32_t i = 0; i < std::ssize(clips); ++i) {
    SCOPED_TRACE("slide " + std::to_string(i + 1));
    const auto& clip = clips[i];
    TZylVideo* video = VideoAt(slides[i]);
    ASSERT_NE(video, nullptr);
    EXPECT_EQ(video->GetFileName(), UString(clip.File.begin(), clip.File.end()));
    EXPECT_EQ(video->GetContentSize().X, clip.Size.X);
    EXPECT_EQ(video->GetContentSize().Y, clip.Size.Y);
    // GeometrySize keeps the frame's stored size even when the clip is shown turned.
    EXPECT_FLOAT_EQ(video->GeometrySize().Width, static_cast<float>(clip.Size.X));
    EXPECT_FLOAT_EQ(video->GeometrySize().Height, static_cast<float>(clip.Size.Y));
    const float w = static_cast<float>(clip.Size.X), h = static_cast<float>(clip.Size.Y);
    // A turned 96 by 54 clip keeps the height of 54, so its width is 54 * 54 / 96 = 30.375.
    EXPECT_FLOAT_EQ(video->Size.Width, clip.Turned ? h * h / w : w);
    EXPECT_FLOAT_EQ(video->Size.Height, h);
    // No two slides may share a wrapper, although their objects share a name and an index.
    for (int32_t j = 0; j < i; ++j) EXPECT_NE(video->Wrapper(), VideoAt(slides[j])->Wrapper());
    // Each slide is drawn in its middle, at show time i * 2000 + 1000.
    DrawAt(slides[i], i * 2000 + 1000, video);
    ASSERT_EQ(fDrawer->Frames.size(), 1u);
    T3DYUV* frame = fDrawer->Frames[0].Frame;
    EXPECT_EQ(frame->Width, clip.Size.X);
    EXPECT_EQ(frame->Height, clip.Size.Y);
    // A still colour yields a nearly flat luma plane, so its mean is compared with the colour's
    // video-range luma to within 6.
    EXPECT_NEAR(MeanOf(Luma(frame)), clip.Luma, 6);
    slides[i]->FrameDone();
  }
}

TEST_F(VideoSlideFixture, AChangedFileReopensAndTrimmingBeyondItIsResetAndSaved) {
  TClipProjectText project;
  project.SlideLengths = {5000};
  // The clip starts 5000 ms into the 12000 ms file and runs for 4000 ms.
  project.Clips = {VideoClipBlock(kClipGuid, Clip25()).Key("Duration", "4000").Key("StartVideoTime", "5000")};
  project.Slides = {{VideoObject(1).Key("ClipGUID", kClipGuid)}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  ASSERT_NE(video->Clip(), nullptr);
  EXPECT_DOUBLE_EQ(video->GetStartVideoTime(), 5000);

  // The clip block is looked up by GUID in the "Tracks" section and edited in place.
  TIniObject* block = FindVideoClipByGUID(Section(u"Tracks"), UString(kClipGuid.begin(), kClipGuid.end()));
  ASSERT_NE(block, nullptr);
  const std::string shortClip = ShortClip();
  IniWriteString(block, u"FileName", UString(shortClip.begin(), shortClip.end()));
  // Reading the children again keeps the same object but makes it reread its block, which reopens
  // the new file.
  slide->CreateChildren();  // the object reads its block again
  ASSERT_EQ(VideoAt(slide), video);
  EXPECT_EQ(video->Wrapper()->FileName, UString(shortClip.begin(), shortClip.end()));
  EXPECT_DOUBLE_EQ(video->Wrapper()->SourceDuration(), 2000);
  // The short file lasts only 2000 ms, so a start of 5000 falls beyond it. The start goes back to
  // 0 and the duration to the file's full 2000.
  EXPECT_DOUBLE_EQ(video->GetStartVideoTime(), 0);
  EXPECT_DOUBLE_EQ(video->GetDuration(), 2000);
  // The reset values are also written back into the block, so the document keeps them.
  EXPECT_DOUBLE_EQ(IniGetFloat(IniFindItem(block, u"StartVideoTime"), -1), 0);
  EXPECT_DOUBLE_EQ(IniGetFloat(IniFindItem(block, u"Duration"), -1), 2000);
}

TEST_F(VideoSlideFixture, SpeedPointsSurviveASecondRead) {
  TClipProjectText project;
  project.SlideLengths = {5000};
  // Two speed points: speed 1 from 0 ms and speed 2 from 5000 ms.
  project.Slides = {{VideoObject(1).Key("FileName", Clip25()).Key("UseSpeeds", "1").Key("Speeds", "0,1,5000,2")}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  // Rebuilding the children reads the speed keys a second time; the wrapper must still hold the
  // same two points.
  slide->CreateChildren();
  const TSpeedPoints& speeds = video->Wrapper()->Speeds;
  ASSERT_EQ(speeds.Count(), 2);
  EXPECT_EQ(speeds[0].Time, 0);
  EXPECT_DOUBLE_EQ(speeds[0].Speed, 1);
  EXPECT_EQ(speeds[1].Time, 5000);
  EXPECT_DOUBLE_EQ(speeds[1].Speed, 2);
  // With speed points, the wrapper's source is a speed source, and it writes its points back out
  // in the same form as the key.
  auto* source = dynamic_cast<TSpeedVideoSource*>(video->Wrapper()->Source());
  ASSERT_NE(source, nullptr);
  EXPECT_EQ(source->SpeedsText(), u"0,1,5000,2");
}

// --- Readiness and waiting ---

TEST_F(VideoSlideFixture, ReadinessTellsWhetherTheNextFrameIsDecoded) {
  TClipProjectText project;
  project.SlideLengths = {5000};
  project.Slides = {{VideoObject(1).Key("FileName", Clip25()).Key("Duration", "4000")}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  TExtractorWrapper* wrapper = video->Wrapper();
  fDrawer->Exact = true;
  // Exact mode makes the draw wait for frame 10, 400 / 40, which then stays held until FrameDone.
  ASSERT_EQ(DrawAt(slide, 400, video), 10);  // Slot1 holds frame 10 until FrameDone
  // The worker decodes the look-ahead frame 11 into the pool.
  bool ready = false;
  // Decoding runs on a worker thread, so readiness is polled every 10 ms for up to about 10
  // seconds until it reports 2.
  for (int32_t i = 0; i < 1000 && !ready; ++i) {
    ready = wrapper->Readiness(410) == 2;
    if (!ready) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  EXPECT_TRUE(ready);
  // Without a pool the next frame is missing: 1, and the frame after Slot1's is asked for.
  wrapper->Extractor()->Stop();
  EXPECT_EQ(wrapper->Readiness(410), 1);
  EXPECT_EQ(wrapper->Extractor()->Requested(), 11);
  // At the very start of Slot1's frame the time one frame on is Slot1's end,
  // yet the following frame is still not decoded.
  EXPECT_EQ(wrapper->Readiness(400), 1);
  slide->FrameDone();
}

TEST_F(VideoSlideFixture, PreparingAFrameWaitsUntilItIsDecoded) {
  TClipProjectText project;
  project.SlideLengths = {5000, 5000};
  project.Clips = {VideoClipBlock(kClipGuid, Clip25()).Key("Duration", "4000")};
  project.Slides = {{}, {VideoObject(1).Key("ClipGUID", kClipGuid)}};
  LoadDocument(project);
  // The first slide lasts 5000 ms, so show time 5400 lies 400 ms into this one.
  TZylSlide* slide = LoadSlide(1);  // begins at 5000
  TZylVideo* video = VideoAt(slide);
  EXPECT_EQ(video->GetReadiness(fDrawer.Get(), 5400), 0);  // nothing decoded yet
  // PrepareAtTime decodes the frame for 5400 before returning, so readiness is at least 1
  // afterwards.
  video->PrepareAtTime(fDrawer.Get(), 5400, 5400);
  EXPECT_GE(video->GetReadiness(fDrawer.Get(), 5400), 1);
  // Outside the slide a clip object never holds the show up.
  EXPECT_EQ(video->GetReadiness(fDrawer.Get(), 20000), 2);
  EXPECT_EQ(video->GetReadiness(fDrawer.Get(), -1), 2);
}

TEST_F(VideoSlideFixture, WithoutFrameExactRenderingDrawingTakesWhatIsDecoded) {
  TClipProjectText project;
  project.SlideLengths = {12000};
  project.Slides = {{VideoObject(1).Key("FileName", Clip25())}};
  LoadDocument(project);
  TZylSlide* slide = LoadSlide(0);
  TZylVideo* video = VideoAt(slide);
  fDrawer->Exact = true;
  // One exact draw at 0 gets decoding started at the beginning of the clip.
  ASSERT_EQ(DrawAt(slide, 0, video), 0);
  slide->FrameDone();
  fDrawer->Exact = false;
  // Frame 250 is nowhere near the pool: a pooled frame is drawn at once.
  const int32_t drawn = DrawAt(slide, 10000, video);
  EXPECT_GE(drawn, 0);
  EXPECT_LT(drawn, 10);
  EXPECT_EQ(fDrawer->Frames.size(), 1u);
  slide->FrameDone();
}

}  // namespace
}  // namespace tamrel::testing
