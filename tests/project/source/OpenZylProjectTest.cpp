#include "project/source/OpenZylProject.h"

#include <gtest/gtest.h>

#include "core/streams/kpFileStream.h"
#include "formats/objtext/kxIni.h"
#include "formats/services/ProjectServices.h"
#include "project/files/kxVirtFileResSys.h"
#include "project/layout/kxZylProjectLayout.h"
#include "tests/core/TestFolder.h"
#include "tests/project/source/EffectStandIns.h"
#include "tests/projectfiles/ProjectWriter.h"

namespace tamrel {
namespace {

using projectfiles::TMusicItem;
using projectfiles::TProjectWriter;

class OpenProject : public TestFolder {
protected:
  // A project whose music item has an empty identifier.
  void WriteProject(const std::string& name, int32_t minorVersion = kMinorVersion) {
    // One slide and one music track whose item has an empty GUID, so the test can see the opener
    // fill it in.
    TProjectWriter writer;
    writer.MusicTrack({TMusicItem{.FileName = u"a.mp3", .Duration = 1000, .Keys = {{u"GUID", u""}}}});
    writer.Slide({});
    IniWriteSectionInteger(writer.Document(), kMainSection, kMinorVersionKey, minorVersion);
    ASSERT_TRUE(writer.SaveTo(Path(name)));
  }
  TRef<TIniFile> Open(const std::string& name, const UString& version = u"11.00") {
    // Both flags are set to true first, so a test can see that the open cleared them.
    fNewer = fConverted = true;
    return OpenProjectFile(Path(name), u"/buttons/", version, false, fNewer, fConverted, false);
  }
  // Reads the GUID of the first item of the first track under the Music object, or "missing" when
  // the key is absent.
  static UString MusicGUID(TIniFile* document) {
    TIniObject* music = IniFindObjectByClass(MainSection(document), kMusicClass);
    TIniObject* track = IniFirstObject(music);
    return IniReadString(IniFirstObject(track), u"GUID", u"missing");
  }

