/*
 * Tests the path helpers. They cover relative paths expanded against a base, the application
 * folder or the current folder, trailing-slash and separator helpers, name-character replacement,
 * and ASCII upper-casing into a byte buffer. They also cover the folder macros that
 * ResolveConfigPath and ExpandMacro replace. FolderMacrosTest points environment variables into
 * its test folder; in TearDown it finalizes the module, restores the environment and initializes
 * the module again. The next test therefore starts with macro values read from the original
 * environment. Table-driven cases print their inputs through Utf8 when an expectation fails.
 */
#include "core/kxFileUtils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <list>

#include "core/kpFileUtils.h"
#include "core/linuxFolders.h"
#include "tests/core/ScopedEnv.h"
#include "tests/core/TestFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Used only to turn UString inputs into printable text for failure messages.
std::string Utf8(const UString& text) { return ToFileSystemName(text); }

// --- Relative paths and separators -------------------------------------------------

TEST(RelativePaths, ExpandAgainstABase) {
  // Each leading "../" step removes one name from the end of the base, e.g. "/a/b/c" with
  // "../../x/y" drops c and b to give "/a/x/y". Steps past the base's depth leave a relative
  // result, as "/a" with "../../x" gives "x". A ".." with no separator after it is kept as a name.
  // A backslash acts as a separator only when it is passed as the separator, and results always
  // use '/'.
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

TEST(RelativePaths, AppOrCurrentFolder) {
  // "../" drops the last name of AppFolder before "x" is appended.
  EXPECT_EQ(ExpandAppRelativePath(u"x/y", u'/'), AppFolder + u"/x/y");
  EXPECT_EQ(ExpandAppRelativePath(u"../x", u'/'), ExtractFolderPart(AppFolder, false) + u"/x");
  // true picks the application folder and false the current one. GetCurrentFolder(true) already
  // ends in a separator, so "x" follows it directly.
  EXPECT_EQ(ExpandRelativeToAppOrCurrent(u"x", true, u'/'), AppFolder + u"/x");
  EXPECT_EQ(ExpandRelativeToAppOrCurrent(u"x", false, u'/'), GetCurrentFolder(true) + u"x");
}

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
  EXPECT_TRUE(IsRootPath(u"/"));
  // IsRootPath accepts "/" and "//" but rejects an empty path.
  EXPECT_TRUE(IsRootPath(u"//"));
  EXPECT_FALSE(IsRootPath(u"/a"));
  EXPECT_FALSE(IsRootPath(u""));
  // An empty path or a path that starts with '/' gives '/'; a relative path such as "a/b" gives
  // '\\' even though it contains a slash.
  EXPECT_EQ(PathSeparatorOf(u""), u'/');
  EXPECT_EQ(PathSeparatorOf(u"/a"), u'/');
  EXPECT_EQ(PathSeparatorOf(u"a/b"), u'\\');
  UString path = u"a\\b\\\\c";
  // Every backslash becomes a slash, including doubled ones.
  BackslashesToSlashes(path);
  EXPECT_EQ(path, u"a/b//c");
}

TEST(PathHelpers, ReplaceInvalidNameChars) {
  UString name = u"a:b/c";
  // Both ':' and '/' are replaced, and the count of replacements is returned.
  EXPECT_EQ(ReplaceInvalidNameChars(name, u'_'), 2);
  EXPECT_EQ(name, u"a_b_c");
  name = UString(u"x\ty\\z") + char16_t(0) + u"\u00E9";
  // The tab, backslash and NUL count as 3 replacements. The tab and NUL become spaces, only the
  // backslash takes '-', and the non-ASCII é stays.
  EXPECT_EQ(ReplaceInvalidNameChars(name, u'-'), 3);
  EXPECT_EQ(name, u"x y-z \u00E9");
}

