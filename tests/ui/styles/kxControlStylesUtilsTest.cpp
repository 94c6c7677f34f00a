/*
 * Tests for stage generators and the views they hand out, and for box generators. Generators give
 * one view per size while that view is held, and draw its picture lazily. Box generators make
 * sharp boxes as plain rectangle fills and round boxes as rasterised pictures with alpha, limit
 * large radii, and draw nothing for transparent boxes. Views still work once their generator is
 * gone and paint clipped into a recording surface. Blended fills, frame bands, clipped frames and
 * the shared raster helper are checked pixel by pixel with worked numbers.
 */
#include "ui/styles/kxControlStylesUtils.h"

#include <gtest/gtest.h>

#include "formats/objtext/kxIni.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "tests/ui/styles/StyleTestHelpers.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {
namespace {

TRef<TRecordingDrawSurface> StyledSurface(int32_t w = 64, int32_t h = 64) {
  // Adopt takes over the new recording surface, which keeps the calls it gets and the pixels it is
  // given; it defaults to 64 by 64.
  return TRef<TRecordingDrawSurface>::Adopt(new TRecordingDrawSurface(w, h));
}

// Pictures of one colour, counting how often it is asked for one.
class TCountingGenerator : public TStageGenerator {
public:
  TCountingGenerator() : TStageGenerator(1) {}
  TRef<TImage> Generate(int32_t width, int32_t height) override {
    // Counts calls to Generate, so tests can tell a cached picture from a redrawn one.
    ++Calls;
    return FilledImage(width, height, 0xFF00FF00);
  }
  int32_t Calls = 0;
};

TEST(BoxGeneratorTest, SharpBoxesAreRectangleFills) {
  auto store = BuiltInStore(0);
  // Light btn def at scale 1 is a 1-pixel 0xADADAD frame around an 0xE1E1E1 fill. Being
  // rectangular, it is stored as R8G8B8 with no alpha.
  TRef<TStageView> view = store->GetState(u"btn", u"def", 1)->GetBoxImage(85, 27);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->Rectangular());
  TImage* image = view->GetImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Params().PixelFormat, FormatR8G8B8);
  EXPECT_EQ(image->Params().Size.X, 85);
  EXPECT_EQ(image->Params().Size.Y, 27);
  const struct {
    int32_t X, Y;
    TColor Color;
  } pixels[] = {{0, 0, 0xFFADADAD},  {42, 0, 0xFFADADAD},  {0, 13, 0xFFADADAD}, {84, 26, 0xFFADADAD},
                {1, 1, 0xFFE1E1E1},  {83, 25, 0xFFE1E1E1}, {42, 13, 0xFFE1E1E1}};
  for (const auto& p : pixels) EXPECT_EQ(PixelOf(image, p.X, p.Y), p.Color) << p.X << "," << p.Y;
  EXPECT_TRUE(view->HitTest(0, 0));
  // Hit tests cover the bounds only: x = 85 is one past the width, and y = -1 is above the top.
  EXPECT_FALSE(view->HitTest(85, 0));
  EXPECT_FALSE(view->HitTest(0, -1));
}

TEST(BoxGeneratorTest, RoundedBoxesAreRasterisedWithTransparentCorners) {
  auto store = BuiltInStore(0);
  // At scale 2, [default]'s def is rounded, so the picture carries alpha and its corner is
  // transparent and misses the hit test.
  TStyleState* state = store->GetState(u"default", u"def", 2);
  TRef<TStageView> view = state->GetBoxImage(40, 20);
  EXPECT_FALSE(view->Rectangular());
  TImage* image = view->GetImage();
  ASSERT_NE(image, nullptr);
  EXPECT_EQ(image->Params().PixelFormat, FormatA8R8G8B8);
  EXPECT_EQ(ColorAlpha(PixelOf(image, 0, 0)), 0);
  EXPECT_FALSE(view->HitTest(0, 0));
  EXPECT_TRUE(view->HitTest(20, 10));
  // The frame is 2 pixels wide, centred on a path inset by 1.
  EXPECT_EQ(PixelOf(image, 20, 0), 0xFF101010u);
  EXPECT_EQ(PixelOf(image, 20, 1), 0xFF101010u);
  EXPECT_EQ(PixelOf(image, 20, 2), 0xFFF0F0F0u);
  EXPECT_EQ(PixelOf(image, 0, 10), 0xFF101010u);
  EXPECT_EQ(PixelOf(image, 20, 10), 0xFFF0F0F0u);
}

