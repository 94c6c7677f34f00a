/*
 * Checks that audio labels are drawn in bold Arial scaled to about 50 pixels high, in
 * opaque-colour grey of 98, 98, 98. Loading a sound file through the image loader then yields the
 * embedded audio icon with that label composed onto it. The label is centred horizontally with its
 * box ending 21 pixels above the bottom, and no other pixel changes.
 */
#include "text/vector/kxAudioIconLabel.h"

#include <gtest/gtest.h>

#include <string_view>

#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/kxImage.h"
#include "imaging/loaders/SysMusIcoLoader.h"
#include "text/vector/kxTextProducer2.h"

namespace tamrel {
namespace {

TRef<TSimpleVectorText> BoldArial(const UString& text) {
  TFontParams font;
  font.Name = u"Arial";
  font.Size = 72;
  font.Style = FontStyleBit(fs_Bold);
  return NewSimpleVectorText(font, {text});
}

TEST(AudioIconLabelTest, LabelIsProducedFiftyPixelsHighInGrey) {
  for (const UString label : {u"FLAC", u"MP3", u"M4A"}) {
    TRef<TSimpleVectorText> text = BoldArial(label);
    ASSERT_TRUE(text);
    const double h1 = text->GetTextSize(1, 0).Height;
    // Height grows with scale, so scale 50 / h1 gives a height within 1 of 50 pixels.
    const TFloatSize produced = text->GetTextSize(50 / h1, 0);
    EXPECT_NEAR(produced.Height, 50, 1) << std::string(label.begin(), label.end());
    TRef<TDirectBitmap> bitmap = RenderAudioIconLabel(label);
    ASSERT_TRUE(bitmap);
    EXPECT_EQ(bitmap->PixelFormat(), FormatA8R8G8B8);
    // The bitmap size is the produced size truncated to whole pixels.
    EXPECT_EQ(bitmap->Height(), static_cast<int32_t>(produced.Height));
    EXPECT_EQ(bitmap->Width(), static_cast<int32_t>(produced.Width));
    int32_t inked = 0, wrongColour = 0;
    for (int32_t y = 0; y < bitmap->Height(); ++y)
      for (int32_t x = 0; x < bitmap->Width(); ++x) {
        const TFColorA p = bitmap->Row32(y)[x];
        if (p.A == 0) continue;
        ++inked;
        // Coverage only changes alpha, so every inked pixel must keep exactly the grey channels.
        wrongColour += p.R != 98 || p.G != 98 || p.B != 98;
      }
    EXPECT_GT(inked, 200);
    EXPECT_EQ(wrongColour, 0);
  }
}

// The composed icon differs from the base picture only where the label lies,
// and the label's lowest ink is within its box ending 21 pixels above the bottom.
TEST(AudioIconLabelTest, SoundFileIconCarriesItsLabel) {
  const TByteString bytes = EmbeddedPicture(TEmbeddedPicture::AudioFileIcon);
  TRef<TImage> base = LoadImageFromData(
      std::string_view(reinterpret_cast<const char*>(bytes.Data()), static_cast<std::size_t>(bytes.ByteCount())),
      u".png");
  // The FLAC signature and a .flac path are enough for the loader to return the labelled icon
  // rather than a decoded picture.
  TRef<TImage> icon = LoadImageFromData("fLaC", u"/music/track.flac");
  ASSERT_TRUE(base && icon);
  TDirectBitmap* plain = base->DirectBitmap();
  TDirectBitmap* labelled = icon->DirectBitmap();
  ASSERT_TRUE(plain && labelled);
  TRef<TDirectBitmap> label = RenderAudioIconLabel(u"FLAC");
  ASSERT_TRUE(label);
  // For a label 100 by 50 in the 256-pixel icon, x0 = (256 - 100) / 2 = 78 and y0 = 256 - 50 - 21
  // = 185.
  const int32_t x0 = (256 - label->Width()) / 2, y0 = 256 - label->Height() - 21;
  int32_t changedInside = 0, changedOutside = 0;
  for (int32_t y = 0; y < 256; ++y)
    for (int32_t x = 0; x < 256; ++x) {
      const bool changed = FColorAToColor(plain->Row32(y)[x]) != FColorAToColor(labelled->Row32(y)[x]);
      const bool inside = x >= x0 && x < x0 + label->Width() && y >= y0 && y < y0 + label->Height();
      (inside ? changedInside : changedOutside) += changed;
    }
  EXPECT_GT(changedInside, 200);
  EXPECT_EQ(changedOutside, 0);
}

}  // namespace
}  // namespace tamrel
