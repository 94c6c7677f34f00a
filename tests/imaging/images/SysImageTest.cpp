/*
 * Tests the mip-level bitmap store and the images built on it. TTestStore decodes only level 0, a
 * gradient whose red and green grow with x and y, and counts decodes and level builds. That lets
 * tests prove that smaller levels are derived from level 0, that each level and format is made
 * once and cached, and that concurrent requests share that work. Further tests cover how images
 * own bitmaps, pixel-format choices, orientation filters applied at load, level selection and the
 * ReleaseAndClear helpers.
 */
#include "imaging/images/SysImage.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/containers/kxLists.h"
#include "imaging/bitmaps/SysBitmap.h"

namespace tamrel {
namespace {

// Pairs let gtest print and compare sizes directly.
std::pair<int32_t, int32_t> Dim(TPoint p) { return {p.X, p.Y}; }

// Level 0 is a picture whose pixel (x, y) has red x, green y; with alpha,
// alpha 128 everywhere. Counts its decodes.
class TTestStore : public TSysBitmapStore {
public:
  TTestStore(TPoint size, TPixelFormat* format, const TLoadFilter& filter = {}, const UString& name = u"test")
      : TSysBitmapStore(name, size, format, filter), fDecodeSize(size) {}

  // Counts level 0 decodes; every test expects exactly one, however many levels are asked for.
  std::atomic<int> Decodes{0};
  // Counts MakeLevel calls for each of levels 0 to 7, so tests can check that each level is built
  // only once.
  std::atomic<int> LevelsMade[8] = {};

protected:
  TMipLevelResult DecodeLevel(int32_t level) override {
    // Levels above 0 return an empty result, leaving the base store to derive them.
    if (level != 0) return {};
    ++Decodes;
    // The decoded bitmap has alpha only when the store's format has it. The pixel at (x, y) gets
    // red 10x and green 10y, so (3, 2) reads red 30 and green 20.
    TRef<TSysBitmap> bitmap = NewSysBitmapOfSize(fDecodeSize, fParams.PixelFormat->HasAlpha() ? FormatA8R8G8B8 : FormatR8G8B8);
    for (int32_t y = 0; y < bitmap->Height(); ++y)
      for (int32_t x = 0; x < bitmap->Width(); ++x) {
        auto r = static_cast<uint8_t>(x * 10), g = static_cast<uint8_t>(y * 10);
        if (bitmap->BytesPerPixel() == 4) bitmap->Row32(y)[x] = {0, g, r, 128};
        else bitmap->Row24(y)[x] = {0, g, r};
      }
    // True marks the new bitmap as owned by the cache.
    return {bitmap, true, 0};
  }
  TMipLevelResult MakeLevel(int32_t level, TPixelFormat* format, TBitmapClass cls) override {
    // Only levels under 8 fit the counter array; the building itself is left to the base class.
    if (level < 8) ++LevelsMade[level];
    return TSysBitmapStore::MakeLevel(level, format, cls);
  }

private:
  TPoint fDecodeSize;
};

TEST(BitmapStoreTest, LevelSizesHalveRoundingUpAndStopAtOne) {
  TRef<TTestStore> store = MakeRef<TTestStore>(TPoint{5, 3}, FormatR8G8B8);
  // Each level halves and rounds up: 5 x 3 gives 3 x 2, then 2 x 1, then 1 x 1, which then
  // repeats.
  const TPoint expected[] = {{5, 3}, {3, 2}, {2, 1}, {1, 1}, {1, 1}};
  for (int32_t level = 0; level < 5; ++level) {
    TBitmap* bitmap = store->GetBitmap(level, nullptr, nullptr);
    ASSERT_NE(bitmap, nullptr);
    EXPECT_EQ(Dim(bitmap->Size()), Dim(expected[level])) << level;
    EXPECT_EQ(Dim(MipLevelSize({5, 3}, level)), Dim(expected[level]));
  }
  // Five levels come from a single decode.
  EXPECT_EQ(store->Decodes, 1);
}

TEST(BitmapStoreTest, SameRequestTwiceGivesOneBitmapAndTwoFormatsShareTheLevel) {
  TRef<TTestStore> store = MakeRef<TTestStore>(TPoint{4, 4}, FormatR8G8B8);
  TBitmap* a = store->GetBitmap(0, FormatR8G8B8, BitmapClassOf<TSysBitmap>());
  TBitmap* b = store->GetBitmap(0, FormatR8G8B8, BitmapClassOf<TSysBitmap>());
  // The same level, format and class return the cached pointer.
  EXPECT_EQ(a, b);
  EXPECT_EQ(store->Decodes, 1);
  // A different format is a second bitmap made from the level already decoded, not a second
  // decode.
  TBitmap* c = store->GetBitmap(0, FormatA8R8G8B8, nullptr);
  ASSERT_NE(c, nullptr);
  EXPECT_NE(c, a);
  EXPECT_EQ(c->PixelFormat(), FormatA8R8G8B8);
  TFColorA pixel{};
  c->ReadRow32(std::span<TFColorA>(&pixel, 1), 0, 3, 2, 1);
  EXPECT_EQ(pixel.R, 30);
  EXPECT_EQ(pixel.G, 20);
  // Both stay cached; a class request of the base's ancestor finds the first.
  EXPECT_EQ(store->GetBitmap(0, FormatA8R8G8B8, nullptr), c);
  EXPECT_EQ(store->GetBitmap(0, nullptr, BitmapClassOf<TBitmap>()), a);
  EXPECT_EQ(store->Decodes, 1);
  // Releasing a bitmap the store handed out reports true.
  EXPECT_TRUE(store->ReleaseLevelBitmap(0, a));
}

TEST(BitmapStoreTest, AlphaLevelsHalvePremultipliedAndStoreAsAsked) {
  TRef<TTestStore> premul = MakeRef<TTestStore>(TPoint{8, 8}, FormatA8R8G8B8);
  // Level 2 of an 8 x 8 store is 2 x 2.
  TBitmap* p = premul->GetBitmap(2, FormatA8r8g8b8, nullptr);
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->PixelFormat(), FormatA8r8g8b8);
  EXPECT_EQ(Dim(p->Size()), Dim({2, 2}));
  // Level 1 was made premultiplied on the way.
  EXPECT_EQ(premul->GetBitmap(1, FormatA8r8g8b8, BitmapClassOf<TSysBitmap>())->PixelFormat(), FormatA8r8g8b8);

