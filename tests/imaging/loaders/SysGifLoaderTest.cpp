/*
 * Drives the GIF loader through the registry: a name ending in "|framesatlas" on a GIF with a loop
 * block yields one image with each frame in its own cell, left to right, plus a tiles tag carrying
 * timing and repeat count, while a missing loop block or a plain or "_first_frame" name yields the
 * first frame alone. Frame and ThreeFrames build specs for giftest::EncodeGif, LoadGif loads them
 * under a name and ImagePixel reads back one pixel. The last tests cover ParseAnimIntervals,
 * SameAnimationParams and AnimFrameRect.
 */
#include "imaging/loaders/SysGifLoader.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/kxImageTags.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/imaging/gif/GifTestFiles.h"

namespace tamrel {
namespace {

using giftest::TGifFrame;
using giftest::TGifSpec;

// Colours of the global table: 0 black, 1 white, 2 red, 3 blue.
const std::vector<uint32_t> kColors = {0x000000, 0xFFFFFF, 0xFF0000, 0x0000FF};

// Every index in the frame holds the same value. Disposal goes in bits 2 and up of ControlPacked
// and bit 0 flags transparency; TransparentIndex is 0 but counts only when that flag is set.
TGifFrame Frame(int32_t left, int32_t top, int32_t width, int32_t height, uint8_t index, uint8_t disposal,
                uint16_t delay, bool transparentIndex0 = false) {
  TGifFrame frame;
  frame.Left = left;
  frame.Top = top;
  frame.Width = width;
  frame.Height = height;
  frame.Indexes.assign(static_cast<std::size_t>(width * height), index);
  frame.ControlPacked = static_cast<uint8_t>(disposal << 2 | (transparentIndex0 ? 1 : 0));
  frame.Delay = delay;
  frame.TransparentIndex = 0;
  frame.Lzw.MinCodeSize = 2;
  return frame;
}

TRef<TImage> LoadGif(const TGifSpec& spec, const UString& name) {
  const std::vector<uint8_t> bytes = giftest::EncodeGif(spec);
  return LoadImageFromData(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), name);
}

TFColorA ImagePixel(TImage* image, int32_t x, int32_t y) {
  TBitmap* bitmap = image->Store()->GetBitmap(0, FormatA8R8G8B8, nullptr);
  std::vector<TFColorA> pixel(1);
  bitmap->ReadRow32(pixel, 0, x, y, 1);
  return pixel[0];
}

// A white full-screen frame, a 5 by 5 red square at (10, 10), then a 2 by 2 blue one at the
// origin, all with disposal 1 and delays of 10, 0 and 20.
TGifSpec ThreeFrames(std::optional<int32_t> loops) {
  TGifSpec spec;
  spec.ScreenWidth = 100;
  spec.ScreenHeight = 80;
  spec.GlobalColors = kColors;
  spec.Loops = loops;
  spec.Frames = {Frame(0, 0, 100, 80, 1, 1, 10), Frame(10, 10, 5, 5, 2, 1, 0), Frame(0, 0, 2, 2, 3, 1, 20)};
  return spec;
}

TEST(SysGifLoaderTest, AtlasOfALoopingGif) {
  TRef<TImage> image = LoadGif(ThreeFrames(0), u"anim.gif|framesatlas");
  ASSERT_TRUE(image);
  // Three 100-wide cells give 300 by 80. Delays are scaled by ten, a zero delay becoming 50:
  // intervals 100, 50, 200, total 350, and FrameTime 350 / 3 = 116 after truncation.
  EXPECT_EQ(image->Params().Size.X, 300);
  EXPECT_EQ(image->Params().Size.Y, 80);
  TTilesTag* tag = FindTilesTag(image.Get());
  ASSERT_TRUE(tag);
  EXPECT_EQ(tag->AnimCount, 3);
  EXPECT_EQ(tag->Columns, 3);
  EXPECT_EQ(tag->Rows, 1);
  EXPECT_EQ(tag->TileWidth, 100);
  EXPECT_EQ(tag->TileHeight, 80);
  EXPECT_EQ(tag->TotalTime, 350);
  EXPECT_EQ(tag->FrameTime, 116);
  EXPECT_EQ(tag->Intervals, "100,50,200");
  EXPECT_EQ(tag->RepeatCount, 0);
  // Cell 1: white from frame 0 kept, red where frame 1 draws.
  EXPECT_EQ(ImagePixel(image.Get(), 100 + 50, 50).R, 255);
  EXPECT_EQ(ImagePixel(image.Get(), 100 + 50, 50).B, 255);
  EXPECT_EQ(ImagePixel(image.Get(), 100 + 12, 12).B, 0);
  EXPECT_EQ(ImagePixel(image.Get(), 100 + 12, 12).R, 255);
  // Cell 2 keeps cell 1's red and adds blue in its corner.
  EXPECT_EQ(ImagePixel(image.Get(), 200 + 12, 12).R, 255);
  EXPECT_EQ(ImagePixel(image.Get(), 200 + 1, 1).B, 255);
  EXPECT_EQ(ImagePixel(image.Get(), 200 + 1, 1).R, 0);
}

TEST(SysGifLoaderTest, WithoutLoopBlockOrAsPlainGifTheFirstFrameOnly) {
  for (const auto& [loops, name] : std::vector<std::pair<std::optional<int32_t>, UString>>{
           {std::nullopt, u"a.gif|framesatlas"}, {0, u"a.gif"}, {0, u"a.gif_first_frame"}}) {
    TRef<TImage> image = LoadGif(ThreeFrames(loops), name);
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Params().Size.X, 100);
    EXPECT_FALSE(FindTilesTag(image.Get()));
  }
}

