/*
 * Checks how a picture's upright orientation is chosen and applied. It is taken first from the
 * folder record files and then from a JPEG's EXIF block, and it is applied when pictures are
 * loaded directly or through the default accessor. Each fixture test writes the folder record
 * files into its own test folder before asking, because the lookup reads them on every call. The
 * later tests cover how the accessor fills transparent pixels, and which file names count as JPEG
 * or simple pictures.
 */
#include "project/files/RotationsLib2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "imaging/images/kxImage.h"
#include "imaging/loaders/SysPngLoader.h"
#include "imaging/pixels/kxColorTypes.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "project/files/kxZylFileAccessor2.h"
#include "tests/core/TestFolder.h"
#include "tests/imaging/exif/ExifTestFiles.h"
#include "tests/imaging/jpeg/JpegTestFiles.h"
#include "tests/imaging/png/PngTestFiles.h"

namespace tamrel {
namespace {

// The EXIF orientation tag, written by the helper below as a 16-bit value.
constexpr uint16_t kOrientationTag = 0x0112;

// Copies the bytes unchanged into a string, because MakeFile takes its contents as a string.
std::string Bytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

// The JPEG with an APP1 EXIF block carrying the orientation put after its
// start marker (the writer's own end marker dropped).
std::vector<uint8_t> JpegWithOrientation(const std::vector<uint8_t>& jpeg, uint16_t orientation) {
  exiftest::TExifWriter exif(false);
  exif.Short(kOrientationTag, orientation);
  std::vector<uint8_t> out = exif.Jpeg();
  // Drops the last two bytes of the writer's output.
  out.resize(out.size() - 2);
  // Skips the first two bytes of the plain JPEG, so the result carries a single start marker
  // followed by the EXIF block and then the original data.
  out.insert(out.end(), jpeg.begin() + 2, jpeg.end());
  return out;
}

// Reads one pixel by converting the picture's first bitmap to 32-bit ARGB and reading a row of
// length one at (x, y).
TFColorA PixelAt(TImage* image, int32_t x, int32_t y) {
  TBitmap* bitmap = image->Store()->GetBitmap(0, FormatA8R8G8B8, nullptr);
  std::vector<TFColorA> pixel(1);
  bitmap->ReadRow32(pixel, 0, x, y, 1);
  return pixel[0];
}

class ImageOrientation : public TestFolder {
protected:
  // Returns the orientation and writes the rotation angle through the reference, both read from
  // the test folder.
  int32_t Orientation(const std::string& name, int32_t& angle) { return GetImageOrientation(Path(name), angle); }
};

TEST_F(ImageOrientation, FolderRecordsBySectionNameAndFileAge) {
  // Square brackets in a file name appear as angle brackets in the section name, so "[a].jpg" is
  // found under "[<a>.jpg]".
  MakeFile("TamrelFolderInfo2.ini",
           "[<a>.jpg]\r\nRotationAngle=6\r\n[five.png]\r\nRotationAngle=5\r\n[zero.png]\r\nRotationAngle=0\r\n"
           "[none.png]\r\nRotationAngle=-1\r\n");
  // The older record file is only consulted when the newer one is absent, as the second half of
  // this test shows.
  MakeFile("TamrelFolderInfo.ini", "[old.png]\r\nRotationAngle=3\r\n");
  struct TCase {
    const char* Name;
    bool Recorded;
    int32_t Orientation;
    int32_t Angle;
  };
  // A recorded angle of 5 is reported as the angle, but the returned orientation stays 1. A value
  // of -1 counts as no record at all.
  for (const TCase& c : std::vector<TCase>{{"[a].jpg", true, 6, 6},
                                           {"[A].JPG", true, 6, 6},  // names lower-cased
                                           {"five.png", true, 1, 5},
                                           {"zero.png", true, 1, 1},  // 0 and below become 1
                                           {"none.png", false, 1, 1},
                                           {"old.png", false, 1, 1}}) {  // the newer file has no entry
    SCOPED_TRACE(c.Name);
    // The -9 start value shows that the angle is written even when nothing is recorded.
    int32_t angle = -9;
    EXPECT_EQ(Orientation(c.Name, angle), c.Orientation);
    EXPECT_EQ(angle, c.Angle);
    int32_t recordedAngle = -9;
    int32_t orientation = -9;
    // ReadFolderRotation reports only whether a record exists in the file being consulted.
    EXPECT_EQ(ReadFolderRotation(Path(c.Name), recordedAngle, orientation), c.Recorded);
  }

  // Without the newer file, old.png's entry in the older file is used, giving orientation 3 and
  // angle 3. An empty name gives 1.
  std::filesystem::remove(Native("TamrelFolderInfo2.ini"));
  int32_t angle = 0;
  EXPECT_EQ(Orientation("old.png", angle), 3);
  EXPECT_EQ(angle, 3);
  EXPECT_EQ(Orientation("", angle), 1);
}

TEST_F(ImageOrientation, WriteRecordsOnlyForExistingFiles) {
  MakeFile("TamrelFolderInfo.ini", "[p.png]\r\nRotationAngle=3\r\n");
  MakeFile("p.png");
  // A write for a file that does not exist creates no record file.
  WriteFolderRotation(Path("missing.png"), 8);
  EXPECT_FALSE(std::filesystem::exists(Native("TamrelFolderInfo2.ini")));
  WriteFolderRotation(Path("p.png"), 8);
  int32_t angle = 0;
  int32_t orientation = 0;
  ASSERT_TRUE(ReadFolderRotation(Path("p.png"), angle, orientation));  // now from the newer file
  EXPECT_EQ(orientation, 8);
  // A second write for the same file replaces its value rather than adding one.
  WriteFolderRotation(Path("p.png"), 6);
  MakeFile("[q].png");
  WriteFolderRotation(Path("[q].png"), 3);
  // The bracketed name is stored with its brackets turned into angle brackets, as the reader
  // expects.
  EXPECT_EQ(ReadFile("TamrelFolderInfo2.ini").find("[<q>.png]") != std::string::npos, true);
  ASSERT_TRUE(ReadFolderRotation(Path("p.png"), angle, orientation));
  EXPECT_EQ(angle, 6);
}

TEST_F(ImageOrientation, ExifOrientationOfJpegs) {
  const std::vector<uint8_t> jpeg = jpegtest::EncodeJpeg({.Width = 8, .Height = 8});
  MakeFile("plain.jpg", Bytes(jpeg));
  MakeFile("six.jpeg", Bytes(JpegWithOrientation(jpeg, 6)));
  MakeFile("two.jpg", Bytes(JpegWithOrientation(jpeg, 2)));
  MakeFile("six.png", Bytes(JpegWithOrientation(jpeg, 6)));  // not a JPEG by name
  struct TCase {
    const char* Name;
    int32_t Orientation;
  };
  // EXIF orientation 2 reports 1, just as a missing file or a non-JPEG name does. Only six.jpeg
  // reports its stored value.
  for (const TCase& c : std::vector<TCase>{{"plain.jpg", 1}, {"six.jpeg", 6}, {"two.jpg", 1}, {"six.png", 1},
                                           {"gone.jpg", 1}}) {
    SCOPED_TRACE(c.Name);
    int32_t angle = -9;
    EXPECT_EQ(Orientation(c.Name, angle), c.Orientation);
    EXPECT_EQ(angle, c.Orientation);
  }
  // A folder record counts before EXIF.
  MakeFile("TamrelFolderInfo2.ini", "[six.jpeg]\r\nRotationAngle=1\r\n");
  int32_t angle = 0;
  EXPECT_EQ(Orientation("six.jpeg", angle), 1);
  // GetExifOrientation bypasses the folder record and still reads 6 from the file.
  EXPECT_EQ(GetExifOrientation(Path("six.jpeg"), angle), 6);
}

TEST_F(ImageOrientation, JpegsLoadUprightThroughBothHooks) {
  // A picture that is not square, so that a quarter turn shows up as swapped width and height.
  const std::vector<uint8_t> jpeg = jpegtest::EncodeJpeg({.Width = 40, .Height = 24});
  MakeFile("plain.jpg", Bytes(jpeg));
  MakeFile("turned.jpg", Bytes(JpegWithOrientation(jpeg, 6)));
  MakeFile("upside.jpg", Bytes(JpegWithOrientation(jpeg, 3)));
  const TRef<TImage> plain = LoadImageFromFile(Path("plain.jpg"));
  ASSERT_TRUE(plain);
  ASSERT_EQ(plain->Params().Size.X, 40);

  const TRef<TImage> loaded = LoadImageFromFile(Path("turned.jpg"));
  const TRef<TImage> accessed = DefaultAccessor()->GetImage(Path("turned.jpg"));
  const TRef<TImage> upside = DefaultAccessor()->GetImage(Path("upside.jpg"));
  // Both the direct loader and the accessor must apply the EXIF turn.
  for (TImage* image : {loaded.Get(), accessed.Get()}) {
    ASSERT_TRUE(image);
    EXPECT_EQ(image->Params().Size.X, 24);
    EXPECT_EQ(image->Params().Size.Y, 40);
    // A quarter turn clockwise: the stored left column becomes the top row.
    for (const auto& [x, y] : {std::pair{0, 0}, std::pair{23, 0}, std::pair{5, 31}, std::pair{17, 39}}) {
      // The output pixel at (x, y) comes from the stored pixel at (y, 23 - x). For example, output
      // (23, 0) comes from stored (0, 0), and output (5, 31) comes from stored (31, 18).
      const TFColorA expected = PixelAt(plain.Get(), y, 23 - x);
      const TFColorA actual = PixelAt(image, x, y);
      EXPECT_EQ(actual.R, expected.R) << x << "," << y;
      EXPECT_EQ(actual.G, expected.G);
      EXPECT_EQ(actual.B, expected.B);
    }
  }
  ASSERT_TRUE(upside);
  EXPECT_EQ(upside->Params().Size.X, 40);
  // Orientation 3 keeps the size, and the output's top-left pixel is the stored bottom-right pixel
  // (39, 23).
  EXPECT_EQ(PixelAt(upside.Get(), 0, 0).G, PixelAt(plain.Get(), 39, 23).G);
}

// A ".kxgfx" name over PNG data, so that the cached-picture rule is tested
// with a picture that still has unfilled transparent pixels.
TRef<TBitmapStore> LoadPngAsCachedPicture(TStream* stream, const UString& name, bool takeOwnership,
                                          const TLoadFilter& filter) {
  // Simply forwards to the PNG loader, so the file's data is decoded as PNG under the other
  // extension.
  return LoadPngImage(stream, name, takeOwnership, filter);
}

TEST_F(ImageOrientation, AccessorFillsTransparentPixelsButNotOfCachedPictures) {
  // Red everywhere; the top-left pixel is fully transparent black.
  std::vector<std::vector<uint8_t>> rows(4, std::vector<uint8_t>{255, 0, 0, 255, 255, 0, 0, 255, 255, 0, 0, 255,
                                                                   255, 0, 0, 255});
  // Zeroes the red byte and the alpha byte of the first pixel in the first row, leaving every
  // other pixel opaque red.
  rows[0][0] = 0;
  rows[0][3] = 0;
  const std::string png =
      Bytes(pngtest::EncodePng({.Width = 4, .Height = 4, .ColorType = PNG_COLOR_TYPE_RGB_ALPHA, .Rows = rows}));
  for (const char* name : {"a.png", "b.png", "c.png", "d.kxgfx"}) MakeFile(name, png);
  // The loader count is saved so that the temporary loader can be removed again by truncating to
  // it.
  const auto loaderCount = static_cast<int32_t>(ImageLoaders().size());
  RegisterImageLoader(&LoadPngAsCachedPicture, {u".kxgfx"});

  const TRef<TImage> filled = DefaultAccessor()->GetImage(Path("a.png"));
  const TRef<TImage> byNewAccessor = NewDefaultAccessor()->GetImage(Path("b.png"));
  const TRef<TImage> unfilled = LoadImageFromFile(Path("c.png"));  // the loader registry's filter only turns
  const TRef<TImage> cached = DefaultAccessor()->GetImage(Path("d.kxgfx"));
  // Removed before the checks, so a failed assertion cannot leave the extra loader registered for
  // later tests.
  TruncateImageLoaders(loaderCount);

  // Both accessors give the transparent pixel a colour from its red neighbours, while its alpha
  // stays 0.
  for (TImage* image : {filled.Get(), byNewAccessor.Get()}) {
    ASSERT_TRUE(image);
    const TFColorA pixel = PixelAt(image, 0, 0);
    EXPECT_EQ(pixel.A, 0);
    EXPECT_GT(pixel.R, 200);
    EXPECT_EQ(PixelAt(image, 1, 1).R, 255);
  }
  // The direct loader and the cached-picture extension leave the transparent pixel black.
  for (TImage* image : {unfilled.Get(), cached.Get()}) {
    ASSERT_TRUE(image);
    const TFColorA pixel = PixelAt(image, 0, 0);
    EXPECT_EQ(pixel.A, 0);
    EXPECT_EQ(pixel.R, 0);
  }
}

TEST(PictureExtensions, JpegAndSimplePictures) {
  struct TCase {
    const char16_t* Name;
    bool Jpeg;
    bool Simple;
  };
  // The extension test is case-insensitive and looks only at the last path component, so
  // "dir.jpg/file" has no extension. PNG is not a simple picture.
  for (const TCase& c : std::vector<TCase>{{u"photo.JPEG", true, true},
                                           {u"/a/b.jfif", true, true},
                                           {u"x.jpe", true, true},
                                           {u"photo", false, false},
                                           {u"anim.Gif", false, true},
                                           {u"pic.DIB", false, true},
                                           {u"pic.png", false, false},
                                           {u"dir.jpg/file", false, false}}) {
    EXPECT_EQ(IsJpegFile(c.Name), c.Jpeg);
    EXPECT_EQ(IsSimplePictureFile(c.Name), c.Simple);
  }
  EXPECT_TRUE(IsJpegExtension(u".jpg"));
  // IsJpegExtension expects a lower-case extension that includes the dot.
  EXPECT_FALSE(IsJpegExtension(u".JPG"));  // the caller lower-cases
}

}  // namespace
}  // namespace tamrel
