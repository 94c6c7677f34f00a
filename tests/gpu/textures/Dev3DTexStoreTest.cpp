// The texture caches attached to images: keys and buckets, the race of two
// threads making one texture, dropping a drawing context's textures, and
// the form drawer's list with its swap-removal.
#include "gpu/textures/Dev3DTexStore.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "core/containers/kxLists.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/images/kxImage.h"
#include "tests/gpu/screen/ScreenDoubles.h"

namespace tamrel::screen_test {
namespace {

// Makes every level as a new system bitmap; the first level made can be
// held until the test lets it go.
class TGatedStore : public TBitmapStore {
 public:
  // Only size and pixel format are set; each level's size is derived from the size.
  TGatedStore(TPoint size, TPixelFormat* format) {
    fParams.Size = size;
    fParams.PixelFormat = format;
  }
  // While hold is set, every MakeLevel blocks until Release clears it; set before the first
  // request, it catches the first level made.
  void HoldFirst() { fHold = true; }
  void WaitUntilHeld() {
    std::unique_lock lock(fMutex);
    // The predicate covers spurious wakeups and the case where the level was already held.
    fChanged.wait(lock, [&] { return fHeld; });
  }
  void Release() {
    std::lock_guard lock(fMutex);
    fHold = false;
    fChanged.notify_all();
  }
  std::atomic<int32_t> Made{0};
  TPixelFormat* LastFormat = nullptr;

 protected:
  // Marks itself held and wakes any waiter, then waits for the hold to lift; with no hold set it
  // passes straight through. It then counts the call, records the format asked for and makes a
  // bitmap of the level's size.
  TMipLevelResult MakeLevel(int32_t level, TPixelFormat* format, TBitmapClass) override {
    {
      std::unique_lock lock(fMutex);
      fHeld = true;
      fChanged.notify_all();
      fChanged.wait(lock, [&] { return !fHold; });
    }
    ++Made;
    LastFormat = format;
    TPoint size = MipLevelSize(fParams.Size, level);
    TMipLevelResult result;
    // A null format falls back to the image's own format.
    result.Bitmap = NewSysBitmap(size.X, size.Y, format ? format : fParams.PixelFormat);
    // The level's bitmap belongs to the cache.
    result.CacheOwns = true;
    result.Level = level;
    return result;
  }

 private:
  std::mutex fMutex;
  std::condition_variable fChanged;
  bool fHold = false, fHeld = false;
};

class TexStoreTest : public ScreenTest {
 protected:
  void SetUp() override {
    ScreenTest::SetUp();
    fScreen = MakeBoundScreen();
    fSource = MakeRef<TTextureSource>(fScreen.Get());
  }
  void TearDown() override {
    fSource.Reset();
    fScreen.Reset();
    ScreenTest::TearDown();
  }
  TRef<TImage> Image(TPixelFormat* format = FormatA8R8G8B8, TPoint size = {64, 32}) {
    auto store = MakeRef<TGatedStore>(size, format);
    // fStore points at the store of the image made last, so a test reads the counters of that
    // image.
    fStore = store.Get();
    return MakeRef<TImage>(store.Get());
  }

