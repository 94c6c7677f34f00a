// The conversion wrapper through a proxy on the GL engine: every conversion
// program against its formula computed here, fields and vertical averaging.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "gpu/proxy/ConversionWrapper.h"
#include "gpu/targets/RenderTargetPool.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/kits/gl/GLHarness.h"
#include "tests/gpu/proxy/ProxyDoubles.h"

namespace tamrel::proxy_test {
namespace {

using S = TConversionSource;
// ARGB words with alpha in the top byte, the layout ColorOf and ArgbOf read and write.
constexpr uint32_t kRed = 0xFFFF0000u, kBlue = 0xFF0000FFu, kBlack = 0xFF000000u, kWhite = 0xFFFFFFFFu;
constexpr TPoint kOrigin{0, 0}, kFrame{16, 16};

// Channels as fractions from 0 to 1.
struct TColor {
  double R, G, B, A;
};

// Splits an ARGB word into fractions of 255, e.g. 0xFFFF0000 gives R 1, G 0, B 0, A 1.
TColor ColorOf(uint32_t argb) {
  return {((argb >> 16) & 255) / 255.0, ((argb >> 8) & 255) / 255.0, (argb & 255) / 255.0, (argb >> 24) / 255.0};
}

// Clamps each channel to [0, 1] and rounds it to the nearest of 255 steps, e.g. 0.9213 * 255 =
// 234.9 becomes 235.
uint32_t ArgbOf(const TColor& c) {
  auto byte = [](double v) { return static_cast<uint32_t>(std::nearbyint(std::clamp(v, 0.0, 1.0) * 255.0)); };
  return byte(c.A) << 24 | byte(c.R) << 16 | byte(c.G) << 8 | byte(c.B);
}

// Luma goes into R with scale and offset, the blue difference into G, the red difference into B,
// and alpha is kept. White: y = 0.299 + 0.587 + 0.114 = 1, so R = 0.9213 and G = B = 0.5. Red: y =
// 0.299, so R = 0.3193, G = 0.3518 and B = 0.9392.
TColor Bt601(const TColor& c) {
  double y = 0.299 * c.R + 0.587 * c.G + 0.114 * c.B;
  return {0.8588 * y + 0.0625, (c.B - y) * 0.4955 + 0.5, (c.R - y) * 0.6266 + 0.5, c.A};
}

// The conversion of a flat picture of colour c (fields and averaging leave
// a flat picture as it is).
TColor Reference(S source, const TColor& c) {
  // Plain, Averaged, Fields and FieldsAveraged fall to the default and leave the colour as it is.
  switch (source) {
    case S::BT709: {
      // For white the weights sum to 1, so u = v = 0 and the result is {0.9215, 0.50196, 0.50196}.
      double y = 0.2126 * c.R + 0.7152 * c.G + 0.0722 * c.B;
      double u = (c.B - y) * 0.5389, v = (c.R - y) * 0.635;
      return {0.8588 * y + 0.0627, 0.8784 * u + 0.50196, 0.8784 * v + 0.50196, c.A};
    }
    case S::Range:
      return {c.R * 0.8588 + 0.0625, c.G * 0.8588 + 0.0625, c.B * 0.8588 + 0.0625, c.A};
    case S::RangeBT601: {
      TColor yuv = Bt601(c);
      // This program writes an opaque alpha whatever the input alpha is.
      return {yuv.R, yuv.G, yuv.B, 1.0};
    }
    case S::AveragedBT601:
    case S::FieldsBT601:
    case S::FieldsAveragedBT601:
      return Bt601(c);
    default:
      return c;
  }
}

// The four flags in the order ChooseConversion and T3DWrapper::Setup take them.
struct TSettings {
  S Source;
  bool FieldMode, Averaging, Yuv, RangeFirst;
};
// Rows follow the source values from one up, because the tests find a program's row as
// kSettings[Source - 1]; for example, kSettings[3] is RangeBT601 and kSettings[6] is Fields.
constexpr TSettings kSettings[] = {
    {S::Plain, false, false, false, false},          {S::BT709, false, false, true, false},
    {S::Range, false, false, false, true},           {S::RangeBT601, false, false, true, true},
    {S::Averaged, false, true, false, false},        {S::AveragedBT601, false, true, true, false},
    {S::Fields, true, false, false, false},          {S::FieldsBT601, true, false, true, false},
    {S::FieldsAveraged, true, true, false, false},   {S::FieldsAveragedBT601, true, true, true, false},
};

TEST(ConversionChoice, SettingsPickTheTenProgramsAndTheirKinds) {
  // Indexed by Source - 1: kind 0 for the four progressive programs without averaging, 2 for
  // fields without averaging, and 3 whenever averaging is on.
  const int32_t kinds[] = {0, 0, 0, 0, 3, 3, 2, 2, 3, 3};
  for (const TSettings& s : kSettings) {
    TConversionChoice choice = ChooseConversion(s.FieldMode, s.Averaging, s.Yuv, s.RangeFirst);
    EXPECT_EQ(choice.Source, s.Source) << ConversionShaderName(s.Source);
    EXPECT_EQ(choice.ShaderKind, kinds[static_cast<int32_t>(s.Source) - 1]) << ConversionShaderName(s.Source);
  }
  // Range first matters only for progressive frames without averaging.
  EXPECT_EQ(ChooseConversion(false, true, true, true).Source, S::AveragedBT601);
  EXPECT_EQ(ChooseConversion(true, false, true, true).Source, S::FieldsBT601);
  // A value past the ten programs has no name.
  EXPECT_EQ(ConversionShaderName(static_cast<S>(11)), "");
}

// Each test gets an off-screen proxy resized to 16 x 16, a 16 x 16 A8R8G8B8 bitmap for the
// read-back, and one test root as the only container.
class ConversionWrapperTest : public ProxyTest {
 protected:
  void SetUp() override {
    ProxyTest::SetUp();
    fProxy = MakeOffscreenDrawProxy();
    // The cast relies on MakeOffscreenDrawProxy building its proxy on a T3DWrapper.
    fWrapper = static_cast<T3DWrapper*>(fProxy->Wrapper());
    ASSERT_TRUE(fProxy->Resize(kOrigin, kFrame, PlainState(16, 16)));
    fFrame = NewSysDirectWrapper(kFrame.X, kFrame.Y, FormatA8R8G8B8);
  }
  void TearDown() override {
    // The proxy goes before the container is freed, and both go before the base fixture restores
    // the factory hooks and clears gLastRoot.
    fProxy.Reset();
    TRefObject::Free(fContainer);
    ProxyTest::TearDown();
  }

