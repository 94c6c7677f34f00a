// The variant slides a project's custom effects bring, and their files, read
// through the real effect manager the effects library installs: effects
// switched on or used by a slide count, others do not.
#include <gtest/gtest.h>

#include <filesystem>
#include <vector>

#include "core/text/kxStrings.h"
#include "formats/objtext/kxIni.h"
#include "project/document/ZylObjectUtils.h"
#include "project/program/ProgramTypes.h"
#include "tests/core/TestFolder.h"
#include "tests/effects/manager/EffectsTestKit.h"

namespace tamrel {
namespace {

using namespace effectstest;
using projectfiles::TProjectWriter;
using projectfiles::TTransition;

// Texts copies the text of each item in list order, so a whole list can be compared with one
// EXPECT_EQ.
std::vector<UString> Texts(TStringList* list) {
  std::vector<UString> texts;
  for (int32_t i = 0; i < list->ItemCount(); ++i) texts.push_back(list->TextAt(i));
  return texts;
}

class EffectSlideFilesTest : public TestFolder {
protected:
  // Each folder is created before SetZylProgramFolders is given its path, so every registered
  // program folder exists below the test folder.
  void SetUp() override {
    TestFolder::SetUp();
    for (const char* folder : {"res", "data/Versions/12.0", "cache", "docs", "app"})
      std::filesystem::create_directories(Native(folder));
    SetZylProgramFolders({Path("res"), Path("app"), Path("data"), Path("cache"), Path("docs")});
  }
  // Program types are finalized first, while the test folder still exists, and only then does the
  // base tear-down run.
  void TearDown() override {
    FinalizeProgramTypes();
    TestFolder::TearDown();
  }
};

TEST_F(EffectSlideFilesTest, CustomEffectsOnOrInUseBringTheirVariantSlides) {
  TProjectWriter writer;
  // Fly is switched on: "dir" = "101" matches both its slide keys (100 and 001), so fly_a and
  // fly_c both count. Used is all off ("000") but the second slide's transition names it. Idle is
  // off and unused, so idle_a must not appear.
  AddLibraryEffect(writer, u"Fly", u"custom",
                   {{u"key", u"dir"}, {u"sectionfield", u"dir"}, {u"dir", u"101"}, {u"slide_100", u"fly_a"},
                    {u"slide_001", u"fly_c"}});
  AddLibraryEffect(writer, u"Used", u"custom",
                   {{u"key", u"dir"}, {u"sectionfield", u"dir"}, {u"dir", u"000"}, {u"slide_100", u"used_a"}});
  AddLibraryEffect(writer, u"Idle", u"custom",
                   {{u"key", u"dir"}, {u"sectionfield", u"dir"}, {u"dir", u"000"}, {u"slide_100", u"idle_a"}});
  // "quick" has no library entry, so this slide brings no variant slide.
  writer.Slide({.Transition = TTransition{u"quick", 0, {}}});
  // The transition names "used" in lower case, yet it still makes the library effect "Used" count.
  writer.Slide({.Transition = TTransition{u"used", 700, {}}});
  TIniFile* document = writer.Document();
  MakeFile("bg.jpg");
  const UString background = Path("bg.jpg"), layer = Path("layer.png");
  // With bstyle 2 and CustomEffBg 1, the bfn value of fly_a's slide is reported as its background
  // file; bg.jpg exists on disk.
  IniWriteSectionString(document, u"effect_fly_a", u"bstyle", u"2");
  IniWriteSectionString(document, u"effect_fly_a", u"CustomEffBg", u"1");
  IniWriteSectionString(document, u"effect_fly_a", u"bfn", background);
  // used_a holds an image layer inside an object tree. layer.png is never created.
  TIniList* used = IniAddSection(document, u"effect_used_a");
  TRef<TIniObject> root = MakeRef<TIniObject>(used, u"Container", u"Root");
  TRef<TIniObject> image = MakeRef<TIniObject>(root.Get(), u"l", u"Image");
  IniWriteString(image.Get(), u"ImageName", layer);
  // idle.jpg belongs to an effect that does not count, so it must stay out of the file list.
  IniWriteSectionString(document, u"effect_idle_a", u"bfn", Path("idle.jpg"));

  TRef<TStringList> names = CollectEffectSlideNames(document);
  EXPECT_EQ(Texts(names.Get()), (std::vector<UString>{u"fly_a", u"fly_c", u"used_a"}));

  TRef<TStringList> files = MakeRef<TStringList>();
  CollectEffectFiles(document, files.Get(), false);
  EXPECT_EQ(Texts(files.Get()), (std::vector<UString>{background, layer})) << "missing files are listed too";

  // The slides still hold only images, so no video is reported yet.
  EXPECT_FALSE(ProjectContainsVideo(document, false));
  // The video object is added to used_a's tree, which belongs to an effect in use.
  TRef<TIniObject> video = MakeRef<TIniObject>(root.Get(), u"v", u"Video");
  IniWriteString(video.Get(), u"FileName", Path("clip.mp4"));
  EXPECT_TRUE(ProjectContainsVideo(document, false)) << "a video in a variant slide counts";
}

}  // namespace
}  // namespace tamrel
