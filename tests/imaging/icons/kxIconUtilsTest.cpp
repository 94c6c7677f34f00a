/*
 * Checks the icon service against the icon container. RawIcon reads a picture straight from the
 * container as a reference, and tests compare the service's output with it pixel for pixel.
 * IconServiceTest installs a fresh TDefIconUtils over a chosen container path, either the shipped
 * container or a one-icon container written into the test folder, and puts the saved path back on
 * teardown. Other tests cover name lookup, display names, the dimming of folder icons, exact-size
 * stretching, icon records, a missing container, and loads from several threads at once.
 */
#include "imaging/icons/kxIconUtils.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "core/streams/kpFileStream.h"
#include "formats/packages/kxMemResSource.h"
#include "formats/packages/kxResUtils.h"
#include "tests/core/TestFolder.h"
#include "tests/imaging/thumbs/ThumbTestKit.h"

namespace tamrel {
namespace {

using namespace thumbtest;

const UString kContainer = FromFileSystemName(TAMREL_ICON_CONTAINER_FILE);
const char16_t* const kStandardNames[] = {u"dlg_error", u"dlg_warning", u"dlg_question",
                                          u"dlg_information", u"file", u"folder"};

// The icon exactly as the container holds it, without the service.
TRef<TImage> RawIcon(const UString& name, int32_t size) {
  // Returns null at any failing step: no container, no group of that name, or a best-size pick
  // that is not a TImage.
  TRef<TResSource> source = OpenResSource(kContainer);
  if (!source) return nullptr;
  TRef<TResIconGroup> group = MakeRef<TResIconGroup>(source);
  if (!group->Load(name)) return nullptr;
  TRef<TImageRoot> root = group->SelectImage(size, size);
  if (!dynamic_cast<TImage*>(root.Get())) return nullptr;
  // Detach hands over the root's reference and Adopt takes it without adding another, so the count
  // stays one per holder.
  return TRef<TImage>::Adopt(static_cast<TImage*>(root.Detach()));
}

// Mirrors the dimming the service applies to folder icons. Red and blue trade places, and each
// channel is scaled by 200/256, except when alpha is 0, where the colour is only exchanged.
// Example: 0xFF0A64FA becomes 0xFFC34E07.
TColor Dimmed(TColor c) {
  const uint32_t a = c >> 24, r = c >> 16 & 0xFF, g = c >> 8 & 0xFF, b = c & 0xFF;
  if (a == 0) return (c & 0xFF000000u) | b << 16 | g << 8 | r;
  return a << 24 | (b * 200 >> 8) << 16 | (g * 200 >> 8) << 8 | (r * 200 >> 8);
}

// A service of its own over a container, with the path put back afterwards.
class IconServiceTest : public TestFolder {
protected:
  void UseContainer(const UString& path) {
    // The path is set before the service is made, so the new TDefIconUtils reads from it.
    SetIconContainerPath(path);
    SetIconUtils(MakeRef<TDefIconUtils>());
  }
  void TearDown() override {
    // Drops the service before restoring the path, the reverse order of UseContainer.
    SetIconUtils(nullptr);
    SetIconContainerPath(fSavedPath);
    TestFolder::TearDown();
  }

  // A container whose "file" group holds one 32 x 32 icon.
  UString WriteSmallContainer() {
    TRef<TMemResSource> source = MakeRef<TMemResSource>();
    // The icon is one solid colour, so any stretched copy keeps that colour at its centre.
    const std::vector<uint8_t> png = SolidPng(32, 32, 0xFF3060C0u);
    const std::vector<uint8_t> group = {0, 0, 1, 0, 1, 0, 32, 32, 0, 0, 1, 0, 32, 0,
                                        static_cast<uint8_t>(png.size()), static_cast<uint8_t>(png.size() >> 8), 0, 0,
                                        7, 0};
    source->Add(TResType::Icon(), u"7", TByteArray(png.data(), static_cast<int32_t>(png.size())));
    source->Add(TResType::IconGroup(), u"file", TByteArray(group.data(), static_cast<int32_t>(group.size())));
    const UString path = Path("small.kxres");
    // Only the file group is written, so folder has no icon in this container.
    TRef<TKxResWriter> writer = MakeRef<TKxResWriter>(OpenFileForWriting(path, true));
    EXPECT_TRUE(writer->AddResource(source.Get(), TResType::IconGroup(), u"file"));
    writer->Finish();
    return path;
  }

