/*
 * Tests a preset store that keeps two INI files, indexed 0 and 1, with one section per preset kind
 * and one object per preset id. Lookups try file 1 first and fall back to file 0, and ids match
 * without regard to case. Adding, changing and deleting presets mark their file as modified, and
 * the store writes only modified files, either on an explicit save or when it is released. The
 * free section functions and TPresetListSorter work on a single section and order names naturally.
 */
#include "effects/presets/kxZylPresetStore.h"

#include <gtest/gtest.h>

#include <set>

#include "core/text/kxCaseFolding.h"

#include "formats/objtext/kxIni.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

// Every preset here goes into this kind's section, so the kind doubles as the section name.
constexpr char16_t kKind[] = u"TextGlyphStyle";

class PresetStore : public TestFolder {
protected:
  // A preset file holding one preset of kKind.
  void WritePresetFile(const std::string& name, const UString& id, const UString& presetName, const UString& data) {
    TRef<TIniFile> document = MakeRef<TIniFile>();
    // The constructor places the object in the kind's section under the id, with an empty third
    // argument.
    TIniObject* preset = MakeRef<TIniObject>(IniAddSection(document.Get(), kKind), id, UString()).Get();
    IniWriteString(preset, u"name", presetName);
    IniWriteString(preset, u"data", data);
    ASSERT_TRUE(IniSaveToFile(document.Get(), Path(name)));
  }
  // File 0 lives in p0 and file 1 in p1; neither folder exists unless a test creates it.
  TRef<TPresetStore> Open() { return MakeRef<TPresetStore>(Path("p0/styles.ini"), Path("p1/styles.ini")); }
};

TEST_F(PresetStore, FileOneIsSearchedFirst) {
  std::filesystem::create_directories(Native("p0"));
  std::filesystem::create_directories(Native("p1"));
  WritePresetFile("p0/styles.ini", u"{A}", u"Zero", u"d0");
  WritePresetFile("p1/styles.ini", u"{a}", u"One", u"d1");
  WritePresetFile("p0/other.ini", u"{B}", u"Only zero", u"b0");
  TRef<TPresetStore> store = Open();
  // "One" comes from file 1 even though its id is written "{a}", so file 1 wins and ids match
  // without regard to case.
  EXPECT_EQ(store->ReadPresetValue(kKind, u"{A}", TPresetField::Name), u"One");
  EXPECT_EQ(store->ReadPresetValue(kKind, u"{A}", TPresetField::Data), u"d1");
  // other.ini is not one of the store's two files, so "{B}" is not found and the result is empty.
  EXPECT_EQ(store->ReadPresetValue(kKind, u"{B}", TPresetField::Name), u"");
  EXPECT_EQ(store->ReadPresetValue(u"Other", u"{A}", TPresetField::Name), u"");
  EXPECT_TRUE(store->SetPresetField(1, kKind, u"{A}", TPresetField::Data, u"weight=700"));
  EXPECT_EQ(store->ReadPresetValue(kKind, u"{A}", TPresetField::Data), u"weight=700");
  // SetPresetField changes only a preset that already exists and returns false for an unknown id.
  EXPECT_FALSE(store->SetPresetField(0, kKind, u"{missing}", TPresetField::Data, u"x"));
  EXPECT_TRUE(store->DeletePreset(1, kKind, u"{A}"));
  // Once the preset is deleted from file 1, the lookup falls back to file 0.
  EXPECT_EQ(store->ReadPresetValue(kKind, u"{A}", TPresetField::Name), u"Zero");
  EXPECT_FALSE(store->DeletePreset(1, kKind, u"{A}"));
}

TEST_F(PresetStore, AddingANameTwiceMovesThePresetToANewIdThatIsSaved) {
  UString first, second;
  {
    TRef<TPresetStore> store = Open();
    // Neither file exists yet, so file 0 starts empty and the first "Bold" gets a fresh id.
    first = store->AddPreset(0, kKind, u"Bold");
    ASSERT_TRUE(store->SaveAllPresets());
    EXPECT_FALSE(store->Modified(0));
    second = store->AddPreset(0, kKind, u"Bold");
    EXPECT_NE(first, second);
    EXPECT_EQ(store->ReadPresetValue(kKind, second, TPresetField::Name), u"Bold");
    // The earlier id no longer resolves, and the section still holds one preset.
    EXPECT_EQ(store->ReadPresetValue(kKind, first, TPresetField::Name), u"");
    EXPECT_EQ(PresetCount(store->GetPresetSection(0, kKind, false)), 1);
    EXPECT_TRUE(store->Modified(0));
  }
  // Written at release, with the second id.
  TRef<TPresetStore> reopened = Open();
  EXPECT_EQ(reopened->ReadPresetValue(kKind, second, TPresetField::Name), u"Bold");
  EXPECT_EQ(reopened->ReadPresetValue(kKind, first, TPresetField::Name), u"");
  // Only file 0 was modified, so releasing the store never creates file 1.
  EXPECT_FALSE(std::filesystem::exists(Native("p1/styles.ini")));
}