  TRef<TTestStore> straight = MakeRef<TTestStore>(TPoint{8, 8}, FormatA8R8G8B8);
  // With no format asked for, the store keeps straight alpha, and level 2 keeps alpha near the
  // source's 128.
  TBitmap* s = straight->GetBitmap(2, nullptr, nullptr);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(s->PixelFormat(), FormatA8R8G8B8);
  TFColorA px{};
  s->ReadRow32(std::span<TFColorA>(&px, 1), 0, 0, 0, 1);
  EXPECT_NEAR(px.A, 128, 1);
  // Straight colour survives the premultiplied halving (within rounding).
  TFColorA level0{};
  straight->GetBitmap(0, nullptr, nullptr)->ReadRow32(std::span<TFColorA>(&level0, 1), 0, 0, 0, 1);
  EXPECT_EQ(level0.R, 0);
  // Level 2 pixel (0, 0) blends a block of level 0 whose reds are 0, 10, 20 and 30, so its red,
  // about 15, must be under 40.
  EXPECT_LT(px.R, 40);
}

TEST(BitmapStoreTest, FourThreadsMakeEachLevelOnce) {
  TRef<TTestStore> store = MakeRef<TTestStore>(TPoint{64, 48}, FormatR8G8B8);
  std::vector<std::thread> threads;
  std::atomic<int> missing{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int i = 0; i < 4; ++i) {
        // Each thread starts at a different level, so requests for every level overlap.
        int32_t level = (i + t) % 4;
        if (!store->GetBitmap(level, FormatR8G8B8, BitmapClassOf<TSysBitmap>())) ++missing;
      }
    });
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(missing, 0);
  EXPECT_EQ(store->Decodes, 1);
  // One decode and one build per level, whatever the interleaving.
  for (int level = 0; level < 4; ++level) EXPECT_EQ(store->LevelsMade[level], 1) << level;
}

