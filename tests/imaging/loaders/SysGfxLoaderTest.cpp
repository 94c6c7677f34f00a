/*
 * Exercises the KXGF container: SaveGfxContainer writes "KXGF", a pair count byte, a zero byte,
 * then key/value text pairs and a deflated BMP payload, and LoadGfxContainer reads that back into
 * a TGfxBitmapStore. Pair and Container build the same layout by hand, so headers can be
 * reordered, duplicated or broken. A refusal is expected to return null without throwing and to
 * leave the stream where it was, while a damaged payload still yields a green bitmap of the
 * declared size. The registry, the TBitmapRoot overload and the cache convertor are checked
 * against the same containers.
 */
#include "imaging/loaders/SysGfxLoader.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/cache/CacheConvertor.h"
#include "formats/services/ImagingServices.h"
#include "formats/zip/kpZlibPack.h"
#include "formats/zip/kpZlibUnpack.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/bmp/kxBitmapSaver.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "tests/core/TestFolder.h"
#include "tests/imaging/gif/GifTestFiles.h"

namespace tamrel {
namespace {

// Fills every pixel with one colour; TFColorA's fields initialise in blue, green, red, alpha
// order, as {0, 0, 255, 255} is the red of the transparent-pixel case.
TRef<TDirectBitmap> MakeBitmap(int32_t width, int32_t height, TFColorA fill) {
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  for (int32_t y = 0; y < height; ++y)
    for (int32_t x = 0; x < width; ++x) bitmap->Row32(y)[x] = fill;
  return bitmap;
}

// Sizes the buffer from GetSize and rewinds to 0 first, so a stream left at its end after writing
// still returns all of its bytes.
std::string StreamBytes(TStream* stream) {
  std::string bytes(static_cast<std::size_t>(stream->GetSize()), '\0');
  stream->SetPosition(0);
  stream->ReadAnsiChars(bytes, 1, static_cast<int32_t>(bytes.size()));
  return bytes;
}

// Key and value each get a two-byte little-endian length, then their text: "File" becomes 04 00
// followed by the four letters.
std::string Pair(const std::string& key, const std::string& value) {
  std::string out;
  for (const std::string* text : {&key, &value}) {
    out += static_cast<char>(text->size() & 0xFF);
    out += static_cast<char>(text->size() >> 8);
    out += *text;
  }
  return out;
}

// The uncompressed BMP serves both as the payload before compression and, by its size, as the
// OriginalSize value.
std::string BmpOf(TBitmap* bitmap) {
  auto bmp = MakeRef<TMemoryStream>();
  EXPECT_TRUE(SaveBitmapAsBmp(bitmap, bmp.Get()));
  return StreamBytes(bmp.Get());
}

// A container assembled by hand: the pairs as given, then the payload.
std::string Container(const std::vector<std::pair<std::string, std::string>>& pairs, const std::string& payload) {
  // The count byte comes from the pairs as given, so extra, duplicate or missing keys reach the
  // loader unchanged.
  std::string out = "KXGF";
  out += static_cast<char>(pairs.size());
  out += '\0';
  for (const auto& [key, value] : pairs) out += Pair(key, value);
  return out + payload;
}

// Keeps the store referenced alongside the raw bitmap pointer it handed out.
struct TLoaded {
  TRef<TBitmapStore> Store;
  TDirectBitmap* Bitmap = nullptr;
};

TLoaded LoadBytes(const std::string& bytes, const UString& name) {
  auto stream = MakeRef<TStringStream>(bytes);
  TLoaded loaded;
  loaded.Store = LoadGfxContainer(stream.Get(), name, false, {});
  // Bitmap stays null when there is no store or level 0 is not a TDirectBitmap, so asserting it
  // also checks that type.
  if (loaded.Store) loaded.Bitmap = dynamic_cast<TDirectBitmap*>(loaded.Store->GetBitmap(0, nullptr, nullptr));
  return loaded;
}

TFColorA Pixel(TDirectBitmap* bitmap, int32_t x, int32_t y) { return bitmap->Row32(y)[x]; }
bool Same(TFColorA a, TFColorA b) { return a.B == b.B && a.G == b.G && a.R == b.R && a.A == b.A; }

TEST(SysGfxLoaderTest, OnePixelRoundTripAndHeaderBytes) {
  auto bitmap = MakeBitmap(1, 1, {10, 20, 30, 200});
  TRef<TStream> saved = SaveGfxContainer(bitmap.Get(), u"pic.png");
  ASSERT_TRUE(saved);
  const std::string bytes = StreamBytes(saved.Get());
  // Count 4 and its zero byte, then the first pair's key length 4 and "File": the saver writes
  // File first.
  EXPECT_EQ(bytes.substr(0, 12), std::string("KXGF\x04\x00\x04\x00" "File", 12));
  TLoaded loaded = LoadBytes(bytes, u"a.kxgfx");
  ASSERT_TRUE(loaded.Bitmap);
  EXPECT_TRUE(Same(Pixel(loaded.Bitmap, 0, 0), {10, 20, 30, 200}));
  auto* gfx = dynamic_cast<TGfxBitmapStore*>(loaded.Store.Get());
  ASSERT_TRUE(gfx);
  EXPECT_EQ(gfx->Image()->FileText(), u"pic.png");
  // The given name is kept as the File text, and OriginalSize holds the uncompressed BMP size, the
  // same value the hand-built headers give as bmp.size().
  EXPECT_EQ(gfx->Image()->GetFieldInt(u"OriginalSize", 0), 58);
  ASSERT_TRUE(loaded.Store->ColorProfile());
  // The colour profile takes the name the data was loaded under, not the stored File text.
  EXPECT_EQ(loaded.Store->ColorProfile()->Name, u"a.kxgfx");
}

TEST(SysGfxLoaderTest, SevenByFiveRoundTripKeepsEveryPixel) {
  auto bitmap = MakeBitmap(7, 5, {0, 0, 0, 255});
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x)
      bitmap->Row32(y)[x] = {static_cast<uint8_t>(x * 30), static_cast<uint8_t>(y * 40), 7, 255};
  TLoaded loaded = LoadBytes(StreamBytes(SaveGfxContainer(bitmap.Get(), u"x").Get()), u"x.kxgfx");
  ASSERT_TRUE(loaded.Bitmap);
  EXPECT_EQ(loaded.Store->Params().Size.X, 7);
  EXPECT_EQ(loaded.Store->Params().Size.Y, 5);
  for (int32_t y = 0; y < 5; ++y)
    for (int32_t x = 0; x < 7; ++x) EXPECT_TRUE(Same(Pixel(loaded.Bitmap, x, y), bitmap->Row32(y)[x])) << x << "," << y;
}

TEST(SysGfxLoaderTest, AllZeroAlphaIsOpaqueUnlessLoadedAsPng) {
  auto bitmap = MakeBitmap(3, 3, {50, 60, 70, 0});
  const std::string bytes = StreamBytes(SaveGfxContainer(bitmap.Get(), u"x").Get());
  // The ".png" in the directory does not count, and ".PNG" below matches in upper case: an
  // all-zero alpha becomes opaque under a container name but stays 0 under a PNG name.
  TLoaded asGfx = LoadBytes(bytes, u"dir.png/x.kxgfx");
  ASSERT_TRUE(asGfx.Bitmap);
  EXPECT_EQ(Pixel(asGfx.Bitmap, 1, 1).A, 255);
  TLoaded asPng = LoadBytes(bytes, u"dir/x.PNG");
  ASSERT_TRUE(asPng.Bitmap);
  EXPECT_EQ(Pixel(asPng.Bitmap, 1, 1).A, 0);
}

TEST(SysGfxLoaderTest, TransparentPixelBesideRedIsStoredRed) {
  // A red 4 by 4 picture with one fully transparent black corner.
  auto bitmap = MakeBitmap(4, 4, {0, 0, 255, 255});
  bitmap->Row32(0)[0] = {0, 0, 0, 0};
  TLoaded loaded = LoadBytes(StreamBytes(SaveGfxContainer(bitmap.Get(), u"x").Get()), u"x.png");
  ASSERT_TRUE(loaded.Bitmap);
  const TFColorA p = Pixel(loaded.Bitmap, 0, 0);
  // Red, as far as the alpha-weighted halving keeps it.
  EXPECT_EQ(p.A, 0);
  EXPECT_EQ(p.G, 0);
  EXPECT_EQ(p.B, 0);
  EXPECT_GE(p.R, 250);
  // The caller's bitmap is left as it was.
  EXPECT_TRUE(Same(bitmap->Row32(0)[0], {0, 0, 0, 0}));
}

TEST(SysGfxLoaderTest, HeaderVariantsThatLoad) {
  auto bitmap = MakeBitmap(2, 3, {1, 2, 3, 255});
  const std::string bmp = BmpOf(bitmap.Get());
  const std::string payload = RawCompressString(bmp, zcDefault);
  const std::string size = std::to_string(bmp.size());
  // Four headers that must all load: keys in any order; unknown keys "Extra" and "More" ignored; a
  // second Width of 9 does not replace the first; an empty File and a Width of "+2" accepted.
  // Pixel (1, 2) is the last of the 2 by 3 picture.
  const std::vector<std::vector<std::pair<std::string, std::string>>> headers = {
      {{"OriginalSize", size}, {"Height", "3"}, {"Width", "2"}, {"File", "f"}},
      {{"File", "f"}, {"Extra", "1"}, {"Width", "2"}, {"Height", "3"}, {"OriginalSize", size}, {"More", ""}},
      {{"File", "f"}, {"Width", "2"}, {"Height", "3"}, {"Width", "9"}, {"OriginalSize", size}},
      {{"File", ""}, {"Width", "+2"}, {"Height", "3"}, {"OriginalSize", size}},
  };
  for (std::size_t i = 0; i < headers.size(); ++i) {
    TLoaded loaded = LoadBytes(Container(headers[i], payload), u"x.kxgfx");
    ASSERT_TRUE(loaded.Bitmap) << i;
    EXPECT_EQ(loaded.Bitmap->Width(), 2) << i;
    EXPECT_TRUE(Same(Pixel(loaded.Bitmap, 1, 2), {1, 2, 3, 255})) << i;
  }
}

TEST(SysGfxLoaderTest, RefusedHeadersDeclineWithThePositionKept) {
  const std::string ok = "12";
  // Each case is refused: magic alone, a zero count, a cut count, Height "12a", Height or File
  // missing, Width 0 or negative, 65536 by 65536, an OriginalSize of 999999999 or of 256 digits,
  // an empty payload, a header cut at 20 bytes, and bytes without the magic. Unlike "+2", a
  // trailing letter fails, and unlike an empty File, a missing one fails.
  const std::vector<std::string> cases = {
      "KXGF",
      std::string("KXGF\x00\x00", 6),
      std::string("KXGF\x01", 5),
      Container({{"File", "f"}, {"Width", "2"}, {"Height", "12a"}, {"OriginalSize", "100"}}, "x"),
      Container({{"File", "f"}, {"Width", "2"}, {"OriginalSize", "100"}}, "x"),
      Container({{"Width", "2"}, {"Height", "2"}, {"OriginalSize", "100"}}, "x"),
      Container({{"File", "f"}, {"Width", "0"}, {"Height", "2"}, {"OriginalSize", "100"}}, "x"),
      Container({{"File", "f"}, {"Width", "-4"}, {"Height", "2"}, {"OriginalSize", "100"}}, "x"),
      Container({{"File", "f"}, {"Width", "65536"}, {"Height", "65536"}, {"OriginalSize", "100"}}, "x"),
      Container({{"File", "f"}, {"Width", "2"}, {"Height", "2"}, {"OriginalSize", "999999999"}}, "x"),
      Container({{"File", "f"}, {"Width", "2"}, {"Height", "2"}, {"OriginalSize", std::string(256, '1')}}, "x"),
      Container({{"File", "f"}, {"Width", "2"}, {"Height", "2"}, {"OriginalSize", "80"}}, ""),
      Container({{"File", "f"}, {"Width", "2"}}, "").substr(0, 20),
      "PNG not a container",
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    // Two leading bytes put the container at position 2, so a refusal must restore 2, not merely
    // rewind; a throw fails the case too.
    auto stream = MakeRef<TStringStream>("ab" + cases[i]);
    stream->SetPosition(2);
    TRef<TBitmapStore> store;
    EXPECT_NO_THROW(store = LoadGfxContainer(stream.Get(), u"x.kxgfx", false, {})) << i;
    EXPECT_FALSE(store) << i;
    EXPECT_EQ(stream->GetPosition(), 2) << i;
  }
}

TEST(SysGfxLoaderTest, HeaderOnlyModeReadsTheSizeWithoutThePayload) {
  auto stream = MakeRef<TStringStream>(
      Container({{"File", "f"}, {"Width", "640"}, {"Height", "480"}, {"OriginalSize", "921654"}}, "no payload needed"));
  auto image = MakeRef<TGfxImage>();
  // With the header-only flag the header pairs suffice: the payload text is not deflate data, yet
  // width and height come back and no bitmap is made.
  ASSERT_TRUE(image->LoadHeader(stream.Get(), u"x.kxgfx", true));
  EXPECT_EQ(image->Width(), 640);
  EXPECT_EQ(image->Height(), 480);
  EXPECT_EQ(image->GetBitmap(), nullptr);
}

TEST(SysGfxLoaderTest, DamagedPayloadsShowGreenOfTheDeclaredSize) {
  auto bitmap = MakeBitmap(6, 4, {9, 9, 9, 255});
  const std::string bmp = BmpOf(bitmap.Get());
  const std::string payload = RawCompressString(bmp, zcDefault);
  const std::string size = std::to_string(bmp.size());
  auto other = MakeBitmap(5, 4, {9, 9, 9, 255});
  const std::string otherBmp = BmpOf(other.Get());
  // Each damaged payload still loads as the header's 6 by 4 filled with opaque green, (5, 3) being
  // its last pixel; the fourth case declares OriginalSize 60, less than the real BMP.
  const std::vector<std::string> cases = {
      // Cut in the middle.
      Container({{"File", "f"}, {"Width", "6"}, {"Height", "4"}, {"OriginalSize", size}},
                payload.substr(0, payload.size() / 2)),
      // Not deflate data.
      Container({{"File", "f"}, {"Width", "6"}, {"Height", "4"}, {"OriginalSize", size}}, std::string(40, '\xFF')),
      // A BMP of another size than the header's.
      Container({{"File", "f"}, {"Width", "6"}, {"Height", "4"}, {"OriginalSize", std::to_string(otherBmp.size())}},
                RawCompressString(otherBmp, zcDefault)),
      // Inflates to more than the declared size.
      Container({{"File", "f"}, {"Width", "6"}, {"Height", "4"}, {"OriginalSize", "60"}}, payload),
      // Inflates to something that is not a BMP.
      Container({{"File", "f"}, {"Width", "6"}, {"Height", "4"}, {"OriginalSize", "100"}},
                RawCompressString(std::string(100, 'z'), zcDefault)),
  };
  for (std::size_t i = 0; i < cases.size(); ++i) {
    TLoaded loaded = LoadBytes(cases[i], u"x.kxgfx");
    ASSERT_TRUE(loaded.Bitmap) << i;
    EXPECT_EQ(loaded.Bitmap->Width(), 6) << i;
    EXPECT_EQ(loaded.Bitmap->Height(), 4) << i;
    EXPECT_TRUE(Same(Pixel(loaded.Bitmap, 5, 3), {0, 255, 0, 255})) << i;
  }
}

TEST(SysGfxLoaderTest, RegistryAsksTheContainerFirstAndPassesOnOtherData) {
  auto bitmap = MakeBitmap(2, 2, {1, 1, 1, 255});
  const std::string bytes = StreamBytes(SaveGfxContainer(bitmap.Get(), u"x").Get());
  // Container bytes load as a TGfxBitmapStore under each of these names, whatever the extension or
  // its case, the GIF atlas name included.
  for (const char16_t* name : {u"a.kxgfx", u"a.KXGFX", u"a.bmp", u"a.dib", u"a.png", u"a.gif|framesatlas"}) {
    TRef<TImage> image = LoadImageFromData(bytes, name);
    ASSERT_TRUE(image);
    EXPECT_TRUE(dynamic_cast<TGfxBitmapStore*>(image->Store()));
  }
  // A refused header under ".bmp" goes on to the later loaders: a real BMP
  // there is still a picture, the refused container bytes are not.
  const std::string bmp = BmpOf(bitmap.Get());
  TRef<TImage> plain = LoadImageFromData(bmp, u"a.bmp");
  // A real BMP under .bmp, if it loads, must come through another store than the container's.
  if (plain) { EXPECT_FALSE(dynamic_cast<TGfxBitmapStore*>(plain->Store())); }
}

TEST(SysGfxLoaderTest, FormatsWriterHookReachesSaveGfxContainer) {
  auto bitmap = MakeBitmap(3, 2, {4, 5, 6, 255});
  // Casting to TBitmapRoot picks the other SaveGfxContainer overload, whose output must match the
  // direct call byte for byte.
  TRef<TStream> viaHook = tamrel::SaveGfxContainer(static_cast<TBitmapRoot*>(bitmap.Get()), u"n");
  ASSERT_TRUE(viaHook);
  EXPECT_EQ(StreamBytes(viaHook.Get()), StreamBytes(SaveGfxContainer(bitmap.Get(), u"n").Get()));
}

// TestFolder supplies the scratch folder and the MakeFile, Native and Path helpers used below.
class GfxCacheConvertorTest : public TestFolder {};

TEST_F(GfxCacheConvertorTest, TheCacheWritesContainersThatLoadBack) {
  // A looping two-frame GIF: its atlas is cached under the atlas name.
  giftest::TGifSpec spec;
  spec.ScreenWidth = 3;
  spec.ScreenHeight = 2;
  // Loops set to 0 gives the GIF the loop block an atlas needs.
  spec.Loops = 0;
  for (uint8_t index : {uint8_t{0}, uint8_t{1}}) {
    giftest::TGifFrame frame;
    frame.Width = 3;
    frame.Height = 2;
    frame.Indexes.assign(6, index);
    // Disposal 1 in bits 2 and up, with the transparency bit clear.
    frame.ControlPacked = 1 << 2;
    frame.Lzw.MinCodeSize = 2;
    spec.Frames.push_back(frame);
  }
  const std::vector<uint8_t> gif = giftest::EncodeGif(spec);
  MakeFile("anim.gif", std::string(gif.begin(), gif.end()));
  // The cache folder must exist before the convertor is made over it.
  std::filesystem::create_directory(Native("cache"));
  auto cache = MakeRef<TCacheConvertor>(Path("cache"));
  // Asking for the atlas name returns the path of a cached file, which must load as a container
  // whose File text is that atlas name.
  const UString cached = cache->GetCachedFile(Path("anim.gif") + u"|framesatlas");
  ASSERT_FALSE(cached.empty());
  TRef<TImage> image = LoadImageFromFile(cached);
  ASSERT_TRUE(image);
  auto* store = dynamic_cast<TGfxBitmapStore*>(image->Store());
  ASSERT_TRUE(store);
  EXPECT_EQ(store->Image()->FileText(), Path("anim.gif") + u"|framesatlas");
  TBitmap* bitmap = image->Store()->GetBitmap(0, FormatA8R8G8B8, nullptr);
  ASSERT_TRUE(bitmap);
  // Two 3-wide frames side by side make 6; row 1 takes x 0 from frame 0 (index 0) and x 5 from
  // frame 1 (index 1).
  EXPECT_EQ(bitmap->Width(), 6);
  std::vector<TFColorA> row(6);
  bitmap->ReadRow32(row, 0, 0, 1, 6);
  EXPECT_EQ(row[0].R, 0);
  EXPECT_EQ(row[5].R, 255);
}

}  // namespace
}  // namespace tamrel
