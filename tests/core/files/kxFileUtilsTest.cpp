/*
 * Checks the path helpers and the folder macros against tables of inputs and expected results, and
 * checks the folder snapshot against a real folder that changes between rescans. The folder-macro
 * tests point TMPDIR, XDG_CONFIG_HOME and two variables of their own into the test's folder. On
 * teardown they finalize the file utilities, restore the environment and initialize again, so the
 * next test starts from a macro table built from the original variables. The snapshot tests record
 * which entries each rescan reports as added or removed. They also compare the entry objects of
 * successive scans to tell kept entries from replaced ones.
 */
#include "core/files/kxFileUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>
#include <map>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/files/linuxFolders.h"
#include "tests/core/ScopedEnv.h"
#include "tests/core/TestFolder.h"
#include "tests/core/TextHelpers.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// --- Relative paths and separators -------------------------------------------------

TEST(RelativePaths, ExpandAgainstABase) {
  // Each "../" step in Path removes one folder from Base: "/a/b/c" with "../../x/y" drops c and b,
  // giving "/a/x/y". Stepping past the top leaves an empty base, so "/a" with "../../x" gives "x".
  // With '\' as the separator, a backslash base still comes out with '/', so "\a\b" with "..\..\x"
  // gives "/x".
  const struct {
    UString Base, Path;
    char16_t Separator;
    UString Expanded;
  } cases[] = {
      {u"/a/b/", u"../x", u'/', u"/a/x"},
      {u"/a/b", u"../", u'/', u"/a"},
      {u"/a", u"../../x", u'/', u"x"},
      {u"/a/b", u"c/d", u'/', u"/a/b/c/d"},
      {u"/a/b/", u"c", u'/', u"/a/b/c"},
      {u"/a/b", u"", u'/', u"/a/b"},
      {u"/a/b", u"/abs/p", u'/', u"/abs/p"},
      {u"/a/b/c", u"../../x/y", u'/', u"/a/x/y"},
      {u"/a/b", u"..//x", u'/', u"/a/x"},     // one '/' after the steps is skipped
      {u"/a/b", u"..///x", u'/', u"/a/x"},    // and JoinPath takes the next
      {u"/a/b", u"..", u'/', u"/a/b/.."},     // a lone ".." is no step
      {u"/a/b", u"./x", u'/', u"/a/b/./x"},
      {u"/a/b", u"..\\x", u'\\', u"/a/x"},
      {u"\\a\\b", u"..\\..\\x", u'\\', u"/x"},
      {u"/a/b", u"..\\x", u'/', u"/a/b/..\\x"},  // '\' is a name character for '/'
      {u"", u"../x", u'/', u"x"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ExpandRelativePath(c.Base, c.Path, c.Separator), c.Expanded)
        << Utf8(c.Base) << " + " << Utf8(c.Path);
}

// AppFolder has no trailing slash, so one is inserted before the relative part, while
// GetCurrentFolder(true) already ends in one. The boolean of ExpandRelativeToAppOrCurrent picks
// the application folder (true) or the current folder (false) as the base.
TEST(RelativePaths, AppOrCurrentFolder) {
  EXPECT_EQ(ExpandAppRelativePath(u"x/y", u'/'), AppFolder + u"/x/y");
  EXPECT_EQ(ExpandAppRelativePath(u"../x", u'/'), ExtractFolderPart(AppFolder, false) + u"/x");
  EXPECT_EQ(ExpandRelativeToAppOrCurrent(u"x", true, u'/'), AppFolder + u"/x");
  EXPECT_EQ(ExpandRelativeToAppOrCurrent(u"x", false, u'/'), GetCurrentFolder(true) + u"x");
}

// SetTrailingSlash adds or drops at most one slash: "a//" loses only its last one, "/" without it
// becomes empty, and empty text gets no slash added.
TEST(PathHelpers, TrailingSlashRootAndSeparators) {
  const struct {
    UString Path, With, Without;
  } slashes[] = {{u"", u"", u""}, {u"a", u"a/", u"a"}, {u"a/", u"a/", u"a"}, {u"/", u"/", u""}, {u"a//", u"a//", u"a/"}};
  for (const auto& c : slashes) {
    UString with = c.Path, without = c.Path;
    SetTrailingSlash(with, true);
    SetTrailingSlash(without, false);
    EXPECT_EQ(with, c.With) << Utf8(c.Path);
    EXPECT_EQ(without, c.Without) << Utf8(c.Path);
  }
  // Two slashes still count as the root, but empty text does not.
  EXPECT_TRUE(IsRootPath(u"/"));
  EXPECT_TRUE(IsRootPath(u"//"));
  EXPECT_FALSE(IsRootPath(u"/a"));
  EXPECT_FALSE(IsRootPath(u""));
  // Only the first character decides: empty text or a leading '/' means '/', anything else means a
  // backslash, as "a/b" shows.
  EXPECT_EQ(PathSeparatorOf(u""), u'/');
  EXPECT_EQ(PathSeparatorOf(u"/a"), u'/');
  EXPECT_EQ(PathSeparatorOf(u"a/b"), u'\\');
  UString path = u"a\\b\\\\c";
  BackslashesToSlashes(path);
  EXPECT_EQ(path, u"a/b//c");
}

TEST(PathHelpers, ReplaceInvalidNameChars) {
  UString name = u"a:b/c";
  // ':' and '/' are each replaced, and the return value counts the replacements.
  EXPECT_EQ(ReplaceInvalidNameChars(name, u'_'), 2);
  EXPECT_EQ(name, u"a_b_c");
  // Both the tab and the NUL become spaces rather than the given character, and only the backslash
  // takes '-'. All three still count, so the result is 3.
  name = UString(u"x\ty\\z") + char16_t(0) + u"\u00E9";
  EXPECT_EQ(ReplaceInvalidNameChars(name, u'-'), 3);
  EXPECT_EQ(name, u"x y-z \u00E9");
}

TEST(PathHelpers, AsciiUpperToBuffer) {
  uint8_t buffer[6] = {};
  // The second argument is the buffer's highest index and the fourth a 1-based start in the text.
  // Index 5 allows six bytes, start 1 is the first character, and the non-ASCII é comes out as the
  // given '?'.
  EXPECT_EQ(AsciiUpperToBuffer(buffer, 5, u"ab\u00E9z9-", 1, 10, '?'), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "AB?Z9-");
  uint8_t small[3] = {};
  // From start 2 ('b'), highest index 2 lets three characters in: "BCD".
  EXPECT_EQ(AsciiUpperToBuffer(small, 2, u"abcdef", 2, 10, '?'), 3);  // the buffer's limit
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 3), "BCD");
  EXPECT_EQ(AsciiUpperToBuffer(small, 2, u"abc", 3, 5, '?'), 1);      // the text's limit
  EXPECT_EQ(small[0], 'C');
  // A start beyond the text's end copies nothing and returns 0.
  EXPECT_EQ(AsciiUpperToBuffer(small, 2, u"abc", 9, 5, '?'), 0);
}