TEST(PathHelpers, AsciiUpperToBuffer) {
  uint8_t buffer[6] = {};
  // The second argument is the highest buffer index, the fourth is a 1-based start in the text,
  // and the fifth is a maximum count. The byte count written is the smallest of buffer room,
  // remaining text and maximum. Here 6 bytes are written, with é replaced by '?'.
  EXPECT_EQ(AsciiUpperToBuffer(buffer, 5, u"ab\u00E9z9-", 1, 10, '?'), 6);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "AB?Z9-");
  uint8_t small[3] = {};
  // From char 2 of "abcdef", index 2 allows 3 bytes, so "BCD" is written.
  EXPECT_EQ(AsciiUpperToBuffer(small, 2, u"abcdef", 2, 10, '?'), 3);  // the buffer's limit
  EXPECT_EQ(std::string(reinterpret_cast<char*>(small), 3), "BCD");
  EXPECT_EQ(AsciiUpperToBuffer(small, 2, u"abc", 3, 5, '?'), 1);      // the text's limit
  EXPECT_EQ(small[0], 'C');
  // A start past the end of the text writes nothing.
  EXPECT_EQ(AsciiUpperToBuffer(small, 2, u"abc", 9, 5, '?'), 0);
}

// --- Folder macros -----------------------------------------------------------------------

// TMPDIR, the config home and two variables of the test's own point into its
// folder; the macro table is restored afterwards.
class FolderMacrosTest : public TestFolder {
protected:
  void SetUp() override {
    TestFolder::SetUp();
    fs::create_directories(Native("tmp"));
    fs::create_directories(Native("config"));
    fEnv.emplace_back("TMPDIR", Native("tmp").string());
    fEnv.emplace_back("XDG_CONFIG_HOME", Native("config").string());
    fEnv.emplace_back("TAMREL_TEST_FOLDER", Native("env").string());
    // This variable's value is itself a macro, so a test can show that inserted values are not
    // scanned again.
    fEnv.emplace_back("TAMREL_TEST_MACRO_TEXT", "%TEMP%");
    // A name given alone unsets the variable, so %NOSUCHNAME% never has a value.
    fEnv.emplace_back("NOSUCHNAME");
  }
  void TearDown() override {
    // The module is finalized before the environment is restored and initialized after it, so
    // values it read at initialization come from the original environment.
    FinalizeKxFileUtils();
    fEnv.clear();
    InitializeKxFileUtils();
    TestFolder::TearDown();
  }
  std::list<TScopedEnv> fEnv;
};

TEST_F(FolderMacrosTest, ResolveConfigPath) {
  const UString tmp = Path("tmp");
  const UString config = Path("config");
  const UString env = Path("env");
  const UString parent = ExtractFolderPart(AppFolder, false);
  const UString bundleName = ExtractNamePart(BundlePath);
  // A relative result is placed under AppFolder, and backslashes become slashes. Macro names match
  // case-insensitively. An unknown macro, a '%' with no closing sign, or "%%" is kept as plain
  // text.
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
  // Each case goes through both the returning form and the in-place form, and the two must agree.
  for (const auto& c : cases) {
    EXPECT_EQ(ResolveConfigPath(c.Configured), c.Resolved) << Utf8(c.Configured);
    UString inPlace = c.Configured;
    ResolveConfigPathInPlace(inPlace);
    EXPECT_EQ(inPlace, c.Resolved) << Utf8(c.Configured);
  }
}

TEST_F(FolderMacrosTest, ExpandMacro) {
  // Macro names match regardless of case.
  EXPECT_EQ(ExpandMacro(u"%temp%", false), ExpandMacro(u"%TEMP%", false));
  EXPECT_EQ(ExpandMacro(u"%TEMP%", false), Path("tmp"));
  EXPECT_EQ(ExpandMacro(u"%TEMP%", true), Path("tmp/"));
  // A name without percent signs still expands, but it never gets a trailing slash.
  EXPECT_EQ(ExpandMacro(u"TARGETOS", true), u"linux");  // unwrapped: no slash, whatever the flag
  EXPECT_EQ(ExpandMacro(u"%TARGETOS%", true), u"linux/");
  // SYSTEMROOT gives an empty string without the slash, which is why %SYSTEMROOT% stays unexpanded
  // in a configured path.
  EXPECT_EQ(ExpandMacro(u"%SYSTEMROOT%", false), u"");
  EXPECT_EQ(ExpandMacro(u"%SYSTEMROOT%", true), u"/");
  EXPECT_EQ(ExpandMacro(u"%APPPATH%", false), AppFolder);
  EXPECT_EQ(ExpandMacro(u"%TAMREL_TEST_FOLDER%", true), Path("env/"));
  EXPECT_EQ(ExpandMacro(u"TAMREL_TEST_FOLDER", true), Path("env"));
  // An unknown name, an empty string and a lone '%' each give an empty string.
  EXPECT_EQ(ExpandMacro(u"%NOSUCHNAME%", true), u"");
  EXPECT_EQ(ExpandMacro(u"", false), u"");
  EXPECT_EQ(ExpandMacro(u"%", false), u"");
}

