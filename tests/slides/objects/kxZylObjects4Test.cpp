/*
 * Exercises TZylSlideHost, which resolves virtual picture names such as TextWithSize, Mask,
 * Shadow, SlideEffectBuffer, EffectResource and text keys, and registers itself as a resolver with
 * the accessor it is given. Each test builds a host with MakeHost over the fixture's
 * TSlidesTestAccessor. It puts images or streams into the accessor, then checks the sizes, names
 * and pixels of what comes back. Further tests cover the ExeGUID stream setting the glyph cache
 * owner key, clip wrapper lookup, button picture paths, and concurrent resolving from two threads
 * compared pixel by pixel with a single-threaded run.
 */
#include "slides/objects/kxZylObjects4.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "core/streams/kxStream.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/slides/SlidesTestAccessor.h"
#include "slides/generators/ShadowGenerator2.h"
#include "text/images/kxTextImage.h"
#include "text/vector/kxGlyphCache.h"

namespace tamrel {
namespace {

// A fixed Shadow name for the thread test, where only agreement between runs is checked.
constexpr char16_t kShadowName[] = u"Shadow: 0:0:60:40:6:6:255:8:0:8:255:255:0:0:N\\A";

// Builds the key under which a text picture is requested, from its lines, the items flag and the
// default text params.
UString TextKey(const TTextLines& lines, bool items) {
  return EncodeTextImageKey(EncodeCasePreservingText(lines), items, DefaultTextParams);
}

// Builds an ExeGUID stream: a little-endian 32-bit count, then the text as little-endian 16-bit
// code units.
std::vector<uint8_t> ExeGUIDBytes(int32_t count, const UString& text) {
  std::vector<uint8_t> bytes;
  // The count is shifted as unsigned, so -3 becomes the bytes FD FF FF FF.
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(static_cast<uint32_t>(count) >> shift));
  for (char16_t c : text) {
    bytes.push_back(static_cast<uint8_t>(c));
    bytes.push_back(static_cast<uint8_t>(c >> 8));
  }
  return bytes;
}

// Every pixel of two pictures, in "A8R8G8B8".
bool SamePixels(TImage* a, TImage* b) {
  TBitmap* x = a->GetBitmap();
  TBitmap* y = b->GetBitmap();
  // Pictures of different sizes never match.
  if (x->Width() != y->Width() || x->Height() != y->Height()) return false;
  std::vector<TFColorA> rowA(static_cast<std::size_t>(x->Width())), rowB(rowA.size());
  for (int32_t row = 0; row < x->Height(); ++row) {
    x->ReadRow32(rowA, 0, 0, row, x->Width());
    y->ReadRow32(rowB, 0, 0, row, y->Width());
    for (std::size_t i = 0; i < rowA.size(); ++i)
      if (rowA[i].R != rowB[i].R || rowA[i].G != rowB[i].G || rowA[i].B != rowB[i].B || rowA[i].A != rowB[i].A)
        return false;
  }
  return true;
}

TFColorA PixelOf(TImage* image, int32_t x, int32_t y) {
  TBitmap* bitmap = image->GetBitmap();
  std::vector<TFColorA> row(1);
  // Reads a one-pixel row starting at x to fetch a single pixel.
  bitmap->ReadRow32(row, 0, x, y, 1);
  return row[0];
}

class SlideHostTest : public ::testing::Test {
protected:
  void SetUp() override { fAccessor = MakeRef<TSlidesTestAccessor>(); }
  void TearDown() override {
    // The host goes first, so it unregisters its resolver while the accessor it was given still
    // exists.
    fHost.Reset();
    fAccessor.Reset();
  }

  TZylSlideHost* MakeHost(const UString& buttonsPath = UString()) {
    // Replacing fHost releases any previous host. The buffer-size and effect-resource callbacks
    // are bound to this fixture, and the store lookup is left empty.
    fHost = MakeRef<TZylSlideHost>(fAccessor.Get(), false, buttonsPath,
                                   TEffectBufferSizeCallback::Bind<&SlideHostTest::BufferSize>(this),
                                   TStoreLookupCallback(),
                                   TEffectResourceCallback::Bind<&SlideHostTest::EffectResource>(this));
    return fHost.Get();
  }

  TPoint BufferSize() { return fBufferSize; }
  // Logs every requested index and returns fResource, which a test may leave null.
  TRef<TImage> EffectResource(uint8_t index) {
    fResourceAsked.push_back(index);
    return fResource;
  }