// --- Folder macros -----------------------------------------------------------------------

// TMPDIR, the config home and two variables of the test's own point into its
// folder; the macro table is restored afterwards.
class FolderMacrosTest : public TestFolder {
protected:
  // NOSUCHNAME is given a name only, so lookups of %NOSUCHNAME% below find no value.
  void SetUp() override {
    TestFolder::SetUp();
    fs::create_directories(Native("tmp"));
    fs::create_directories(Native("config"));
    fEnv.emplace_back("TMPDIR", Native("tmp").string());
    fEnv.emplace_back("XDG_CONFIG_HOME", Native("config").string());
    fEnv.emplace_back("TAMREL_TEST_FOLDER", Native("env").string());
    fEnv.emplace_back("TAMREL_TEST_MACRO_TEXT", "%TEMP%");
    fEnv.emplace_back("NOSUCHNAME");
  }
  // Finalizing before the variables are restored and initializing after them makes the utilities
  // rebuild their table from the restored environment.
  void TearDown() override {
    FinalizeKxFileUtils();
    fEnv.clear();
    InitializeKxFileUtils();
    TestFolder::TearDown();
  }
  // A list, so appending a variable never moves the scoped objects already made.
  std::list<TScopedEnv> fEnv;
};

TEST_F(FolderMacrosTest, ResolveConfigPath) {
  const UString tmp = Path("tmp");
  const UString config = Path("config");
  const UString env = Path("env");
  const UString parent = ExtractFolderPart(AppFolder, false);
  const UString bundleName = ExtractNamePart(BundlePath);
  // The returning and in-place forms must agree on each case. Backslashes become slashes, and a
  // leading known macro is replaced without regard to case. An unknown or unclosed macro stays as
  // text, and a result that is still relative goes under AppFolder.
  const struct {
    UString Configured, Resolved;
  } cases[] = {
      {u"Resources\\styles.txt", AppFolder + u"/Resources/styles.txt"},
      {u"%APPPATH%/x", AppFolder + u"/x"},
      {u"%NOSUCHNAME%/x", AppFolder + u"/%NOSUCHNAME%/x"},
      {u"%TEMP%\\a", tmp + u"/a"},
      {u"%temp%/a", tmp + u"/a"},
      {u"%TARGETOS%", AppFolder + u"/linux"},
      {u"%APPNAME%.log", AppFolder + u"/" + bundleName + u".log"},
      {u"%EXENAME%/Contents", BundlePath + u"/Contents"},
      {u"%APPDATA%/p", config + u"/p"},
      {u"%LocalAppData%/p", config + u"/p"},
      {u"%PROGRAMDATA%/p", config + u"/p"},
      // Without its slash the root is an empty value: the macro stays.
      {u"%SYSTEMROOT%/etc", AppFolder + u"/%SYSTEMROOT%/etc"},
      {u"%TAMREL_TEST_FOLDER%/y", env + u"/y"},
      {u"%TEMP%/%TAMREL_TEST_FOLDER%", tmp + u"/" + env},
      // An inserted value is not scanned again.
      {u"%TAMREL_TEST_MACRO_TEXT%/x", AppFolder + u"/%TEMP%/x"},
      {u"%TEMP", AppFolder + u"/%TEMP"},
      {u"%%/x", AppFolder + u"/%%/x"},
      {u"../x", parent + u"/x"},
      {u"..\\..\\x", ExtractFolderPart(parent, false) + u"/x"},
      {u"/abs/p", u"/abs/p"},
      {u"\\abs\\p", u"/abs/p"},
      // Repeated separators are kept, except the one after "../" steps.
      {u"a\\\\b", AppFolder + u"/a//b"},
      {u"..//x", parent + u"/x"},
      {u"%TEMP%//x", tmp + u"//x"},
      {u"", AppFolder},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveConfigPath(c.Configured), c.Resolved) << Utf8(c.Configured);
    UString inPlace = c.Configured;
    ResolveConfigPathInPlace(inPlace);
    EXPECT_EQ(inPlace, c.Resolved) << Utf8(c.Configured);
  }
}