  TRef<T3DScreen> fScreen;
  TRef<TTextureSource> fSource;
  TGatedStore* fStore = nullptr;
};

TEST_F(TexStoreTest, KeysPackLevelGridAndFlags) {
  TTexKey key = TTexKey::Make(3, 5, 7, true, false);
  // Columns go in the high 32 bits and the level in the low: 3, 5 gives (5 << 32) | 3. Rows take
  // the low half of the other word, tiled sets bit 32 and premultiplied sets bit 40.
  EXPECT_EQ(key.LevelColumns, (int64_t{5} << 32) | 3);
  EXPECT_EQ(key.RowsFlags, (int64_t{1} << 32) | 7);
  EXPECT_EQ(TTexKey::Make(0, 0, 0, false, true).RowsFlags, int64_t{1} << 40);
  EXPECT_EQ(key.Level(), 3);
  EXPECT_EQ(key.Columns(), 5);
  EXPECT_EQ(key.Rows(), 7);
  EXPECT_TRUE(key.Tiled());
  EXPECT_FALSE(key.Premultiplied());
}

// Plain keys with different grids share one texture; tiled keys with different grids do not. That
// makes three items: one plain and two tiled.
TEST_F(TexStoreTest, TheGridSeparatesOnlyTiledTextures) {
  auto image = Image();
  TMultiTexture6* a = TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(0, 1, 1, false, false));
  TMultiTexture6* b = TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(0, 4, 2, false, false));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  TMultiTexture6* c = TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(0, 1, 1, true, false));
  TMultiTexture6* d = TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(0, 4, 2, true, false));
  EXPECT_NE(c, d);
  EXPECT_NE(a, c);
  EXPECT_EQ(GetTexStore(image.Get(), false)->ItemCount(), 3);
  // The tiled texture reads a tile view of 4 x 2 cells; the plain one a crop.
  EXPECT_EQ(d->Source()->Width(), 64 + 8);
  EXPECT_EQ(d->Source()->Height(), 32 + 4);
  EXPECT_EQ(a->Source()->Width(), 64);
  EXPECT_EQ(a->Manager(), fSource->Manager());
  // All three textures read level 0, which is made only once.
  EXPECT_EQ(fStore->Made.load(), 1);
}

TEST_F(TexStoreTest, LevelsShareBucketsByTheirRemainder) {
  auto image = Image();
  TMultiTexture6* one = TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(1, 1, 1, false, false));
  TMultiTexture6* nine = TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(9, 1, 1, false, false));
  ASSERT_NE(one, nullptr);
  ASSERT_NE(nine, nullptr);
  EXPECT_NE(one, nine);
  TTexStore* store = GetTexStore(image.Get(), false);
  // Levels 1 and 9 differ but have the same remainder, so both sit in bucket 1 as separate items.
  EXPECT_EQ(store->BucketCount(1), 2);
  EXPECT_EQ(store->ItemCount(), 2);
  EXPECT_EQ(TTexStore::BucketOf(9), 1);
  // Negative levels still map to a bucket in 0..7: -1 goes to 7.
  EXPECT_EQ(TTexStore::BucketOf(-1), 7);
  // Level 9 of 64 x 32 is 1 x 1.
  EXPECT_EQ(nine->Source()->Width(), 1);
}

TEST_F(TexStoreTest, PremultipliedLevelsAboveZeroAskForPremultipliedPixels) {
  struct TCase {
    TPixelFormat* Image;
    int32_t Level;
    bool Premultiplied;
    // Only an alpha format above level 0 with a premultiplied key asks for FormatA8r8g8b8; level 0
    // and unpremultiplied keys ask for the image's format, and a format without alpha is asked for
    // as it is.
    TPixelFormat* Asked;
  } cases[] = {
      {FormatA8R8G8B8, 1, true, FormatA8r8g8b8},
      {FormatA8R8G8B8, 0, true, FormatA8R8G8B8},
      {FormatA8R8G8B8, 1, false, FormatA8R8G8B8},
      {FormatR8G8B8, 1, true, FormatR8G8B8},
  };
  for (const TCase& c : cases) {
    auto image = Image(c.Image);
    TMultiTexture6* texture =
        TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(c.Level, 1, 1, false, c.Premultiplied));
    ASSERT_NE(texture, nullptr);
    EXPECT_EQ(fStore->LastFormat, c.Asked);
    EXPECT_EQ(texture->Premultiplied(), c.Premultiplied);
  }
}

TEST_F(TexStoreTest, TwoThreadsAskingForOneKeyKeepOneTexture) {
  auto image = Image();
  // Thread a will block inside MakeLevel until Release, holding its request open while b starts.
  fStore->HoldFirst();
  const TTexKey key = TTexKey::Make(0, 1, 1, false, false);
  TMultiTexture6* first = nullptr;
  TMultiTexture6* second = nullptr;
  std::thread a([&] { first = TTexStore::GetTexture(fSource.Get(), image.Get(), key); });
  // The first thread decodes; the second finds nothing yet and decodes too
  // (waiting for the level), then loses the insertion.
  fStore->WaitUntilHeld();
  std::thread b([&] { second = TTexStore::GetTexture(fSource.Get(), image.Get(), key); });
  // The pause gives b time to miss the cache before a is let go; without it b could start after a
  // had inserted its texture.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  fStore->Release();
  a.join();
  b.join();
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(GetTexStore(image.Get(), false)->ItemCount(), 1);
  // The loser's texture is gone from the manager.
  EXPECT_EQ(fSource->Manager()->TextureCount(), 1);
  EXPECT_EQ(fStore->Made.load(), 1);
}