TEST(BoxGeneratorTest, ALargeRadiusIsLimitedToAPill) {
  auto store = BuiltInStore(0);
  TBoxGenerator* radio = store->GetState(u"radiobtn", u"def", 1)->BoxGenerator();
  ASSERT_NE(radio, nullptr);
  EXPECT_EQ(radio->Radius, 100);
  // In a 20 by 12 box, radius 100 is expected to draw the same as a radius of (12 - FrameWidth) /
  // 2. The two pictures are compared pixel by pixel.
  auto limited = MakeRef<TBoxGenerator>(1.0f);
  limited->Background = radio->Background;
  limited->FrameColor = radio->FrameColor;
  limited->FrameWidth = radio->FrameWidth;
  limited->Radius = (12 - radio->FrameWidth) * 0.5f;
  TRef<TImage> pill = radio->Generate(20, 12);
  TRef<TImage> expected = limited->Generate(20, 12);
  for (int32_t y = 0; y < 12; ++y)
    for (int32_t x = 0; x < 20; ++x)
      ASSERT_EQ(PixelOf(pill.Get(), x, y), PixelOf(expected.Get(), x, y)) << x << "," << y;
  EXPECT_EQ(ColorAlpha(PixelOf(pill.Get(), 0, 0)), 0);
  EXPECT_EQ(ColorAlpha(PixelOf(pill.Get(), 10, 6)), 255);
}

TEST(StageGeneratorTest, OneViewPerSizeWhileItIsHeld) {
  auto generator = MakeRef<TCountingGenerator>();
  TRef<TStageView> first = generator->GetView(30, 20);
  TRef<TStageView> second = generator->GetView(30, 20);
  EXPECT_EQ(first, second);
  // A count of 2 means the two holders own the only references to the view.
  EXPECT_EQ(first->RefCount(), 2);
  TRef<TStageView> turned = generator->GetView(20, 30);  // the same bucket
  EXPECT_NE(turned, first);
  EXPECT_NE(first->GetImage(), nullptr);
  EXPECT_EQ(first->GetImage(), second->GetImage());
  // Both GetImage calls share one picture made by a single Generate call; "turned" has not drawn
  // yet.
  EXPECT_EQ(generator->Calls, 1);

  first.Reset();
  second.Reset();
  // Once its holders are gone the 30 by 20 view is made again and redrawn (Calls 2), while the
  // held 20 by 30 view is still returned.
  TRef<TStageView> again = generator->GetView(30, 20);
  EXPECT_NE(again->GetImage(), nullptr);
  EXPECT_EQ(generator->Calls, 2);
  EXPECT_EQ(generator->GetView(20, 30), turned);

  // Sizes are used as keys just as given, negative widths included.
  TRef<TStageView> odd = generator->GetView(-70, 3);
  EXPECT_EQ(odd->KeyWidth(), -70);
  EXPECT_EQ(generator->GetView(-70, 3), odd);
}

TEST(StageGeneratorTest, ViewsOutliveTheirGenerator) {
  auto generator = MakeRef<TCountingGenerator>();
  TRef<TStageView> drawn = generator->GetView(4, 4);
  TImage* picture = drawn->GetImage();
  TRef<TStageView> undrawn = generator->GetView(5, 5);
  generator.Reset();
  // Resetting the generator detaches its views. A drawn view keeps its picture; an undrawn one has
  // none but still hit tests by its rectangle.
  EXPECT_EQ(drawn->Generator(), nullptr);
  EXPECT_EQ(drawn->GetImage(), picture);
  EXPECT_EQ(undrawn->GetImage(), nullptr);
  EXPECT_TRUE(undrawn->HitTest(1, 1));
}

TEST(BoxGeneratorTest, TransparentBoxesHaveNoPictureAndHitTestByRectangle) {
  auto generator = MakeRef<TBoxGenerator>(1.0f);
  // With both colours fully transparent there is no picture. The view is not rectangular yet hit
  // tests by bounds, PaintAt makes no DrawImage call, and a zero width makes Generate give null.
  generator->Background = 0x00FFFFFF;
  generator->FrameColor = 0x00000000;
  generator->FrameWidth = 1;
  generator->Radius = 3;
  TRef<TStageView> view = generator->GetView(10, 8);
  EXPECT_FALSE(view->Rectangular());
  EXPECT_EQ(view->GetImage(), nullptr);
  EXPECT_TRUE(view->HitTest(0, 0));
  EXPECT_TRUE(view->HitTest(9, 7));
  EXPECT_FALSE(view->HitTest(10, 0));
  EXPECT_FALSE(ViewHitTest(nullptr, 0, 0));
  auto surface = StyledSurface();
  view->PaintAt(surface.Get(), 0, 0, TRect{0, 0, 64, 64});
  EXPECT_TRUE(surface->CallsOf("DrawImage").empty());
  EXPECT_EQ(generator->Generate(0, 5), nullptr);
}

TEST(StageViewTest, PaintAtDrawsThePictureClippedToTheDestination) {
  auto store = BuiltInStore(0);
  TRef<TStageView> view = store->GetState(u"btn", u"def", 1)->GetBoxImage(10, 8);
  auto surface = StyledSurface();
  // Drawn at (5, 6) with the clip ending at x = 7: (5, 6) is frame, (6, 7) is fill, and (7, 7)
  // lies outside the clip and stays 0.
  view->PaintAt(surface.Get(), 5, 6, TRect{0, 0, 7, 64});
  ASSERT_EQ(surface->CallsOf("DrawImage").size(), 1u);
  EXPECT_EQ(surface->Images.at(0), view->GetImage());
  EXPECT_EQ(surface->Pixel(5, 6), 0xFFADADADu);
  EXPECT_EQ(surface->Pixel(6, 7), 0xFFE1E1E1u);
  EXPECT_EQ(surface->Pixel(7, 7), 0u);
}