// The flag asks for a trailing slash, but only a name wrapped in percent signs gets it. An unknown
// name, empty text or a lone '%' gives empty text.
TEST_F(FolderMacrosTest, ExpandMacro) {
  EXPECT_EQ(ExpandMacro(u"%temp%", false), ExpandMacro(u"%TEMP%", false));
  EXPECT_EQ(ExpandMacro(u"%TEMP%", false), Path("tmp"));
  EXPECT_EQ(ExpandMacro(u"%TEMP%", true), Path("tmp/"));
  EXPECT_EQ(ExpandMacro(u"TARGETOS", true), u"linux");  // unwrapped: no slash, whatever the flag
  EXPECT_EQ(ExpandMacro(u"%TARGETOS%", true), u"linux/");
  // The root without its slash is empty, which is why %SYSTEMROOT%/etc above keeps the macro.
  EXPECT_EQ(ExpandMacro(u"%SYSTEMROOT%", false), u"");
  EXPECT_EQ(ExpandMacro(u"%SYSTEMROOT%", true), u"/");
  EXPECT_EQ(ExpandMacro(u"%APPPATH%", false), AppFolder);
  EXPECT_EQ(ExpandMacro(u"%TAMREL_TEST_FOLDER%", true), Path("env/"));
  EXPECT_EQ(ExpandMacro(u"TAMREL_TEST_FOLDER", true), Path("env"));
  EXPECT_EQ(ExpandMacro(u"%NOSUCHNAME%", true), u"");
  EXPECT_EQ(ExpandMacro(u"", false), u"");
  EXPECT_EQ(ExpandMacro(u"%", false), u"");
}

