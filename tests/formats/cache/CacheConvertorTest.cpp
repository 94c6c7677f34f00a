/*
 * Tests TCacheConvertor with every imaging step hooked: LoadFake parses "w x h kind" text into a
 * sized bitmap, FillFake marks it filled, WriteFakeBmp writes a readable "BM" body, and
 * SaveFakeContainer builds the KXGF container from them. The fixture installs the hooks in SetUp,
 * keeps the previous ones and puts them back in TearDown after dropping the convertor. Parse reads
 * a cached file back into its name/value pairs and inflated body, so tests compare the whole
 * output. The global gLog records loader names and fill counts across one test.
 */
#include "formats/cache/CacheConvertor.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "formats/services/ImagingServices.h"
#include "formats/services/ProjectServices.h"
#include "formats/zip/kpZlibPack.h"
#include "formats/zip/kpZlibUnpack.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Pictures of the fake decoder: "w x h" and "alpha" or "opaque" as the file's text.
class TFakeBitmap : public TBitmapRoot {
public:
  // Holds only dimensions and an alpha flag; no pixel data exists.
  TFakeBitmap(int32_t width, int32_t height, bool alpha) : fWidth(width), fHeight(height), fAlpha(alpha) {}
  int32_t Width() const override { return fWidth; }
  int32_t Height() const override { return fHeight; }
  bool HasAlpha() const override { return fAlpha; }
  // Set by FillFake, read by WriteFakeBmp to show whether transparent pixels were filled.
  bool Filled = false;

private:
  int32_t fWidth;
  int32_t fHeight;
  bool fAlpha;
};

class TFakeImage : public TImageRoot {
public:
  explicit TFakeImage(TRef<TFakeBitmap> bitmap) : fBitmap(std::move(bitmap)) {}
  TRef<TBitmapRoot> GetDirectBitmap() override { return fBitmap; }

private:
  TRef<TFakeBitmap> fBitmap;
};

// Reset in SetUp, so counts cover a single test.
struct TImagingLog {
  std::vector<UString> LoaderNames;
  int Fills = 0;
};
TImagingLog gLog;

// Records the name it is given, which is the whole key including any "|" qualifier, before
// decoding.
TRef<TImageRoot> LoadFake(TRef<TStream> stream, const UString& name) {
  gLog.LoaderNames.push_back(name);
  std::string text(static_cast<std::size_t>(stream->GetSize()), '\0');
  stream->ReadAnsiChars(text, 1, static_cast<int32_t>(text.size()));
  int width = 0;
  int height = 0;
  char kind[16] = {};
  // All three fields must parse, so text such as "not a picture" yields no image.
  if (std::sscanf(text.c_str(), "%d x %d %15s", &width, &height, kind) != 3) return nullptr;
  return MakeRef<TFakeImage>(MakeRef<TFakeBitmap>(width, height, std::string(kind) == "alpha"));
}

void FillFake(TBitmapRoot* bitmap) {
  ++gLog.Fills;
  // Only TFakeBitmap objects reach the hooks in these tests, so the downcast holds.
  static_cast<TFakeBitmap*>(bitmap)->Filled = true;
}

// A stand-in BMP: the size and whether the transparent pixels were filled.
bool WriteFakeBmp(TBitmapRoot* bitmap, TStream* stream) {
  auto* fake = static_cast<TFakeBitmap*>(bitmap);
  // The 500 padding bytes make the body long enough that deflating it is worthwhile; "BM3x2 plain
  // " plus padding is 512 bytes.
  const std::string bytes = "BM" + std::to_string(fake->Width()) + "x" + std::to_string(fake->Height()) +
                            (fake->Filled ? " filled " : " plain ") + std::string(500, 'p');
  stream->WriteAnsiText(bytes);
  return true;
}

