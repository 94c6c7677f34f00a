/*
 * Checks the user effect manager, whose library is a project-writer document and whose slide
 * sources live at "<name>/<name>.effsrc" under the store's Transitions folder. Stored effects are
 * merged into a project both with the ZylEffManagerEx hooks initialized and with them finalized.
 * The tests cover a slide source built in memory when none exists, the fallback for an effect's
 * time, and saving, which copies pictures into the effect folder and writes "%store%" paths. They
 * also cover sources from a newer minor version, renaming, truncated sources, and deletion that
 * stays inside the Transitions folder.
 */
#include "effects/manager/ZylEffManagerEx.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

#include "effects/resources/zylEffResourceUtils2.h"
#include "project/source/OpenZylProject.h"
#include "tests/effects/resources/ResourceTestKit.h"

namespace tamrel::effectstest {
namespace {

// The user effects folder is the store's "Transitions" (where "%effects%"
// leads); the user library is made by the project writer.
class UserEffects : public ResourceFolderTest {
protected:
  void SetUp() override {
    ResourceFolderTest::SetUp();
    // Transitions is the folder the user manager reports as its resource folder. Slide sources are
    // written below it.
    std::filesystem::create_directories(Native("store/Transitions"));
  }
  // The manager is built over fLibrary's document as it is at the call, so tests add their library
  // effects first.
  TRef<TZYLEffectManager> UserManager() {
    return MakeRef<TZYLUserEffectManager>(MakeRef<TIniEffectManagerData>(fLibrary.Document()));
  }
  // A slide source for "abc" whose variant slide shows the picture.
  void WriteSlideSource(const std::string& picture, int32_t minorVersion = kMinorVersion) {
    projectfiles::TProjectWriter source;
    // The minor version goes into the main section, so a test can write a source that claims a
    // newer program.
    IniWriteSectionInteger(source.Document(), kMainSection, kMinorVersionKey, minorVersion);
    AddPicture(IniAddSection(source.Document(), u"effect_abc"), u"Pic", FromFileSystemName(picture));
    std::filesystem::create_directories(Native("store/Transitions/abc"));
    // The manager looks for the source of "abc" at exactly this path.
    ASSERT_TRUE(source.SaveTo(Path("store/Transitions/abc/abc.effsrc")));
  }
  // Every file below the test folder with its content.
  std::set<std::string> Snapshot() const {
    // Directories enter as bare paths and regular files as "path=content", so comparing two
    // snapshots catches any created, deleted or changed file.
    std::set<std::string> files;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(Native("")))
      files.insert(entry.path().string() + (entry.is_regular_file() ? "=" + ReadFile(entry.path().string()) : ""));
    return files;
  }

