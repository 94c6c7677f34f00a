// Sound files as icons: one shared store per type while it is held, the
// label drawn by whatever renderer the text library installs (a scripted
// one here; the real one is tested with the text suite), and the names the
// loader must leave to others.
#include <gtest/gtest.h>

#include <string>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "imaging/loaders/SysMusIcoLoader.h"
#include "imaging/pixels/kxPixelFormat.h"

namespace tamrel {
namespace {

// Labels of 40 x 30 opaque red pixels; remembers what it was asked for.
std::vector<UString> gLabels;
TRef<TDirectBitmap> ScriptedLabel(const UString& label) {
  gLabels.push_back(label);
  auto bitmap = MakeRef<TDirectBitmap>(40, 30, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), 0xFFFF0000u);
  return bitmap;
}

class MusIcoLoaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    fPrevious = InstallHook(AudioIconLabelHook, TAudioIconLabelRenderer::Of<&ScriptedLabel>());
    gLabels.clear();
  }
  void TearDown() override { AudioIconLabelHook = fPrevious; }

  static TRef<TImage> Load(const UString& name, std::string bytes = "ID3 and then nothing") {
    return LoadImageFromData(bytes, name);
  }

  TAudioIconLabelRenderer fPrevious;
};

TEST_F(MusIcoLoaderTest, OneStorePerTypeWhateverTheCaseNamedAfterTheFirstLoad) {
  TRef<TImage> first = Load(u"/music/a.mp3");
  TRef<TImage> second = Load(u"/music/B.MP3");
  TRef<TImage> other = Load(u"/music/c.flac");
  ASSERT_TRUE(first && second && other);
  EXPECT_TRUE(dynamic_cast<TMusIcoStore*>(first->Store()));
  EXPECT_EQ(first->Store(), second->Store());
  EXPECT_NE(first->Store(), other->Store());
  EXPECT_EQ(second->Store()->Params().Name, u"/music/a.mp3");
  EXPECT_EQ(first->Params().Size.X, 256);
  EXPECT_EQ(first->Params().Size.Y, 256);
  // Composed once for the type, with its label.
  ASSERT_TRUE(first->GetBitmap());
  ASSERT_TRUE(second->GetBitmap());
  EXPECT_EQ(gLabels, std::vector<UString>{u"MP3"});
}

TEST_F(MusIcoLoaderTest, EveryTypeLoadsAndTheFileIsNeverRead) {
  for (const UString name : {u"x.mp3", u"x.wma", u"x.ogg", u"x.wav", u"x.m4a", u"x.flac", u"empty.WAV"}) {
    TRef<TImage> image = Load(name, name == u"empty.WAV" ? std::string() : std::string("RIFF\x01garbage"));
    ASSERT_TRUE(image) << std::string(name.begin(), name.end());
    EXPECT_TRUE(image->GetBitmap());
  }
  // Each image went before the next load, so the second WAV composed anew.
  EXPECT_EQ(gLabels, (std::vector<UString>{u"MP3", u"WMA", u"OGG", u"WAV", u"M4A", u"FLAC", u"WAV"}));
  TRef<TStream> stream = MakeRef<TStringStream>("abc");
  stream->SetPosition(1);
  TRef<TBitmapStore> store = LoadMusIco(stream.Get(), u"song.ogg", false, {});
  ASSERT_TRUE(store);
  EXPECT_EQ(stream->GetPosition(), 1);
  EXPECT_EQ(stream->RefCount(), 1);
}

TEST_F(MusIcoLoaderTest, ReleasedTypeIsComposedAgainOnTheNextLoad) {
  TRef<TImage> first = Load(u"one.ogg");
  TRef<TImage> held = Load(u"held.ogg");
  ASSERT_TRUE(first && first->GetBitmap());
  first.Reset();
  // One image still holds the type: its store is shared on.
  TRef<TImage> shared = Load(u"shared.ogg");
  ASSERT_TRUE(shared);
  EXPECT_EQ(shared->Store(), held->Store());
  shared.Reset();
  held.Reset();
  TRef<TImage> again = Load(u"two.ogg");
  ASSERT_TRUE(again && again->GetBitmap());
  EXPECT_EQ(again->Store()->Params().Name, u"two.ogg");
  EXPECT_EQ(gLabels, (std::vector<UString>{u"OGG", u"OGG"}));
}

TEST_F(MusIcoLoaderTest, NamesWithoutASoundExtensionAreDeclined) {
  for (const UString name : {u"", u"noextension", u"folder.mp3/file", u"picture.gif", u"x.mp4"}) {
    TRef<TStream> stream = MakeRef<TStringStream>("GIF89a");
    stream->SetPosition(2);
    EXPECT_FALSE(LoadMusIco(stream.Get(), name, true, {})) << std::string(name.begin(), name.end());
    EXPECT_EQ(stream->GetPosition(), 2);
    EXPECT_EQ(stream->RefCount(), 1);
  }
}

TEST_F(MusIcoLoaderTest, LabelSitsCentredTwentyOnePixelsAboveTheBottom) {
  TRef<TImage> image = Load(u"tune.m4a");
  ASSERT_TRUE(image);
  TDirectBitmap* icon = image->DirectBitmap();
  ASSERT_TRUE(icon);
  // The scripted label covers columns 108 .. 147 and rows 205 .. 234.
  const auto isLabel = [icon](int32_t x, int32_t y) { return FColorAToColor(icon->Row32(y)[x]) == 0xFFFF0000u; };
  for (int32_t y : {205, 220, 234})
    for (int32_t x : {108, 128, 147}) EXPECT_TRUE(isLabel(x, y)) << x << "," << y;
  for (auto [x, y] : std::vector<std::pair<int32_t, int32_t>>{{107, 220}, {148, 220}, {128, 204}, {128, 235}})
    EXPECT_FALSE(isLabel(x, y)) << x << "," << y;
}

TEST(DrawAudioIconLabelTest, ClipsLabelsLargerThanTheIconAndBlends) {
  auto icon = MakeRef<TDirectBitmap>(256, 256, FormatA8R8G8B8);
  icon->FillRect(icon->Bounds(), 0xFF0000FFu);
  auto label = MakeRef<TDirectBitmap>(300, 250, FormatA8R8G8B8);
  label->FillRect(label->Bounds(), 0x80FF0000u);  // half-transparent red
  DrawAudioIconLabel(icon.Get(), label.Get());
  // Placed at (0, 0): the label is wider than the icon and too tall to sit
  // 21 pixels above the bottom.
  const TFColorA blended = icon->Row32(0)[0];
  EXPECT_EQ(blended.A, 255);
  EXPECT_GT(blended.R, 100);
  EXPECT_GT(blended.B, 100);
  EXPECT_EQ(FColorAToColor(icon->Row32(250)[10]), 0xFF0000FFu);  // below the label's 250 rows
  EXPECT_EQ(FColorAToColor(icon->Row32(249)[255]), FColorAToColor(blended));
}

TEST(AudioIconLabelTest, UpperCasedExtensionWithoutTheDot) {
  const std::vector<std::pair<UString, UString>> cases = {
      {u"a.mp3", u"MP3"}, {u"/x.y/b.Flac", u"FLAC"}, {u"noext", u""}, {u"dir.wav/noext", u""}};
  for (const auto& [name, label] : cases) EXPECT_EQ(AudioIconLabel(name), label);
}

}  // namespace
}  // namespace tamrel