// With the leading-only flag, a macro counts only at the start, and only that one is replaced.
// Without the flag, an unknown macro is left and later ones are still expanded. The result says
// whether anything was replaced, so a path made only of an unknown macro gives false.
TEST_F(FolderMacrosTest, LeadingOnlyAndResultOfExpandFolderMacros) {
  UString path = u"x/%TEMP%";
  EXPECT_FALSE(ExpandFolderMacros(path, true));
  EXPECT_EQ(path, u"x/%TEMP%");
  path = u"%TEMP%/%TEMP%";
  EXPECT_TRUE(ExpandFolderMacros(path, true));
  EXPECT_EQ(path, Path("tmp") + u"/%TEMP%");
  path = u"%NOSUCHNAME%/%TEMP%";
  EXPECT_TRUE(ExpandFolderMacros(path, false));
  EXPECT_EQ(path, u"%NOSUCHNAME%/" + Path("tmp"));
  path = u"%NOSUCHNAME%";
  EXPECT_FALSE(ExpandFolderMacros(path, false));
}

TEST_F(FolderMacrosTest, RegisteredMacros) {
  UString value = u"stale";
  // A failed lookup also clears the output value.
  EXPECT_FALSE(GetFolderMacro(u"MYDIR", value));
  EXPECT_EQ(value, u"");

  // Names are stored and looked up without regard to case or surrounding percent signs, and
  // setting a name again replaces its value.
  EXPECT_TRUE(SetFolderMacro(u"MYDIR", u"/some/where", false));
  EXPECT_TRUE(GetFolderMacro(u"%mydir%", value));
  EXPECT_EQ(value, u"/some/where");
  EXPECT_EQ(ResolveConfigPath(u"%MyDir%\\x"), u"/some/where/x");
  EXPECT_TRUE(SetFolderMacro(u"%MYDIR%", u"/else", false));  // replaces
  EXPECT_EQ(ExpandMacro(u"%MYDIR%", true), u"/else/");

  // Resolved values must name an existing folder.
  EXPECT_FALSE(SetFolderMacro(u"LATER", FromFileSystemName(Native("missing").string()), true));
  EXPECT_FALSE(GetFolderMacro(u"LATER", value));
  fs::create_directories(Native("env/lib"));
  // The resolved value expands the macro, turns backslashes into slashes and drops the trailing
  // separator, giving env/lib.
  EXPECT_TRUE(SetFolderMacro(u"LATER", u"%TAMREL_TEST_FOLDER%\\lib\\", true));
  EXPECT_TRUE(GetFolderMacro(u"LATER", value));
  EXPECT_EQ(value, Path("env/lib"));
  // An empty name is refused.
  EXPECT_FALSE(SetFolderMacro(u"", u"/x", false));

  // Fixed macros come before the table.
  EXPECT_TRUE(SetFolderMacro(u"TEMP", u"/not/used", false));
  EXPECT_EQ(ExpandMacro(u"%TEMP%", false), Path("tmp"));
}

// LIBPATH exists only when DOVURU's folder holds ZylX/Common at initialization. A second
// initialization after the folder is made finds it, and with DOVURU unset there is no LIBPATH at
// all.
TEST_F(FolderMacrosTest, LibraryPathComesFromTheDevelopmentTree) {
  FinalizeKxFileUtils();
  {
    TScopedEnv tree("DOVURU", Native("tree").string());
    InitializeKxFileUtils();
    EXPECT_EQ(ResolveConfigPath(u"%LIBPATH%/x"), AppFolder + u"/%LIBPATH%/x");  // no such folder yet

    fs::create_directories(Native("tree/ZylX/Common"));
    InitializeKxFileUtils();
    EXPECT_EQ(ResolveConfigPath(u"%LIBPATH%\\styles"), Path("tree/ZylX/Common/styles"));
  }
  FinalizeKxFileUtils();
  TScopedEnv noTree("DOVURU");
  InitializeKxFileUtils();
  UString value;
  EXPECT_FALSE(GetFolderMacro(u"LIBPATH", value));
}