  // Holds the user library document. The loop test replaces it after each case so that "abc" is
  // not added twice.
  projectfiles::TProjectWriter fLibrary;
};

TEST_F(UserEffects, TheMergeFillsAProjectsEmptySlideFromTheSlideSourceOnlyWithTheHooks) {
  struct TCase {
    bool Hooks;
    bool Filled;
  };
  for (const TCase c : {TCase{true, true}, TCase{false, false}}) {
    SCOPED_TRACE(c.Hooks);
    AddLibraryEffect(fLibrary, u"abc", u"custom");
    // The library is saved as effectuser.ini inside Transitions, where the merge finds the stored
    // "abc".
    ASSERT_TRUE(fLibrary.SaveTo(Path("store/Transitions/effectuser.ini")));
    WriteSlideSource("/pictures/a.bmp");
    projectfiles::TProjectWriter project;
    AddLibraryEffect(project, u"abc", u"custom");
    // This empty effect_abc section is the project slide the merge may fill.
    IniAddSection(project.Document(), u"effect_abc");
    if (!c.Hooks) FinalizeZylEffManagerEx();

    const std::set<std::string> before = Snapshot();
    MergeStoredEffectsIntoProject(project.Document());
    // The hooks are initialized again at once, so later cases and tests run with them.
    if (!c.Hooks) InitializeZylEffManagerEx();
    EXPECT_EQ(U8(PictureOf(IniFindSection(project.Document(), u"effect_abc"), u"Pic")),
              c.Filled ? "/pictures/a.bmp" : "<none>");
    // The merge only changes the project document in memory; no file below the test folder may
    // change.
    EXPECT_EQ(Snapshot(), before);
    fLibrary = projectfiles::TProjectWriter();
  }
}

TEST_F(UserEffects, AnEffectWithoutSlideSourceGetsOneInMemory) {
  AddLibraryEffect(fLibrary, u"fresh", u"custom", {{u"time", u"1500"}});
  TRef<TZYLEffectManager> manager = UserManager();
  // The resource folder is reported with a trailing slash.
  EXPECT_EQ(U8(manager->GetResourceFolder()), U8(Path("store/Transitions")) + "/");
  auto* effect = dynamic_cast<TUserEffectProp*>(manager->FindEffect(u"fresh"));
  ASSERT_NE(effect, nullptr);
  // The source file name is derived from the effect name even though no such file exists.
  EXPECT_EQ(U8(effect->GetSourceFileName()), U8(Path("store/Transitions/fresh/fresh.effsrc")));

  // Passing true makes the manager build an empty slide in memory: no keys and no objects. The
  // folder "fresh" is created but stays empty, because nothing is written to disk.
  TIniList* slide = effect->GetVariantSlide(0, true);
  ASSERT_NE(slide, nullptr);
  EXPECT_EQ(slide->KeyedCount(), 0);
  EXPECT_EQ(IniFirstObject(slide), nullptr);
  EXPECT_TRUE(std::filesystem::is_directory(Native("store/Transitions/fresh")));
  EXPECT_TRUE(std::filesystem::is_empty(Native("store/Transitions/fresh")));
  TIniFile* source = effect->SourceDocument();
  // The in-memory source has two sections: a non-empty main section and the slide section returned
  // above.
  ASSERT_EQ(IniSectionListCount(source->Sections()), 2);
  EXPECT_GT(IniFindSection(source, kMainSection)->Count(), 0);
  EXPECT_EQ(IniFindSection(source, u"effect_fresh"), slide);
  // Not loaded again: the same section answers.
  EXPECT_EQ(effect->GetVariantSlide(0, false), slide);
}

TEST_F(UserEffects, ALibraryEffectsOwnTimeIsItsTime) {
  struct TCase {
    const char16_t* Time;
    int32_t Expected;
  };
  // A numeric "time" is taken as it is, a non-numeric one gives 0, and without the key the library
  // time of 2000 applies.
  for (const TCase c : {TCase{u"1500", 1500}, TCase{u"soon", 0}, TCase{nullptr, 2000}}) {
    SCOPED_TRACE(c.Expected);
    projectfiles::TProjectWriter library;
    library.LibraryTime(2000);
    AddLibraryEffect(library, u"abc", u"custom");
    if (c.Time) IniWriteString(IniFindObject(EffectLibraryObject(library.Document()), u"abc"), u"time", c.Time);
    TRef<TZYLEffectManager> manager = MakeRef<TZYLUserEffectManager>(MakeRef<TIniEffectManagerData>(library.Document()));
    EXPECT_EQ(manager->FindEffect(u"abc")->GetTime(), c.Expected);
  }
}

TEST_F(UserEffects, SaveStoresTheFilesAndWritesTheSlideSource) {
  WriteSlideSource(U8(Path("pictures/a.bmp")));
  WriteBmp("pictures/a.bmp", 4, 4, 0xFFFF0000);
  AddLibraryEffect(fLibrary, u"abc", u"custom");
  TRef<TZYLEffectManager> manager = UserManager();
  TEffectProp* effect = manager->FindEffect(u"abc");
  // Before the slide source is loaded there is nothing to save, so the call returns false and
  // creates no file.
  EXPECT_FALSE(SaveEffectSource(effect, Path("unloaded.effsrc")));
  EXPECT_FALSE(Exists("unloaded.effsrc"));
  ASSERT_NE(effect->GetVariantSlide(0, true), nullptr);

  // Save copies a.bmp into the effect folder and rewrites the picture path as
  // "%store%/Transitions/abc/a.bmp".
  effect->Save();
  EXPECT_EQ(ReadFile("store/Transitions/abc/a.bmp"), ReadFile("pictures/a.bmp"));
  TRef<TIniFile> written = MakeRef<TIniFile>();
  ASSERT_TRUE(written->LoadFromFile(Path("store/Transitions/abc/abc.effsrc")));
  EXPECT_EQ(U8(PictureOf(IniFindSection(written.Get(), u"effect_abc"), u"Pic")), "%store%/Transitions/abc/a.bmp");
  EXPECT_EQ(U8(effect->GetValue(kMinorVersionKey)), std::to_string(kMinorVersion));

  EXPECT_TRUE(SaveEffectSource(effect, Path("copy.effsrc")));
  EXPECT_EQ(ReadFile("copy.effsrc"), ReadFile("store/Transitions/abc/abc.effsrc"));
  // An effect of the plain manager over the same library has no slide source, so saving it fails.
  EXPECT_FALSE(SaveEffectSource(ManagerOver(fLibrary.Document())->FindEffect(u"abc"), Path("plain.effsrc")));
}

TEST_F(UserEffects, ASlideSourceOfANewerProgramIsUsed) {
  // The source's minor version is one above the program's, yet its picture is still read.
  WriteSlideSource("/pictures/a.bmp", kMinorVersion + 1);
  AddLibraryEffect(fLibrary, u"abc", u"custom");
  TRef<TZYLEffectManager> manager = UserManager();
  EXPECT_EQ(U8(PictureOf(manager->FindEffect(u"abc")->GetVariantSlide(0, true), u"Pic")), "/pictures/a.bmp");
}

TEST_F(UserEffects, RenamingDropsTheLoadedSource) {
  WriteSlideSource("/pictures/a.bmp");
  AddLibraryEffect(fLibrary, u"abc", u"custom");
  TRef<TZYLEffectManager> manager = UserManager();
  auto* effect = dynamic_cast<TUserEffectProp*>(manager->FindEffect(u"abc"));
  ASSERT_NE(effect->GetVariantSlide(0, true), nullptr);
  ASSERT_NE(effect->SourceDocument(), nullptr);
  // Renaming drops the loaded document, and the source path follows the new name.
  effect->SetNameAndKind(u"def", u"custom");
  EXPECT_EQ(effect->SourceDocument(), nullptr);
  EXPECT_EQ(U8(effect->GetSourceFileName()), U8(Path("store/Transitions/def/def.effsrc")));
}

TEST_F(UserEffects, ASlideSourceThatCannotBeReadGivesNoVariants) {
  // A source cut inside its picture object, as a write that broke off.
  WriteSlideSource("/pictures/a.bmp");
  const std::string text = ReadFile("store/Transitions/abc/abc.effsrc");
  const size_t object = text.find("Pic");
  ASSERT_NE(object, std::string::npos);
  // The file keeps everything up to and including the line that holds "Pic", so the picture object
  // is left unclosed.
  MakeFile("store/Transitions/abc/abc.effsrc", text.substr(0, text.find('\n', object) + 1));
  AddLibraryEffect(fLibrary, u"abc", u"custom");
  TRef<TZYLEffectManager> manager = UserManager();
  auto* effect = dynamic_cast<TUserEffectProp*>(manager->FindEffect(u"abc"));
  EXPECT_EQ(effect->GetVariantSlide(0, true), nullptr);
  EXPECT_EQ(effect->SourceDocument(), nullptr);
}

TEST_F(UserEffects, DeletingAnEffectDeletesItsFolderAndNothingOutside) {
  struct TCase {
    const char16_t* Name;
    const char* Folder;
    bool FolderGoes;
  };
  // "../victim" would resolve to store/victim, outside Transitions. "nofolder" has no folder on
  // disk at all.
  const TCase cases[] = {
      {u"abc", "store/Transitions/abc", true},
      {u"nofolder", nullptr, false},
      {u"../victim", "store/victim", false},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(U8(c.Name));
    projectfiles::TProjectWriter library;
    AddLibraryEffect(library, c.Name, u"custom");
    if (c.Folder) {
      std::filesystem::create_directories(Native(std::string(c.Folder) + "/sub"));
      MakeFile(std::string(c.Folder) + "/sub/keep.bmp", "data");
    }
    TRef<TZYLEffectManager> manager = MakeRef<TZYLUserEffectManager>(MakeRef<TIniEffectManagerData>(library.Document()));
    TEffectProp* effect = manager->FindEffect(c.Name);
    ASSERT_NE(effect, nullptr);
    // A name that could leave the folder has no slide source to make or save.
    if (!c.FolderGoes && c.Folder) {
      EXPECT_EQ(effect->GetVariantSlide(0, true), nullptr);
      effect->Save();
    }
    // Deletion succeeds in every case, including when there is no folder.
    EXPECT_TRUE(manager->DeleteEffect(effect));
    EXPECT_EQ(manager->IndexOfEffect(c.Name), -1);
    // Only "abc" loses its folder; the folder made for "../victim" remains.
    if (c.Folder) { EXPECT_EQ(Exists(c.Folder), !c.FolderGoes); }
  }
  // The file outside Transitions keeps its content, Save wrote no victim.effsrc next to it, and no
  // victim folder appears under Transitions.
  EXPECT_EQ(ReadFile("store/victim/sub/keep.bmp"), "data");
  EXPECT_FALSE(Exists("store/victim/victim.effsrc"));
  EXPECT_FALSE(Exists("store/Transitions/victim"));
}

}  // namespace
}  // namespace tamrel::effectstest