TEST(BoxBitmapsTest, FillRectBlend) {
  auto rgb = NewWorkBitmap(3, 2, false);
  EXPECT_EQ(rgb->PixelFormat(), FormatR8G8B8);
  rgb->FillRect(rgb->Bounds(), 0xFFFFFFFF);
  // Alpha 128 over white: B = 255 * 127 / 256 = 126 and R = (255 * 128 + 255 * 127) / 256 = 254.
  // The rectangle is cut to the bitmap, so only columns 1 and 2 of row 0 change.
  FillRectBlend(rgb.Get(), TRect{1, 0, 10, 1}, 0x80FF0000);
  EXPECT_EQ(rgb->Row24(0)[1].B, 126);
  EXPECT_EQ(rgb->Row24(0)[1].G, 126);
  EXPECT_EQ(rgb->Row24(0)[1].R, 254);
  EXPECT_EQ(rgb->Row24(0)[0].R, 255);
  EXPECT_EQ(rgb->Row24(1)[1].B, 255);
  // Alpha 0 leaves pixels unchanged; alpha 255 sets the colour exactly.
  FillRectBlend(rgb.Get(), rgb->Bounds(), 0x00000000);
  EXPECT_EQ(rgb->Row24(1)[1].B, 255);
  FillRectBlend(rgb.Get(), TRect{0, 1, 1, 2}, 0xFF0000FF);
  EXPECT_EQ(rgb->Row24(1)[0].B, 255);
  EXPECT_EQ(rgb->Row24(1)[0].R, 0);

  auto premultiplied = NewWorkBitmap(2, 1, true);
  EXPECT_EQ(premultiplied->PixelFormat(), FormatA8r8g8b8);
  premultiplied->Row32(0)[1] = TFColorA{255, 255, 255, 255};
  FillRectBlend(premultiplied.Get(), premultiplied->Bounds(), 0x80FF0000);
  const TFColorA clear = premultiplied->Row32(0)[0];
  const TFColorA white = premultiplied->Row32(0)[1];
  // In the premultiplied format a clear pixel becomes red 128 at alpha 128. White becomes 126,
  // 126, 254 with alpha 128 + 255 * 127 / 256 = 254.
  EXPECT_EQ((std::array<int, 4>{clear.B, clear.G, clear.R, clear.A}), (std::array<int, 4>{0, 0, 128, 128}));
  EXPECT_EQ((std::array<int, 4>{white.B, white.G, white.R, white.A}), (std::array<int, 4>{126, 126, 254, 254}));

  auto straight = MakeRef<TDirectBitmap>(1, 1, FormatA8R8G8B8);
  FillRectBlend(straight.Get(), straight->Bounds(), 0x80FF0000);
  // On a straight-alpha A8R8G8B8 bitmap this pixel stays 0.
  EXPECT_EQ(FColorAToColor(straight->Row32(0)[0]), 0u);
}

TEST(BoxBitmapsTest, FrameBands) {
  auto bitmap = NewWorkBitmap(6, 5, false);
  // With 2 and 1, the left and right bands are 2 columns wide and the top and bottom bands are 1
  // row tall, as the map below shows.
  DrawFrameBands(bitmap.Get(), bitmap->Bounds(), 2, 1, 0xFFFF0000);
  const char* expected[] = {"XXXXXX", "XX..XX", "XX..XX", "XX..XX", "XXXXXX"};
  for (int32_t y = 0; y < 5; ++y) {
    std::string row;
    for (int32_t x = 0; x < 6; ++x) row += bitmap->Row24(y)[x].R == 255 ? 'X' : '.';
    EXPECT_EQ(row, expected[y]) << y;
  }

  auto surface = StyledSurface(16, 16);
  // The frame is cut to its top half, so only three fills are made; the bottom band lies outside
  // the clip. (0, 5) is past the clip and (5, 1) is inside the frame, so both stay 0.
  FillFrameClipped(surface.Get(), TRect{0, 0, 10, 10}, TRect{0, 0, 10, 5}, 1, 1, 0xFF0000FF);
  EXPECT_EQ(surface->CallsOf("FillRect").size(), 3u);
  EXPECT_EQ(surface->Pixel(0, 4), 0xFF0000FFu);
  EXPECT_EQ(surface->Pixel(0, 5), 0u);
  EXPECT_EQ(surface->Pixel(5, 1), 0u);
}

TEST(BoxBitmapsTest, OneSharedRasterHelper) {
  // Each call returns the same helper object.
  TRasterHelper* helper = SharedRasterHelper();
  EXPECT_NE(helper, nullptr);
  EXPECT_EQ(SharedRasterHelper(), helper);
}

}  // namespace
}  // namespace tamrel
