// Colour-managed display: pictures and samples pass through the transform
// between sRGB and the output profile, stored colours stay sRGB.
#include <gtest/gtest.h>

#include "controls/color/kxFrameColorPalette.h"
#include "controls/color/kxFramePipette.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/controls/standard/StdControlsTestKit.h"

namespace tamrel {
namespace {

// Inverts every channel of 24-bit pixels, so a conversion is unmistakable.
class TInvertingTransform : public TColorTransform {
public:
  using TColorTransform::TColorTransform;
  // Only direct bitmaps with 24-bit rows are changed; any other bitmap is left as it was.
  void Apply(TBitmap* bitmap) override {
    auto* direct = dynamic_cast<TDirectBitmap*>(bitmap);
    if (!direct || !direct->Row24(0)) return;
    for (int32_t y = 0; y < direct->Height(); ++y)
      for (int32_t x = 0; x < direct->Width(); ++x) {
        TFColor& p = direct->Row24(y)[x];
        // TFColor is built blue, green, red: the capture below builds orange as 0x00, 0x80, 0xFF.
        // So each channel's inverse goes back into the same channel.
        p = TFColor{static_cast<uint8_t>(255 - p.B), static_cast<uint8_t>(255 - p.G), static_cast<uint8_t>(255 - p.R)};
      }
  }
};

TRef<TColorTransform> MakeInverting(TColorProfile* source, TColorProfile* destination) {
  return TRef<TColorTransform>::Adopt(new TInvertingTransform(source, destination));
}

// Whatever rectangle is asked for, returns a 1 by 1 image of orange 0xFF8000.
TRef<TImageRoot> CaptureOrange(const TRect&) {
  auto* bitmap = new TDirectBitmap(1, 1, FormatR8G8B8);
  bitmap->Row24(0)[0] = TFColor{0x00, 0x80, 0xFF};
  return ImageFromBitmap(bitmap, true, u"screen");
}

class ColorManaged : public ::testing::Test {
protected:
  void SetUp() override {
    // Each test runs with the inverting hook and an Adobe RGB output profile; TearDown clears
    // both, so later tests see no output transform.
    GetColorTransformHook = TGetColorTransformFunc::Of<&MakeInverting>();
    SetOutputColorProfile(ProfileAdobeRGB, false);
  }
  void TearDown() override {
    GetColorTransformHook = {};
    SetOutputColorProfile(nullptr, false);
  }
};

TEST_F(ColorManaged, DisplayCopyGoesThroughTheOutputTransform) {
  TControlWindow window;
  auto* field = window.Add<TFrameColorPalette>(window.Root.Get(), "field", false, {0, 0, 128, 128});
  field->SetModel(kColorModelRGB);
  field->SetMode(kColorModeRed);
  TRef<TImage> copy = DisplayCopyOfPicture(field->Picture());
  ASSERT_TRUE(copy);
  ASSERT_NE(copy.Get(), field->Picture());
  // The display copy is 24-bit, while the stored picture is read as 32-bit below.
  const TFColor shown = copy->DirectBitmap()->Row24(0)[0];
  // (0, 0, 255) at the top-left, inverted for the display.
  EXPECT_EQ(shown.R, 255);
  EXPECT_EQ(shown.G, 255);
  EXPECT_EQ(shown.B, 0);
  // The stored picture is untouched.
  EXPECT_EQ(field->Picture()->DirectBitmap()->Row32(0)[0].B, 255);
}

TEST_F(ColorManaged, PipetteConvertsSamplesBackToSRGB) {
  const TScreenCaptureFunc saved = PipetteCaptureHook;
  // The capture hook is global, so it is saved here and put back at the end.
  PipetteCaptureHook = &CaptureOrange;
  TControlWindow window;
  auto* pipette = new TFramePipette(window.Root->NewChildFrame());
  TRefObject::DropReference(pipette);
  pipette->SetBoundsRect(MakeRect(0, 0, 30, 30));
  auto press = [&] {
    window.Device->DispatchMouse(window.Root->Frame(), {5, 5}, {5, 5}, kMouseLeftBit, kxDrawFrameUtils::kMouseDown,
                                 kMouseButtonLeft, true);
    window.Device->DispatchMouse(window.Root->Frame(), {5, 5}, {5, 5}, 0, kxDrawFrameUtils::kMouseUp,
                                 kMouseButtonLeft, true);
  };
  press();
  // Without colour management, the raw sample is kept.
  EXPECT_EQ(pipette->GetColor(), 0xFF8000u);
  pipette->SetColorManaged(true);
  press();
  // Managed, the sample goes through the inverting transform: 0xFF8000 becomes 0x00, 0x7F, 0xFF.
  EXPECT_EQ(pipette->GetColor(), 0x007FFFu);
  PipetteCaptureHook = saved;
}

}  // namespace
}  // namespace tamrel