// --- Sub-folders and snapshots -------------------------------------------------------------

using SubFoldersTest = TestFolder;

// The flag admits hidden folders, those named with a leading '.'. A missing path or a plain file
// reports none.
TEST_F(SubFoldersTest, HasSubFolders) {
  MakeFile("file");
  EXPECT_FALSE(HasSubFolders(Path(""), true));
  fs::create_directories(Native(".hidden"));
  EXPECT_FALSE(HasSubFolders(Path(""), false));
  EXPECT_TRUE(HasSubFolders(Path(""), true));
  fs::create_directories(Native("visible"));
  EXPECT_TRUE(HasSubFolders(Path(""), false));
  EXPECT_FALSE(HasSubFolders(Path("missing"), true));
  EXPECT_FALSE(HasSubFolders(Path("file"), true));
}

// Records what a rescan reports; entries whose names begin with '~' do not
// take part.
class TRecordingSnapshot : public TFolderSnapshot {
public:
  // Refused entries are neither counted nor reported, as the "~skipped" file shows below.
  bool Accept(TFileInfo* entry) override { return entry->Params.Name.front() != u'~'; }
  void ItemAdded(TFileInfo* entry) override { Added.push_back(Utf8(entry->Params.Name)); }
  void ItemRemoved(TFileInfo* entry) override { Removed.push_back(Utf8(entry->Params.Name)); }

  void Forget() {
    Added.clear();
    Removed.clear();
  }
  // Name -> entry object of the last scan.
  std::map<std::string, TFileInfo*> Objects() const {
    std::map<std::string, TFileInfo*> objects;
    // Keyed by exact name, so two maps compare equal only when the same entry objects survived
    // under the same names.
    for (int32_t i = 0; i < Count(); ++i) objects[Utf8(GetItem(i)->Params.Name)] = GetItem(i);
    return objects;
  }

  // Filled by the callbacks during Rescan and emptied by Forget before each one.
  std::vector<std::string> Added, Removed;
};

class FolderSnapshotTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    fs::create_directories(Native("watched"));
  }
  void Make(const std::string& name, const std::string& contents = "x") { MakeFile("watched/" + name, contents); }
  void Remove(const std::string& name) { fs::remove(Native("watched/" + name)); }
  // Rescan returns whether any entry was added or removed. The recorded lists are emptied first,
  // so each check sees only this scan's reports.
  bool Rescan() {
    fSnapshot->Forget();
    return fSnapshot->Rescan(Path("watched"));
  }

  // One snapshot lives through the whole test, so each rescan is compared against the previous
  // one.
  TRef<TRecordingSnapshot> fSnapshot = MakeRef<TRecordingSnapshot>();
};

using Names = std::vector<std::string>;

TEST_F(FolderSnapshotTest, ReportsAddedAndRemovedEntriesAndKeepsUnchangedObjects) {
  Make("a");
  Make("b");
  Make("c");
  Make("~skipped");
  EXPECT_TRUE(Rescan());
  EXPECT_EQ(fSnapshot->Count(), 3);
  auto added = fSnapshot->Added;
  std::sort(added.begin(), added.end());
  EXPECT_EQ(added, (Names{"a", "b", "c"}));
  const auto first = fSnapshot->Objects();

  // With nothing changed, a rescan reports nothing, returns false and keeps every object.
  EXPECT_FALSE(Rescan());
  EXPECT_TRUE(fSnapshot->Added.empty() && fSnapshot->Removed.empty());
  EXPECT_EQ(fSnapshot->Objects(), first);

  Remove("a");
  Make("d");
  EXPECT_TRUE(Rescan());
  EXPECT_EQ(fSnapshot->Added, Names{"d"});
  EXPECT_EQ(fSnapshot->Removed, Names{"a"});
  const auto second = fSnapshot->Objects();
  EXPECT_EQ(second.size(), 3u);
  // Entries that stayed keep their objects; only the added and removed ones change.
  EXPECT_EQ(second.at("b"), first.at("b"));
  EXPECT_EQ(second.at("c"), first.at("c"));

  // The positions moved up when "a" went: the keys must still match.
  EXPECT_FALSE(Rescan());
  EXPECT_EQ(fSnapshot->Objects(), second);

  // Created again after a scan that saw it gone: added again.
  Make("a");
  EXPECT_TRUE(Rescan());
  EXPECT_EQ(fSnapshot->Added, Names{"a"});
  EXPECT_TRUE(fSnapshot->Removed.empty());
}