TEST(SysGifLoaderTest, LoopCountsOfTheTag) {
  // A stored 65535 is expected to report 0, like 0 itself, while 3 stays 3.
  for (const auto& [stored, expected] : std::vector<std::pair<int32_t, int32_t>>{{65535, 0}, {3, 3}, {0, 0}}) {
    TRef<TImage> image = LoadGif(ThreeFrames(stored), u"a.gif|framesatlas");
    ASSERT_TRUE(image);
    ASSERT_TRUE(FindTilesTag(image.Get()));
    EXPECT_EQ(FindTilesTag(image.Get())->RepeatCount, expected) << stored;
  }
}

TEST(SysGifLoaderTest, TheFrameCapKeepsFiftyFramesOfAMegapixelScreen) {
  TGifSpec spec;
  spec.ScreenWidth = 1024;
  spec.ScreenHeight = 1024;
  spec.GlobalColors = kColors;
  spec.Loops = 0;
  // One hundred 1 by 1 frames on a 1024 by 1024 screen: only 50 cells are kept, so the atlas is
  // 51200 wide.
  for (int i = 0; i < 100; ++i) spec.Frames.push_back(Frame(0, 0, 1, 1, 1, 1, 1));
  TRef<TImage> image = LoadGif(spec, u"big.gif|framesatlas");
  ASSERT_TRUE(image);
  ASSERT_TRUE(FindTilesTag(image.Get()));
  EXPECT_EQ(FindTilesTag(image.Get())->AnimCount, 50);
  EXPECT_EQ(image->Params().Size.X, 1024 * 50);
}

TEST(SysGifLoaderTest, AScreenAboveTheCapGivesTheFirstFrame) {
  TGifSpec spec;
  spec.ScreenWidth = 65535;
  spec.ScreenHeight = 1000;
  spec.GlobalColors = kColors;
  spec.Loops = 0;
  spec.Frames = {Frame(0, 0, 2, 2, 1, 1, 1), Frame(0, 0, 2, 2, 2, 1, 1)};
  TRef<TImage> image = LoadGif(spec, u"huge.gif|framesatlas");
  ASSERT_TRUE(image);
  // No atlas is made, and the image is the first frame at its own width of 2, not the screen's
  // 65535.
  EXPECT_EQ(image->Params().Size.X, 2);
  EXPECT_FALSE(FindTilesTag(image.Get()));
}

TEST(SysGifLoaderTest, DisposalToBackgroundLeavesThePreviousRectangleTransparent) {
  TGifSpec spec;
  spec.ScreenWidth = 10;
  spec.ScreenHeight = 10;
  spec.GlobalColors = kColors;
  spec.Loops = 0;
  // Frame 0 covers the left half (disposal 2), frame 1 only a corner.
  spec.Frames = {Frame(0, 0, 5, 10, 1, 2, 1), Frame(8, 8, 2, 2, 2, 1, 1)};
  TRef<TImage> image = LoadGif(spec, u"d.gif|framesatlas");
  ASSERT_TRUE(image);
  // In cell 1, (2, 2) lies in frame 0's cleared area and is transparent; (9, 9) is frame 1's red.
  EXPECT_EQ(ImagePixel(image.Get(), 10 + 2, 2).A, 0);
  EXPECT_EQ(ImagePixel(image.Get(), 10 + 9, 9).R, 255);
  // With disposal 1 the first frame shows through instead.
  spec.Frames[0].ControlPacked = 1 << 2;
  TRef<TImage> kept = LoadGif(spec, u"d.gif|framesatlas");
  ASSERT_TRUE(kept);
  EXPECT_EQ(ImagePixel(kept.Get(), 10 + 2, 2).A, 255);
  EXPECT_EQ(ImagePixel(kept.Get(), 10 + 2, 2).B, 255);
}

