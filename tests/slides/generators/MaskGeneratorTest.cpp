/*
 * Checks the preset mask generator: how "PresetedMask:" names parse into TPresetMaskParams and
 * format back, what each mask kind draws, how a progress callback cancels drawing, and how a slide
 * host turns such names into images. Each drawing test parses a name with Params and renders it
 * with Draw. Draw first paints every pixel with the marker (1, 2, 3), so a G of 2 later shows a
 * pixel the generator never wrote. Grey masks are read through R, and relief masks are compared
 * with the flat normal colour (128, 128, 255).
 */
#include "slides/generators/MaskGenerator.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "slides/objects/kxZylObjects4.h"
#include "tests/slides/SlidesTestAccessor.h"

namespace tamrel {
namespace {

// Parsing starts from default-constructed params, so any field the name leaves out keeps its
// default.
TPresetMaskParams Params(const char16_t* name) {
  TPresetMaskParams params;
  ParsePresetedMask(params, name);
  return params;
}

// Draws into a bitmap first filled with a marker colour.
TRef<TSysBitmap> Draw(const TPresetMaskParams& params, TMaskGenerator* generator = nullptr) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(params.Width, params.Height, FormatR8G8B8);
  // G is 2 only in the marker, and the coverage and cancelling tests look for exactly that value.
  for (int32_t y = 0; y < params.Height; ++y)
    for (int32_t x = 0; x < params.Width; ++x) bitmap->Row24(y)[x] = {1, 2, 3};
  // A generator of its own is always made; when the caller passes one, this one goes unused and is
  // released at return.
  TRef<TMaskGenerator> own = MakeRef<TMaskGenerator>();
  (generator ? generator : own.Get())->DrawMask(params, bitmap.Get());
  return bitmap;
}

// Grey masks are checked through the R channel only.
uint8_t Grey(TSysBitmap* bitmap, int32_t x, int32_t y) { return bitmap->Row24(y)[x].R; }

// (128, 128, 255) encodes a normal pointing straight out of the image, the value relief masks
// leave where there is no relief.
bool IsFlat(const TFColor& c) { return c.R == 128 && c.G == 128 && c.B == 255; }

TEST(MaskGenerator, NamesParseFormatAndRoundTrip) {
  // After the prefix come width, height, kind, P1, P2, P3, P4, flag and P5; kind 3 is the wave,
  // and formatting gives back the exact text, writing 12.5 with no trailing zeros.
  const TPresetMaskParams parsed = Params(u"PresetedMask:200:100:3:12.5:4:-20:30:1:2");
  EXPECT_EQ(parsed.Width, 200);
  EXPECT_EQ(parsed.Height, 100);
  EXPECT_EQ(parsed.Kind, kMaskWave);
  EXPECT_EQ(parsed.P1, 12.5f);
  EXPECT_EQ(parsed.P3, -20);
  EXPECT_TRUE(parsed.Flag);
  EXPECT_EQ(parsed.P5, 2);
  EXPECT_EQ(FormatPresetedMask(parsed), u"PresetedMask:200:100:3:12.5:4:-20:30:1:2");

  // Each bad field is handled on its own: "wide" leaves the width at 512, kind 9 falls back to the
  // rectangle, "x" and "z" read as 0, and "yes" does not set the flag.
  const TPresetMaskParams bad = Params(u"PresetedMask:wide: 64:9:x:2:3:4:yes:z");
  EXPECT_EQ(bad.Width, 512);
  EXPECT_EQ(bad.Height, 64);  // a leading blank is skipped
  EXPECT_EQ(bad.Kind, kMaskRect);
  EXPECT_EQ(bad.P1, 0);
  EXPECT_FALSE(bad.Flag);
  EXPECT_EQ(bad.P5, 0);

  TPresetMaskParams kept;
  kept.P5 = 7;
  // Parsing writes only the fields present, so a P5 set beforehand survives a name with two
  // fields.
  ParsePresetedMask(kept, u"PresetedMask:10:20");
  EXPECT_EQ(kept.Width, 10);
  EXPECT_EQ(kept.P5, 7);  // missing fields stay

  // Codes 0 to 4 map both ways; kind 5 is named Unknown and codes to 0, which decodes to the
  // rectangle.
  const struct {
    uint8_t Kind;
    const char16_t* Name;
    int32_t Code;
  } kinds[] = {{0, u"Rect", 0}, {1, u"Circle", 1}, {2, u"Lens", 2}, {3, u"Wave", 3}, {4, u"CircleWaves", 4},
               {5, u"Unknown", 0}};
  for (const auto& k : kinds) {
    EXPECT_EQ(MaskKindName(k.Kind), k.Name);
    EXPECT_EQ(MaskKindToCode(k.Kind), k.Code);
    EXPECT_EQ(MaskKindFromCode(k.Code), k.Kind == 5 ? 0 : k.Kind);
  }
}

TEST(MaskGenerator, RectsAreWhiteInsideWithRoundedCorners) {
  // Width and height alone: P2 0, no edge bands, all white.
  const TRef<TSysBitmap> plain = Draw(Params(u"PresetedMask:31:17"));
  for (int32_t y = 0; y < 17; ++y)
    for (int32_t x = 0; x < 31; ++x) ASSERT_EQ(Grey(plain.Get(), x, y), 255) << x << "," << y;

  // 200 × 100 with P2 100: radius 50, the short sides are half circles.
  const TRef<TSysBitmap> pill = Draw(Params(u"PresetedMask:200:100:0:0:100"));
  EXPECT_EQ(Grey(pill.Get(), 0, 0), 0);
  EXPECT_EQ(Grey(pill.Get(), 199, 99), 0);
  EXPECT_EQ(Grey(pill.Get(), 100, 50), 255);
  EXPECT_EQ(Grey(pill.Get(), 50, 50), 255);
  EXPECT_EQ(Grey(pill.Get(), 3, 20), 0);     // outside the left half circle
  EXPECT_EQ(Grey(pill.Get(), 196, 79), 0);   // outside the right one
  for (int32_t y = 0; y < 100; ++y)
    EXPECT_EQ(Grey(pill.Get(), 0, y) == 255, false) << y;  // the far left column never fully inside
}

TEST(MaskGenerator, CornerRadiiOutsideTheRangeStayInsideTheBitmap) {
  // Radii of 300 and -50 must still fill every pixel and leave no marker.
  for (const char16_t* name : {u"PresetedMask:40:30:0:10:300", u"PresetedMask:40:30:0:10:-50"}) {
    const TRef<TSysBitmap> mask = Draw(Params(name));
    // Every pixel drawn (no marker left), nothing written outside.
    for (int32_t y = 0; y < 30; ++y)
      for (int32_t x = 0; x < 40; ++x) ASSERT_NE(mask->Row24(y)[x].G, 2) << FormatPresetedMask(Params(name)).size();
  }
  // A P2 of 300 draws exactly what 100 draws, so the radius stops where the short sides become
  // half circles.
  const TRef<TSysBitmap> clamped = Draw(Params(u"PresetedMask:40:30:0:10:300"));
  const TRef<TSysBitmap> full = Draw(Params(u"PresetedMask:40:30:0:10:100"));
  for (int32_t y = 0; y < 30; ++y)
    for (int32_t x = 0; x < 40; ++x) ASSERT_EQ(Grey(clamped.Get(), x, y), Grey(full.Get(), x, y));
}

TEST(MaskGenerator, AHardCircleIsAnEllipseOfWhiteAndBlack) {
  // Kind 1 with P1 0 has a hard edge, so only pure black and white appear.
  const TRef<TSysBitmap> ellipse = Draw(Params(u"PresetedMask:200:100:1:0"));
  std::set<uint8_t> values;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) values.insert(Grey(ellipse.Get(), x, y));
  EXPECT_EQ(values, (std::set<uint8_t>{0, 255}));
  EXPECT_EQ(Grey(ellipse.Get(), 100, 1), 255);
  EXPECT_EQ(Grey(ellipse.Get(), 0, 0), 0);
  // A pixel exactly on the edge is white: (0, 50) of 101 × 101 lies at the radius.
  const TRef<TSysBitmap> round = Draw(Params(u"PresetedMask:101:101:1:0"));
  EXPECT_EQ(Grey(round.Get(), 0, 50), 255);
  // (0, 49) lies about 50.01 from the centre (50, 50), just past the radius, so it is black.
  EXPECT_EQ(Grey(round.Get(), 0, 49), 0);
  // P1 50 softens the edge, giving (20, 49) a grey between black and white.
  const TRef<TSysBitmap> soft = Draw(Params(u"PresetedMask:200:100:1:50"));
  EXPECT_GT(Grey(soft.Get(), 20, 49), 0);
  EXPECT_LT(Grey(soft.Get(), 20, 49), 255);
}