  bool fNewer = true, fConverted = true;
};

class OpenProjectWithChain : public OpenProject {
protected:
  standins::TInstalledStandIns fStandIns;
};

TEST_F(OpenProjectWithChain, FilesThatGiveNoDocumentOpenAsNilAndStayUntouched) {
  WriteProject("whole.zyl");
  const std::string whole = ReadFile("whole.zyl");
  // Inside the last object block, after its header line.
  const std::string cut = whole.substr(0, whole.find('\n', whole.rfind("object ")) + 1);
  // Each case must give a null document without throwing, clear both flags and leave the file's
  // bytes unchanged. The cut file keeps the text up to the header line of the last object block.
  const struct {
    const char* Name;
    std::string Bytes;
  } cases[] = {
      {"empty.zyl", ""},
      {"binary.zyl", std::string("\x00\x01\xFF\xFE\x89PNG\r\n\x1A\n\x00\x00", 14)},
      {"cut.zyl", cut},
  };
  for (const auto& c : cases) {
    MakeFile(c.Name, c.Bytes);
    TRef<TIniFile> document;
    EXPECT_NO_THROW(document = Open(c.Name)) << c.Name;
    EXPECT_EQ(document, nullptr) << c.Name;
    EXPECT_FALSE(fNewer) << c.Name;
    EXPECT_FALSE(fConverted) << c.Name;
    EXPECT_EQ(ReadFile(c.Name), c.Bytes) << c.Name;
  }
}

TEST_F(OpenProjectWithChain, CurrentProjectOpensUnchangedApartFromMusicIdentifiers) {
  WriteProject("show.zyl");
  const std::string before = ReadFile("show.zyl");
  TRef<TIniFile> first = Open("show.zyl");
  ASSERT_NE(first, nullptr);
  EXPECT_FALSE(fNewer);
  EXPECT_FALSE(fConverted);
  // Program version "11.00" asks for layout 1100, which equals kCurrentLayout, so no conversion
  // takes place.
  EXPECT_EQ(standins::LastChainCall().WantedVersion, 1100);
  TRef<TIniFile> second = Open("show.zyl");
  ASSERT_NE(second, nullptr);

  const UString guid = MusicGUID(first.Get());
  // 38 characters are 32 hex digits, four dashes and two braces.
  ASSERT_EQ(guid.size(), 38u);
  EXPECT_EQ(guid.front(), u'{');
  EXPECT_EQ(guid.back(), u'}');
  for (const char16_t c : guid) EXPECT_FALSE(c >= u'a' && c <= u'z') << "upper-case hex";
  // Each open makes new identifiers, so two opens of the same file differ.
  EXPECT_NE(guid, MusicGUID(second.Get()));

  // Opening never writes. Every object below "Music" got an identifier (the
  // track had none, the item an empty one); without them the document is the
  // file's content as the parser reads it.
  EXPECT_EQ(ReadFile("show.zyl"), before);
  TIniObject* track = IniFirstObject(IniFindObjectByClass(MainSection(first.Get()), kMusicClass));
  EXPECT_EQ(IniReadString(track, u"GUID", u"").size(), 38u);
  // Removes the GUID the opener gave the track and empties the item's again, so the document
  // should then match a plain parse of the file.
  IniDetachItem(IniFindItem(track, u"GUID"));
  IniWriteString(IniFirstObject(track), u"GUID", u"");
  ASSERT_TRUE(IniSaveToFile(first.Get(), Path("opened.zyl")));
  ASSERT_TRUE(IniSaveToFile(IniLoadFileObject(Path("show.zyl")).Get(), Path("parsed.zyl")));
  EXPECT_EQ(ReadFile("opened.zyl"), ReadFile("parsed.zyl"));
}

TEST_F(OpenProjectWithChain, VersionsOfTheDocumentAndOfTheProgram) {
  WriteProject("older.zyl", 33);
  TRef<TIniFile> older = Open("older.zyl");
  ASSERT_NE(older, nullptr);
  EXPECT_TRUE(fConverted);
  EXPECT_FALSE(fNewer);
  EXPECT_EQ(IniReadSectionString(older.Get(), kMainSection, u"convertedfrom", u""), u"33");

  WriteProject("newer.zyl", 35);
  TRef<TIniFile> newer = Open("newer.zyl");
  ASSERT_NE(newer, nullptr);
  EXPECT_TRUE(fNewer);
  EXPECT_FALSE(fConverted);
  EXPECT_EQ(IniReadSectionInteger(newer.Get(), kMainSection, kMinorVersionKey, 0), 35);

  WriteProject("show.zyl");
  // "11.01" asks for 1101. Version text with two dots, or with no digits, gives no document.
  EXPECT_NE(Open("show.zyl", u"11.01"), nullptr);
  EXPECT_EQ(standins::LastChainCall().WantedVersion, 1101);
  EXPECT_EQ(Open("show.zyl", u"11.0.1"), nullptr);
  // "10.00" asks for a version below 1100, so the current layout is refused.
  EXPECT_EQ(Open("show.zyl", u"eleven"), nullptr);
  // A program older than the layout gets no document.
  EXPECT_EQ(Open("show.zyl", u"10.00"), nullptr);
}

TEST_F(OpenProjectWithChain, MissingFileRaisesTheOpenError) {
  EXPECT_THROW(Open("missing.zyl"), EFileOpenError);
}

TEST_F(OpenProjectWithChain, ConvertersAskTheOpenerForButtonsAndEffectFlag) {
  WriteProject("show.zyl");
  bool newer = false, converted = false;
  // Passing true as the effect flag makes the converter's callback answer "1".
  OpenProjectFile(Path("show.zyl"), u"/themes/Buttons/", u"11.00", true, newer, converted, false);
  EXPECT_EQ(standins::LastChainCall().ButtonsFolder, u"/themes/Buttons/");
  EXPECT_EQ(standins::LastChainCall().IsEffect, u"1");
  // The last load's values answer; an unknown question leaves the text.
  UString text = u"kept";
  // Seven is no known question, so the text stays as it was.
  TOpenZylProjectFile::ExtraParams(static_cast<TConverterParamType>(7), text);
  EXPECT_EQ(text, u"kept");
  // The flag from the last load answers: "1" after the load above, and "0" after Open, which
  // passes false.
  TOpenZylProjectFile::ExtraParams(TConverterParamType::is_effect, text);
  EXPECT_EQ(text, u"1");
  Open("show.zyl");
  TOpenZylProjectFile::ExtraParams(TConverterParamType::is_effect, text);
  EXPECT_EQ(text, u"0");
}

// Without the effects library the text is read as it stands.
TEST_F(OpenProject, WithoutAChainDocumentsAreReadUnconverted) {
  // Without the hooks, minor version 35 still sets the newer flag but nothing is converted, and a
  // cut file still gives no document.
  WriteProject("show.zyl");
  EXPECT_NE(Open("show.zyl"), nullptr);
  EXPECT_FALSE(fNewer);
  WriteProject("newer.zyl", 35);
  EXPECT_NE(Open("newer.zyl"), nullptr);
  EXPECT_TRUE(fNewer);
  EXPECT_FALSE(fConverted);
  const std::string whole = ReadFile("show.zyl");
  MakeFile("cut.zyl", whole.substr(0, whole.find('\n', whole.rfind("object ")) + 1));
  EXPECT_EQ(Open("cut.zyl"), nullptr);
}

class MergeStoredEffects : public OpenProject {
protected:
  void SetUp() override {
    OpenProject::SetUp();
    // The store folder, with its Transitions subfolder, is registered as a resource store so that
    // %effects% expands into it.
    std::filesystem::create_directories(Native("store/Transitions"));
    BuildResourceStores({Path("store")}, 0);
  }
  void TearDown() override {
    FreeResourceStores();
    OpenProject::TearDown();
  }
  // A project or effects file whose library holds "wipe" at a revision.
  static TRef<TIniFile> WithWipe(int32_t revision, const UString& time) {
    // A document whose library holds one effect "wipe", with standard index 2 and the given
    // revision and time.
    TProjectWriter writer;
    writer.LibraryEffect({.Name = u"wipe", .StdIdx = 2, .Keys = {{u"revision", IntegerToText(revision)}, {u"time", time}}});
    return writer.Take();
  }