  // The same wrapper is set up again for each program in the loops. The read-back and target
  // bitmap are set whether or not Setup succeeded, and only Setup's answer is returned.
  bool Setup(const TSettings& s, bool fieldOrder = true) {
    bool done = fWrapper->Setup(kFrame, s.FieldMode, s.Averaging, fieldOrder, s.Yuv, s.RangeFirst);
    fWrapper->SetReadBack(TCustom3DDrawer::kReadBackFrame);
    fWrapper->SetTargetBitmap(fFrame.Get());
    return done;
  }
  // The painter is stored on the root the factory hook made last, which TTestDrawer::DrawItem
  // calls. The proxy then renders the one container with no overlay.
  bool Render(uint8_t pass, TPainter painter) {
    gLastRoot->Painter = std::move(painter);
    fWrapper->SetPass(pass);
    return fProxy->Render(std::span(&fContainer, 1), nullptr);
  }
  // One frame of a flat colour: one pass, or both fields.
  bool RenderFlat(const TSettings& s, uint32_t argb) {
    // The && skips the second field when the first one fails.
    if (!s.FieldMode) return Render(TDeviceWrapper::kPassFrame, Flat(argb));
    return Render(TDeviceWrapper::kPassFirstField, Flat(argb)) && Render(TDeviceWrapper::kPassSecondField, Flat(argb));
  }
  // Gives null when the render target has no device texture yet; otherwise reads level 0 at frame
  // size.
  TRef<TSysBitmap> ReadBack(TRenderTargetTexture* target) {
    T3DTexture* texture = target->GetDeviceTexture();
    return texture ? ReadTarget(texture->GetSurface(0), kFrame.X, kFrame.Y) : nullptr;
  }