TEST_F(FolderMacrosTest, LeadingOnlyAndResultOfExpandFolderMacros) {
  UString path = u"x/%TEMP%";
  // With the second argument true, a macro that is not at the start is ignored and the call
  // returns false.
  EXPECT_FALSE(ExpandFolderMacros(path, true));
  EXPECT_EQ(path, u"x/%TEMP%");
  path = u"%TEMP%/%TEMP%";
  // In that mode only the leading macro is replaced; the later %TEMP% stays.
  EXPECT_TRUE(ExpandFolderMacros(path, true));
  EXPECT_EQ(path, Path("tmp") + u"/%TEMP%");
  path = u"%NOSUCHNAME%/%TEMP%";
  // With false, the unknown leading macro stays and the later one is replaced; the call returns
  // true because something was replaced.
  EXPECT_TRUE(ExpandFolderMacros(path, false));
  EXPECT_EQ(path, u"%NOSUCHNAME%/" + Path("tmp"));
  path = u"%NOSUCHNAME%";
  // A path whose only macro is unknown reports false.
  EXPECT_FALSE(ExpandFolderMacros(path, false));
}

TEST_F(FolderMacrosTest, RegisteredMacros) {
  UString value = u"stale";
  // A failed lookup clears the output, so "stale" becomes empty.
  EXPECT_FALSE(GetFolderMacro(u"MYDIR", value));
  EXPECT_EQ(value, u"");

  // A name is found with or without percent signs and in any letter case.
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
  // The value's own macro and its backslashes are resolved and the trailing separator is dropped,
  // so it becomes Path("env/lib").
  EXPECT_TRUE(SetFolderMacro(u"LATER", u"%TAMREL_TEST_FOLDER%\\lib\\", true));
  EXPECT_TRUE(GetFolderMacro(u"LATER", value));
  EXPECT_EQ(value, Path("env/lib"));
  // An empty name is rejected.
  EXPECT_FALSE(SetFolderMacro(u"", u"/x", false));

  // Fixed macros come before the table.
  EXPECT_TRUE(SetFolderMacro(u"TEMP", u"/not/used", false));
  EXPECT_EQ(ExpandMacro(u"%TEMP%", false), Path("tmp"));
}

TEST_F(FolderMacrosTest, LibraryPathComesFromTheDevelopmentTree) {
  // LIBPATH is worked out when InitializeKxFileUtils runs, and only when "ZylX/Common" exists
  // below the folder in DOVURU. Each change on disk therefore needs another initialization.
  FinalizeKxFileUtils();
  {
    TScopedEnv tree("DOVURU", Native("tree").string());
    InitializeKxFileUtils();
    EXPECT_EQ(ResolveConfigPath(u"%LIBPATH%/x"), AppFolder + u"/%LIBPATH%/x");  // no such folder yet

    fs::create_directories(Native("tree/ZylX/Common"));
    InitializeKxFileUtils();
    EXPECT_EQ(ResolveConfigPath(u"%LIBPATH%\\styles"), Path("tree/ZylX/Common/styles"));
  }
  // The module is finalized before DOVURU is unset, so the next initialization sees no tree and
  // defines no LIBPATH.
  FinalizeKxFileUtils();
  TScopedEnv noTree("DOVURU");
  InitializeKxFileUtils();
  UString value;
  EXPECT_FALSE(GetFolderMacro(u"LIBPATH", value));
}

}  // namespace
}  // namespace tamrel