// A stand-in for the imaging container writer: the fill when the picture
// has alpha, the fake BMP, the four pairs and the raw-deflated BMP.
TRef<TStream> SaveFakeContainer(TBitmapRoot* bitmap, const UString& name) {
  // Fills only pictures with alpha, so opaque ones leave gLog.Fills at 0.
  if (bitmap->HasAlpha()) FillTransparentColours(bitmap);
  auto bmp = MakeRef<TMemoryStream>();
  if (!WriteBmpImage(bitmap, bmp.Get())) return nullptr;
  auto output = MakeRef<TMemoryStream>();
  // Layout that Parse expects: "KXGF", a 16-bit pair count, length-prefixed name and value texts,
  // then the raw-deflated BMP up to the end.
  output->WriteAnsiText("KXGF");
  output->WriteUInt16(4);
  WriteTagPair(output.Get(), u"File", name);
  WriteTagPair(output.Get(), u"Width", IntegerToText(bitmap->Width()));
  WriteTagPair(output.Get(), u"Height", IntegerToText(bitmap->Height()));
  WriteTagPair(output.Get(), u"OriginalSize", IntegerToText(static_cast<int32_t>(bmp->GetSize())));
  bmp->SetPosition(0);
  RawCompressStream(bmp.Get(), output.Get(), zcDefault);
  return output;
}

class CacheConvertorTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    // Clears entries left by an earlier test.
    gLog = {};
    fLoader = InstallHook(ImageLoaderHook, TImageLoaderHook::Of<&LoadFake>());
    fFill = InstallHook(FillTransparentColoursHook, TFillTransparentColoursHook::Of<&FillFake>());
    fWriter = InstallHook(WriteBmpImageHook, TWriteBmpImageHook::Of<&WriteFakeBmp>());
    fSaver = InstallHook(SaveGfxContainerHook, TSaveGfxContainerHook::Of<&SaveFakeContainer>());
    fs::create_directory(Native("cache"));
    cache = MakeRef<TCacheConvertor>(Path("cache"));
  }
  void TearDown() override {
    // Drops the convertor while the hooks are still installed, so anything it does on destruction
    // goes through the same hooks.
    cache.Reset();
    ImageLoaderHook = fLoader;
    FillTransparentColoursHook = fFill;
    WriteBmpImageHook = fWriter;
    SaveGfxContainerHook = fSaver;
    TestFolder::TearDown();
  }

  // The name/value pairs and the inflated image of a cached-image file.
  struct TCachedImage {
    std::vector<std::pair<std::string, std::string>> Pairs;
    std::string Bitmap;
  };
  TCachedImage Parse(const std::string& relative) const {
    const std::string bytes = ReadFile(relative);
    TCachedImage image;
    EXPECT_EQ(bytes.substr(0, 4), "KXGF");
    // Reads a little-endian 16-bit word at the given offset.
    const auto word = [&](std::size_t at) {
      return static_cast<std::size_t>(static_cast<uint8_t>(bytes[at]) | static_cast<uint8_t>(bytes[at + 1]) << 8);
    };
    const std::size_t count = word(4);
    std::size_t at = 6;
    // Reads a length-prefixed text and advances past it.
    const auto text = [&] {
      const std::size_t length = word(at);
      std::string value = bytes.substr(at + 2, length);
      at += 2 + length;
      return value;
    };
    for (std::size_t i = 0; i < count; ++i) {
      // Reading the name in its own statement fixes the order; inside one emplace_back call the
      // two reads could run in either order.
      std::string name = text();
      image.Pairs.emplace_back(name, text());
    }
    // Everything after the pairs is the raw-deflated bitmap.
    image.Bitmap = RawDecompressString(std::string_view(bytes).substr(at));
    return image;
  }

  TRef<TCacheConvertor> cache;

private:
  TImageLoaderHook fLoader;
  TFillTransparentColoursHook fFill;
  TWriteBmpImageHook fWriter;
  TSaveGfxContainerHook fSaver;
};