TEST(MaskGenerator, ReliefMapsAreNormalMapsWithFlatOutsides) {
  // The lens (kind 2) leaves the corners flat and tilts the normals inside the ellipse.
  const TRef<TSysBitmap> lens = Draw(Params(u"PresetedMask:64:48:2:50"));
  EXPECT_TRUE(IsFlat(lens->Row24(0)[0]));
  EXPECT_TRUE(IsFlat(lens->Row24(47)[63]));
  EXPECT_FALSE(IsFlat(lens->Row24(24)[14]));
  EXPECT_GT(lens->Row24(24)[14].R, 128);  // left of the centre the normal leans right (cx - x > 0)

  // Kind 4 with P2 3 and P3 10 also keeps the corners flat.
  const TRef<TSysBitmap> rings = Draw(Params(u"PresetedMask:64:64:4:0:3:10"));
  EXPECT_TRUE(IsFlat(rings->Row24(0)[0]));
  EXPECT_TRUE(IsFlat(rings->Row24(32)[32]));  // the centre keeps the flat normal
  EXPECT_FALSE(IsFlat(rings->Row24(32)[40]));

  // Direction 2 runs along x mirrored: column x of P5 2 at phase p equals
  // column x of P5 0 with the wave's t negated.
  const TRef<TSysBitmap> forward = Draw(Params(u"PresetedMask:64:8:3:0:4:0:0:0:0"));
  const TRef<TSysBitmap> backward = Draw(Params(u"PresetedMask:64:8:3:0:4:0:0:0:2"));
  int32_t differing = 0;
  for (int32_t x = 0; x < 64; ++x) {
    // With P5 0 the wave changes only along x, so the first and last rows agree.
    EXPECT_EQ(forward->Row24(0)[x].R, forward->Row24(7)[x].R);  // constant along y
    differing += forward->Row24(0)[x].R != backward->Row24(0)[x].R;
  }
  EXPECT_GT(differing, 0);
  EXPECT_EQ(forward->Row24(0)[0].R, backward->Row24(0)[0].R);  // t = φ at x = 0 for both
}