TEST_F(TexStoreTest, RemovingASourceDropsOnlyItsTextures) {
  auto image = Image();
  auto other = MakeRef<TTextureSource>(fScreen.Get());
  // Three levels for each of two sources make six items.
  for (int32_t level : {0, 8, 1})
    for (TTextureSource* source : {fSource.Get(), other.Get()})
      ASSERT_NE(TTexStore::GetTexture(source, image.Get(), TTexKey::Make(level, 1, 1, false, false)), nullptr);
  TTexStore* store = GetTexStore(image.Get(), false);
  EXPECT_EQ(store->ItemCount(), 6);
  TTexStore::RemoveSource(fSource.Get(), image.Get());
  // Only fSource's three items go, and its manager is left with no textures.
  EXPECT_EQ(store->ItemCount(), 3);
  EXPECT_EQ(fSource->Manager()->TextureCount(), 0);
  EXPECT_EQ(other->Manager()->TextureCount(), 3);
  // The other source's textures are still found.
  TMultiTexture6* kept = TTexStore::GetTexture(other.Get(), image.Get(), TTexKey::Make(8, 1, 1, false, false));
  // Finding a kept texture adds no item.
  EXPECT_EQ(store->ItemCount(), 3);
  EXPECT_EQ(kept->Manager(), other->Manager());

  // An image without a store of textures gets none.
  auto plain = Image();
  // Removing a source from an image that never had a texture store creates none and leaves its tag
  // list unmade.
  TTexStore::RemoveSource(fSource.Get(), plain.Get());
  EXPECT_EQ(GetTexStore(plain.Get(), false), nullptr);
  EXPECT_EQ(plain->Store()->LockTags(false), nullptr);
  plain->Store()->UnlockTags();
}

TEST_F(TexStoreTest, TheStoreLivesInTheImageStoresTags) {
  auto image = Image();
  // Looking up with false never creates the store; looking up with true creates it once and then
  // returns the same one.
  EXPECT_EQ(GetTexStore(image.Get(), false), nullptr);
  TTexStore* store = GetTexStore(image.Get(), true);
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(GetTexStore(image.Get(), true), store);
  // A second image over the same store shares it.
  auto clone = image->Clone();
  EXPECT_EQ(GetTexStore(clone.Get(), false), store);
  TImageTexStore* forms = GetImageTexStore(image.Get());
  EXPECT_EQ(GetImageTexStore(clone.Get()), forms);
  TList* tags = image->Store()->LockTags(false);
  // Two tags: the texture store made above and the store of per-manager image textures.
  EXPECT_EQ(tags->Count(), 2);
  image->Store()->UnlockTags();
  // A null image yields null even when asked to create.
  EXPECT_EQ(GetTexStore(nullptr, true), nullptr);
  EXPECT_EQ(TTexStore::GetTexture(fSource.Get(), nullptr, TTexKey::Make(0, 1, 1, false, false)), nullptr);
}