TEST(BitmapStoreTest, TagsAreKeptAndReleasedWithTheStore) {
  TRef<TTestStore> store = MakeRef<TTestStore>(TPoint{1, 1}, FormatR8G8B8);
  EXPECT_EQ(FindTagOfClass<TList>(store.Get()), nullptr);
  TRef<TList> tag = MakeRef<TList>();
  // AddTag takes the reference that Detach gives up.
  store->AddTag(TRef<TList>(tag).Detach());
  EXPECT_EQ(FindTagOfClass<TList>(store.Get()), tag.Get());
  // A second removal finds nothing.
  EXPECT_TRUE(RemoveTag(store.Get(), tag.Get()));
  EXPECT_FALSE(RemoveTag(store.Get(), tag.Get()));
  store->AddTag(tag.Get());  // the store's reference now; ours is the holder's
  TRefObject::AddReference(tag.Get());
  // Dropping the store releases its tags; the list survives on the reference added just before.
  store.Reset();
  EXPECT_EQ(tag->Count(), 0);  // still alive through our holder
}

TEST(ImageTest, ImageFromBitmapOwnershipBothWays) {
  // Not owned: the image leaves the caller's bitmap alone.
  TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(3, 2, FormatR8G8B8);
  {
    // Not owned: the image takes its own reference and drops it when destroyed.
    TRef<TImage> image = ImageFromBitmap(direct.Get(), false, u"borrowed");
    ASSERT_TRUE(image);
    EXPECT_EQ(Dim(image->Params().Size), Dim({3, 2}));
    EXPECT_EQ(image->Params().Name, u"borrowed");
    EXPECT_EQ(image->DirectBitmap(), direct.Get());
  }
  TRefObject::AddReference(direct.Get());
  // DropReference reports the count left, 1, so the image released whatever it took.
  EXPECT_EQ(TRefObject::DropReference(direct.Get()), 1);  // only ours is left

  // Owned: the image holds the only reference handed over.
  TRef<TDirectBitmap> owned = MakeRef<TDirectBitmap>(2, 2, FormatA8R8G8B8);
  // Passing true hands over one reference; the extra one keeps the bitmap alive so it can be
  // observed afterwards.
  TRefObject::AddReference(owned.Get());  // watch it: ours plus the handed-over one
  TRef<TImage> image = ImageFromBitmap(owned.Get(), true, u"owned");
  TRef<TImage> clone = image->Clone();
  // A clone shares the store, so the bitmap outlives the first image.
  EXPECT_EQ(clone->Store(), image->Store());
  image.Reset();
  EXPECT_EQ(clone->DirectBitmap(), owned.Get());
  clone.Reset();
  // AddReference returns 2, so only the holder's reference was left: the one handed over was
  // released with the last image.
  EXPECT_EQ(TRefObject::AddReference(owned.Get()), 2);
  // Balances the reference just added.
  TRefObject::DropReference(owned.Get());

  // A TSysBitmap is used as it is.
  TRef<TSysBitmap> sys = NewSysBitmap(2, 1, FormatR8G8B8);
  TRef<TImage> sysImage = ImageFromBitmap(sys.Get(), false, u"");
  // A TSysBitmap becomes the image's bitmap itself, not a copy.
  EXPECT_EQ(sysImage->GetBitmap(), sys.Get());
  EXPECT_EQ(ImageFromBitmap(nullptr, true, u""), nullptr);
}

TEST(ImageTest, FormatsHookAndRootAccess) {
  TRef<TDirectBitmap> direct = MakeRef<TDirectBitmap>(4, 3, FormatA8R8G8B8);
  // The root-level ImageFromBitmap takes a bitmap root and gives back the same object through
  // GetDirectBitmap.
  TRef<TImageRoot> root = tamrel::ImageFromBitmap(TRef<TBitmapRoot>(direct), u"root");
  ASSERT_TRUE(root);
  TRef<TBitmapRoot> bitmap = root->GetDirectBitmap();
  EXPECT_EQ(bitmap.Get(), direct.Get());
  EXPECT_TRUE(bitmap->HasAlpha());
}

TEST(ImageTest, SysBitmapFormatsFollowTheFlags) {
  TRef<TSysBitmap> straight = NewSysBitmap(2, 2, FormatA8R8G8B8);
  TRef<TImage> image = ImageFromBitmap(straight.Get(), false, u"");
  // For a straight-alpha source, all flags false give FormatR8G8B8, (true, true, false) gives
  // FormatA8R8G8B8, and (true, false, true) gives the premultiplied format.
  EXPECT_EQ(image->GetSysBitmap(false, false, false)->PixelFormat(), FormatR8G8B8);
  EXPECT_EQ(image->GetSysBitmap(true, true, false)->PixelFormat(), FormatA8R8G8B8);
  EXPECT_EQ(image->GetSysBitmap(true, false, true)->PixelFormat(), FormatA8r8g8b8);
  TRef<TSysBitmap> premul = NewSysBitmap(2, 2, FormatA8r8g8b8);
  TRef<TImage> premulImage = ImageFromBitmap(premul.Get(), false, u"");
  // For a premultiplied source, (true, true, false) returns that bitmap itself, while (true,
  // false, false) and DirectBitmap give straight alpha.
  EXPECT_EQ(premulImage->GetSysBitmap(true, true, false), premul.Get());
  EXPECT_EQ(premulImage->GetSysBitmap(true, false, false)->PixelFormat(), FormatA8R8G8B8);
  EXPECT_EQ(premulImage->DirectBitmap()->PixelFormat(), FormatA8R8G8B8);
  TList* tags = image->GetTagList();
  // The tag list is made once and returned on each call.
  EXPECT_EQ(tags, image->GetTagList());
}