class CancellingGenerator {
public:
  // Cancel turns true on the third call, so the test expects drawing to stop after the third row.
  void OnRow(TRefObject*, bool& cancel) { cancel = ++fRows >= 3; }
  int32_t fRows = 0;
};

TEST(MaskGenerator, ACancelledDrawingKeepsTheRowsNotYetDrawn) {
  CancellingGenerator counter;
  TRef<TMaskGenerator> generator = MakeRef<TMaskGenerator>();
  generator->OnProgress = TMaskProgress::Bind<&CancellingGenerator::OnRow>(&counter);
  const TRef<TSysBitmap> mask = Draw(Params(u"PresetedMask:16:10:1:0"), generator.Get());
  EXPECT_EQ(counter.fRows, 3);
  // Row 2 was drawn before the third callback cancelled; row 3 still holds the marker, so drawing
  // stops before the next row.
  EXPECT_NE(mask->Row24(2)[0].G, 2);
  EXPECT_EQ(mask->Row24(3)[0].G, 2);
}

TEST(MaskGenerator, TheHostResolvesPresetedMaskNames) {
  TRef<TSlidesTestAccessor> accessor = MakeRef<TSlidesTestAccessor>();
  TRef<TZylSlideHost> host =
      MakeRef<TZylSlideHost>(accessor.Get(), false, UString(), TEffectBufferSizeCallback(), TStoreLookupCallback(),
                             TEffectResourceCallback());
  // The host draws the mask at the size the name gives, and afterwards has a MaskGenerator.
  const TRef<TImage> mask = host->ResolveVirtualImage(u"PresetedMask:40:20:1:0");
  ASSERT_TRUE(mask);
  EXPECT_EQ(mask->GetBitmap()->Width(), 40);
  EXPECT_EQ(mask->GetBitmap()->Height(), 20);
  EXPECT_TRUE(host->MaskGenerator);
  // Sides outside 1..16384 give no picture.
  EXPECT_FALSE(host->ResolveVirtualImage(u"PresetedMask:0:20"));
  EXPECT_FALSE(host->ResolveVirtualImage(u"PresetedMask:20:16385"));
  // The host is dropped while the accessor it was built on is still alive.
  host.Reset();
}

}  // namespace
}  // namespace tamrel