TEST_F(TexStoreTest, ImageTexturesAreOnePerManager) {
  auto image = Image(FormatR8G8B8);
  auto other = MakeRef<TTextureSource>(fScreen.Get());
  TImageTex* a = GetImageTex(fSource->Manager(), image.Get());
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(GetImageTex(fSource->Manager(), image.Get()), a);
  TImageTex* b = GetImageTex(other->Manager(), image.Get());
  EXPECT_NE(a, b);
  // A format without alpha is asked for as it is and not premultiplied.
  EXPECT_EQ(fStore->LastFormat, FormatR8G8B8);
  EXPECT_EQ(a->Source()->Width(), 64);
  EXPECT_EQ(a->SourceRect().Right, 64);
  EXPECT_FALSE(a->Premultiplied());
  // One entry for each manager asked.
  EXPECT_EQ(GetImageTexStore(image.Get())->Count(), 2);
  EXPECT_EQ(GetImageTex(nullptr, image.Get()), nullptr);

  // A picture with alpha goes up premultiplied.
  auto translucent = Image(FormatA8R8G8B8);
  TImageTex* premultiplied = GetImageTex(fSource->Manager(), translucent.Get());
  ASSERT_NE(premultiplied, nullptr);
  EXPECT_EQ(fStore->LastFormat, FormatA8r8g8b8);
  EXPECT_TRUE(premultiplied->Premultiplied());
}

// Freeing slot 1 moves the last entry into it and updates that entry's index; entry 2 stays where
// it was.
TEST_F(TexStoreTest, FreeingAnImageTextureMovesTheLastIntoItsSlot) {
  auto image = Image();
  TImageTexStore* store = GetImageTexStore(image.Get());
  std::vector<TRef<TTextureSource>> sources;
  std::vector<TImageTex*> textures;
  for (int i = 0; i < 4; ++i) {
    sources.push_back(MakeRef<TTextureSource>(fScreen.Get()));
    textures.push_back(store->GetImageTex(sources.back()->Manager(), image.Get()));
  }
  TRefObject::Free(textures[1]);
  ASSERT_EQ(store->Count(), 3);
  EXPECT_EQ(store->ItemAt(0), textures[0]);
  EXPECT_EQ(store->ItemAt(1), textures[3]);
  EXPECT_EQ(textures[3]->StoreIndex(), 1);
  EXPECT_EQ(store->ItemAt(2), textures[2]);
}

TEST_F(TexStoreTest, TexturesOfAGoneManagerAreDroppedOnTheNextFind) {
  auto image = Image();
  TImageTexStore* store = GetImageTexStore(image.Get());
  auto gone1 = MakeRef<TTextureSource>(fScreen.Get());
  auto kept = MakeRef<TTextureSource>(fScreen.Get());
  auto gone2 = MakeRef<TTextureSource>(fScreen.Get());
  auto last = MakeRef<TTextureSource>(fScreen.Get());
  for (TTextureSource* s : {gone1.Get(), kept.Get(), gone2.Get(), last.Get()})
    ASSERT_NE(store->GetImageTex(s->Manager(), image.Get()), nullptr);
  TImageTex* lastTexture = store->ItemAt(3);
  gone1.Reset();
  gone2.Reset();
  // Find prunes the entries whose manager has gone, entries 0 and 2, and still returns the last
  // one asked for.
  EXPECT_EQ(store->Find(last->Manager()), lastTexture);
  ASSERT_EQ(store->Count(), 2);
  EXPECT_EQ(store->ItemAt(0)->Manager(), kept->Manager());
  EXPECT_EQ(store->ItemAt(1), lastTexture);
  // The moved texture knows its new slot: freeing it takes the right one out.
  EXPECT_EQ(lastTexture->StoreIndex(), 1);
  TRefObject::Free(lastTexture);
  ASSERT_EQ(store->Count(), 1);
  EXPECT_EQ(store->ItemAt(0)->Manager(), kept->Manager());
}

TEST_F(TexStoreTest, TheCachesGoWithTheImageStore) {
  auto image = Image();
  ASSERT_NE(TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(0, 1, 1, false, false)), nullptr);
  ASSERT_NE(TTexStore::GetTexture(fSource.Get(), image.Get(), TTexKey::Make(2, 1, 1, false, false)), nullptr);
  ASSERT_NE(GetImageTex(fSource->Manager(), image.Get()), nullptr);
  // Two textures from the texture store plus the image texture, all on one manager.
  EXPECT_EQ(fSource->Manager()->TextureCount(), 3);
  image.Reset();
  // Dropping the image takes its caches, and with them all three textures, out of the manager.
  EXPECT_EQ(fSource->Manager()->TextureCount(), 0);
}

}  // namespace
}  // namespace tamrel::screen_test
