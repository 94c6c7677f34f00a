/*
 * Checks the path text helpers (joining, trailing slashes, folder, name and extension parts,
 * case-folding comparison, resolving and making relative paths, UTF-8 file system names), then the
 * helpers that test, create, rename and delete files and folders inside a scratch folder. Queries
 * such as PathIsFile follow links, while deletion removes a link without touching what it points
 * to. The last tests cover environment lookup, the folders recorded at start-up, and the special
 * folders derived from the XDG variables and user-dirs.dirs.
 */
#include "core/files/kpFileUtils.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/files/linuxFileAPI.h"
#include "tests/core/ScopedEnv.h"
#include "tests/core/TestFolder.h"
#include "tests/core/TextHelpers.h"
#include "tests/kits/files/UserFilePermissions.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// --- Path text -----------------------------------------------------------------------

TEST(PathText, JoinPath) {
  // Exactly one slash ends up between the parts, whatever either side brings. An empty first part
  // returns the second unchanged, an empty second part still gets a slash appended, and "/" joined
  // with "/" collapses to a single "/".
  const struct {
    UString First, Second, Joined;
  } cases[] = {
      {u"a/", u"/b", u"a/b"}, {u"a", u"b", u"a/b"},   {u"a/", u"b", u"a/b"}, {u"a", u"/b", u"a/b"},
      {u"", u"b", u"b"},      {u"", u"/b", u"/b"},    {u"a", u"", u"a/"},    {u"/", u"/", u"/"},
  };
  for (const auto& c : cases) EXPECT_EQ(JoinPath(c.First, c.Second), c.Joined) << Utf8(c.First) << " + " << Utf8(c.Second);
  EXPECT_EQ(JoinPathList({u"/a", u"b/", u"c"}, false), u"/a/b/c");
  // The flag adds a trailing slash, but an empty list stays empty even with the flag set.
  EXPECT_EQ(JoinPathList({u"/a", u"b/", u"c"}, true), u"/a/b/c/");
  EXPECT_EQ(JoinPathList({}, true), u"");
}

TEST(PathText, TrailingSlashAndRoot) {
  // An empty path becomes "/" when given a slash. WithoutTrailingSlash removes only one slash, so
  // "x//" keeps one and "/" becomes empty.
  EXPECT_EQ(WithTrailingSlash(u""), u"/");
  EXPECT_EQ(WithTrailingSlash(u"x"), u"x/");
  EXPECT_EQ(WithTrailingSlash(u"x/"), u"x/");
  EXPECT_EQ(WithoutTrailingSlash(u"x//"), u"x/");
  EXPECT_EQ(WithoutTrailingSlash(u"/"), u"");
  EXPECT_EQ(WithoutTrailingSlash(u"x"), u"x");
  EXPECT_TRUE(IsAbsolutePath(u"/x"));
  EXPECT_FALSE(IsAbsolutePath(u"x/"));
  EXPECT_FALSE(IsAbsolutePath(u""));
  EXPECT_EQ(PathRoot(u"/x"), u"/");
  EXPECT_EQ(PathRoot(u"x"), u"");
}

TEST(PathText, FolderAndNameParts) {
  // A trailing slash is ignored when splitting, so "/a/b/" gives folder /a and name b. A folder
  // that is only the root comes back empty without a slash and as "/" with one. "a//" loses one
  // slash and becomes "a/", whose name is empty.
  const struct {
    UString Path, Folder, FolderWithSlash, Name;
  } cases[] = {
      {u"file", u"", u"", u"file"},      {u"/a/b", u"/a", u"/a/", u"b"},   {u"/a/b/", u"/a", u"/a/", u"b"},
      {u"/abc", u"", u"/", u"abc"},      {u"/", u"", u"", u""},            {u"", u"", u"", u""},
      {u"a/b/c.txt", u"a/b", u"a/b/", u"c.txt"}, {u"a//", u"a", u"a/", u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Path));
    EXPECT_EQ(ExtractFolderPart(c.Path, false), c.Folder);
    EXPECT_EQ(ExtractFolderPart(c.Path, true), c.FolderWithSlash);
    EXPECT_EQ(ExtractNamePart(c.Path), c.Name);
  }
}

