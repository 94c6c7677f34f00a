// The images of thumbnail requests: fitting, scaled thumbnails, folder
// thumbnails and the road each kind of request takes.
#include <gtest/gtest.h>

#include <algorithm>

#include "core/containers/kxLists.h"
#include "core/files/kpFileUtils.h"
#include "imaging/color/kxColorProfile.h"
#include "imaging/thumbs/kxFileTypes.h"
#include "imaging/thumbs/kxThreadImageLoader3.h"
#include "tests/core/TestFolder.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"
#include "tests/imaging/thumbs/ThumbTestKit.h"

namespace tamrel {
namespace {

using namespace thumbtest;

// A transform that inverts every byte, to see whether one was applied.
struct TInvert : TColorTransform {
  // Both profiles are null: the transform exists only to show whether Apply was run.
  TInvert() : TColorTransform(nullptr, nullptr) {}
  // XORs every row byte of a direct bitmap. For any other bitmap the cast yields null, and the
  // loop condition fails at once.
  void Apply(TBitmap* bitmap) override {
    auto* direct = dynamic_cast<TDirectBitmap*>(bitmap);
    for (int32_t y = 0; direct && y < direct->Height(); ++y)
      for (int32_t x = 0; x < direct->RowByteCount(); ++x) direct->RowBytes(y)[x] ^= 0xFF;
  }
};
// Has the signature the transform hook needs and ignores both profiles.
TRef<TColorTransform> MakeInvert(TColorProfile*, TColorProfile*) { return MakeRef<TInvert>(); }

// The scale is the smaller of the box's two ratios, so proportions are kept. For example, 400 x
// 200 into 100 x 100 scales by 0.25 to 100 x 50, and 200 x 200 into 160 x 120 scales by 0.6 to 120
// x 120.
TEST(FitSize, KeepsProportionsInsideTheBox) {
  const struct {
    int32_t W, H, BoxW, BoxH;
    TPoint Fit;
  } cases[] = {
      {400, 200, 100, 100, {100, 50}}, {200, 400, 100, 100, {50, 100}}, {1, 1000, 100, 100, {1, 100}},
      {200, 200, 160, 120, {120, 120}}, {40, 20, 100, 100, {100, 50}},  // enlarged
      {0, 0, 100, 80, {80, 80}},  // no size counts as 1 x 1
      {3, 2, 5, 5, {5, 3}},       // 3.333 and halves: 2 * 5/3 = 3.33 -> 3
      {4, 1, 10, 10, {10, 2}},    // 2.5 rounds to even
  };
  for (const auto& c : cases) {
    const TPoint fit = FitSize(c.W, c.H, c.BoxW, c.BoxH);
    EXPECT_EQ(fit.X, c.Fit.X) << c.W << "x" << c.H;
    EXPECT_EQ(fit.Y, c.Fit.Y) << c.W << "x" << c.H;
  }
}

// Escaping removes every comma and must round-trip, the empty text included.
TEST(TaskTexts, CommasAndHashesSurviveEscaping) {
  for (const UString& text : {UString(u"a,b"), UString(u"#2C"), UString(u"#23,#"), UString(u",,##"), UString()}) {
    const UString escaped = EscapeTaskText(text);
    EXPECT_EQ(escaped.find(u','), UString::npos);
    EXPECT_EQ(UnescapeTaskText(escaped), text);
  }
  // Example: "k,1" becomes "k#2C1" and "/a#b" becomes "/a#23b". They are joined by commas with the
  // width, the height and the IsFile flag as 1. The last argument adds nothing to the text.
  EXPECT_EQ(MakeTaskText(u"k,1", u"/a#b", {64, 48}, true, false), u"k#2C1,/a#23b,64,48,1");
}

// The extension check ignores case ("JPG"). Audio gets a thumbnail but is not an image or video. A
// name without an extension gets neither, and so does one whose only extension is on a folder part
// of the path.
TEST(FileKinds, ExtensionListsDecideWhatGetsAThumbnail) {
  const struct {
    const char16_t* Name;
    bool Thumbnail, ImageOrVideo;
  } cases[] = {{u"/a/b.JPG", true, true},  {u"/a/b.webm", true, true}, {u"/a/b.flac", true, false},
               {u"/a/b.txt", false, false}, {u"/a/b", false, false},    {u"/a.png/b", false, false}};
  for (const auto& c : cases) {
    EXPECT_EQ(TThreadImageLoader::IsThumbnailFile(c.Name), c.Thumbnail) << ToFileSystemName(c.Name);
    EXPECT_EQ(TImageTaskPool::IsImageOrVideoFile(c.Name), c.ImageOrVideo) << ToFileSystemName(c.Name);
  }
  // The application may change the lists.
  const UString saved = AudioFileExtensions();
  // Replacing the audio list drops flac from it. The saved list is restored afterwards, and since
  // EXPECT failures do not stop the test, the restore still runs.
  SetAudioFileExtensions(u"opus");
  EXPECT_TRUE(TThreadImageLoader::IsThumbnailFile(u"x.opus"));
  EXPECT_FALSE(TThreadImageLoader::IsThumbnailFile(u"x.flac"));
  SetAudioFileExtensions(saved);
}

// A solid image has the asked size and its colour reaches the far corner. Each built-in folder
// picture is 200 x 200.
TEST(ThumbnailPictures, SolidImagesAndTheBuiltInFolderPictures) {
  TRef<TImage> solid = MakeSolidImage({7, 5}, 0xFF808080u);
  EXPECT_EQ(SizeOf(solid.Get()).X, 7);
  EXPECT_EQ(PixelOf(solid.Get(), 6, 4), 0xFF808080u);
  for (TImage* picture : {FolderPlaceholderImage(), FolderBackImage(), FolderFrontImage()}) {
    ASSERT_NE(picture, nullptr);
    EXPECT_EQ(SizeOf(picture).X, 200);
    EXPECT_EQ(SizeOf(picture).Y, 200);
  }
  EXPECT_EQ(PixelOf(FolderFrontImage(), 0, 0) >> 24, 0u);  // the pictures show above the front
}

// The pictures are decoded on first use: none after the unit's finalisation,
// decoded afresh after its next initialisation.
TEST(ThumbnailPictures, FolderPicturesFollowTheUnitsLifetime) {
  // Makes sure the pictures are decoded before the unit is finalised.
  ASSERT_NE(FolderBackImage(), nullptr);
  FinalizeKxThreadImageLoader3();
  EXPECT_EQ(FolderPlaceholderImage(), nullptr);
  EXPECT_EQ(FolderBackImage(), nullptr);
  // Without the built-in pictures no folder thumbnail can be made.
  EXPECT_EQ(MakeFolderThumbnail(u"/", {200, 200}), nullptr);
  InitializeKxThreadImageLoader3();
  TImage* front = FolderFrontImage();
  ASSERT_NE(front, nullptr);
  EXPECT_EQ(SizeOf(front).X, 200);
  EXPECT_EQ(PixelOf(front, 0, 0) >> 24, 0u);
  EXPECT_EQ(FolderFrontImage(), front);  // decoded once
}

// Each image is fitted into 100 x 100 and compared by area. The result is 1 when the first one is
// smaller, and anything that is not an image sorts after every image.
TEST(ThumbnailPictures, LargerFittedPicturesSortFirst) {
  TRef<TImage> wide = MakeSolidImage({400, 100}, 0xFF000000u);   // 100 x 25
  TRef<TImage> square = MakeSolidImage({50, 50}, 0xFF000000u);   // 100 x 100
  TRef<TList> notImage = MakeRef<TList>();
  EXPECT_EQ(CompareByFittedArea(wide.Get(), square.Get()), 1);
  EXPECT_EQ(CompareByFittedArea(square.Get(), wide.Get()), -1);
  EXPECT_EQ(CompareByFittedArea(square.Get(), square.Get()), 0);
  EXPECT_EQ(CompareByFittedArea(square.Get(), notImage.Get()), -1);
  EXPECT_EQ(CompareByFittedArea(notImage.Get(), square.Get()), 1);
}

// Writes test pictures into the test folder and unsets the icon service after each test.
class ThumbnailFiles : public TestFolder {
protected:
  // Writes the bytes under the name and returns the path in the program's text form.
  UString Picture(const std::string& name, const std::vector<uint8_t>& bytes) {
    WriteBytes(Native(name).string(), bytes);
    return Path(name);
  }
  void TearDown() override {
    SetIconUtils(nullptr);
    TestFolder::TearDown();
  }
};

// An opaque source gives an RGB thumbnail and an alpha source an ARGB one. 60 x 120 into 40 x 40
// gives 20 x 40. The source's name is carried over, and a null source gives null.
TEST_F(ThumbnailFiles, ScaledThumbnailsFitTheBoxInTheirFormat) {
  TRef<TImage> opaque = LoadImageFromFile(Picture("wide.png", SolidPng(400, 200, 0xFFC03020u)));
  TRef<TImage> thumb = MakeThumbnail(opaque.Get(), {100, 100});
  ASSERT_TRUE(thumb);
  EXPECT_EQ(SizeOf(thumb.Get()).X, 100);
  EXPECT_EQ(SizeOf(thumb.Get()).Y, 50);
  EXPECT_EQ(thumb->Params().PixelFormat, FormatR8G8B8);
  EXPECT_EQ(PixelOf(thumb.Get(), 50, 25), 0xFFC03020u);
  EXPECT_EQ(thumb->Params().Name, opaque->Params().Name);

  TRef<TImage> translucent = LoadImageFromFile(
      Picture("alpha.png", PngBytes(60, 120, true, [](int32_t, int32_t) { return TColor{0x80FF0000u}; })));
  TRef<TImage> alphaThumb = MakeThumbnail(translucent.Get(), {40, 40});
  ASSERT_TRUE(alphaThumb);
  EXPECT_EQ(SizeOf(alphaThumb.Get()).X, 20);
  EXPECT_EQ(alphaThumb->Params().PixelFormat, FormatA8r8g8b8);
  EXPECT_EQ(MakeThumbnail(nullptr, {40, 40}).Get(), nullptr);
}

// 100 x 30 into a 100 x 100 box scales by exactly 1, so every pixel must match.
TEST_F(ThumbnailFiles, APictureThatAlreadyFillsTheBoxWidthIsCopiedPixelForPixel) {
  // Single-pixel stripes: any resampling would blur them.
  const auto stripes = [](int32_t x, int32_t y) { return (x + y) % 2 ? TColor{0xFFFFFFFFu} : TColor{0xFF000000u}; };
  TRef<TImage> picture = LoadImageFromFile(Picture("stripes.png", PngBytes(100, 30, false, stripes)));
  TRef<TImage> thumb = MakeThumbnail(picture.Get(), {100, 100});
  ASSERT_TRUE(thumb);
  EXPECT_EQ(SizeOf(thumb.Get()).Y, 30);
  EXPECT_EQ(PixelsOf(thumb.Get()), PixelsOf(picture.Get()));
}

// With an output profile and the inverting factory, each colour byte of 0xFF102030 is inverted to
// give 0xFFEFDFCF. Switching management off keeps the source colour. The hook, the switch and the
// profile are all restored at the end.
TEST_F(ThumbnailFiles, ColourManagementOffMakesNoTransform) {
  // Without a transform factory nothing changes either way; with one that
  // inverts, only the switch decides.
  const TGetColorTransformFunc saved = GetColorTransformHook;
  TRef<TColorProfile> output = MakeRef<TColorProfile>(std::span<const uint8_t>(), u"other");
  SetOutputColorProfile(output.Get(), false);
  GetColorTransformHook = TGetColorTransformFunc::Of<&MakeInvert>();
  TRef<TImage> picture = LoadImageFromFile(Picture("grey.png", SolidPng(10, 10, 0xFF102030u)));
  EXPECT_EQ(PixelOf(MakeThumbnail(picture.Get(), {10, 10}).Get(), 0, 0), 0xFFEFDFCFu);
  ColorManagementEnabled = false;
  EXPECT_EQ(PixelOf(MakeThumbnail(picture.Get(), {10, 10}).Get(), 0, 0), 0xFF102030u);
  ColorManagementEnabled = true;
  GetColorTransformHook = saved;
  SetOutputColorProfile(nullptr, false);
}

// "two" holds a PNG, a JPEG and a text file. Only the two pictures count.
TEST_F(ThumbnailFiles, FolderThumbnailsShowUpToTwoShearedPictures) {
  std::filesystem::create_directories(Native("empty"));
  std::filesystem::create_directories(Native("one"));
  std::filesystem::create_directories(Native("two"));
  Picture("one/red.png", SolidPng(300, 200, 0xFFFF0000u));
  Picture("two/red.png", SolidPng(300, 200, 0xFFFF0000u));
  Picture("two/pattern.jpg", jpegtest::EncodeJpeg({.Width = 100, .Height = 100}));
  Picture("two/notes.txt", {'x'});

  TRef<TImage> empty = MakeFolderThumbnail(Path("empty"), {160, 120});
  TRef<TImage> one = MakeFolderThumbnail(Path("one"), {160, 120});
  TRef<TImage> two = MakeFolderThumbnail(Path("two"), {160, 120});
  ASSERT_TRUE(empty && one && two);
  // An empty folder still gets the placeholder, fitted square to the box's smaller side.
  EXPECT_EQ(SizeOf(empty.Get()).X, 120);
  EXPECT_EQ(SizeOf(empty.Get()).Y, 120);
  // For a 120 x 120 thumbnail the picture box is 96 x 96.
  EXPECT_EQ(FolderPictureBox({120, 120}).X, 96);
  EXPECT_EQ(FolderPictureBox({120, 120}).Y, 96);

  // Where the one picture shows, its top edge slopes: the x axis is tilted
  // and the y axis is not, so the first changed row moves down to the right.
  const std::vector<TColor> before = PixelsOf(empty.Get());
  const std::vector<TColor> after = PixelsOf(one.Get());
  // For each column, finds the first row that differs from the empty folder's thumbnail, and -1
  // where none does.
  std::vector<int32_t> firstChangedRow(120, -1);
  for (int32_t x = 0; x < 120; ++x)
    for (int32_t y = 0; y < 120 && firstChangedRow[x] < 0; ++y)
      if (before[y * 120 + x] != after[y * 120 + x]) firstChangedRow[x] = y;
  std::vector<int32_t> changedColumns;
  for (int32_t x = 0; x < 120; ++x)
    if (firstChangedRow[x] >= 0) changedColumns.push_back(x);
  ASSERT_GT(changedColumns.size(), 40u);
  // Leaves out two changed columns at each end before comparing the slope.
  const int32_t left = changedColumns[2], right = changedColumns[changedColumns.size() - 3];
  EXPECT_GT(firstChangedRow[right] - firstChangedRow[left], 5);
  EXPECT_LT(changedColumns.back(), 100);  // inside the picture box and its tilt

  // A second picture adds to the first.
  EXPECT_NE(PixelsOf(two.Get()), after);
  std::vector<TRef<TImage>> pictures;
  // The count is capped by the limit: three asked of two pictures gives 2, and a limit of 0 gives
  // 0.
  EXPECT_EQ(LoadFolderPictures(Path("two"), 3, pictures), 2);
  EXPECT_EQ(LoadFolderPictures(Path("two"), 0, pictures), 0);
}

// Each case sets a box, the expected size and whether the icon service must be asked. Every icon
// fallback is square, of the box's smaller side: 40 x 30 gives 30 x 30.
TEST_F(ThumbnailFiles, EachRequestTakesItsRoad) {
  TRef<TSolidIconUtils> icons = MakeRef<TSolidIconUtils>();
  SetIconUtils(icons);
  std::filesystem::create_directories(Native("folder"));
  const UString picture = Picture("photo.png", SolidPng(320, 240, 0xFF336699u));
  const UString truncated = Picture("cut.png", [] {
    std::vector<uint8_t> bytes = SolidPng(64, 64, 0xFF336699u);
    bytes.resize(bytes.size() / 2);
    return bytes;
  }());
  // 300 repeated bytes under a .jpg name, so the decode fails.
  const UString garbage = Picture("noise.jpg", std::vector<uint8_t>(300, 0x5A));
  const UString text = Picture("notes.txt", {'x'});

  const struct {
    UString Name;
    bool IsFile;
    TPoint Box;
    TPoint Expected;
    bool FromIconService;
  } cases[] = {
      {u"dlg_warning", false, {64, 48}, {48, 48}, true},  // icons are square, of the smaller side
      {Path("folder"), true, {160, 120}, {120, 120}, false},
      {picture, true, {160, 160}, {160, 120}, false},
      {truncated, true, {32, 32}, {32, 32}, true},  // no picture: its file icon
      {garbage, true, {32, 32}, {32, 32}, true},
      {text, true, {40, 30}, {30, 30}, true},
      {Path("missing.png"), true, {32, 32}, {32, 32}, true},
  };
  for (const auto& c : cases) {
    const std::size_t askedBefore = icons->Asked().size();
    TRef<TThreadImageData> request = MakeRef<TThreadImageData>(u"key");
    request->Name = c.Name;
    request->IsFile = c.IsFile;
    request->Size = c.Box;
    // Runs the request directly on this thread, with null as the first argument.
    TThreadImageLoader::ProcessRequest(nullptr, request.Get());
    ASSERT_TRUE(request->Image) << ToFileSystemName(c.Name);
    EXPECT_EQ(SizeOf(request->Image.Get()).X, c.Expected.X) << ToFileSystemName(c.Name);
    EXPECT_EQ(SizeOf(request->Image.Get()).Y, c.Expected.Y) << ToFileSystemName(c.Name);
    EXPECT_EQ(icons->Asked().size() > askedBefore, c.FromIconService) << ToFileSystemName(c.Name);
  }
  // The first case was the first to reach the service.
  EXPECT_EQ(icons->Asked()[0].Name, u"dlg_warning");

  // PictureSize records the source's 320 x 240 whatever box was asked.
  TRef<TThreadImageData> loaded = MakeRef<TThreadImageData>(u"key");
  loaded->Name = picture;
  loaded->IsFile = true;
  loaded->Size = {50, 50};
  TThreadImageLoader::ProcessRequest(nullptr, loaded.Get());
  EXPECT_EQ(loaded->PictureSize.X, 320);
  EXPECT_EQ(loaded->PictureSize.Y, 240);
}

// Without the pool, a failing icon call leaves the request with no image, and no exception
// escapes. The grey failure picture seen in the pool test does not come from this call.
TEST_F(ThumbnailFiles, AFailingIconServiceLeavesTheRequestWithoutAnImage) {
  TRef<TSolidIconUtils> icons = MakeRef<TSolidIconUtils>();
  SetIconUtils(icons);
  TRef<TThreadImageData> request = MakeRef<TThreadImageData>(u"key");
  request->Name = u"boom";
  request->Size = {32, 32};
  EXPECT_NO_THROW(TThreadImageLoader::ProcessRequest(nullptr, request.Get()));
  EXPECT_FALSE(request->Image);
}

}  // namespace
}  // namespace tamrel