// The orientation filter a project would install: this one reads the turn
// from the name.
TBitmapFilter TestLoadFilter(TImageParams& params) {
  // turn3 turns 180 degrees. turn6 and turn8 first swap width and height in the params, so the
  // store's size is the turned one.
  if (params.Name == u"turn3") return FilterRotate180;
  if (params.Name == u"turn6" || params.Name == u"turn8") {
    std::swap(params.Size.X, params.Size.Y);
    return params.Name == u"turn6" ? FilterRotate90CW : FilterRotate90CCW;
  }
  // Any other name gets no filter.
  return nullptr;
}

// Lists each pixel's red and green divided by 10, which gives back its source (x, y) from
// TTestStore's gradient, row by row.
std::vector<std::pair<int, int>> RedGreen(TBitmap* bitmap) {
  std::vector<std::pair<int, int>> out;
  for (int32_t y = 0; y < bitmap->Height(); ++y)
    for (int32_t x = 0; x < bitmap->Width(); ++x) {
      TFColorA p{};
      bitmap->ReadRow32(std::span<TFColorA>(&p, 1), 0, x, y, 1);
      out.emplace_back(p.R / 10, p.G / 10);
    }
  return out;
}

TEST(OrientationFilterTest, TurnsAThreeByTwoPicture) {
  using P = std::vector<std::pair<int, int>>;
  // The picture: (x, y) holds (x, y); rows top to bottom.
  for (TPixelFormat* format : {FormatR8G8B8, FormatA8R8G8B8}) {
    TRef<TTestStore> plain = MakeRef<TTestStore>(TPoint{3, 2}, format, TLoadFilter::Of<&TestLoadFilter>(), u"turn6");
    // The filter runs when the store is built, so the 3 x 2 picture is listed as 2 x 3.
    EXPECT_EQ(Dim(plain->Params().Size), Dim({2, 3}));
    EXPECT_EQ(plain->Filter(), FilterRotate90CW);

    TRef<TTestStore> cw = MakeRef<TTestStore>(TPoint{3, 2}, format, TLoadFilter::Of<&TestLoadFilter>(), u"turn6");
    TBitmap* b = cw->GetBitmap(0, nullptr, nullptr);
    ASSERT_EQ(Dim(b->Size()), Dim({2, 3}));
    // Clockwise: output row 0 takes source column 0 from the bottom up, so (0, 0) holds source (0,
    // 1) and (1, 0) holds source (0, 0).
    EXPECT_EQ(RedGreen(b), (P{{0, 1}, {0, 0}, {1, 1}, {1, 0}, {2, 1}, {2, 0}}));
    // Sources with alpha come back in straight FormatA8R8G8B8.
    EXPECT_EQ(b->PixelFormat(), format == FormatR8G8B8 ? FormatR8G8B8 : FormatA8R8G8B8);

    TRef<TTestStore> ccw = MakeRef<TTestStore>(TPoint{3, 2}, format, TLoadFilter::Of<&TestLoadFilter>(), u"turn8");
    b = ccw->GetBitmap(0, nullptr, nullptr);
    ASSERT_EQ(Dim(b->Size()), Dim({2, 3}));
    // Counter-clockwise starts at source (2, 0), the top-right corner.
    EXPECT_EQ(RedGreen(b), (P{{2, 0}, {2, 1}, {1, 0}, {1, 1}, {0, 0}, {0, 1}}));

    TRef<TTestStore> half = MakeRef<TTestStore>(TPoint{3, 2}, format, TLoadFilter::Of<&TestLoadFilter>(), u"turn3");
    b = half->GetBitmap(0, nullptr, nullptr);
    ASSERT_EQ(Dim(b->Size()), Dim({3, 2}));
    // 180 degrees reverses both axes: output (0, 0) holds source (2, 1).
    EXPECT_EQ(RedGreen(b), (P{{2, 1}, {1, 1}, {0, 1}, {2, 0}, {1, 0}, {0, 0}}));
  }
}

