/*
 * Tests for building file-dialog filter strings and clock texts. ExtensionMaskList turns
 * blank-separated extensions into ';'-joined masks, OpenDialogFilter maps a kind number to
 * "Caption|masks", and OpenDialogFilters joins several such pairs with '|'. The translator test
 * swaps the global translator and puts it back, so later tests see the default captions.
 */
#include "app/media/vcFileDialogFilters.h"

#include <gtest/gtest.h>

#include <vector>

#include "app/media/vcClockTexts.h"
#include "formats/local/kxLocal.h"

namespace tamrel {
namespace {

// Shared mask lists, used by kinds 1 and 3 and joined with ';' for kind 4.
constexpr char16_t kImageMasks[] =
    u"*.bmp;*.png;*.gif;*.jpeg;*.jpg;*.jpe;*.jfif;*.kxgfx;*.tif;*.tiff;*.webp;*.heic";
constexpr char16_t kVideoMasks[] =
    u"*.avi;*.mpg;*.mpeg;*.mpe;*.mp2;*.mov;*.mp4;*.m4v;*.mkv;*.divx;*.xvid;*.3gp;*.wmv;*.flv;*.rm;*.ram;*.rmvb;"
    u"*.mts;*.m2ts;*.m2v;*.m2t;*.f4v;*.webm;*.ts";

TEST(FileDialogFilters, MaskListsOfExtensionLists) {
  EXPECT_EQ(ExtensionMaskList(u"icc icm"), u"*.icc;*.icm");
  // Tabs and repeated blanks separate entries; leading and trailing blanks are ignored.
  EXPECT_EQ(ExtensionMaskList(u"  zip\t zyl  "), u"*.zip;*.zyl");
  EXPECT_EQ(ExtensionMaskList(u"*"), u"*.*");
  EXPECT_EQ(ExtensionMaskList(u""), u"");
  EXPECT_EQ(ExtensionMaskList(u"   "), u"");
}

TEST(FileDialogFilters, EveryKindWithItsCaptionAndMasks) {
  struct TCase {
    int32_t kind;
    UString filter;
  };
  // Kinds outside 0..13, such as 99 and -1, fall back to the All Files filter.
  const TCase cases[] = {
      {0, u"All Files|*.*"},
      {1, UString(u"Graphic Files|") + kImageMasks},
      {2, u"Audio Files|*.mp3;*.wma;*.ogg;*.wav;*.m4a;*.flac"},
      {3, UString(u"Video Files|") + kVideoMasks},
      {4, UString(u"All Supported|") + kImageMasks + u";" + kVideoMasks},
      {5, u"Effect Files|*.zylf"},
      {6, u"Zip archives|*.zip"},
      {7, u"Effect Files|*.zyleff"},
      {8, u"All Supported|*.zip;*.zylf;*.zyleff"},
      {9, u"Applications|*.*"},
      {10, u"Mirovane Projects|*.zyl"},
      {11, u"ScreenSavers|*.scr"},
      {12, u"Color Profiles|*.icc;*.icm"},
      {13, u"ZYL Orbis Show|*.zylav;*.zlshow;*.exe"},
      {99, u"All Files|*.*"},
      {-1, u"All Files|*.*"},
  };
  for (const TCase& c : cases) EXPECT_EQ(OpenDialogFilter(c.kind), c.filter) << "kind " << c.kind;
}

// Ignores the default text and returns "section/key", so the test can see which message key each
// caption reads.
void CaptionsTranslator(UString& result, const UString& section, const UString& key, const UString&) {
  result = section + u"/" + key;
}

TEST(FileDialogFilters, CaptionsAreTranslatedFromMessages) {
  // The previous translator is returned so it can be restored; EXPECT failures do not abort, so
  // the restore still runs.
  const TTranslateProc previous = InstallTranslator(TTranslateProc::Of<&CaptionsTranslator>());
  EXPECT_EQ(OpenDialogFilter(12), u"Messages/OpenDialogColorProfiles|*.icc;*.icm");
  EXPECT_EQ(OpenDialogFilter(6), u"Messages/SaveDialogZip|*.zip");
  InstallTranslator(previous);
}

TEST(FileDialogFilters, SeveralKindsInOrder) {
  const std::vector<int32_t> kinds = {3, 2, 0};
  EXPECT_EQ(OpenDialogFilters(kinds),
            UString(u"Video Files|") + kVideoMasks + u"|Audio Files|*.mp3;*.wma;*.ogg;*.wav;*.m4a;*.flac|All Files|*.*");
  // An empty kind list still yields the All Files filter, not an empty string.
  EXPECT_EQ(OpenDialogFilters({}), u"All Files|*.*");
}

TEST(ClockTexts, DurationsAsClockTexts) {
  struct TCase {
    int64_t ms;
    const char16_t* text;
  };
  // Sub-second parts are dropped, so 999 gives "00:00" and 61000 gives "01:01". Hours appear only
  // from 3600000 and are unpadded. -500 keeps its sign, and INT64_MIN is formatted without
  // overflow.
  const TCase cases[] = {
      {0, u"00:00"},          {999, u"00:00"},        {59999, u"00:59"},     {61000, u"01:01"},
      {3599999, u"59:59"},    {3600000, u"1:00:00"},  {36061000, u"10:01:01"}, {-61000, u"-01:01"},
      {-500, u"-00:00"},      {-3600000, u"-1:00:00"}, {INT64_MIN, u"-2562047788015:12:55"},
  };
  for (const TCase& c : cases) EXPECT_EQ(MsToClockText(c.ms), c.text) << c.ms;
  EXPECT_EQ(TwoDigits(0), u"00");
  EXPECT_EQ(TwoDigits(9), u"09");
  EXPECT_EQ(TwoDigits(10), u"10");
  // Values above 99 are not cut to two digits.
  EXPECT_EQ(TwoDigits(123), u"123");
}

}  // namespace
}  // namespace tamrel