  TRef<TDrawProxy> fProxy;
  T3DWrapper* fWrapper = nullptr;
  TRef<TSysBitmap> fFrame;
  // Detached, so the fixture owns this reference until TearDown frees it.
  TRefObject* fContainer = MakeRef<TTestRoot>().Detach();
};

TEST_F(ConversionWrapperTest, EveryProgramConvertsWhiteAndThePrimariesAsComputed) {
  // White, the three primaries and their three pairwise mixes.
  const uint32_t colors[] = {kWhite, kRed, 0xFF00FF00u, kBlue, 0xFF00FFFFu, 0xFFFF00FFu, 0xFFFFFF00u};
  for (const TSettings& s : kSettings) {
    ASSERT_TRUE(Setup(s)) << ConversionShaderName(s.Source);
    EXPECT_EQ(fWrapper->Source(), s.Source);
    for (uint32_t argb : colors) {
      ASSERT_TRUE(RenderFlat(s, argb)) << ConversionShaderName(s.Source);
      uint32_t expected = ArgbOf(Reference(s.Source, ColorOf(argb)));
      // The centre and the bottom-right pixel together check that the whole frame was converted.
      EXPECT_TRUE(PixelNear(fFrame.Get(), 7, 7, expected, 1)) << ConversionShaderName(s.Source) << " " << std::hex << argb;
      EXPECT_TRUE(PixelNear(fFrame.Get(), 15, 15, expected, 1)) << ConversionShaderName(s.Source) << " " << std::hex << argb;
    }
  }
}

// Values written out by hand, as a check on Reference itself; BT709 uses a 0.0627 offset where the
// others use 0.0625.
TEST_F(ConversionWrapperTest, WhiteGivesTheLimitedRangeValues) {
  struct Case {
    S Source;
    TColor Expected;
  } cases[] = {
      {S::BT709, {0.8588 + 0.0627, 0.50196, 0.50196, 1}},
      {S::RangeBT601, {0.9213, 0.5, 0.5, 1}},
      // Alpha is not compressed with the colours: an opaque frame stays opaque.
      {S::Range, {0.9213, 0.9213, 0.9213, 1}},
  };
  for (const Case& c : cases) {
    // The row for each source, found by the Source - 1 rule of kSettings.
    const TSettings& s = kSettings[static_cast<int32_t>(c.Source) - 1];
    ASSERT_TRUE(Setup(s));
    ASSERT_TRUE(RenderFlat(s, kWhite));
    EXPECT_TRUE(PixelNear(fFrame.Get(), 3, 3, ArgbOf(c.Expected), 1)) << ConversionShaderName(c.Source);
  }
}

// RangeBT601 and AveragedBT601 both reduce to Bt601 for a flat opaque colour, so their pixels must
// agree.
TEST_F(ConversionWrapperTest, RangeFirstChromaEqualsTheAveragedProgramsForAFlatColour) {
  // Taking U and V from the compressed colour would weaken them by 14 %.
  const uint32_t colors[] = {kRed, 0xFF30A0E0u, 0xFFC08020u};
  for (uint32_t argb : colors) {
    ASSERT_TRUE(Setup(kSettings[3]));
    ASSERT_TRUE(RenderFlat(kSettings[3], argb));
    // Read before the second Setup, because both runs draw into the same fFrame.
    uint32_t rangeFirst = PixelAt(fFrame.Get(), 4, 4);
    ASSERT_TRUE(Setup(kSettings[5]));
    ASSERT_TRUE(RenderFlat(kSettings[5], argb));
    EXPECT_TRUE(PixelNear(fFrame.Get(), 4, 4, rangeFirst, 1)) << std::hex << argb;
  }
}

// Fields without YUV leave the colours unchanged, so each field's target can be checked against
// its own colour.
TEST_F(ConversionWrapperTest, FieldsFillOneTargetPerPassAndInterleaveAfterTheSecond) {
  for (bool fieldOrder : {true, false}) {
    ASSERT_TRUE(Setup(kSettings[6], fieldOrder));
    ASSERT_NE(fWrapper->SecondTarget(), nullptr);
    ASSERT_TRUE(Render(TDeviceWrapper::kPassFirstField, Flat(kRed)));
    EXPECT_TRUE(PixelNear(ReadBack(fWrapper->FirstTarget()).Get(), 5, 5, kRed, 0));
    // The second field's target must still be empty after the first pass.
    EXPECT_FALSE(PixelNear(ReadBack(fWrapper->SecondTarget()).Get(), 5, 5, kRed, 0));
    ASSERT_TRUE(Render(TDeviceWrapper::kPassSecondField, Flat(kBlue)));
    EXPECT_TRUE(PixelNear(ReadBack(fWrapper->FirstTarget()).Get(), 5, 5, kRed, 0));
    EXPECT_TRUE(PixelNear(ReadBack(fWrapper->SecondTarget()).Get(), 5, 5, kBlue, 0));
    // Field order set: even rows from the first field; clear: swapped.
    uint32_t even = fieldOrder ? kRed : kBlue, odd = fieldOrder ? kBlue : kRed;
    // fFrame holds the interleaved result only after the second field.
    for (int32_t y = 0; y < 16; ++y)
      EXPECT_TRUE(PixelNear(fFrame.Get(), 9, y, y % 2 == 0 ? even : odd, 0)) << "row " << y << " order " << fieldOrder;
  }
}

// Each output row averages itself with the row below it. The quad fills only row 6, so row 5 is (0
// + 1) / 2 and row 6 is (1 + 0) / 2; 0.5 * 255 rounds to 0x80. Every other row stays black.
TEST_F(ConversionWrapperTest, VerticalAveragingSpreadsALineOverTwoRowsAtHalfIntensity) {
  ASSERT_TRUE(Setup(kSettings[4]));
  ASSERT_TRUE(Render(TDeviceWrapper::kPassFrame, [](T3DScreen* screen, const TDrawState&) {
    screen->Clear(kBlack, false);
    screen->DrawFilledQuad({kWhite, kWhite, kWhite, kWhite},
                           {T3DPoint{0, 6, 0}, {16, 6, 0}, {0, 7, 0}, {16, 7, 0}});
  }));
  for (int32_t y = 0; y < 16; ++y) {
    uint32_t expected = y == 5 || y == 6 ? 0xFF808080u : kBlack;
    EXPECT_TRUE(PixelNear(fFrame.Get(), 8, y, expected, 1)) << "row " << y;
  }
}

// Runs for both Averaged and FieldsAveraged. Row 13 averages black row 13 with white row 14 to
// give grey, row 14 averages two white rows, and row 15 is paired with itself and stays white.
TEST_F(ConversionWrapperTest, TheLastRowIsAveragedWithItselfNotWithTheTargetBelowTheFrame) {
  for (const TSettings& s : {kSettings[4], kSettings[8]}) {
    ASSERT_TRUE(Setup(s));
    // Rows 14 and 15 white; the target's rows past the frame are never drawn.
    TPainter painter = [](T3DScreen* screen, const TDrawState&) {
      screen->Clear(kBlack, false);
      screen->DrawFilledQuad({kWhite, kWhite, kWhite, kWhite},
                             {T3DPoint{0, 14, 0}, {16, 14, 0}, {0, 16, 0}, {16, 16, 0}});
    };
    // In field mode the first field is drawn before the second, which produces the frame.
    if (s.FieldMode) { ASSERT_TRUE(Render(TDeviceWrapper::kPassFirstField, painter)); }
    ASSERT_TRUE(Render(s.FieldMode ? TDeviceWrapper::kPassSecondField : TDeviceWrapper::kPassFrame, painter));
    EXPECT_TRUE(PixelNear(fFrame.Get(), 3, 15, kWhite, 1)) << ConversionShaderName(s.Source);
    EXPECT_TRUE(PixelNear(fFrame.Get(), 3, 14, kWhite, 1)) << ConversionShaderName(s.Source);
    EXPECT_TRUE(PixelNear(fFrame.Get(), 3, 13, 0xFF808080u, 1)) << ConversionShaderName(s.Source);
  }
}

// The new wrapper belongs to no proxy or screen, so each of its calls answers false.
TEST_F(ConversionWrapperTest, WithoutAReadyScreenSetupAndDrawAnswerFalse) {
  auto wrapper = MakeRef<T3DWrapper>();
  EXPECT_FALSE(wrapper->Setup(kFrame, false, false, false, true, false));
  EXPECT_FALSE(wrapper->Ready());
  wrapper->SetReadBack(TCustom3DDrawer::kReadBackFrame);
  EXPECT_FALSE(wrapper->Draw(static_cast<TDrawItem*>(fContainer)));
  // A proxy whose wrapper was never set up draws nothing either.
  fWrapper->SetReadBack(TCustom3DDrawer::kReadBackFrame);
  // In this test the fixture's wrapper has been resized but Setup was never called on it.
  EXPECT_FALSE(Render(TDeviceWrapper::kPassFrame, Flat(kRed)));
}

TEST_F(ConversionWrapperTest, AnItemThatThrowsLeavesNoRenderTargetPushed) {
  ASSERT_TRUE(Setup(kSettings[0]));
  ASSERT_TRUE(Render(TDeviceWrapper::kPassFrame, Flat(kRed)));
  // The depth is taken between two frames, as the baseline.
  const int32_t depth = fWrapper->Screen()->RenderTargetDepth();
  // The painter closes the test drawer's own bracket before it raises.
  TPainter raising = [](T3DScreen* screen, const TDrawState&) {
    screen->EndDraw(false);
    throw std::runtime_error("item failed");
  };
  // The catch swallows the painter's exception if it comes out of Render. The test then checks
  // only that the render-target stack is back at its earlier depth.
  try {
    Render(TDeviceWrapper::kPassFrame, raising);
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(fWrapper->Screen()->RenderTargetDepth(), depth);
  // The next frame draws into the wrapper's target and reads back as before.
  ASSERT_TRUE(Render(TDeviceWrapper::kPassFrame, Flat(kWhite)));
  EXPECT_TRUE(PixelNear(fFrame.Get(), 3, 3, kWhite, 1));
}

}  // namespace
}  // namespace tamrel::proxy_test