TEST_F(PresetStore, AnUnchangedStoreWritesNothing) {
  std::filesystem::create_directories(Native("p0"));
  WritePresetFile("p0/styles.ini", u"{A}", u"Zero", u"d0");
  const auto written = std::filesystem::last_write_time(Native("p0/styles.ini"));
  // The file's time is moved back an hour, so any rewrite would show up as a changed time.
  std::filesystem::last_write_time(Native("p0/styles.ini"), written - std::chrono::hours(1));
  {
    TRef<TPresetStore> store = Open();
    EXPECT_EQ(store->ReadPresetValue(kKind, u"{A}", TPresetField::Name), u"Zero");
    // With nothing modified, SaveAllPresets writes nothing and returns false.
    EXPECT_FALSE(store->SaveAllPresets());
  }
  EXPECT_EQ(std::filesystem::last_write_time(Native("p0/styles.ini")), written - std::chrono::hours(1));
  EXPECT_FALSE(std::filesystem::exists(Native("p1")));
}

TEST_F(PresetStore, AFileThatCannotBeWrittenStaysModified) {
  // "blocker" is a plain file, so no folder can be made under it; file 1 has no name and therefore
  // no document.
  MakeFile("blocker");
  TRef<TPresetStore> store = MakeRef<TPresetStore>(Path("blocker/sub/styles.ini"), UString());
  EXPECT_EQ(store->Document(1), nullptr);
  EXPECT_EQ(store->AddPreset(1, kKind, u"x"), u"");
  // SetPresetName returns true for an id that file 0 does not have, unlike SetPresetField above.
  EXPECT_TRUE(store->SetPresetName(0, kKind, u"{C}", u"Named"));
  EXPECT_FALSE(store->SavePresetFile(0));
  // The failed write leaves file 0 marked as modified.
  EXPECT_TRUE(store->Modified(0));
}

TEST_F(PresetStore, OpenUsesTheConfiguredFolders) {
  const auto saved = PresetStoreFolders;
  PresetStoreFolders = {Path("p0"), UString()};
  TRef<TPresetStore> store = OpenPresetStore(u"styles");
  // The global folders are put back right after opening, before the checks run.
  PresetStoreFolders = saved;
  // The file name is the configured folder plus the store name with ".ini"; an empty folder gives
  // an empty name and no document.
  EXPECT_EQ(store->FileName(0), Path("p0/styles.ini"));
  EXPECT_EQ(store->FileName(1), u"");
  EXPECT_EQ(store->Document(1), nullptr);
}

TEST_F(PresetStore, SectionOperationsAndNaturalOrder) {
  TRef<TPresetStore> store = Open();
  TIniList* section = store->GetPresetSection(0, kKind, true);
  // Adding "style 2" a second time finds the first one, so the section holds Style 10, style 2 and
  // Style 1 at indexes 0 to 2.
  for (const char16_t* name : {u"Style 10", u"style 2", u"Style 1", u"style 2"}) FindOrAddPresetByName(section, name);
  ASSERT_EQ(PresetCount(section), 3);
  MakeRef<TIniObject>(section, u"{tie}", UString());
  // The nameless "{tie}" object at index 3 gets a name that differs from index 2 only in case.
  RenamePresetAt(section, 3, u"STYLE 1");
  EXPECT_EQ(IndexOfPresetName(section, u"style 2"), 1);
  EXPECT_EQ(IndexOfPresetId(section, PresetIdAt(section, 2)), 2);
  // "{TIE}" finds "{tie}", so id lookups ignore case.
  EXPECT_EQ(IndexOfPresetId(section, u"{TIE}"), 3);
  EXPECT_EQ(IndexOfPresetName(section, u"none"), -1);
  // An index past the end gives an empty id rather than failing.
  EXPECT_EQ(PresetIdAt(section, 9), u"");

  TRef<TPresetListSorter> sorter = MakeRef<TPresetListSorter>(section);
  sorter->SortPresets();
  ASSERT_EQ(sorter->GetPresetCount(), 4);
  // Numbers by value, letters without regard to case: "style 2" before
  // "Style 10", and names that differ only in case tie (the sort's position
  // tie-break places them, in either order).
  EXPECT_EQ(sorter->GetPresetName(2), u"style 2");
  EXPECT_EQ(sorter->GetPresetName(3), u"Style 10");
  const std::set<UString> tied{sorter->GetPresetId(0), sorter->GetPresetId(1)};
  EXPECT_EQ(tied, (std::set<UString>{PresetIdAt(section, 2), u"{tie}"}));
  EXPECT_TRUE(SameTextIgnoreCase(sorter->GetPresetName(0), u"style 1"));
  EXPECT_TRUE(SameTextIgnoreCase(sorter->GetPresetName(1), u"style 1"));
  // Index 4 is one past the four sorted presets and gives an empty name.
  EXPECT_EQ(sorter->GetPresetName(4), u"");

  TIniList* numbered = store->GetPresetSection(0, u"Numbered", true);
  // The names here share one case, so the order depends only on the numbers: by value 1, 2, 10,
  // where plain text order would put 10 before 2.
  for (const char16_t* name : {u"Style 10", u"Style 2", u"Style 1"}) FindOrAddPresetByName(numbered, name);
  TRef<TPresetListSorter> byNumber = MakeRef<TPresetListSorter>(numbered);
  byNumber->SortPresets();
  EXPECT_EQ(byNumber->GetPresetName(0) + u"," + byNumber->GetPresetName(1) + u"," + byNumber->GetPresetName(2),
            u"Style 1,Style 2,Style 10");
  // A negative index gives an empty id.
  EXPECT_EQ(sorter->GetPresetId(-1), u"");
}

}  // namespace
}  // namespace tamrel