TEST(PathText, Extensions) {
  const struct {
    UString Path;
    int32_t Dot;
    UString Extension;
  } cases[] = {
      {u"a.tar.gz", 6, u".gz"}, {u"/p.q/file", 10, u""}, {u"file.", 5, u""}, {u".hidden", 1, u".hidden"},
      {u"dir.x/file", 11, u""}, {u"movie.MOV", 6, u".MOV"}, {u"", 1, u""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Path));
    EXPECT_EQ(FindExtensionDot(c.Path), c.Dot);
    EXPECT_EQ(ExtractExtension(c.Path), c.Extension);
    EXPECT_EQ(ExtensionLength(c.Path), static_cast<int32_t>(c.Extension.size()));
  }
  // The new extension may come with or without its dot, and an empty one removes the old
  // extension.
  EXPECT_EQ(ReplaceExtension(u"movie.mov", u"mp4"), u"movie.mp4");
  EXPECT_EQ(ReplaceExtension(u"movie.mov", u".mp4"), u"movie.mp4");
  EXPECT_EQ(ReplaceExtension(u"movie", u".mp4"), u"movie.mp4");
  EXPECT_EQ(ReplaceExtension(u"movie.mov", u""), u"movie");
  EXPECT_EQ(ReplaceExtension(u"dir.x/movie", u".mp4"), u"dir.x/movie.mp4");
  // HasExtension folds case but needs the dot in its argument, and only the name part is looked
  // at.
  EXPECT_TRUE(HasExtension(u"/v/movie.MOV", u".mov"));
  EXPECT_FALSE(HasExtension(u"/v/movie.mov", u"mov"));
  EXPECT_FALSE(HasExtension(u"/v.mov/movie", u".mov"));
}

TEST(PathText, PathsEqualFoldsCase) {
  // Case is folded, but a trailing slash still makes two paths differ.
  EXPECT_TRUE(PathsEqual(u"/Users/Me/Movie.MOV", u"/users/me/movie.mov"));
  EXPECT_FALSE(PathsEqual(u"/a/b", u"/a/b/"));
}

TEST(PathText, ResolvePath) {
  const struct {
    UString Base, Relative, Resolved;
  } cases[] = {
      {u"/a/b", u"c/d", u"/a/b/c/d"},     {u"/a/b/", u"../x", u"/a/x"},     {u"/a/b", u"./c/./d/", u"/a/b/c/d"},
      {u"/a/b", u"../../x", u"/x"},       {u"/a/b", u"/abs/p", u"/abs/p"},  {u"/a/b", u"", u"/a/b"},
      {u"/a/b", u"c/../../d", u"/a/d"},   {u"rel", u"x", u"rel/x"},     {u"/home", u"../../x", u"/x"},
      {u"/", u"../../x/y", u"/x/y"},
  };
  for (const auto& c : cases)
    EXPECT_EQ(ResolvePath(c.Base, c.Relative), c.Resolved) << Utf8(c.Base) << " + " << Utf8(c.Relative);
}

