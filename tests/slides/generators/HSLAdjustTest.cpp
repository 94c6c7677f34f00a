#include "slides/generators/HSLAdjust.h"

#include <gtest/gtest.h>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

TEST(HSLAdjust, ConvertsTheTableColoursBothWays) {
  struct Case {
    TRGB255 In;
    THSL255 Hsl;
    TRGB255 Back;
  };
  const Case cases[] = {
      {{255, 0, 0}, {0, 255, 128}, {255, 1, 1}},          // 127.5 rounds to even 128
      {{200, 100, 50}, {14, 153, 125}, {200, 99, 50}},
      {{77, 77, 77}, {0, 0, 77}, {77, 77, 77}},           // grey has no hue or saturation
  };
  for (const Case& c : cases) {
    const THSL255 hsl = RGBToHSL255(c.In.R, c.In.G, c.In.B);
    EXPECT_EQ(hsl.H, c.Hsl.H);
    EXPECT_EQ(hsl.S, c.Hsl.S);
    EXPECT_EQ(hsl.L, c.Hsl.L);
    const TRGB255 back = HSLToRGB255(hsl.H, hsl.S, hsl.L);
    EXPECT_EQ(back.R, c.Back.R);
    EXPECT_EQ(back.G, c.Back.G);
    EXPECT_EQ(back.B, c.Back.B);
  }
}

TEST(HSLAdjust, HueWrapsBy255) {
  // 300 - 255 = 45 lies in the plateau; -20 + 255 = 235 at the low end.
  EXPECT_EQ(HueToChannel255(0, 1, 300), 255);
  EXPECT_EQ(HueToChannel255(0.2, 1, -20), 51);
}

TRef<TSysBitmap> Patch(TFColorA colour) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(4, 3, FormatA8R8G8B8);
  for (int32_t y = 0; y < 3; ++y)
    for (int32_t x = 0; x < 4; ++x) bitmap->Row32(y)[x] = colour;
  return bitmap;
}

TEST(HSLAdjust, AreaShifts) {
  const TFColorA orange{50, 100, 200, 77};
  // A full turn of hue changes nothing.
  TRef<TSysBitmap> turned = Patch(orange);
  AdjustHSLArea(turned.Get(), {0, 0, 4, 3}, {}, 360, 0, 0);
  const TRGB255 same = HSLToRGB255(14, 153, 125);
  EXPECT_EQ(turned->Row32(1)[1].R, same.R);
  EXPECT_EQ(turned->Row32(1)[1].G, same.G);
  EXPECT_EQ(turned->Row32(1)[1].A, 77);

  // Saturation -100 greys; only the clipped part of the rectangle moves.
  TRef<TSysBitmap> greyed = Patch(orange);
  AdjustHSLArea(greyed.Get(), {2, 1, 10, 10}, {}, 0, -100, 0);
  const TFColorA grey = greyed->Row32(2)[3];
  EXPECT_EQ(grey.R, grey.G);
  EXPECT_EQ(grey.G, grey.B);
  EXPECT_EQ(greyed->Row32(0)[3].R, 200);
  EXPECT_EQ(greyed->Row32(2)[1].R, 200);

  // Outside the bitmap nothing happens; a progress answer false stops after a row.
  TRef<TSysBitmap> outside = Patch(orange);
  AdjustHSLArea(outside.Get(), {5, 5, 9, 9}, {}, 0, -100, 0);
  EXPECT_EQ(outside->Row32(0)[0].R, 200);
  TRef<TSysBitmap> stopped = Patch(orange);
  struct Stop {
    bool Answer(float) { return false; }
  } stop;
  AdjustHSLArea(stopped.Get(), {0, 0, 4, 3}, TOnBitmapProgress::Bind<&Stop::Answer>(&stop), 0, -100, 0);
  EXPECT_NE(stopped->Row32(0)[0].R, 200);
  EXPECT_EQ(stopped->Row32(1)[0].R, 200);
}

}  // namespace
}  // namespace tamrel
