/*
 * Tests a keyed cache of bitmap stores. It tags each cached store with a link object, which the
 * tests detect with FindTagOfClass. Once the last image of a linked store is gone, the key is
 * forgotten. Putting a second store under the same key moves the link to it. Remove and Clear take
 * links off their stores. At the 33rd key the bucket table grows from 32 to 64 buckets. Every test
 * owns its cache through a TRef and releases images or the cache to trigger the store-side
 * clean-up.
 */
#include <gtest/gtest.h>

#include "core/containers/kxLists.h"
#include "imaging/cache/kxImageCache.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"

namespace tamrel {
namespace {

// Builds a 2 x 2 bitmap and wraps it in an image; Detach hands the bitmap reference over to
// ImageFromBitmap, so the image's store is the only owner afterwards.
TRef<TImage> SmallImage() {
  TRef<TBitmap> bitmap = NewBitmap(2, 2, FormatA8R8G8B8);
  return ImageFromBitmap(bitmap.Detach(), true, u"");
}

TByteString Key(const char16_t* text) { return TByteString::FromText(text); }

bool CarriesLink(TBitmapStore* store) { return FindTagOfClass<TImageLink>(store) != nullptr; }

TEST(ImageCache, ReleasingTheLastImageOfAStoreForgetsTheKey) {
  TRef<TImageCache> cache = MakeRef<TImageCache>();
  TRef<TImage> image = SmallImage();
  SetCachedImage(cache.Get(), Key(u"frame"), image.Get());
  EXPECT_EQ(cache->Get(Key(u"frame")), image->Store());
  EXPECT_EQ(cache->Count(), 1);
  {
    // The block scopes this second reference so that it ends before image.Reset(); otherwise the
    // store would outlive the reset and the key would stay.
    TRef<TImage> again = GetCachedImage(cache.Get(), Key(u"frame"));
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Store(), image->Store());
  }
  // Dropping the last image releases the store, and its link unhooks the key, so both lookups
  // below miss and the count falls to zero.
  image.Reset();
  EXPECT_EQ(cache->Get(Key(u"frame")), nullptr);
  EXPECT_EQ(GetCachedImage(cache.Get(), Key(u"frame")), nullptr);
  EXPECT_EQ(cache->Count(), 0);
}

TEST(ImageCache, PutWithASecondStoreMovesTheLink) {
  TRef<TImageCache> cache = MakeRef<TImageCache>();
  TRef<TImage> first = SmallImage(), second = SmallImage();
  cache->Put(Key(u"k"), first->Store());
  EXPECT_TRUE(CarriesLink(first->Store()));
  // Re-putting the key takes the link off the first store and puts it on the second, leaving one
  // entry rather than two.
  cache->Put(Key(u"k"), second->Store());
  EXPECT_FALSE(CarriesLink(first->Store()));
  EXPECT_TRUE(CarriesLink(second->Store()));
  EXPECT_EQ(cache->Get(Key(u"k")), second->Store());
  first.Reset();  // no longer linked: the key stays
  EXPECT_EQ(cache->Get(Key(u"k")), second->Store());
  EXPECT_EQ(cache->Count(), 1);
}

TEST(ImageCache, RemoveAnswersWhetherTheKeyWasThere) {
  TRef<TImageCache> cache = MakeRef<TImageCache>();
  EXPECT_FALSE(cache->Remove(Key(u"unknown")));
  TRef<TImage> image = SmallImage();
  cache->Put(Key(u"a"), image->Store());
  EXPECT_FALSE(cache->Remove(Key(u"A")));  // keys are case-sensitive
  EXPECT_EQ(cache->Count(), 1);
  EXPECT_TRUE(cache->Remove(Key(u"a")));
  EXPECT_FALSE(CarriesLink(image->Store()));
  EXPECT_EQ(cache->Count(), 0);
  SetCachedImage(cache.Get(), Key(u"b"), image.Get());
  // A null image clears the key's entry, so the later release of the store has nothing left to
  // unhook.
  SetCachedImage(cache.Get(), Key(u"b"), nullptr);
  EXPECT_EQ(cache->Get(Key(u"b")), nullptr);
  image.Reset();  // the store's clean-up finds no link of ours
  EXPECT_EQ(cache->Count(), 0);
}

TEST(ImageCache, TheThirtyThirdKeyGrowsTheBucketsAndKeepsEveryKey) {
  TRef<TImageCache> cache = MakeRef<TImageCache>();
  std::vector<TRef<TImage>> images;
  for (int i = 0; i < 33; ++i) {
    images.push_back(SmallImage());
    cache->Put(TByteString::FromInt(i), images.back()->Store());
    // The table keeps 32 buckets through the 32nd key (i = 31) and doubles to 64 when the 33rd (i
    // = 32) arrives.
    EXPECT_EQ(cache->BucketCount(), i < 32 ? 32 : 64) << i;
  }
  EXPECT_EQ(cache->Count(), 33);
  for (int i = 0; i < 33; ++i) EXPECT_EQ(cache->Get(TByteString::FromInt(i)), images[i]->Store()) << i;
  // Releasing images out of order unhooks their links from any bucket.
  for (int i = 0; i < 33; i += 2) images[i].Reset();
  // Indexes 0, 2, ..., 32 are 17 released images, so 16 keys remain, and each of them must still
  // be found after the rehash.
  EXPECT_EQ(cache->Count(), 16);
  for (int i = 1; i < 33; i += 2) EXPECT_EQ(cache->Get(TByteString::FromInt(i)), images[i]->Store()) << i;
}

TEST(ImageCache, ClearingDetachesEveryLinkFromItsStore) {
  TRef<TImage> image = SmallImage();
  {
    TRef<TImageCache> cache = MakeRef<TImageCache>();
    cache->Put(Key(u"x"), image->Store());
    // The same store goes in under two keys; Clear must detach both links, so the store carries
    // none afterwards.
    cache->Put(Key(u"y"), image->Store());
    cache->Clear();
    EXPECT_EQ(cache->Count(), 0);
    EXPECT_FALSE(CarriesLink(image->Store()));
    cache->Put(Key(u"z"), image->Store());
  }  // the cache ends before the store
  // The cache's destruction took the "z" link off the store, so when the store is released later
  // it reaches no freed cache.
  EXPECT_FALSE(CarriesLink(image->Store()));
}

}  // namespace
}  // namespace tamrel