TEST(SysGifLoaderTest, AFrameReachingPastTheScreenStaysInItsCell) {
  TGifSpec spec;
  spec.ScreenWidth = 4;
  spec.ScreenHeight = 4;
  spec.GlobalColors = kColors;
  spec.Loops = 0;
  spec.Frames = {Frame(2, 0, 6, 4, 2, 0, 1), Frame(0, 0, 1, 1, 1, 0, 1)};
  TRef<TImage> image = LoadGif(spec, u"w.gif|framesatlas");
  ASSERT_TRUE(image);
  // Frame 0 reaches to x 8 on a 4-wide screen, yet the atlas is just two 4-wide cells.
  EXPECT_EQ(image->Params().Size.X, 8);
  // Cell 1 column 2 holds frame 0's red only by the fill, not by spilling:
  // column 1 of cell 1 stays transparent.
  EXPECT_EQ(ImagePixel(image.Get(), 4 + 1, 2).A, 0);
}

TEST(SysGifLoaderTest, NotAGifDeclines) {
  // "GIF89" without the rest of the signature; the atlas loader must decline and leave the stream
  // at 0.
  auto stream = MakeRef<TStringStream>("GIF89 nope");
  EXPECT_FALSE(LoadGifFramesAtlas(stream.Get(), u"x.gif|framesatlas", false, {}));
  EXPECT_EQ(stream->GetPosition(), 0);
}

TEST(AnimParamsTest, ParseAnimIntervalsTable) {
  // Missing entries repeat the last given value, or 100 when there is none; a non-number or empty
  // field gives 0; values beyond AnimCount are dropped; a count of 0 gives an empty list.
  const std::vector<std::tuple<int32_t, std::string, std::vector<int32_t>>> cases = {
      {4, "100,50", {100, 50, 50, 50}},
      {4, "", {100, 100, 100, 100}},
      {3, "10,x,30", {10, 0, 30}},
      {2, "7,8,9", {7, 8}},
      {3, "5,,", {5, 0, 0}},
      {0, "1", {}},
  };
  for (const auto& [count, text, expected] : cases) {
    TImageAnimationParams params;
    params.AnimCount = count;
    ParseAnimIntervals(text, params);
    EXPECT_EQ(params.AnimInterval, expected) << text;
  }
}

TEST(AnimParamsTest, SameAnimationParamsAndDefault) {
  // The default has animation off, one column and one frame; changing only the intervals or only
  // the offset makes two params differ.
  TImageAnimationParams a = DefaultAnimationParams;
  EXPECT_FALSE(a.AnimEnable);
  EXPECT_EQ(a.AnimColumns, 1);
  EXPECT_EQ(a.AnimCount, 1);
  TImageAnimationParams b = a;
  EXPECT_TRUE(SameAnimationParams(a, b));
  b.AnimInterval = {100};
  EXPECT_FALSE(SameAnimationParams(a, b));
  b = a;
  b.AnimOffset = 0.5;
  EXPECT_FALSE(SameAnimationParams(a, b));
}

TEST(AnimParamsTest, AnimFrameRectTable) {
  // The six numbers are image width and height, column and row counts, then the cell's column and
  // row: 300 / 3 = 100-wide cells put column 1 at 100 to 200, a 100 by 100 grid of thirds puts
  // cell (2, 2) at 66.67 to 100, and zero columns give an empty rect.
  const std::vector<std::pair<std::array<int32_t, 6>, TFloatRect>> cases = {
      {{300, 80, 3, 1, 1, 0}, {100, 0, 200, 80}},
      {{100, 100, 3, 3, 2, 2}, {float(2 * (100.0 / 3)), float(2 * (100.0 / 3)), 100, 100}},
      {{10, 10, 0, 1, 0, 0}, {0, 0, 0, 0}},
  };
  for (const auto& [in, expected] : cases) {
    const TFloatRect r = AnimFrameRect(in[0], in[1], in[2], in[3], in[4], in[5]);
    EXPECT_FLOAT_EQ(r.Left, expected.Left);
    EXPECT_FLOAT_EQ(r.Top, expected.Top);
    EXPECT_FLOAT_EQ(r.Right, expected.Right);
    EXPECT_FLOAT_EQ(r.Bottom, expected.Bottom);
  }
}

}  // namespace
}  // namespace tamrel
