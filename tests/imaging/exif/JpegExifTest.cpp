/*
 * Exercises TExif on JPEG files built by TExifWriter. It reads values from IFD0 and the Exif
 * directory in both byte orders, checks their text forms, and tests the name tables and rational
 * formatting helpers. Other tests cover UTF-8 decoding and the length limit on texts, and which
 * offsets of the APP1 marker are found. They also check that damaged or non-JPEG input leaves
 * fields empty while values read before the damage stay. LoadFromFile is tried on a file, a folder
 * and a missing path, and the trimming helpers are tested last.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/streams/kxStream.h"
#include "imaging/exif/JpegExif.h"
#include "imaging/images/kxImageTags.h"
#include "tests/imaging/exif/ExifTestFiles.h"
#include "tests/core/StreamTestHelpers.h"

namespace tamrel {
namespace {

using exiftest::TExifWriter;

// Each call uses a fresh TExif, so no field can carry over from an earlier load.
TExif Read(const std::vector<uint8_t>& bytes) {
  TExif exif;
  exif.LoadFromStream(StreamOf(bytes).Get());
  return exif;
}

std::vector<uint8_t> WithIso(bool bigEndian, uint16_t iso) {
  TExifWriter w(bigEndian);
  // The Exif directory flag makes the writer add the IFD0 pointer to that directory.
  w.Short(0x8827, iso, true);
  return w.Jpeg();
}

TEST(JpegExif, IsoSpeedAndItsText) {
  TExif exif = Read(WithIso(true, 400));
  EXPECT_TRUE(exif.HasExif);
  EXPECT_TRUE(exif.BigEndian);
  EXPECT_EQ(exif.ISOSpeed, 400);
  EXPECT_EQ(exif.ISOText(u"n/a"), u"400");
  // An ISO speed of 0 is shown as Auto rather than as a number.
  EXPECT_EQ(Read(WithIso(true, 0)).ISOText(u"n/a"), u"Auto");
  EXPECT_FALSE(Read(WithIso(false, 100)).BigEndian);
  // Without EXIF the caller's text stays.
  EXPECT_EQ(Read({0xFF, 0xD8, 0xFF, 0xD9}).ISOText(u"n/a"), u"n/a");
}

TEST(JpegExif, ValuesInBothByteOrders) {
  for (bool bigEndian : {false, true}) {
    SCOPED_TRACE(bigEndian ? "MM" : "II");
    TExifWriter w(bigEndian);
    w.Ascii(0x010F, "Camera Maker");
    w.Ascii(0x0110, "X1");
    w.Short(0x0112, 6);
    // Rational defaults to the Exif directory, so the resolution is placed in IFD0 explicitly.
    w.Rational(0x011A, 300, 1, false);
    w.Ascii(0x0132, "2024:05:06 07:08:09");
    w.Short(0xA002, 4000, true);
    w.Long(0xA003, 3000, true);
    w.Rational(0x829A, 10, 2500);
    w.Rational(0x920A, 35, 1);
    w.Rational(0x829D, 56, 10);
    w.Rational(0x9202, 28, 10);
    w.Rational(0x9205, 4, 1);
    w.Rational(0x9201, 697, 100);
    w.Short(0x8822, 1, true);
    w.Short(0x9207, 255, true);
    w.Short(0x9208, 2, true);
    w.Short(0x9209, 25, true);
    TExif exif = Read(w.Jpeg());
    EXPECT_EQ(exif.Make, u"Camera Maker");
    EXPECT_EQ(exif.Model, u"X1");
    EXPECT_EQ(exif.Orientation, 6);
    EXPECT_EQ(exif.OrientationText, u"Rotated 90 right");
    EXPECT_EQ(exif.XResolution, 300);
    EXPECT_EQ(exif.DateTime, u"2024:05:06 07:08:09");
    EXPECT_EQ(exif.PixelXDimension, 4000);
    EXPECT_EQ(exif.PixelYDimension, 3000);
    // 10/2500 is shown reduced, as 1/250.
    EXPECT_EQ(exif.ExposureTime, u"1/250 seconds");
    EXPECT_EQ(exif.FocalLength, u"35/1 mm");
    // These rationals print as decimals with one digit: 56/10 gives 5.6 and 4/1 gives 4.0.
    EXPECT_EQ(exif.FNumber, u"5.6");
    EXPECT_EQ(exif.ApertureValue, u"2.8");
    EXPECT_EQ(exif.MaxApertureValue, u"4.0");
    // The shutter speed 697/100 shows as 1/125, which matches 1 over 2 to the power 6.97, about
    // 125.4, rounded.
    EXPECT_EQ(exif.ShutterSpeed, u"1/125 seconds");
    EXPECT_EQ(exif.ExposureProgramText, u"Manual Control");
    // Metering mode 255 reads Unknown, while light source 255 reads Other in the name table test;
    // each tag has its own table.
    EXPECT_EQ(exif.MeteringModeText, u"Unknown");
    EXPECT_EQ(exif.LightSourceText, u"Flourescent");
    EXPECT_EQ(exif.FlashText, u"Flash (Auto)");
  }
}

TEST(JpegExif, NameTables) {
  EXPECT_EQ(ExifExposureProgramName(8), u"Landscape Mode");
  EXPECT_EQ(ExifExposureProgramName(9), u"Unknown");
  EXPECT_EQ(ExifMeteringModeName(7), u"Other");
  EXPECT_EQ(ExifMeteringModeName(8), u"Unknown");
  EXPECT_EQ(ExifOrientationName(8), u"Rotated 90 left");
  EXPECT_EQ(ExifOrientationName(200), u"Unknown");
  EXPECT_EQ(ExifLightSourceName(255), u"Other");
  EXPECT_EQ(ExifLightSourceName(4), u"Unknown");
  EXPECT_EQ(ExifFlashName(0), u"No Flash");
}

TEST(JpegExif, RationalTexts) {
  // 10/1250 reduces to 1/125, 50/1 stays as it is, 3/1000000 prints as 0, and a zero numerator
  // stays unreduced as 0/5.
  EXPECT_EQ(ExifFractionText(10, 1250), u"1/125");
  EXPECT_EQ(ExifFractionText(50, 1), u"50/1");
  EXPECT_EQ(ExifFractionText(3, 1000000), u"0");
  EXPECT_EQ(ExifFractionText(0, 5), u"0/5");
  EXPECT_EQ(ExifDecimalText(1, 3), u"0.33");
  // A zero denominator gives an empty text instead of a number.
  EXPECT_EQ(ExifDecimalText(1, 0), u"");
  // The test fixes these outcomes: a value of 20000 gives empty, 70000 and 0/0 give 1 seconds, and
  // 10 gives 1/1024, which is 1 over 2 to the power 10.
  EXPECT_EQ(ExifShutterSpeedText(20000, 1), u"");
  EXPECT_EQ(ExifShutterSpeedText(70000, 1), u"1 seconds");
  EXPECT_EQ(ExifShutterSpeedText(0, 0), u"1 seconds");  // not a number
  EXPECT_EQ(ExifShutterSpeedText(10, 1), u"1/1024 seconds");
}

TEST(JpegExif, UserCommentLosesItsCharacterCode) {
  TExifWriter w(false);
  // The first eight bytes name the character code and are dropped; the trailing space and zero are
  // trimmed off.
  std::vector<uint8_t> comment = {'A', 'S', 'C', 'I', 'I', 0, 0, 0, 'H', 'e', 'l', 'l', 'o', ' ', 0};
  w.Undefined(0x9286, comment);
  EXPECT_EQ(Read(w.Jpeg()).UserComment, u"Hello");
}

TEST(JpegExif, TextsDecodeUtf8UpToTheFirstBadByte) {
  TExifWriter w(false);
  w.Ascii(0x010E, "Caf\xC3\xA9 au lait  \x01");
  w.Ascii(0x013B, "Ab\xFF" "cd");
  // The trailing blanks and control byte are trimmed, and the artist text stops at 0xFF, the first
  // byte that is not valid UTF-8. A text of 9999 characters plus its zero is kept.
  w.Ascii(0x0131, std::string(10000, 'x'));  // 10001 bytes with its zero: skipped
  w.Ascii(0x8298, std::string(9999, 'y'));
  TExif exif = Read(w.Jpeg());
  EXPECT_EQ(exif.ImageDescription, u"Caf\u00e9 au lait");
  EXPECT_EQ(exif.Artist, u"Ab");
  EXPECT_EQ(exif.Software, u"");
  EXPECT_EQ(exif.RightsNotice.size(), 9999u);
}

TEST(JpegExif, WhereTheApp1MarkerIsFound) {
  struct TCase {
    size_t Offset;
    bool Found;
  };
  // Even offsets to 66 by words, then bytes 68 onwards up to a start of 2065.
  const TCase cases[] = {{2, true},    {4, true},     {66, true},    {3, false},   {67, false},
                         {68, true},   {69, true},    {2064, true},  {2065, true}, {2066, false}};
  // The writer pads with zeros so that APP1 starts at the given offset; odd offsets below 68 and
  // offsets from 2066 on are not found.
  for (const TCase& c : cases) {
    TExifWriter w(false);
    w.Short(0x0112, 3);
    TExif exif = Read(w.Jpeg(c.Offset));
    EXPECT_EQ(exif.HasExif, c.Found) << "offset " << c.Offset;
    EXPECT_EQ(exif.Orientation, c.Found ? 3 : 0) << "offset " << c.Offset;
  }
}

TEST(JpegExif, BadStreamsLeaveEverythingEmpty) {
  TExifWriter w(false);
  w.Short(0x0112, 3);
  std::vector<uint8_t> noSoi = w.Jpeg();
  // The second byte is changed so the file no longer opens with the start-of-image marker.
  noSoi[1] = 0xD9;
  // The other inputs are a file whose only segment is a short APP0, an empty input and a single
  // byte.
  for (const std::vector<uint8_t>& bytes : {noSoi, std::vector<uint8_t>{0xFF, 0xD8, 0xFF, 0xE0, 0, 4, 1, 2},
                                            std::vector<uint8_t>{}, std::vector<uint8_t>{0xFF}}) {
    TExif exif = Read(bytes);
    EXPECT_FALSE(exif.HasExif);
    EXPECT_EQ(exif.Orientation, 0);
    EXPECT_EQ(exif.OrientationText, u"");
  }
  // A second load starts from cleared fields.
  TExif exif = Read(w.Jpeg());
  exif.LoadFromStream(StreamOf(noSoi).Get());
  EXPECT_FALSE(exif.HasExif);
  EXPECT_EQ(exif.Orientation, 0);
}

TEST(JpegExif, EmptyFirstDirectoryIsWalkedToItsEnd) {
  TExifWriter w(true);
  w.Short(0x0112, 8);
  w.Ascii(0x010F, "Maker");
  // The IFD0 count is written as zero although two entries follow, and the reader still finds
  // both.
  w.SetIfd0CountOverride(0);
  TExif exif = Read(w.Jpeg());
  EXPECT_EQ(exif.Orientation, 8);
  EXPECT_EQ(exif.Make, u"Maker");
}

TEST(JpegExif, TruncatedBlockKeepsWhatWasRead) {
  TExifWriter w(false);
  w.Short(0x0112, 6);
  w.Short(0x8827, 200, true);
  std::vector<uint8_t> bytes = w.Jpeg();
  // Marker 2 + 4, identifier 6, TIFF header 8, IFD0 of two entries 2 + 24:
  // the cut falls inside the pointer to the next directory.
  bytes.resize(2 + 4 + 6 + 8 + 2 + 24 + 2);
  TExif exif = Read(bytes);
  EXPECT_TRUE(exif.HasExif);
  EXPECT_EQ(exif.Orientation, 6);
  // ISO speed lives in the Exif directory beyond the cut, so it stays 0 while HasExif and the
  // orientation survive.
  EXPECT_EQ(exif.ISOSpeed, 0);
  // A directory offset far beyond the data ends the walk the same way.
  TExifWriter far(false);
  far.Short(0x0112, 6);
  far.Long(0x8769, 0x7FFFFFF0);
  EXPECT_EQ(Read(far.Jpeg()).Orientation, 6);
}

TEST(JpegExif, RationalOutsideTheBlockIsEmptyAndLaterEntriesStay) {
  TExifWriter w(false);
  // The value field holds this offset as given, pointing far outside the block.
  w.RationalAt(0x829D, 0x7FFFFFF0);
  w.Short(0x8827, 400, true);
  TExif exif = Read(w.Jpeg());
  EXPECT_EQ(exif.FNumber, u"");
  EXPECT_EQ(exif.ISOSpeed, 400);
}

TEST(JpegExif, LoadFromFileReadsFilesOnly) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "jpeg_exif_test";
  std::filesystem::create_directories(folder);
  const std::filesystem::path file = folder / "photo.jpg";
  TExifWriter w(false);
  w.Short(0x0112, 3);
  const std::vector<uint8_t> bytes = w.Jpeg();
  std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  TExif exif;
  // LoadFromFile takes the path as UTF-16.
  exif.LoadFromFile(file.u16string());
  EXPECT_EQ(exif.Orientation, 3);
  // A folder and a missing file both leave the orientation from the earlier load in place, unlike
  // a failed stream load, which clears the fields.
  exif.LoadFromFile(folder.u16string());
  exif.LoadFromFile((folder / "missing.jpg").u16string());
  EXPECT_EQ(exif.Orientation, 3);
  std::filesystem::remove_all(folder);
}

TEST(KxImageTags, Trimming) {
  // Whitespace and control characters are removed from both ends; a text made only of them becomes
  // empty.
  EXPECT_EQ(TrimControls(u"\t  text \x01\n"), u"text");
  EXPECT_EQ(TrimControls(u" \x1f "), u"");
  const UString texts[] = {u"  first ", u"second"};
  // TrimFirstText trims the first element of the array, and an empty array gives an empty text.
  EXPECT_EQ(TrimFirstText(texts), u"first");
  EXPECT_EQ(TrimFirstText({}), u"");
}

}  // namespace
}  // namespace tamrel