TEST_F(CacheConvertorTest, CachedImageHoldsTheKeySizeAndDeflatedBitmap) {
  MakeFile("pic.png", "3 x 2 opaque");
  const UString path = cache->GetCachedFile(Path("pic.png"));
  // The cached name is the source file name with "_zylconv_.kxgfx" appended, inside the cache
  // folder.
  EXPECT_EQ(path, Path("cache/pic.png_zylconv_.kxgfx"));
  const TCachedImage image = Parse("cache/pic.png_zylconv_.kxgfx");
  const std::string expectedBitmap = "BM3x2 plain " + std::string(500, 'p');
  // OriginalSize is the uncompressed BMP length, 512 here.
  EXPECT_EQ(image.Pairs, (std::vector<std::pair<std::string, std::string>>{
                             {"File", Native("pic.png").string()},
                             {"Width", "3"},
                             {"Height", "2"},
                             {"OriginalSize", std::to_string(expectedBitmap.size())}}));
  EXPECT_EQ(image.Bitmap, expectedBitmap);
  EXPECT_EQ(gLog.Fills, 0);
}

TEST_F(CacheConvertorTest, TransparentPixelsAreFilledAndTheQualifierChoosesTheDecoder) {
  MakeFile("clip.gif", "4 x 4 alpha");
  const UString key = Path("clip.gif") + u"|framesatlas";
  cache->GetCachedFile(key);
  ASSERT_EQ(gLog.LoaderNames.size(), 1u);
  // The qualifier stays in the name handed to the loader.
  EXPECT_EQ(gLog.LoaderNames[0], key);  // its extension is ".gif|framesatlas"
  EXPECT_EQ(gLog.Fills, 1);
  const TCachedImage image = Parse("cache/clip.gif_zylconv_.kxgfx");
  // The File pair stores the full key, qualifier included, in file-system form.
  EXPECT_EQ(image.Pairs[0].second, ToFileSystemName(key));
  EXPECT_EQ(image.Bitmap.substr(0, 13), "BM4x4 filled ");
}

TEST_F(CacheConvertorTest, PicturesThatCannotBeDecodedGiveNoFile) {
  MakeFile("broken.png", "not a picture");
  // Neither an undecodable file nor a missing one yields a cached path.
  EXPECT_EQ(cache->GetCachedFile(Path("broken.png")), u"");
  EXPECT_EQ(cache->GetCachedFile(Path("missing.png")), u"");
  // With no writer installed WriteBmpImage fails, SaveFakeContainer returns null, and the
  // convertor gives no file.
  WriteBmpImageHook = {};
  MakeFile("fine.png", "1 x 1 opaque");
  EXPECT_EQ(cache->GetCachedFile(Path("fine.png")), u"");
  cache->Close();
  // No failed conversion may leave a partial cache file behind.
  EXPECT_EQ(std::count_if(fs::directory_iterator(Native("cache")), fs::directory_iterator(),
                          [](const fs::directory_entry& e) { return e.path().extension() == ".kxgfx"; }),
            0);
}

// Sparse files stand for a full cache: only their sizes count.
TEST_F(CacheConvertorTest, FullCacheIsTrimmedToItsTargetSize) {
  // Five 50,000,000-byte files make 250 MB before the picture is added.
  constexpr int64_t kFiller = 50000000;
  for (int i = 0; i < 5; ++i) {
    const fs::path filler = Native("cache/filler" + std::to_string(i) + ".kxgfx");
    MakeFile("cache/filler" + std::to_string(i) + ".kxgfx", "");
    // Growing an empty file makes it sparse, so the test uses little real disk.
    fs::resize_file(filler, kFiller);
  }
  MakeFile("pic.png", "2 x 2 opaque");
  cache->GetCachedFile(Path("pic.png"));
  cache->Close();
  // 250 MB: two fillers go (to 150 MB), the picture in use stays.
  int fillers = 0;
  for (const auto& entry : fs::directory_iterator(Native("cache")))
    if (entry.path().filename().string().starts_with("filler")) ++fillers;
  // Three fillers remain after trimming, and the small cached picture in use is kept.
  EXPECT_EQ(fillers, 3);
  EXPECT_TRUE(fs::exists(Native("cache/pic.png_zylconv_.kxgfx")));
}

}  // namespace
}  // namespace tamrel