TEST_F(FolderSnapshotTest, ChangedEntriesAreReplacedWithoutCountingAsAChange) {
  Make("song.mp3", "x");
  Make("Photo.JPG", "x");
  Make("same", "x");
  ASSERT_TRUE(Rescan());
  const auto before = fSnapshot->Objects();

  // A new size or a change of letter case replaces the entry object without reporting an add or
  // remove, so Rescan returns false. A file with the same size keeps its object even though its
  // contents changed.
  Make("song.mp3", "longer");           // another size
  fs::rename(Native("watched/Photo.JPG"), Native("watched/photo.jpg"));  // same key, another name
  Make("same", "y");                    // same size
  EXPECT_FALSE(Rescan());
  EXPECT_TRUE(fSnapshot->Added.empty() && fSnapshot->Removed.empty());
  const auto after = fSnapshot->Objects();
  ASSERT_EQ(after.size(), 3u);
  EXPECT_NE(after.at("song.mp3"), before.at("song.mp3"));
  EXPECT_EQ(after.at("song.mp3")->Params.Size, 6);
  // The key ignores case, so the renamed file is the same entry under its new name.
  EXPECT_EQ(after.count("Photo.JPG"), 0u);
  EXPECT_NE(after.at("photo.jpg"), before.at("Photo.JPG"));
  EXPECT_EQ(after.at("same"), before.at("same"));
}

// A folder that no longer exists counts as empty: every entry is reported removed, and the next
// scan has nothing left to report.
TEST_F(FolderSnapshotTest, MissingFolderRemovesEverything) {
  Make("a");
  Make("b");
  ASSERT_TRUE(Rescan());
  fs::remove_all(Native("watched"));
  EXPECT_TRUE(Rescan());
  auto removed = fSnapshot->Removed;
  std::sort(removed.begin(), removed.end());
  EXPECT_EQ(removed, (Names{"a", "b"}));
  EXPECT_EQ(fSnapshot->Count(), 0);
  EXPECT_FALSE(Rescan());
}

// Compare orders by creation time first, then by Tag, then by name in plain code-unit order. KeyOf
// lowercases a name, which is why a change of case is neither an add nor a remove.
TEST(FolderSnapshot, ScanOrderIsCreationTimeThenTagThenName) {
  auto entry = [](const char16_t* name, uint16_t second, int32_t tag) {
    auto info = MakeRef<TFileInfo>();
    info->Params.Name = name;
    info->Params.CreationTime = {2024, 5, 0, 17, 10, 30, second, 0};
    info->Tag = tag;
    return info;
  };
  auto snapshot = MakeRef<TFolderSnapshot>();
  const auto early = entry(u"z", 1, 9), late = entry(u"a", 2, 0);
  const auto low = entry(u"z", 2, -5), high = entry(u"a", 2, 7);
  const auto upper = entry(u"B", 2, 7), lower = entry(u"a", 2, 7);
  EXPECT_LT(snapshot->Compare(early.Get(), late.Get()), 0);
  EXPECT_GT(snapshot->Compare(late.Get(), early.Get()), 0);
  EXPECT_LT(snapshot->Compare(low.Get(), high.Get()), 0);
  EXPECT_LT(snapshot->Compare(upper.Get(), lower.Get()), 0);  // code units: 'B' < 'a'
  // Equal time, tag and name compare as equal, even for two distinct objects.
  EXPECT_EQ(snapshot->Compare(high.Get(), lower.Get()), 0);
  EXPECT_EQ(snapshot->KeyOf(u"Photo.JPG"), "photo.jpg");
}

}  // namespace
}  // namespace tamrel
