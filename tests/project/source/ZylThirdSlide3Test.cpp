/*
 * Tests the project utilities with real files in a TestFolder, since several results depend on
 * whether a file exists beside the project. RelocateWindowsPath and RelocateProjectPaths decide
 * when a Windows path is replaced by a file in the project folder. IsStaticObjectTree checks
 * objects parsed from object text. The last test covers sync positions, the wide-aspect check with
 * its 640 x 480 default, ValueAfterEquals, and collecting file-name values from an ini file.
 */
#include "project/source/ZylThirdSlide3.h"

#include <gtest/gtest.h>

#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/core/TestFolder.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TKeyPoint;
using projectfiles::TProjectWriter;
using projectfiles::TSlideMedia;

class ShowProjectUtilities : public TestFolder {};

// A Windows path is replaced by the project folder plus its file name only when the drive is
// followed by a backslash and that name exists in the folder. In "D:\x/pic.jpg" the last
// separator, of either kind, ends the folder.
TEST_F(ShowProjectUtilities, WindowsPathsMoveBesideTheProjectWhenTheFileIsThere) {
  MakeFile("pic.jpg");
  // The folder keeps a trailing slash, so each expected path is just the folder followed by the
  // file name.
  const UString folder = Path("") + u"/";
  const struct {
    UString Path;
    UString Expected;
  } cases[] = {
      {u"C:\\Shows\\pic.jpg", folder + u"pic.jpg"},
      {u"D:\\x/pic.jpg", folder + u"pic.jpg"},        // either separator ends the folder
      {u"C:\\Shows\\other.jpg", u"C:\\Shows\\other.jpg"},  // not beside the project
      {u"C:/Shows/pic.jpg", u"C:/Shows/pic.jpg"},      // no backslash after the drive
      {u"C:\\", u"C:\\"},                              // too short
      {u"/Users/a/pic.jpg", u"/Users/a/pic.jpg"},
  };
  for (const auto& c : cases) EXPECT_EQ(RelocateWindowsPath(c.Path, folder), c.Expected) << ToFileSystemName(c.Path);
}

// Minor version 9 keeps every path. From 10 on, the background option and the slide's image name
// move beside the project, but a key point's Mask keeps its Windows path.
TEST_F(ShowProjectUtilities, ProjectPathsAreRelocatedFromMinorVersion10OnOutsideKeyPoints) {
  MakeFile("pic.jpg");
  const UString windows = u"C:\\Shows\\pic.jpg";
  for (const int32_t minor : {9, 10}) {
    TProjectWriter writer;
    writer.Option(u"opt_background", windows)
        .Slide({.Media = TSlideMedia{.File = windows, .KeyPoints = {TKeyPoint{.Keys = {{u"Mask", windows}}}}}});
    TIniFile* project = writer.Document();
    // The minor version is written into the main section after the writer has built the document,
    // so it takes precedence over whatever the writer put there.
    IniWriteSectionInteger(project, kMainSection, kMinorVersionKey, minor);
    // Saving first makes the project file exist, which relocation needs: the missing.zyl case
    // below leaves every path alone.
    ASSERT_TRUE(writer.SaveTo(Path("show.zyl")));
    RelocateProjectPaths(project, Path("show.zyl"));

    const UString expected = minor > 9 ? Path("pic.jpg") : windows;
    EXPECT_EQ(IniReadSectionString(project, kMainSection, u"opt_background", u""), expected) << minor;
    // Slide1's first object holds the image object, and the image's first child is its key point.
    TIniObject* image = IniFirstObject(IniFirstObject(IniFindSection(project, u"Slide1")));
    EXPECT_EQ(IniReadString(image, u"ImageName", u""), expected) << minor;
    EXPECT_EQ(IniReadString(IniFirstObject(image), u"Mask", u""), windows) << minor;
  }
  // Without a project file, or without a project, nothing happens.
  TProjectWriter writer;
  writer.Option(u"opt_background", windows);
  RelocateProjectPaths(writer.Document(), Path("missing.zyl"));
  EXPECT_EQ(IniReadSectionString(writer.Document(), kMainSection, u"opt_background", u""), windows);
  // A null project must return without touching anything.
  RelocateProjectPaths(nullptr, Path("pic.jpg"));
}

