/*
 * Exercises the project queries on INI documents parsed from text. ClipFirstUseTime finds the
 * first slide whose objects use a clip identifier and returns that slide's start time.
 * SlideStartTime reads the start times from the [Times] section. ListFiles collects media file
 * names from a block. ResourceFileExists tests a path after macro expansion through a replaceable
 * hook.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "formats/services/ProjectServices.h"
#include "tests/formats/IniTestText.h"

namespace tamrel {
namespace {

using testing::ParseDocument;

// Three slides: the clip {ABC-1} is used from the second on, nested in a
// container; {DEF-2} only by the third.
constexpr char kProject[] =
    "[Main]\n"
    "Title=show\n"
    "[Times]\n"
    "opt_slidescount=3\n"
    "opt_synchpos1=4000\n"
    "opt_synchpos2=9500.5\n"
    "[Slide1]\n"
    "object Container:Root\n"
    "  object Pic:Image\n"
    "    FileName=a.png\n"
    "  end\n"
    "end\n"
    "[Slide2]\n"
    "object Container:Root\n"
    "  object Group:Container\n"
    "    object Clip:Video\n"
    "      ClipGUID={abc-1}\n"
    "      FileName=clip.mp4\n"
    "    end\n"
    "  end\n"
    "end\n"
    "[Slide3]\n"
    "object Container:Root\n"
    "  object Clip:Video\n"
    "    ClipGUID={DEF-2}\n"
    "  end\n"
    "  object Clip2:Video\n"
    "    ClipGUID={ABC-1}\n"
    "  end\n"
    "end\n";

// Trace: {abc-1} first appears in Slide2, the slide at index 1, so the time comes from
// opt_synchpos1=4000. {DEF-2} appears only in Slide3, giving opt_synchpos2=9500.5. An identifier
// used nowhere gives -1.
TEST(ProjectQueries, ClipFirstUseTime) {
  TRef<TIniFile> project = ParseDocument(kProject);
  struct TCase {
    const char16_t* GUID;
    double Time;
  } cases[] = {
      {u"{ABC-1}", 4000},  // GUIDs compare without case; the first slide in order wins
      {u"{def-2}", 9500.5},
      {u"{NONE}", -1},
  };
  for (const TCase& c : cases) EXPECT_EQ(ClipFirstUseTime(project.Get(), c.GUID), c.Time);

  TRef<TIniFile> first = ParseDocument(
      "[Main]\n[Times]\nopt_slidescount=1\n[Slide1]\nobject Clip:Video\n  ClipGUID={X}\nend\n");
  // The first slide starts at 0 with no opt_synchpos key, and the identifier still matches across
  // case.
  EXPECT_EQ(ClipFirstUseTime(first.Get(), u"{x}"), 0);
  // Without a [Main] section the answer is -1, even though the clip is present.
  TRef<TIniFile> noMain = ParseDocument("[Times]\nopt_slidescount=1\n[Slide1]\nobject Clip:Video\n  ClipGUID={X}\nend\n");
  EXPECT_EQ(ClipFirstUseTime(noMain.Get(), u"{X}"), -1);
  // A missing [Times] section also gives -1, as does a null document.
  TRef<TIniFile> noTimes = ParseDocument("[Main]\n[Slide1]\nobject Clip:Video\n  ClipGUID={X}\nend\n");
  EXPECT_EQ(ClipFirstUseTime(noTimes.Get(), u"{X}"), -1);
  EXPECT_EQ(ClipFirstUseTime(nullptr, u"{X}"), -1);

  // A key frame's video shows no clip, and an empty identifier names none
  // (a video of its own file has no "ClipGUID").
  TRef<TIniFile> keyFrame = ParseDocument(
      "[Main]\n[Times]\nopt_slidescount=2\nopt_synchpos1=700\n"
      "[Slide1]\nobject Pic:Image\n  object KeyPoint1:KeyPoint\n    object Clip:Video\n      ClipGUID={X}\n"
      "    end\n  end\nend\nobject Own:Video\n  FileName=own.mp4\nend\n"
      "[Slide2]\nobject Clip:Video\n  ClipGUID={X}\nend\n");
  // The clip under the KeyPoint in Slide1 is not counted, so the first use falls to Slide2 at
  // opt_synchpos1=700.
  EXPECT_EQ(ClipFirstUseTime(keyFrame.Get(), u"{X}"), 700);
  // Own:Video has no ClipGUID, yet an empty identifier still does not match it.
  EXPECT_EQ(ClipFirstUseTime(keyFrame.Get(), u""), -1);
}

// Index 0 is always 0, and index n reads opt_synchposn. Unlike ClipFirstUseTime, a missing key or
// a null document gives 0, not -1.
TEST(ProjectQueries, SlideStartTime) {
  TRef<TIniFile> project = ParseDocument(kProject);
  EXPECT_EQ(SlideStartTime(project.Get(), 0), 0);
  EXPECT_EQ(SlideStartTime(project.Get(), 1), 4000);
  EXPECT_EQ(SlideStartTime(project.Get(), 2), 9500.5);
  EXPECT_EQ(SlideStartTime(project.Get(), 7), 0);  // missing: 0
  EXPECT_EQ(SlideStartTime(nullptr, 3), 0);
}

// Only music items and videos are listed, in document order. The Image's FileName is left out, as
// is the "%generated%" entry. The lower-case "video" class name still counts.
TEST(ProjectQueries, ListFilesOfABlock) {
  TRef<TIniFile> document = ParseDocument(
      "[Slide1]\n"
      "object Music:Music\n"
      "  object Track1:TMusicTrack\n"
      "    object Item1:TMusicItem\n"
      "      FileName=/music/song.mp3\n"
      "    end\n"
      "    object Item2:TMusicItem\n"
      "      FileName=%generated%\n"
      "    end\n"
      "  end\n"
      "end\n"
      "object Container:Root\n"
      "  object Pic:Image\n"
      "    FileName=ignored.png\n"
      "  end\n"
      "  object Clip:video\n"
      "    FileName=/clips/a.mp4\n"
      "  end\n"
      "end\n");
  const std::vector<UString> expected{u"/music/song.mp3", u"/clips/a.mp4"};
  EXPECT_EQ(ListFiles(IniFindSection(document.Get(), u"Slide1")), expected);
  EXPECT_TRUE(ListFiles(nullptr).empty());
}

// A test hook that replaces a leading "%TMP%" (5 units) with the system temp folder. The folder's
// narrow string is widened one byte per unit.
UString ToResourceFolder(const UString& path) {
  const std::string folder = std::filesystem::temp_directory_path().string();
  return path.starts_with(u"%TMP%") ? UString(folder.begin(), folder.end()) + path.substr(5) : path;
}

TEST(ProjectQueries, ResourceFileExistsAfterMacroExpansion) {
  const std::filesystem::path file = std::filesystem::temp_directory_path() / "tamrel-resource-exists.txt";
  std::ofstream(file) << "x";
  // InstallHook returns the hook it replaced; it is put back below so later tests see the normal
  // expansion.
  const TExpandPathMacrosHook previous =
      InstallHook(ExpandPathMacrosHook, TExpandPathMacrosHook::Of<&ToResourceFolder>());
  EXPECT_TRUE(ResourceFileExists(u"%TMP%/tamrel-resource-exists.txt"));
  EXPECT_FALSE(ResourceFileExists(u"%TMP%/tamrel-no-such-file.txt"));
  // "%TMP%" alone expands to the temp folder itself, which exists but is a directory.
  EXPECT_FALSE(ResourceFileExists(u"%TMP%"));  // a folder is no file
  // An empty path does not count as an existing file.
  EXPECT_FALSE(ResourceFileExists(UString()));
  InstallHook(ExpandPathMacrosHook, previous);
  std::filesystem::remove(file);
}

}  // namespace
}  // namespace tamrel