TEST(OrientationFilterTest, ABorrowedLevelIsCopiedBeforeTurning) {
  TRef<TSysBitmap> bitmap = NewSysBitmap(3, 2, FormatR8G8B8);
  bitmap->Row24(0)[0] = {0, 0, 90};
  // False marks the level as borrowed, not owned by the cache.
  TMipLevelResult res{TRef<TBitmap>(bitmap), false, 0};
  TRef<TTestStore> store = MakeRef<TTestStore>(TPoint{3, 2}, FormatR8G8B8);
  // Turning a borrowed bitmap makes a new owned copy; the red 90 at (0, 0) of the 3 x 2 picture
  // ends up at (2, 1).
  FilterRotate180(store.Get(), res);
  EXPECT_TRUE(res.CacheOwns);
  EXPECT_NE(res.Bitmap.Get(), bitmap.Get());
  EXPECT_EQ(bitmap->Row24(0)[0].R, 90);  // the borrowed one is untouched
  EXPECT_EQ(static_cast<TSysBitmap*>(res.Bitmap.Get())->Row24(1)[2].R, 90);
}

TEST(MipLevelTest, ForSize) {
  // Level 1, at 500 x 400, is the smallest still covering 300 x 300; level 2, at 250 x 200, would
  // be smaller.
  EXPECT_EQ(MipLevelForSize({1000, 800}, 300, 300), 1);
  // A wanted width of 1000 keeps level 0, even though a height of 10 alone would allow a deeper
  // level.
  EXPECT_EQ(MipLevelForSize({1000, 800}, 1000, 10), 0);
  EXPECT_EQ(MipLevelForSize({1000, 800}, 2000, 2000), 0);
  // Levels stop at 1 x 1, so a wanted size of 0 ends at the first 1 x 1 level.
  EXPECT_EQ(MipLevelForSize({1000, 800}, 0, 0), 10);
  EXPECT_EQ(MipLevelForSize({1, 1}, 0, 0), 0);
  // A 1 x 1 picture has only level 0, for any wanted size including negative ones.
  EXPECT_EQ(MipLevelForSize({1, 1}, -5, -5), 0);
}

TEST(MipLevelTest, PercentThresholdIndex) {
  const int32_t values[] = {10, 40, 60, 90};
  // 0.5 makes a threshold of 50, and 60 at index 2 is the first value reaching it.
  EXPECT_EQ(PercentThresholdIndex(values, 10, 0.5f), 2);
  EXPECT_EQ(PercentThresholdIndex(values, 10, 0.95f), 3);  // none below m: m
  EXPECT_EQ(PercentThresholdIndex(values, 3, 0.95f), 2);
  EXPECT_EQ(PercentThresholdIndex(values, 1, 0.0f), 0);
  EXPECT_EQ(PercentThresholdIndex({}, 10, 0.0f), 0);
  EXPECT_EQ(PercentThresholdIndex(values, 10, 0.405f), 1);  // 40.5 rounds to even 40
}

TEST(ReleaseTest, ReleaseAndClearAndArrays) {
  TList* list = new TList;
  // Releases the object, nulls the pointer and reports true; a null pointer then gives false.
  EXPECT_TRUE(ReleaseAndClear(list));
  EXPECT_EQ(list, nullptr);
  EXPECT_FALSE(ReleaseAndClear(list));
  TList* items[3] = {new TList, new TList, new TList};
  // Releases the first two slots and reports 2, leaving the third.
  EXPECT_EQ(ReleaseAndClearArray(std::span<TList*>(items), 2), 2);
  EXPECT_EQ(items[0], nullptr);
  EXPECT_NE(items[2], nullptr);
  // A negative count releases nothing.
  EXPECT_EQ(ReleaseAndClearArray(std::span<TList*>(items), -1), 0);
  // A count of 9 is cut to the three slots and reports 3, though only the third still held an
  // object.
  EXPECT_EQ(ReleaseAndClearArray(std::span<TList*>(items), 9), 3);
  EXPECT_EQ(items[2], nullptr);
}

}  // namespace
}  // namespace tamrel