// One key point is still static, while two key points anywhere in the tree are not, and the type
// name matches in either case. A nonzero DeltaTime makes a tree non-static unless deltas are
// ignored. A zero DeltaTime1 does not count, and a null tree counts as static.
TEST_F(ShowProjectUtilities, StaticTreesHaveAtMostOneKeyPointPerObjectAndNoDeltas) {
  const struct {
    const char* Text;
    bool IgnoreDeltas;
    bool Static;
  } cases[] = {
      {"object A:Image\n  object K1:KeyPoint\n  end\nend\n", false, true},
      {"object A:Image\n  object K1:KeyPoint\n  end\n  object K2:keypoint\n  end\nend\n", false, false},
      {"object A:Image\n  object B:Text\n    object K1:KeyPoint\n    end\n    object K2:KeyPoint\n    end\n  end\nend\n",
       true, false},
      {"object A:Image\n  object B:Text\n    DeltaTime2=40\n  end\nend\n", false, false},
      {"object A:Image\n  object B:Text\n    DeltaTime2=40\n  end\nend\n", true, true},
      {"object A:Image\n  object B:Text\n    DeltaTime1=0\n  end\nend\n", false, true},
  };
  for (const auto& c : cases) {
    TRef<TIniSection> section = MakeRef<TIniSection>();
    // Each char is widened on its own, which holds only for the ASCII text in these cases.
    ASSERT_TRUE(IniLoadFromBytes(section.Get(), TByteString::FromText(UString(c.Text, c.Text + strlen(c.Text)))));
    EXPECT_EQ(IsStaticObjectTree(IniFirstObject(section.Get()), c.IgnoreDeltas), c.Static) << c.Text;
  }
  EXPECT_TRUE(IsStaticObjectTree(nullptr, false));
}

TEST_F(ShowProjectUtilities, SyncPositionsAspectAndFileNameValues) {
  TProjectWriter writer(1920, 1080);
  writer.Slide({.Duration = 4000}).Slide({.Duration = 2500});
  // Sync positions add up slide durations: position 1 is 4000, and position 2 is 4000 + 2500 =
  // 6500. A null document and a position past the last slide both give 0.
  EXPECT_EQ(GetSlideSyncPos(0, nullptr), 0);
  EXPECT_EQ(GetSlideSyncPos(1, writer.Document()), 4000);
  EXPECT_EQ(GetSlideSyncPos(2, writer.Document()), 6500);
  EXPECT_EQ(GetSlideSyncPos(3, writer.Document()), 0);

  const struct {
    int32_t Width, Height;
    bool Wide;
  } aspects[] = {{1920, 1080, true}, {1280, 800, true}, {1000, 600, true}, {640, 480, false}, {1000, 1000, false}};
  for (const auto& a : aspects) {
    TProjectWriter frame(a.Width, a.Height);
    double ratio = 0;
    // The ratio is written whether or not the show counts as wide: 1.6 and above pass here, while
    // 4:3 and square frames do not.
    EXPECT_EQ(IsWideShowAspect(frame.Document(), ratio), a.Wide) << a.Width << "x" << a.Height;
    EXPECT_DOUBLE_EQ(ratio, static_cast<double>(a.Width) / a.Height);
  }
  double ratio = 0;
  TRef<TIniFile> empty = MakeRef<TIniFile>();
  // A document with no frame size falls back on 640 x 480, which is not wide.
  EXPECT_FALSE(IsWideShowAspect(empty.Get(), ratio));  // 640 x 480
  EXPECT_DOUBLE_EQ(ratio, 640.0 / 480.0);

  // Only the first '=' splits, and text without any '=' comes back whole.
  EXPECT_EQ(ValueAfterEquals(u"a=b=c"), u"b=c");
  EXPECT_EQ(ValueAfterEquals(u"plain"), u"plain");

  // Keys holding flnm are collected from every section, even when flnm is not at the start of the
  // key. The value loses everything up to its first '=', while other keys are skipped.
  MakeFile("files.ini", "[One]\nflnm_1=pic=/a/b.jpg\nother=x\n[Two]\nmyflnm_x=/c.png\n");
  TRef<TStringList> names = MakeRef<TStringList>();
  CollectFileNameValues(Path("files.ini"), names.Get());
  // A missing file adds nothing and leaves the names already collected in place.
  CollectFileNameValues(Path("missing.ini"), names.Get());
  ASSERT_EQ(names->ItemCount(), 2);
  EXPECT_EQ(names->TextAt(0), u"/a/b.jpg");
  EXPECT_EQ(names->TextAt(1), u"/c.png");
}

}  // namespace
}  // namespace tamrel