TEST(PathText, MakeRelativePathRoundTripsThroughResolve) {
  const struct {
    UString Base, Target, Relative;
  } cases[] = {
      {u"/home/u/proj/", u"/home/u/proj/img/a.jpg", u"img/a.jpg"},
      {u"/home/u/proj", u"/home/u/pics/a.jpg", u"../pics/a.jpg"},
      {u"/home/u/proj/deep/er", u"/home/u/a.jpg", u"../../../a.jpg"},
      {u"/home/u/proj", u"/home/u", u"../"},
      {u"/home/u/proj", u"/home/u/proj", u""},
      {u"/home/u/proj", u"/media/usb/a.jpg", u"/media/usb/a.jpg"},
      {u"/home/u/proj", u"/home/U/a.jpg", u"../../U/a.jpg"},
      {u"/home/u/proj", u"img/a.jpg", u"img/a.jpg"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(Utf8(c.Target));
    const UString relative = MakeRelativePath(c.Base, c.Target);
    EXPECT_EQ(relative, c.Relative);
    if (IsAbsolutePath(c.Target)) {
      // The resolved path has no trailing slash, so the target is compared without one.
      EXPECT_EQ(ResolvePath(c.Base, relative), WithoutTrailingSlash(c.Target));
    }
  }
}

TEST(PathText, FileSystemNamesArePlainUtf8) {
  const UString name = u"caf\u00E9-\U0001F600.txt";
  // The text is encoded as UTF-8, so the character outside the basic plane, a surrogate pair in
  // the source text, becomes four bytes.
  const std::string bytes = ToFileSystemName(name);
  EXPECT_EQ(bytes, "caf\xC3\xA9-\xF0\x9F\x98\x80.txt");
  EXPECT_EQ(FromFileSystemName(bytes), name);
}

// --- File system ------------------------------------------------------------------------

using FileSystemTest = TestFolder;

TEST_F(FileSystemTest, FileAndFolderTests) {
  MakeFile("f.txt");
  fs::create_directory(Native("d"));
  fs::create_directory_symlink(Native("d"), Native("link-to-d"));
  fs::create_symlink(Native("f.txt"), Native("link-to-f"));
  // Links are followed by both queries; a missing path and the empty string are neither a file nor
  // a folder.
  EXPECT_TRUE(PathIsFile(Path("f.txt")));
  EXPECT_FALSE(PathIsFolder(Path("f.txt")));
  EXPECT_TRUE(PathIsFolder(Path("d")));
  EXPECT_FALSE(PathIsFile(Path("d")));
  EXPECT_TRUE(PathIsFolder(Path("link-to-d")));
  EXPECT_TRUE(PathIsFile(Path("link-to-f")));
  EXPECT_FALSE(PathIsFile(Path("missing")));
  EXPECT_FALSE(PathIsFolder(Path("missing")));
  EXPECT_FALSE(PathIsFile(u""));
}

TEST_F(FileSystemTest, CreateFolderPathCreatesEveryLevel) {
  const UString deep = Path("x/y/z/");
  // Creating an existing folder succeeds again, while an empty path or a level that is a regular
  // file makes the call fail.
  EXPECT_TRUE(CreateFolderPath(deep));
  EXPECT_TRUE(fs::is_directory(Native("x/y/z")));
  EXPECT_TRUE(CreateFolderPath(deep));
  EXPECT_FALSE(CreateFolderPath(u""));
  MakeFile("file");
  EXPECT_FALSE(CreateFolderPath(Path("file/sub")));
}

TEST_F(FileSystemTest, PathsLongerThan255BytesWork) {
  std::string relative;
  // Twelve levels of 41 bytes (40 letters and a slash) add 492 bytes to the scratch root. Each
  // name stays short, but the whole path goes past 500 bytes.
  for (int i = 0; i < 12; ++i) relative += std::string(40, static_cast<char>('a' + i)) + "/";
  const UString deep = Path(relative);
  ASSERT_GT(ToFileSystemName(deep).size(), 500u);
  ASSERT_TRUE(CreateFolderPath(deep));
  EXPECT_TRUE(PathIsFolder(deep));
  EXPECT_TRUE(CreateEmptyFile(JoinPath(deep, u"f")));
  EXPECT_TRUE(PathIsFile(JoinPath(deep, u"f")));

  const fs::path saved = fs::current_path();
  // The raw byte path is used to enter the folder. The old folder is restored before the
  // comparison so that later cleanup runs from where it started.
  ASSERT_EQ(::chdir(ToFileSystemName(deep).c_str()), 0);
  const UString current = GetCurrentFolder(true);
  fs::current_path(saved);
  EXPECT_EQ(current, deep);
  // Removing the first level removes the whole chain beneath it.
  EXPECT_TRUE(RemovePathRecursive(Path("aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa")));
}

TEST_F(FileSystemTest, DeletingSingleEntries) {
  fs::create_directories(Native("full/inner"));
  fs::create_directory(Native("empty"));
  MakeFile("f");
  fs::create_directory_symlink(Native("full"), Native("link"));

  // DeleteEmptyFolder fails on a folder with contents, on a file and on a missing path.
  EXPECT_FALSE(DeleteEmptyFolder(Path("full")));
  EXPECT_TRUE(fs::exists(Native("full/inner")));
  EXPECT_FALSE(DeleteEmptyFolder(Path("f")));
  EXPECT_FALSE(DeleteEmptyFolder(Path("missing")));
  EXPECT_TRUE(DeleteEmptyFolder(Path("empty")));
  EXPECT_FALSE(fs::exists(Native("empty")));

  // DeletePath on a link removes only the link. A folder that still has contents is left in place,
  // and a missing path is ignored; the result is not checked.
  DeletePath(Path("link"));
  EXPECT_FALSE(fs::is_symlink(Native("link")));
  EXPECT_TRUE(fs::exists(Native("full/inner")));
  DeletePath(Path("full"));  // not empty: stays
  EXPECT_TRUE(fs::exists(Native("full")));
  DeletePath(Path("full/inner"));
  DeletePath(Path("f"));
  DeletePath(Path("missing"));
  EXPECT_FALSE(fs::exists(Native("full/inner")));
  EXPECT_FALSE(fs::exists(Native("f")));
}

// A tree holding links to a folder and a file that lie outside it.
class FolderTreeTest : public FileSystemTest {
protected:
  // The links inside tree point to outside/kept and outside/alone.txt, and one link dangles, so
  // the deletion tests can check that nothing outside the tree is reached.
  void SetUp() override {
    FileSystemTest::SetUp();
    fs::create_directories(Native("outside/kept"));
    MakeFile("outside/kept/precious.txt", "keep me");
    MakeFile("outside/alone.txt", "me too");
    fs::create_directories(Native("tree/a/b/c"));
    MakeFile("tree/top.txt");
    MakeFile("tree/a/b/c/deep.txt");
    fs::create_directory_symlink(Native("outside/kept"), Native("tree/a/folder-link"));
    fs::create_symlink(Native("outside/alone.txt"), Native("tree/a/b/file-link"));
    fs::create_symlink(Native("nowhere"), Native("tree/dangling"));
  }
  void ExpectOutsideIntact() const {
    EXPECT_TRUE(fs::exists(Native("outside/kept/precious.txt")));
    EXPECT_TRUE(fs::exists(Native("outside/alone.txt")));
  }
};

TEST_F(FolderTreeTest, RemovePathRecursiveNeverFollowsLinks) {
  EXPECT_TRUE(RemovePathRecursive(Path("tree")));
  // symlink_status is used so that a leftover dangling link would still count as existing.
  EXPECT_FALSE(fs::exists(fs::symlink_status(Native("tree"))));
  ExpectOutsideIntact();
}

TEST_F(FolderTreeTest, RemovingALinkToAFolderRemovesOnlyTheLink) {
  fs::create_directory_symlink(Native("outside"), Native("top-link"));
  EXPECT_TRUE(RemovePathRecursive(Path("top-link")));
  EXPECT_FALSE(fs::is_symlink(Native("top-link")));
  ExpectOutsideIntact();
  EXPECT_TRUE(RemovePathRecursive(Path("tree/top.txt")));
  // Both a missing path and an empty one make the removal return false.
  EXPECT_FALSE(RemovePathRecursive(Path("missing")));
  EXPECT_FALSE(RemovePathRecursive(u""));
}

TEST_F(FolderTreeTest, DeleteFolderContentsEmptiesButKeepsTheFolder) {
  EXPECT_TRUE(DeleteFolderContents(Path("tree")));
  EXPECT_TRUE(fs::is_directory(Native("tree")));
  EXPECT_TRUE(fs::is_empty(Native("tree")));
  ExpectOutsideIntact();
  // A missing path and a regular file both make DeleteFolderContents return false.
  EXPECT_FALSE(DeleteFolderContents(Path("missing")));
  EXPECT_FALSE(DeleteFolderContents(Path("outside/alone.txt")));
}

TEST_F(FolderTreeTest, UndeletableEntriesEndTheWalkWithFalse) {
  const TUserFilePermissions asUser;
  ASSERT_TRUE(asUser.Active());
  // With c left readable and searchable but not writable, deep.txt cannot be unlinked, so the walk
  // stops with false. Full permissions are restored afterwards so the fixture can clean up.
  fs::permissions(Native("tree/a/b/c"), fs::perms::owner_read | fs::perms::owner_exec);
  EXPECT_FALSE(DeleteFolderContents(Path("tree/a/b")));
  EXPECT_TRUE(fs::exists(Native("tree/a/b/c/deep.txt")));
  fs::permissions(Native("tree/a/b/c"), fs::perms::owner_all);
}

TEST_F(FileSystemTest, RenameAndCreateEmptyFile) {
  EXPECT_TRUE(CreateEmptyFile(Path("new")));
  EXPECT_EQ(fs::file_size(Native("new")), 0u);
  // CreateEmptyFile fails when the file already exists or its folder is missing.
  EXPECT_FALSE(CreateEmptyFile(Path("new")));
  EXPECT_FALSE(CreateEmptyFile(Path("no/such/folder/file")));
  MakeFile("target", "old");
  fs::create_directory(Native("sub"));
  // Renaming replaces an existing target and can also move an entry into another folder.
  EXPECT_TRUE(RenamePath(Path("new"), Path("target")));
  EXPECT_EQ(fs::file_size(Native("target")), 0u);
  EXPECT_TRUE(RenamePath(Path("target"), Path("sub/moved")));
  EXPECT_TRUE(fs::exists(Native("sub/moved")));
  EXPECT_FALSE(RenamePath(Path("missing"), Path("other")));
}

TEST_F(FileSystemTest, NonAsciiNamesReachTheDisk) {
  // The name goes in as UTF-8 bytes through Path and is looked for with the same bytes on disk, so
  // it must survive the conversion unchanged.
  const UString name = Path("\xC3\xA9t\xC3\xA9-\xF0\x9F\x98\x80");
  ASSERT_TRUE(CreateFolderPath(name));
  EXPECT_TRUE(fs::is_directory(Native("\xC3\xA9t\xC3\xA9-\xF0\x9F\x98\x80")));
}

// --- Environment, current folder, start-up record ------------------------------------------

TEST(Environment, WrappedNamesAreUnwrapped) {
  TScopedEnv env("TAMREL_TEST_VALUE", "\xC3\xA9t\xC3\xA9");
  // The UTF-8 value comes back as UTF-16. One or two layers of percent signs around the name are
  // stripped. An empty name, a lone "%" or "%%", and an unset variable all give an empty result.
  EXPECT_EQ(GetEnvironmentValue(u"TAMREL_TEST_VALUE"), u"\u00E9t\u00E9");
  EXPECT_EQ(GetEnvironmentValue(u"%TAMREL_TEST_VALUE%"), u"\u00E9t\u00E9");
  EXPECT_EQ(GetEnvironmentValue(u"%%TAMREL_TEST_VALUE%%"), u"\u00E9t\u00E9");
  EXPECT_EQ(GetEnvironmentValue(u"%HOME%"), GetEnvironmentValue(u"HOME"));
  EXPECT_EQ(GetEnvironmentValue(u""), u"");
  EXPECT_EQ(GetEnvironmentValue(u"%"), u"");
  EXPECT_EQ(GetEnvironmentValue(u"%%"), u"");
  EXPECT_EQ(GetEnvironmentValue(u"TAMREL_SURELY_UNSET_VARIABLE"), u"");
}

TEST(StartUp, BundleIsTheExecutablesFolderAndAppFolderIsCurrent) {
  // The link names the test binary. BundlePath is expected to be its folder and AppFolder the
  // folder above it, which must also be the current folder.
  const fs::path executable = fs::read_symlink("/proc/self/exe");
  EXPECT_EQ(BundlePath, FromFileSystemName(executable.parent_path().string()));
  EXPECT_EQ(AppFolder, FromFileSystemName(executable.parent_path().parent_path().string()));
  EXPECT_EQ(BundlePathWithSlash, BundlePath + u"/");
  EXPECT_EQ(GetCurrentFolder(false), AppFolder);
  EXPECT_EQ(GetCurrentFolder(true), AppFolder + u"/");
}

TEST_F(FileSystemTest, SpecialFoldersFollowTheXdgVariables) {
  const std::string base = fRoot.string();
  TScopedEnv cache("XDG_CACHE_HOME", base + "/cache");
  TScopedEnv config("XDG_CONFIG_HOME", base + "/config/");
  TScopedEnv data("XDG_DATA_HOME", "relative/is/ignored");
  TScopedEnv home("HOME", base + "/home");
  TScopedEnv temp("TMPDIR", base + "/tmp");

  // The trailing slash of XDG_CONFIG_HOME is dropped. Asking for the preferences path does not
  // create the folder, while looking up the cache folder does.
  EXPECT_EQ(TFileAPI::UserPreferencesPath(), Path("config"));
  EXPECT_FALSE(fs::exists(Native("config")));
  EXPECT_EQ(TFileAPI::FindSpecialFolder("cach"), Path("cache"));
  EXPECT_TRUE(fs::is_directory(Native("cache")));
  // The relative XDG_DATA_HOME is ignored, so this folder falls back to HOME/.local/share.
  EXPECT_EQ(TFileAPI::FindSpecialFolder("asup"), Path("home/.local/share"));
  EXPECT_EQ(TFileAPI::FindSpecialFolder("temp"), Path("tmp"));
  EXPECT_EQ(TFileAPI::FindSpecialFolder("docs"), Path("home/Documents"));
  EXPECT_EQ(TFileAPI::FindSpecialFolder("pref"), Path("config"));
  EXPECT_EQ(TFileAPI::FindSpecialFolder("what"), u"");

  // Writing here needs the config folder to exist by now, which the "pref" lookup above is relied
  // on to have created.
  std::ofstream(Native("config/user-dirs.dirs")) << "# written by xdg-user-dirs-update\n"
                                                  << "XDG_DESKTOP_DIR=\"$HOME/Desktop\"\n"
                                                  << "XDG_DOCUMENTS_DIR=\"$HOME/Papiers\"\n";
  // Once user-dirs.dirs exists, its documents entry with $HOME expanded replaces the default
  // Documents folder, and that folder is created.
  EXPECT_EQ(TFileAPI::FindSpecialFolder("docs"), Path("home/Papiers"));
  EXPECT_TRUE(fs::is_directory(Native("home/Papiers")));
}

}  // namespace
}  // namespace tamrel