  TRef<TSlidesTestAccessor> fAccessor;
  TRef<TZylSlideHost> fHost;
  TPoint fBufferSize{64, 48};
  TRef<TImage> fResource;
  std::vector<int32_t> fResourceAsked;
};

TEST_F(SlideHostTest, ReleasingTheHostUnregistersItsResolver) {
  MakeHost();
  // The host's registered resolver is what lets the accessor's callbacks produce this picture.
  EXPECT_TRUE(fAccessor->ImageFromCallbacks(u"TextWithSize:40:20:a"));
  fHost.Reset();
  EXPECT_FALSE(fAccessor->ImageFromCallbacks(u"TextWithSize:40:20:a"));
}

TEST_F(SlideHostTest, NamesOfNoKindAreLeftToTheProject) {
  TZylSlideHost* host = MakeHost();
  // A plain file name is no virtual kind, so the host returns nothing.
  EXPECT_FALSE(host->ResolveVirtualImage(u"photo.jpg"));
  EXPECT_FALSE(host->ResolveVirtualImage(u"shadow: 0:0:10:10"));  // prefixes are case-sensitive
}

TEST_F(SlideHostTest, ExeGUIDReachesTheGlyphCache) {
  struct TCase {
    std::vector<uint8_t> Bytes;
    UString Key;
  } cases[] = {
      {ExeGUIDBytes(5, u"{ab1}"), u"{ab1}"},
      {ExeGUIDBytes(-3, u"{ab1}"), UString()},
      {ExeGUIDBytes(9, u"{ab1}"), UString()},  // count past the data
      {{1, 0}, UString()},
  };
  for (const TCase& c : cases) {
    {
      TGlyphCacheLock lock;
      GlyphCaches()->SetOwnerKey(u"before");
    }
    fAccessor->Streams[u"ExeGUID"] = c.Bytes;
    MakeHost();
    TGlyphCacheLock lock;
    // Only a count that fits the data (5 for the five characters) sets the key. A negative count,
    // a count past the data, or a stream too short to hold a count all leave it empty.
    EXPECT_EQ(GlyphCaches()->OwnerKey(), c.Key);
  }
  fAccessor->Streams.clear();
  MakeHost();
  TGlyphCacheLock lock;
  // With no ExeGUID stream at all the key is empty as well.
  EXPECT_EQ(GlyphCaches()->OwnerKey(), UString());
}

TEST_F(SlideHostTest, TextWithSizeDrawsAFramedPlaceholder) {
  TZylSlideHost* host = MakeHost();
  TRef<TImage> picture = host->ResolveVirtualImage(u"TextWithSize:400:100:Placeholder");
  ASSERT_TRUE(picture);
  EXPECT_EQ(picture->Params().Size.X, 400);
  EXPECT_EQ(picture->Params().Size.Y, 100);
  EXPECT_EQ(picture->Params().Name, u"Sized Text Zaglushka");
  // The frame is red 170 and two pixels wide, at columns 0–1 and 398–399; the inside is 100.
  EXPECT_EQ(PixelOf(picture.Get(), 1, 1).R, 170);  // the 2-pixel frame
  EXPECT_EQ(PixelOf(picture.Get(), 2, 2).R, 100);
  EXPECT_EQ(PixelOf(picture.Get(), 398, 50).R, 170);
  EXPECT_EQ(PixelOf(picture.Get(), 397, 50).R, 100);
  // A word far narrower than 90 % of the width fills 20 % of the height,
  // centred.
  int32_t left = 400, right = -1, top = 100, bottom = -1;
  // The bounding box of bright pixels inside the frame gives the drawn text's extent.
  for (int32_t x = 2; x < 398; ++x)
    for (int32_t y = 2; y < 98; ++y)
      if (PixelOf(picture.Get(), x, y).R > 140) {
        left = std::min(left, x);
        right = std::max(right, x);
        top = std::min(top, y);
        bottom = std::max(bottom, y);
      }
  // The text is 10 to 20 pixels tall out of 100, centred within 6 pixels of (200, 50).
  EXPECT_GT(bottom - top, 10);
  EXPECT_LE(bottom - top, 20);
  EXPECT_GT(right - left, 40);
  EXPECT_NEAR((left + right) / 2.0, 200, 6);
  EXPECT_NEAR((top + bottom) / 2.0, 50, 6);

  // In a tall placeholder the same word fills 90 % of the width instead.
  TRef<TImage> tall = host->ResolveVirtualImage(u"TextWithSize:100:400:Placeholder");
  ASSERT_TRUE(tall);
  left = 100, right = -1;
  for (int32_t x = 0; x < 100; ++x)
    for (int32_t y = 150; y < 250; ++y)
      if (PixelOf(tall.Get(), x, y).R > 140 && x > 8 && x < 92) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  // Over 75 of 100 pixels, close to the 90 % width target.
  EXPECT_GT(right - left, 75);
}

TEST_F(SlideHostTest, TextWithSizeEdgeCases) {
  TZylSlideHost* host = MakeHost();
  // Spaces after the colons are accepted, and empty text still gives a picture.
  TRef<TImage> empty = host->ResolveVirtualImage(u"TextWithSize: 30: 20:");
  ASSERT_TRUE(empty);  // the frame alone
  for (int32_t x = 1; x < 29; ++x) EXPECT_EQ(PixelOf(empty.Get(), x, 10).R, x == 0 || x == 29 ? 170 : 100);
  // Zero, non-numeric, negative and oversized (20000) dimensions are all refused.
  EXPECT_FALSE(host->ResolveVirtualImage(u"TextWithSize:0:0:text"));
  EXPECT_FALSE(host->ResolveVirtualImage(u"TextWithSize:x:10:text"));
  EXPECT_FALSE(host->ResolveVirtualImage(u"TextWithSize:20000:10:text"));
  EXPECT_FALSE(host->ResolveVirtualImage(u"TextWithSize:-5:10:text"));
}

TEST_F(SlideHostTest, MaskKeepsAlphaOrTakesItFromGrey) {
  TZylSlideHost* host = MakeHost();
  fAccessor->Images[u"alpha.png"] = MakeSolidPicture(8, 6, FormatA8R8G8B8, 0x80FFFFFF, u"alpha.png");
  fAccessor->Images[u"grey.png"] = MakeSolidPicture(8, 6, FormatR8G8B8, 0xFF4D4D4D, u"grey.png");
  fAccessor->Images[u"opaque.png"] = MakeSolidPicture(8, 6, FormatA8R8G8B8, 0xFFC81E64, u"opaque.png");
  TRef<TImage> kept = host->ResolveVirtualImage(u"Mask: alpha.png");
  ASSERT_TRUE(kept);
  EXPECT_EQ(kept->Params().Name, u"Mask: alpha.png");
  // A source with alpha keeps it: 0x80 stays 0x80.
  EXPECT_EQ(PixelOf(kept.Get(), 3, 3).A, 0x80);
  TRef<TImage> grey = host->ResolveVirtualImage(u"Mask: grey.png");
  ASSERT_TRUE(grey);
  // A source without alpha takes alpha from its grey level, 0x4D.
  EXPECT_EQ(PixelOf(grey.Get(), 3, 3).A, 0x4D);
  // A colour counts by its lightness: (200 + 30) / 2.
  EXPECT_EQ(PixelOf(host->ResolveVirtualImage(u"Mask: opaque.png").Get(), 0, 0).A, 200 - (200 - 30) / 2);
  // A missing source image gives nothing.
  EXPECT_FALSE(host->ResolveVirtualImage(u"Mask: missing.png"));
}

TEST_F(SlideHostTest, EffectBufferAndResources) {
  TZylSlideHost* host = MakeHost();
  TRef<TImage> buffer = host->ResolveVirtualImage(u"SlideEffectBuffer:1");
  ASSERT_TRUE(buffer);
  // The buffer takes its size, 64 by 48, from the fixture's callback.
  EXPECT_EQ(buffer->Params().Size.X, 64);
  EXPECT_EQ(buffer->Params().Name, u"zaglushka for slide-effect buffer");

  fResource = MakeSolidPicture(16, 16, FormatR8G8B8, 0xFF204060, u"res");
  // The index after the prefix is read and passed to the callback, and the rest of the name is
  // ignored. The 16 by 16 resource comes back at the buffer's height of 48 with its colour kept (G
  // 0x40).
  TRef<TImage> resource = host->ResolveVirtualImage(u"EffectResource:3 whatever");
  ASSERT_TRUE(resource);
  EXPECT_EQ(resource->Params().Name, u"effect resource");
  EXPECT_EQ(resource->Params().Size.Y, 48);
  EXPECT_EQ(PixelOf(resource.Get(), 10, 10).G, 0x40);
  EXPECT_EQ(fResourceAsked, std::vector<int32_t>{3});
  EXPECT_FALSE(host->ResolveVirtualImage(u"EffectResource:x"));
  EXPECT_FALSE(host->ResolveVirtualImage(u"EffectResource:"));  // under 16 characters
  fResource.Reset();
  // A null resource from the callback gives no picture.
  EXPECT_FALSE(host->ResolveVirtualImage(u"EffectResource:1"));
  fBufferSize = {0, 0};
  // A zero buffer size gives no buffer.
  EXPECT_FALSE(host->ResolveVirtualImage(u"SlideEffectBuffer:"));
}

TEST_F(SlideHostTest, ClipWrappersAreFoundByKeyWithoutBeingHeld) {
  TZylSlideHost* host = MakeHost();
  auto wrapper = MakeRef<TAbstractExtractorWrapper>();
  wrapper->Key = u"0:{CLIP}";
  host->AddClipWrapper(wrapper.Get());
  // Adding does not take a reference; only the TRef returned by FindClipWrapper adds one.
  EXPECT_EQ(wrapper->RefCount(), 1);
  TRef<TAbstractExtractorWrapper> found = host->FindClipWrapper(u"0:{CLIP}");
  EXPECT_EQ(found.Get(), wrapper.Get());
  EXPECT_EQ(wrapper->RefCount(), 2);
  // Keys are compared case-sensitively.
  EXPECT_FALSE(host->FindClipWrapper(u"0:{clip}"));
  host->RemoveClipWrapper(wrapper.Get());
  EXPECT_FALSE(host->FindClipWrapper(u"0:{CLIP}"));
}

TEST_F(SlideHostTest, ButtonPicturesUseTheSeparatorOfTheButtonsPath) {
  // Separators in the relative part are converted to the one the buttons path uses, backslash or
  // slash.
  MakeHost(u"C:\\Buttons\\")->OpenButtonPicture(u"Blue/face.png");
  MakeHost(u"/opt/buttons/")->OpenButtonPicture(u"Blue\\face.png");
  ASSERT_GE(fAccessor->Requested.size(), 2u);
  EXPECT_EQ(fAccessor->Requested[fAccessor->Requested.size() - 2], u"C:\\Buttons\\Blue\\face.png");
  EXPECT_EQ(fAccessor->Requested.back(), u"/opt/buttons/Blue/face.png");
}

TEST_F(SlideHostTest, TwoResolvingThreadsEqualOne) {
  TZylSlideHost* host = MakeHost();
  fAccessor->Images[u"grey.png"] = MakeSolidPicture(30, 20, FormatR8G8B8, 0xFF4D4D4D, u"grey.png");
  const UString names[] = {u"TextWithSize:120:60:Left", u"TextWithSize:90:40:Right", kShadowName,
                           u"Mask: grey.png", TextKey({u"Hello"}, false)};
  std::vector<TRef<TImage>> single;
  // Single-threaded results serve as the reference for the threaded runs.
  for (const UString& name : names) single.push_back(host->ResolveVirtualImage(name));

  std::vector<TRef<TImage>> results[2];
  auto resolve = [&](int32_t which) {
    for (int round = 0; round < 3; ++round)
      for (const UString& name : names) results[which].push_back(host->ResolveVirtualImage(name));
  };
  // Both threads resolve every name three times over, at the same time.
  std::thread first(resolve, 0), second(resolve, 1);
  first.join();
  second.join();
  for (const auto& list : results)
    for (std::size_t i = 0; i < list.size(); ++i) {
      // Entry i in a thread's list belongs to name i modulo the number of names.
      const TRef<TImage>& expected = single[i % std::size(names)];
      // Success or failure must match first; pixels are compared only when a picture exists.
      ASSERT_EQ(static_cast<bool>(list[i]), static_cast<bool>(expected)) << i;
      if (expected) { EXPECT_TRUE(SamePixels(list[i].Get(), expected.Get())) << i; }
    }
}

TEST_F(SlideHostTest, TextPicturesAndTheirPerItemShadows) {
  TZylSlideHost* host = MakeHost();
  const UString key = TextKey({u"ab c"}, true);
  // The accessor's GetImage reaches the text key through the resolver the host registered.
  TRef<TImage> text = fAccessor->GetImage(key);
  ASSERT_TRUE(text);
  EXPECT_GT(text->Params().Size.X, 0);

  auto params = MakeRef<ShadowGenerator2::TShadowParams>();
  params->ReadText(u"Shadow: 0:0:10:10:0:0:255:4:0:8:255:255:0:1");
  // Pointing ImageName at the text key makes the shadow come from the item-built text picture.
  params->ImageName = key;
  TRef<TImage> placeholder = host->ResolveVirtualImage(params->Key());
  ASSERT_TRUE(placeholder);
  EXPECT_EQ(placeholder->Params().Size.X, 16);
  // The per-item shadows hang as a TShadowList tag on the placeholder's store, one per non-space
  // character: "ab c" gives 3.
  auto* list = FindTagOfClass<ShadowGenerator2::TShadowList>(placeholder->Store());
  ASSERT_TRUE(list);
  EXPECT_EQ(list->Count(), 3);  // a, b and c
  for (int32_t i = 0; i < list->Count(); ++i) EXPECT_TRUE(list->Get(i)->Image());

  // A picture that is not made of items casts one shadow of the whole.
  fAccessor->Images[u"plain.png"] = MakeSolidPicture(30, 20, FormatA8R8G8B8, 0xFF000000, u"plain.png");
  TRef<TImage> whole = host->ResolveVirtualImage(u"Shadow: 0:0:30:20:0:0:255:4:0:8:255:255:0:1:plain.png");
  ASSERT_TRUE(whole);
  // The whole-picture shadow comes out wider than its 30-pixel source.
  EXPECT_GT(whole->Params().Size.X, 30);
}

}  // namespace
}  // namespace tamrel