  // Captured when the fixture is built, before any test changes the path.
  UString fSavedPath = IconContainerPath();
};

TEST(IconNames, StandardKindsHaveTheirNamesAndOtherKindsNone) {
  const struct {
    int32_t Kind;
    const char16_t* Name;
  } cases[] = {{1, u"dlg_error"}, {2, u"dlg_warning"}, {3, u"dlg_question"}, {4, u"dlg_information"},
               {5, u"file"},      {6, u"folder"},      {0, u""},             {7, u""}};
  // Kinds 1 to 6 name the standard icons; 0 and 7 fall outside and give an empty name, which then
  // loads nothing.
  for (const auto& c : cases) EXPECT_EQ(StandardIconName(c.Kind), c.Name) << c.Kind;
  EXPECT_EQ(LoadIconByName(StandardIconName(7), false, 32, 32).Get(), nullptr);
}

TEST(IconNames, ItemDisplayNameIsThePathsLastPartWhenTheServiceGivesNone) {
  UString name;
  // False says the service gave no name; the last part of the path is filled in regardless.
  EXPECT_FALSE(GetItemDisplayName(u"/tmp/a.mov", name));
  EXPECT_EQ(name, u"a.mov");
}

TEST(IconContainer, HoldsEveryStandardNameAtEverySizeAsDecodablePictures) {
  TRef<TResSource> source = OpenResSource(kContainer);
  ASSERT_TRUE(source);
  for (const char16_t* name : kStandardNames) {
    TRef<TResIconGroup> group = MakeRef<TResIconGroup>(source);
    ASSERT_TRUE(group->Load(name)) << ToFileSystemName(name);
    std::set<int32_t> sizes;
    for (int32_t i = 0; i < group->Count(); ++i) {
      const TIconDirEntry& entry = group->Entry(i);
      // Every entry must be square, decode, have alpha and match its listed width, and the set of
      // widths must be exactly the seven sizes.
      EXPECT_EQ(entry.PixelWidth(), entry.PixelHeight());
      sizes.insert(entry.PixelWidth());
      TRef<TImageRoot> image = group->MakeImage(i);
      ASSERT_TRUE(image);
      TRef<TBitmapRoot> bitmap = image->GetDirectBitmap();
      EXPECT_EQ(bitmap->Width(), entry.PixelWidth());
      EXPECT_TRUE(bitmap->HasAlpha());
    }
    EXPECT_EQ(sizes, (std::set<int32_t>{16, 24, 32, 48, 64, 128, 256})) << ToFileSystemName(name);
  }
}

TEST_F(IconServiceTest, DefaultWidthFollowsTheDisplayResolution) {
  // The recorder answers with solid icons and keeps each request, so the size asked for can be
  // read back.
  TRef<TSolidIconUtils> recorder = MakeRef<TSolidIconUtils>();
  SetIconUtils(recorder);
  TScopedDpi dpi(144);
  // Width and height of 0 ask for the default size, which at 144 dpi is 48 x 48.
  TRef<TImage> icon = LoadIconByName(u"file", true, 0, 0);
  ASSERT_EQ(recorder->Asked().size(), 1u);
  EXPECT_EQ(recorder->Asked()[0].Width, 48);
  EXPECT_EQ(recorder->Asked()[0].Height, 48);
  EXPECT_EQ(SizeOf(icon.Get()).X, 48);

  // The real container has that size, so no stretching is needed.
  UseContainer(kContainer);
  TRef<TImage> real = LoadIconByName(u"file", false, 0, 0);
  EXPECT_EQ(SizeOf(real.Get()).X, 48);
  // The service's 48-pixel icon equals the container's 48 entry exactly.
  EXPECT_EQ(PixelsOf(real.Get()), PixelsOf(RawIcon(u"file", 48).Get()));
}

TEST_F(IconServiceTest, FoldersGetTheDimmedFolderIconAndOtherPathsTheFileIcon) {
  UseContainer(kContainer);
  // Path("") is the test folder itself, so the folder icon is chosen and dimmed; each pixel must
  // equal Dimmed of the raw pixel.
  TRef<TImage> folder = LoadIconForPath(Path(""), 32, 32);
  TRef<TImage> raw = RawIcon(u"folder", 32);
  ASSERT_TRUE(folder && raw);
  const std::vector<TColor> shown = PixelsOf(folder.Get());
  const std::vector<TColor> held = PixelsOf(raw.Get());
  ASSERT_EQ(shown.size(), held.size());
  for (std::size_t i = 0; i < held.size(); ++i) ASSERT_EQ(shown[i], Dimmed(held[i])) << i;

  // A path that does not exist gets the plain file icon.
  TRef<TImage> missing = LoadIconForPath(Path("no such file"), 32, 32);
  ASSERT_TRUE(missing);
  EXPECT_EQ(PixelsOf(missing.Get()), PixelsOf(RawIcon(u"file", 32).Get()));
  // A width of 0 with a nonzero height gives no icon here.
  EXPECT_EQ(LoadIconForPath(Path(""), 0, 32).Get(), nullptr);
}

TEST_F(IconServiceTest, ExactSizesAreStretchedOthersComeAsHeld) {
  UseContainer(WriteSmallContainer());
  // True stretches the held 32 x 32 picture to 20 x 20; false returns it at the held size.
  TRef<TImage> exact = LoadIconByName(u"file", true, 20, 20);
  TRef<TImage> asHeld = LoadIconByName(u"file", false, 20, 20);
  EXPECT_EQ(SizeOf(exact.Get()).X, 20);
  EXPECT_EQ(SizeOf(exact.Get()).Y, 20);
  EXPECT_EQ(PixelOf(exact.Get(), 10, 10), 0xFF3060C0u);
  EXPECT_EQ(SizeOf(asHeld.Get()).X, 32);
  EXPECT_EQ(LoadIconByName(u"folder", false, 20, 20).Get(), nullptr);  // not in the container
  EXPECT_EQ(LoadIconByName(u"", false, 20, 20).Get(), nullptr);

  // Asking for 64 wide with height 0 gives a record 64 wide and 32 high, with a scale of 2.0.
  const TIconRecord record = LoadIconRecord(u"file", 64, 0);
  EXPECT_EQ(record.Width, 64);
  EXPECT_EQ(record.Height, 32);
  EXPECT_FLOAT_EQ(IconRecordScale(record), 2.0f);
  // A name absent from the container gives an empty record with width 0 and scale 1.
  const TIconRecord none = LoadIconRecord(u"folder", 64, 64);
  EXPECT_FALSE(none.Image);
  EXPECT_EQ(none.Width, 0);
  EXPECT_FLOAT_EQ(IconRecordScale(none), 1.0f);
}

TEST_F(IconServiceTest, MissingContainerGivesNoIcons) {
  UseContainer(Path("absent.kxres"));
  EXPECT_EQ(LoadIconByName(u"file", true, 32, 32).Get(), nullptr);
  EXPECT_EQ(LoadIconForPath(Path(""), 32, 32).Get(), nullptr);
  EXPECT_EQ(LoadIconForItem(Path("x.txt"), 32, 32).Get(), nullptr);
}

TEST_F(IconServiceTest, ThreadsLoadingAtOnceGetTheSameIconsAsOneThread) {
  UseContainer(kContainer);
  const int32_t sizes[] = {16, 24, 32, 48};
  // Expected pixels are gathered on one thread first. Then four threads each load all 24 name and
  // size pairs ten times and count any null or differing result.
  std::vector<std::vector<TColor>> expected;
  for (const char16_t* name : kStandardNames)
    for (const int32_t size : sizes) expected.push_back(PixelsOf(LoadIconByName(name, true, size, size).Get()));

  std::atomic<int> mismatches{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 10; ++round)
        for (std::size_t n = 0; n < std::size(kStandardNames); ++n)
          for (std::size_t s = 0; s < std::size(sizes); ++s) {
            // Each thread walks the icons in its own order.
            const std::size_t k = (n * std::size(sizes) + s + static_cast<std::size_t>(t) * 5) % expected.size();
            // k runs through 0 to 23, shifted by 5 per thread. For t = 1, n = 0, s = 0, k is 5,
            // which is name 1 at size 24.
            const std::size_t name = k / std::size(sizes), size = k % std::size(sizes);
            TRef<TImage> icon = LoadIconByName(kStandardNames[name], true, sizes[size], sizes[size]);
            if (!icon || PixelsOf(icon.Get()) != expected[k]) ++mismatches;
          }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(mismatches.load(), 0);
}

TEST(DimIconImage, ExchangesRedAndBlueAndDimsAllButTransparentPixels) {
  TRef<TDirectBitmap> bitmap = MakeRef<TDirectBitmap>(3, 1, FormatA8R8G8B8);
  // Pixels are written as blue, green, red, alpha, so the word read back shows the exchange: pixel
  // 0 expects red 7, green 78 and blue 195.
  bitmap->Row32(0)[0] = {10, 100, 250, 255};  // blue, green, red, alpha
  bitmap->Row32(0)[1] = {0, 0, 0, 0};
  bitmap->Row32(0)[2] = {40, 80, 120, 0};
  TRef<TImage> image = ImageFromBitmap(bitmap.Detach(), true, UString());
  DimIconImage(image);
  ASSERT_TRUE(image);
  EXPECT_EQ(PixelOf(image.Get(), 0, 0), 0xFF000000u | (10 * 200 >> 8) << 16 | (100 * 200 >> 8) << 8 | (250 * 200 >> 8));
  // The all-zero pixel stays zero.
  EXPECT_EQ(PixelOf(image.Get(), 1, 0), 0x00000000u);
  EXPECT_EQ(PixelOf(image.Get(), 2, 0), TColor{40} << 16 | 80 << 8 | 120);  // exchanged, not dimmed
  TRef<TImage> none;
  // A null image stays null.
  DimIconImage(none);
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace tamrel
