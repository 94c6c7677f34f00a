/*
 * Builds the render tests' fixtures and checks their pixels. ColourPicture makes flat-colour PNGs
 * through MediaFixture, and ColourProject writes slides of those pictures. ConverterClipProject
 * hands one clip to ConverterShowProject, which writes video slides and adds a background
 * rectangle to each slide's container. VideoYUV computes the expected limited-range YUV of a
 * colour, and Mixed averages two of them. YUVAt, YUVNear and AreaNear read a frame's pixels and
 * compare them against those values with a tolerance.
 */
#include "tests/encoder/render/ShowFixtures.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "core/files/kpFileUtils.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {

using projectfiles::TMediaKind;
using projectfiles::TProjectWriter;
using projectfiles::TSlide;
using projectfiles::TSlideMedia;
using projectfiles::TTransition;

std::string ColourPicture(const std::string& colour, int32_t width, int32_t height) {
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  return MediaFixture("render_" + colour + "_" + size + ".png",
                      {"-f", "lavfi", "-i", "color=c=" + colour + ":size=" + size + ":rate=25", "-frames:v", "1"});
}

TProjectWriter ConverterClipProject(const std::string& clip, TPoint frame, int32_t durationMs, int32_t startMs,
                                    std::vector<TSlideMedia> more) {
  // The slide lasts what remains after the trim start: durationMs 1000 with startMs 200 gives an
  // 800 ms slide whose clip starts at 200 ms.
  return ConverterShowProject({{clip, durationMs - startMs, startMs, u"0", std::move(more)}}, frame);
}

TProjectWriter ConverterShowProject(const std::vector<TConverterClip>& clips, TPoint frame) {
  TProjectWriter writer(frame.X, frame.Y);
  int32_t number = 0;
  for (const TConverterClip& clip : clips) {
    ++number;
    TSlideMedia media;
    media.Kind = TMediaKind::Video;
    media.File = FromFileSystemName(clip.File);
    media.Name = u"Clip";
    media.Keys = {{u"FitMode", clip.FitMode},
                  {u"Volume", u"100"},
                  {u"AutoRotate", u"1"},
                  {u"Duration", IntegerToText(clip.SlideMs)},
                  {u"StartVideoTime", IntegerToText(clip.StartMs)}};
    TSlide slide;
    slide.Duration = clip.SlideMs;
    // The id ends in 10 plus the slide's count, so the first slide ends in "11" and the second in
    // "12".
    slide.SlideID = u"{C2000000-0000-0000-0000-0000000000" + IntegerToText(10 + number) + u"}";
    slide.Media = media;
    slide.MoreMedia = clip.More;
    slide.Transition = TTransition{};
    writer.Slide(slide);
    // number counts from 1, like the slides written so far, so this finds the container of the
    // slide just written.
    TIniObject* container = IniFindObject(SlideSection(writer.Document(), number), u"container");
    TIniObject* clipObject = IniFirstObject(container);
    const TRef<TIniObject> background = MakeRef<TIniObject>(nullptr, u"Background", u"Rectangle");
    IniWriteString(background.Get(), u"Color", clip.Background);
    // Over the whole slide, in fractions of it.
    constexpr std::pair<const char16_t*, const char16_t*> kEdges[] = {
        {u"Left", u"0"}, {u"Top", u"0"}, {u"Width", u"1"}, {u"Height", u"1"}};
    for (const auto& [edge, value] : kEdges) IniWriteString(background.Get(), edge, value);
    // Inserting at the first object's index puts the background before the clip; an empty
    // container gets it appended at the end.
    container->Insert(clipObject ? clipObject->Index() : container->Count(), background.Get());
  }
  return writer;
}

TProjectWriter ColourProject(int32_t width, int32_t height, std::initializer_list<TColourSlide> slides,
                             int32_t transitionMs) {
  TProjectWriter writer(width, height);
  if (transitionMs > 0)
    writer.LibraryEffect({.Name = u"dissolve", .Keys = {{u"key", u""}, {u"time", IntegerToText(transitionMs)}}});
  bool first = true;
  for (const TColourSlide& slide : slides) {
    // The first slide always enters with "quick" and time 0; later slides dissolve only when
    // transitionMs is positive.
    const bool dissolve = !first && transitionMs > 0;
    writer.Slide(TSlide{
        .Duration = slide.DurationMs,
        .Media = TSlideMedia{.Kind = TMediaKind::Image,
                             .File = FromFileSystemName(ColourPicture(slide.Colour, width, height))},
        .Transition = TTransition{.Ref = dissolve ? u"dissolve" : u"quick", .Time = dissolve ? transitionMs : 0}});
    first = false;
  }
  return writer;
}

TYUV VideoYUV(TRGB colour, bool rec601) {
  // kg completes the weights to 1, e.g. 1 - 0.2126 - 0.0722 = 0.7152 for Rec. 709.
  const double kr = rec601 ? 0.299 : 0.2126, kb = rec601 ? 0.114 : 0.0722, kg = 1 - kr - kb;
  const double r = colour.R / 255.0, g = colour.G / 255.0, b = colour.B / 255.0;
  const double y = kr * r + kg * g + kb * b;
  auto level = [](double v) { return static_cast<int32_t>(std::nearbyint(v)); };
  // For kRed in Rec. 709, y = 0.2126, which gives Y = round(16 + 46.56) = 63, U = round(128 -
  // 25.66) = 102 and V = 128 + 112 = 240.
  return {level(16 + 219 * y), level(128 + 224 * (b - y) / (2 * (1 - kb))),
          level(128 + 224 * (r - y) / (2 * (1 - kr)))};
}

// Integer division truncates, so Y values 63 and 16 mix to 39, not 40.
TYUV Mixed(TYUV a, TYUV b) { return {(a.Y + b.Y) / 2, (a.U + b.U) / 2, (a.V + b.V) / 2}; }

TYUV YUVAt(TSysBitmap* frame, int32_t x, int32_t y) {
  // "R8G8B8" lies in memory as blue, green, red.
  const uint8_t* pixel = frame->Row(y) + static_cast<ptrdiff_t>(x) * 3;
  // Y is carried in the red byte, which is the third in memory.
  return {pixel[2], pixel[1], pixel[0]};
}

::testing::AssertionResult YUVNear(TSysBitmap* frame, int32_t x, int32_t y, TYUV expected, int32_t tolerance) {
  const TYUV got = YUVAt(frame, x, y);
  if (std::abs(got.Y - expected.Y) <= tolerance && std::abs(got.U - expected.U) <= tolerance &&
      std::abs(got.V - expected.V) <= tolerance)
    return ::testing::AssertionSuccess();
  // The message names the pixel, so a test fails at the first pixel that is off.
  return ::testing::AssertionFailure() << "at (" << x << ", " << y << ") YUV (" << got.Y << ", " << got.U << ", "
                                       << got.V << "), expected (" << expected.Y << ", " << expected.U << ", "
                                       << expected.V << ") within " << tolerance;
}

::testing::AssertionResult AreaNear(TSysBitmap* frame, const TRect& area, TYUV expected, int32_t tolerance) {
  // Right and Bottom are exclusive, and an empty rectangle passes without reading any pixel.
  for (int32_t y = area.Top; y < area.Bottom; ++y)
    for (int32_t x = area.Left; x < area.Right; ++x)
      if (auto near = YUVNear(frame, x, y, expected, tolerance); !near) return near;
  return ::testing::AssertionSuccess();
}

}  // namespace tamrel