  standins::TInstalledStandIns fStandIns;
};

TEST_F(MergeStoredEffects, UserEffectsAreRewrittenOnlyWhenTheProjectUpdatedOne) {
  // The user file lies under the registered store's Transitions folder.
  const UString userFile = ExpandPathMacros(u"%effects%effectuser.ini");
  ASSERT_EQ(userFile, Path("store") + u"/Transitions/effectuser.ini");
  ASSERT_TRUE(IniSaveToFile(WithWipe(1, u"500").Get(), userFile));
  ASSERT_TRUE(IniSaveToFile(WithWipe(9, u"700").Get(), Path("store") + u"/Transitions/effectstore.ini"));
  const std::string stored = ReadFile("store/Transitions/effectuser.ini");

  // The project's newer effect goes to the user file; the store's still
  // newer one comes into the project; the store file is never written.
  TRef<TIniFile> project = WithWipe(5, u"600");
  // The user file has revision 1, the project 5 and the store 9. The user file takes the project's
  // 600, the project takes the store's 700, and the store file is not rewritten.
  MergeStoredEffectsIntoProject(project.Get());
  EXPECT_NE(ReadFile("store/Transitions/effectuser.ini"), stored);
  TRef<TIniFile> user = IniLoadFileObject(userFile);
  EXPECT_EQ(IniReadString(IniFindObject(EffectLibraryObject(user.Get()), u"wipe"), u"time", u""), u"600");
  EXPECT_EQ(IniReadString(IniFindObject(EffectLibraryObject(project.Get()), u"wipe"), u"time", u""), u"700");
  TRef<TIniFile> store = IniLoadFileObject(Path("store") + u"/Transitions/effectstore.ini");
  EXPECT_EQ(IniReadString(IniFindObject(EffectLibraryObject(store.Get()), u"wipe"), u"time", u""), u"700");

  // An older project changes nothing stored.
  const std::string updated = ReadFile("store/Transitions/effectuser.ini");
  TRef<TIniFile> old = WithWipe(0, u"100");
  // Revision 0 is below both stored effects, so the user file stays byte for byte the same.
  MergeStoredEffectsIntoProject(old.Get());
  EXPECT_EQ(ReadFile("store/Transitions/effectuser.ini"), updated);
  // The last manager the hook made was for the effect store.
  EXPECT_EQ(standins::ManagersMade().back(), TEffectDocumentKind::EffectStore);
}

TEST_F(MergeStoredEffects, MissingEffectFilesChangeNothing) {
  // With no effect files the project keeps its own effect and no user file is created; a null
  // project is also accepted without a throw.
  TRef<TIniFile> project = WithWipe(5, u"600");
  MergeStoredEffectsIntoProject(project.Get());
  EXPECT_EQ(IniReadString(IniFindObject(EffectLibraryObject(project.Get()), u"wipe"), u"time", u""), u"600");
  EXPECT_FALSE(std::filesystem::exists(Native("store/Transitions/effectuser.ini")));
  MergeStoredEffectsIntoProject(nullptr);
}

}  // namespace
}  // namespace tamrel
