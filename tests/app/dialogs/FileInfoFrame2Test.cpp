// The media file information dialog over videos and JPEGs made by the
// ffmpeg tool, run modally over a shown window of the fake platform. No
// language is installed, so every label reads "?key@FileInfoFormEx" and the
// tests tell the lines by their keys.
#include "app/dialogs/FileInfoFrame2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "controls/options/kxFrameOptionsList.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/files/kpFileUtils.h"
#include "tests/app/ScopedTranslations.h"
#include "tests/app/dialogs/ModalDialogScript.h"
#include "tests/app/LayoutCases.h"
#include "tests/controls/dialogs/DialogLooks.h"
#include "tests/core/TextHelpers.h"
#include "tests/kits/media/MediaFixtures.h"

namespace tamrel {
namespace {

// Takes a by value, so the caller's vector is left as it was, and returns it with b appended:
// {"-i", "x"} joined with {"-c", "copy"} gives {"-i", "x", "-c", "copy"}.
std::vector<std::string> JoinArgs(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Builds a lavfi test-pattern input. std::to_string prints six decimals, so Pattern("1920x1080",
// "30000/1001", 0.1) ends in ":rate=30000/1001:duration=0.100000".
std::vector<std::string> Pattern(const std::string& size, const std::string& rate, double seconds) {
  return {"-f", "lavfi", "-i", "testsrc2=size=" + size + ":rate=" + rate + ":duration=" + std::to_string(seconds)};
}

// 1920 x 1080 at 30000/1001 with a 128 kbit/s MP3 track (language "und")
// and a title and year.
std::string HdClip() {
  // Two JoinArgs calls put the video input first, then the tone's arguments, then the encoding and
  // metadata options, in that order.
  return MediaFixture("info-hd.mkv", JoinArgs(JoinArgs(Pattern("1920x1080", "30000/1001", 0.1), SineTone(0.5)),
                                          {"-c:v", "mpeg4", "-q:v", "20", "-c:a", "libmp3lame", "-b:a", "128k",
                                           "-metadata", "title=Holiday", "-metadata", "year=2024"}));
}
// 1440 x 1080 square pixels at 24000/1001, its display matrix turned by -90
// degrees (a remux, which is where the tool writes the matrix).
std::string RotatedClip() {
  // The rotated clip takes two runs: a plain encode first, then a stream copy of it that only adds
  // the rotation tag.
  const std::string plain = MediaFixture(
      "info-1440.mp4", JoinArgs(Pattern("1440x1080", "24000/1001", 0.1), {"-c:v", "mpeg4", "-q:v", "20"}));
  // An empty path means the first fixture was not made. It is passed on unchanged, so the test's
  // emptiness check fails rather than a second run getting an empty input.
  if (plain.empty()) return plain;
  return MediaFixture("info-rotated-270.mp4", {"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=270"});
}
// 1280 x 1024 at 1000 frames per second, silent.
std::string FastClip() {
  // Its rate is one FrameRateText prints as key 39, and 1280 : 1024 gets no aspect text, so this
  // clip tests both fallbacks.
  return MediaFixture("info-fast.mkv", JoinArgs(Pattern("1280x1024", "1000", 0.01), {"-c:v", "mpeg4", "-q:v", "20"}));
}
std::string PortraitJpeg() {
  // A single frame, 90 wide and 160 tall, so the picture is taller than it is wide.
  return MediaFixture("info-portrait.jpg", JoinArgs(Pattern("90x160", "25", 0.04), {"-frames:v", "1"}));
}

// The JPEG with an EXIF block that names only the camera's maker (no
// orientation), after the start-of-image marker.
std::string WithExif(const std::string& jpeg, const std::string& target) {
  // The whole source picture is read so that the new segment can go in after its first two bytes.
  std::vector<uint8_t> bytes = FileBytes(jpeg);
  const std::string tiff = std::string("II*\0\x08\0\0\0", 8) +          // header, IFD0 at 8
                           std::string("\x01\0", 2) +                    // one entry
                           std::string("\x0F\x01\x02\0\x05\0\0\0\x1A\0\0\0", 12) +  // Make, ASCII, 5, at 26
                           std::string("\0\0\0\0", 4) + std::string("Cam1\0", 5);
  const std::string payload = std::string("Exif\0\0", 6) + tiff;
  // A JPEG segment's length counts its own two length bytes but not the marker, hence the + 2. The
  // two bytes are written high byte first.
  const auto length = static_cast<uint16_t>(payload.size() + 2);
  std::string segment = "\xFF\xE1";
  segment += static_cast<char>(length >> 8);
  segment += static_cast<char>(length & 0xFF);
  segment += payload;
  // Written in three parts: the first two bytes of the source, then the new segment, then the rest
  // of the source unchanged. The stream truncates any file already at the target.
  std::ofstream out(target, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), 2);
  out << segment;
  out.write(reinterpret_cast<const char*>(bytes.data()) + 2, static_cast<std::streamsize>(bytes.size() - 2));
  return target;
}

// InfoKey("15") gives "?15@FileInfoFormEx", the text a label shows when no translation supplies
// it.
std::string InfoKey(const std::string& key) { return "?" + key + "@FileInfoFormEx"; }

// The lines as "key=value" (with the label's key) and "[key]" for groups.
std::vector<std::string> LinesOf(TZylFileInfo* dialog) {
  std::vector<std::string> lines;
  TFrameOptionsList* list = dialog->OptionsList();
  for (int32_t i = 0; i < list->LineCount(); ++i) {
    TOptionsLine* line = list->Line(i);
    // A line with a single property is a group heading. It is kept whole in brackets, with the "?"
    // and "@..." parts still in it.
    if (line->PropCount() == 1) {
      lines.push_back("[" + Utf8(line->Prop(0)->GetCaption()) + "]");
      continue;
    }
    std::string label = Utf8(line->Prop(0)->GetCaption());
    // Only the label is cut down to its key, so "?15@FileInfoFormEx" becomes "15". Values keep
    // their full form, which is why the tests build them with InfoKey.
    if (label.size() > 2 && label.front() == '?') label = label.substr(1, label.find('@') - 1);
    lines.push_back(label + "=" + Utf8(line->Prop(1)->GetValue()));
  }
  return lines;
}

bool Has(const std::vector<std::string>& lines, const std::string& line) {
  return std::find(lines.begin(), lines.end(), line) != lines.end();
}
// The match needs "key=" at the start, so key "18" finds "18=..." but not "180=...".
bool HasKey(const std::vector<std::string>& lines, const std::string& key) {
  return std::any_of(lines.begin(), lines.end(), [&](const std::string& line) { return line.starts_with(key + "="); });
}

class FileInfoTest : public ModalDialogTest<TZylFileInfo> {
protected:
  // Shows the file's dialog and answers its lines; the dialog is closed by
  // its close button.
  std::vector<std::string> Show(const std::string& path, uint8_t kind) {
    std::vector<std::string> lines;
    // The script reads the lines and clicks close in the first pass of the modal loop.
    // ShowFileInfo returns only after the loop ends.
    Script([&](TZylFileInfo* dialog) {
      lines = LinesOf(dialog);
      dialog->CloseButton()->Click();
    });
    EXPECT_TRUE(ShowFileInfo(FromFileSystemName(path), kind, owner.Get())) << path;
    // LeftOpen is set only when the helper had to end the loop itself, meaning the close button
    // did not close the dialog.
    EXPECT_FALSE(LeftOpen);
    return lines;
  }

  ScopedTranslations translations;
};

TEST_F(FileInfoTest, VideoLinesShowShapeRateRotationAndTheAudioTrack) {
  struct TCase {
    std::string Clip;
    std::string Size;
    std::string Aspect;
    std::string Rate;
    std::string Rotation;  // empty: no line
  };
  // The rotate=270 tag is expected to read as 90 degrees. The fast clip's aspect is empty because
  // 1280 : 1024 yields no aspect text.
  const TCase cases[] = {
      {HdClip(), "1920 x 1080", "16 : 9", "29.97", ""},
      {RotatedClip(), "1440 x 1080", "4 : 3", "23.976", "90\xC2\xB0"},
      {FastClip(), "1280 x 1024", "", InfoKey("39"), ""},
  };
  for (const TCase& c : cases) {
    // A clip the tool could not make comes back as an empty path, and this assertion stops the
    // test there.
    ASSERT_FALSE(c.Clip.empty());
    const std::vector<std::string> lines = Show(c.Clip, kFileInfoVideo);
    SCOPED_TRACE(c.Clip);
    EXPECT_EQ(lines.front(), "[" + InfoKey("1") + "]");
    EXPECT_TRUE(Has(lines, "3=" + InfoKey("8")));
    EXPECT_TRUE(Has(lines, "[" + InfoKey("13") + "]"));
    EXPECT_TRUE(Has(lines, "15=" + c.Size));
    // The aspect line is kept even when its value is empty, so for the fast clip the expected line
    // is "38=".
    EXPECT_TRUE(Has(lines, "38=" + c.Aspect)) << "the aspect line is always there";
    EXPECT_TRUE(Has(lines, "16=" + c.Rate));
    EXPECT_TRUE(Has(lines, "21=" + InfoKey("22"))) << "progressive";
    EXPECT_TRUE(HasKey(lines, "18")) << "the codec";
    // Only the rotated clip may have a line with key 40; the other clips must not have one at all.
    if (c.Rotation.empty())
      EXPECT_FALSE(HasKey(lines, "40"));
    else
      EXPECT_TRUE(Has(lines, "40=" + c.Rotation));
  }

  // The HD clip is shown a second time to check the audio and metadata groups, which only it has
  // among the clips.
  const std::vector<std::string> hd = Show(HdClip(), kFileInfoVideo);
  EXPECT_TRUE(Has(hd, "[" + InfoKey("17") + "]"));
  // A number and its unit key are joined by one space, as in "128 ?37@FileInfoFormEx".
  EXPECT_TRUE(Has(hd, "36=128 " + InfoKey("37")));
  EXPECT_TRUE(Has(hd, "20=44100 " + InfoKey("35")));
  EXPECT_TRUE(Has(hd, "19=1"));
  // The MP3 track is tagged "und", and that tag must yield no language line.
  EXPECT_FALSE(HasKey(hd, "24")) << "\"und\" is no language";
  EXPECT_TRUE(Has(hd, "[" + InfoKey("33") + "]"));
  EXPECT_TRUE(Has(hd, "25=Holiday"));
  EXPECT_TRUE(Has(hd, "30=2024"));
  EXPECT_FALSE(HasKey(hd, "26")) << "no author";

  // Without an audio track: neither the audio nor the metadata group.
  const std::vector<std::string> silent = Show(FastClip(), kFileInfoVideo);
  EXPECT_FALSE(Has(silent, "[" + InfoKey("17") + "]"));
  EXPECT_FALSE(Has(silent, "[" + InfoKey("33") + "]"));
}

TEST_F(FileInfoTest, GeneralGroupNamesTheFileAndAnUnreadableOneShowsNothingMore) {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "tamrel-file-info";
  std::filesystem::create_directories(folder);
  const std::string broken = (folder / "broken clip.mp4").string();
  // The file holds the 18 characters "not a video at all", which is where "5=18 byte" comes from.
  std::ofstream(broken) << "not a video at all";
  const std::vector<std::string> lines = Show(broken, kFileInfoAudio);
  // Seven lines: the general heading followed by six values, with nothing from an unreadable
  // stream.
  ASSERT_EQ(lines.size(), 7u) << "the general group only";
  EXPECT_EQ(lines[1], "2=broken clip.mp4");
  EXPECT_EQ(lines[2], "3=" + InfoKey("9"));
  EXPECT_EQ(lines[3], "4=" + folder.string());
  EXPECT_EQ(lines[4], "5=18 byte");
  // DD.MM.YYYY, two spaces, HH:MM:SS.
  for (const std::string& line : {lines[5], lines[6]}) {
    // Each line is a two-character prefix ("6=" or "7=") plus 10 + 2 + 8 characters, 22 in all.
    // Offset 4 is the first dot of DD.MM, offset 12 holds the two spaces, and offset 16 is the
    // colon after HH.
    ASSERT_EQ(line.size(), 2 + 10 + 2 + 8) << line;
    EXPECT_EQ(line.substr(4, 1), ".");
    EXPECT_EQ(line.substr(12, 2), "  ");
    EXPECT_EQ(line.substr(16, 1), ":");
  }
  // The folder is removed first, so missing.mp4 names nothing. The temp directory is a folder, not
  // a file, and must be refused too.
  std::filesystem::remove_all(folder);

  // Paths that name no file open nothing.
  for (const std::string& path : {(folder / "missing.mp4").string(), std::filesystem::temp_directory_path().string()})
    EXPECT_FALSE(ShowFileInfo(FromFileSystemName(path), kFileInfoVideo, owner.Get())) << path;
}

TEST_F(FileInfoTest, APortraitPictureShowsItsShapeInTheExifGroup) {
  const std::string plain = PortraitJpeg();
  ASSERT_FALSE(plain.empty());
  const std::vector<std::string> without = Show(plain, kFileInfoPicture);
  EXPECT_TRUE(Has(without, "3=" + InfoKey("10")));
  EXPECT_TRUE(Has(without, "[" + InfoKey("34") + "]"));
  EXPECT_TRUE(Has(without, "15=90 x 160"));
  // Key 200 must be absent as well when the picture has no EXIF block.
  EXPECT_FALSE(Has(without, "[" + InfoKey("99") + "]")) << "no EXIF block, no EXIF group";
  EXPECT_FALSE(Has(without, "[" + InfoKey("200") + "]"));

  // The copy sits next to the plain picture with ".exif.jpg" appended and is removed at the end of
  // the test.
  const std::string exifCopy = WithExif(plain, plain + ".exif.jpg");
  const std::vector<std::string> with = Show(exifCopy, kFileInfoPicture);
  EXPECT_TRUE(Has(with, "[" + InfoKey("99") + "]"));
  EXPECT_TRUE(Has(with, "101=Cam1"));
  // The block has no orientation tag, so the portrait value must come from the 90 x 160 shape
  // alone.
  EXPECT_TRUE(Has(with, "103=" + InfoKey("128"))) << "portrait without an orientation tag";
  EXPECT_TRUE(Has(with, "126=Auto"));
  // The block holds a single entry, so no line with key 102 may appear.
  EXPECT_FALSE(HasKey(with, "102"));
  std::filesystem::remove(exifCopy);
}

TEST_F(FileInfoTest, EscapeClosesAndTheWindowIsTitledAndSized) {
  std::string title;
  TPoint client{};
  TPoint minimum{};
  Script([&](TZylFileInfo* dialog) {
    TFormServices* window = FormServicesOfControl(dialog);
    title = Utf8(window->GetCaption());
    client = {window->RootControl()->Width(), window->RootControl()->Height()};
    minimum = window->MinSize();
    // Escape is sent only after every reading, because closing the dialog ends the loop the script
    // runs in.
    PressKey(kKeyEscape);
  });
  ASSERT_TRUE(ShowFileInfo(FromFileSystemName(FastClip()), kFileInfoVideo, owner.Get()));
  EXPECT_TRUE(Shown);
  EXPECT_FALSE(LeftOpen) << "Escape closes the dialog";
  // The title is caption key 0, then a space, then the file name without its folder.
  EXPECT_EQ(title, InfoKey("0") + " info-fast.mkv");
  EXPECT_EQ(client.X, 385);
  EXPECT_EQ(client.Y, 647);
  EXPECT_EQ(minimum.X, 300);
  EXPECT_EQ(minimum.Y, 400);
}

// As it opens, after the window manager took its frame's edges and at its
// least size, in each language and at each scale, the window shows every
// control whole; the list of lines scrolls within its place.
using FileInfoLayoutTest = LayoutCaseTest<FileInfoTest>;

TEST_P(FileInfoLayoutTest, EveryControlShowsWholeAsItOpensAndAtTheLeastSize) {
  TDialogLayout layout;
  // If the script never reaches the dialog, this preset fault stays in place, so such a run cannot
  // pass.
  layout.Faults = {"the dialog did not run"};
  std::vector<std::string> leastFaults;
  TPoint client{};
  TPoint least{};
  Script([&](TZylFileInfo* dialog) {
    ExpectCaseScale(dialog);
    // The same scroll-bar skip is used for both measurements, since the list may scroll within its
    // place.
    const TLayoutSkip linesScroll = ScrollBarsOf(dialog->OptionsList());
    layout.Measure(dialog, {dialog->CloseButton()}, linesScroll);
    TFormServices* window = FormServicesOfControl(dialog);
    least = window->MinSize();
    const TRect at = window->GetBounds();
    // Resizes the window to exactly its minimum size, keeping its top-left corner. The client area
    // is then expected to equal that minimum.
    window->SetBounds({at.Left, at.Top}, {at.Left + least.X, at.Top + least.Y});
    client = {window->RootControl()->Width(), window->RootControl()->Height()};
    leastFaults = LayoutFaults(window->RootControl(), linesScroll);
    dialog->CloseButton()->Click();
  });
  ASSERT_TRUE(ShowFileInfo(FromFileSystemName(FastClip()), kFileInfoVideo, owner.Get()));
  layout.ExpectWhole("as it opens");
  EXPECT_EQ(client.X, least.X);
  EXPECT_EQ(client.Y, least.Y);
  EXPECT_TRUE(leastFaults.empty()) << "at the least size: " << ::testing::PrintToString(leastFaults);
}

INSTANTIATE_TEST_SUITE_P(LanguagesAndScales, FileInfoLayoutTest, ::testing::ValuesIn(kLayoutCases), LayoutCaseName);

TEST(FileInfoTexts, AspectAndFrameRateRules) {
  // Translations are installed but hold no text, so key 39 reads "?39@FileInfoFormEx".
  ScopedTranslations translations;
  struct TRate {
    int32_t N, D;
    const char* Text;
  };
  // The fractional rates print with two and three decimals. A rate of 1000, a zero numerator and a
  // zero denominator all give key 39 instead of a number.
  for (const TRate& r : {TRate{30000, 1001, "29.97"}, TRate{24000, 1001, "23.976"}, TRate{25, 1, "25"},
                         TRate{100, 1, "100"}, TRate{1000, 1, "?39@FileInfoFormEx"}, TRate{0, 1, "?39@FileInfoFormEx"},
                         TRate{25, 0, "?39@FileInfoFormEx"}})
    EXPECT_EQ(Utf8(FrameRateText(r.N, r.D)), r.Text) << r.N << "/" << r.D;
  struct TAspect {
    double Ratio;
    const char* Text;
  };
  // These cases bound the tolerance: 16/9 off by 0.0009 still reads 16 : 9, but off by 0.002 it
  // reads nothing. 1280/1024 = 1.25 gets no name at all.
  for (const TAspect& a : {TAspect{1920.0 / 1080, "16 : 9"}, TAspect{16.0 / 9 + 0.0009, "16 : 9"},
                           TAspect{16.0 / 9 + 0.002, ""}, TAspect{1440.0 / 1080, "4 : 3"},
                           TAspect{1280.0 / 1024, ""}})
    EXPECT_EQ(Utf8(AspectRatioText(a.Ratio)), a.Text) << a.Ratio;
}

}  // namespace
}  // namespace tamrel
