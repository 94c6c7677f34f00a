/*
 * Tests ReplaceFileContents and TFileReplacement, which write a complete new content for a path. A
 * regular file gets a new inode under the old name and keeps its mode. A hard-linked file, a
 * device, a FIFO, a file in an unwritable folder and another user's file in a sticky folder are
 * written in place. The old contents survive a failed or uncommitted write, and Entries confirms
 * that no staged file is left beside them. Save drives every write. MakeDeviceNode and
 * AsAnotherUser set up the cases that need privileges, and those tests skip when the system
 * refuses.
 */
#include "core/files/kxFileReplacement.h"

#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/streams/kxStream.h"
#include "tests/core/FileSizeLimit.h"
#include "tests/core/TestFolder.h"
#include "tests/kits/files/UnwritableFolder.h"

namespace tamrel {
namespace {

namespace fs = std::filesystem;

// Writes the text as the whole new contents; a short write fails the save.
bool Save(const UString& path, const std::string& text) {
  // The lambda's bool answer tells ReplaceFileContents whether writing succeeded.
  return ReplaceFileContents(path, [&text](TStream* stream) {
    const auto size = static_cast<int32_t>(text.size());
    return stream->Write(std::span(reinterpret_cast<const uint8_t*>(text.data()), text.size()), size) == size;
  });
}

// lstat reports a link as itself. On failure the struct stays zeroed.
struct stat StatOf(const fs::path& path) {
  struct stat info {};
  ::lstat(path.c_str(), &info);
  return info;
}

class FileReplacement : public TestFolder {
protected:
  // Nothing but the named entries is left in the folder: no staged file.
  std::vector<std::string> Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(fRoot)) names.push_back(entry.path().filename());
    std::sort(names.begin(), names.end());
    return names;
  }
  // A character device node like the named one (/dev/null is 1,3 and
  // /dev/full 1,7); false where the system refuses to make one.
  bool MakeDeviceNode(const std::string& name, unsigned minor) const {
    return ::mknod(Native(name).c_str(), S_IFCHR | 0666, makedev(1, minor)) == 0;
  }
};

TEST_F(FileReplacement, RegularFilesAreReplacedWhole) {
  ASSERT_TRUE(Save(Path("new.txt"), "first"));
  EXPECT_EQ(ReadFile("new.txt"), "first");
  MakeFile("old.txt", "a much longer text than the new one");
  ::chmod(Native("old.txt").c_str(), 0640);
  // The inode is taken before the save to show afterwards that a new file took the name.
  const ino_t before = StatOf(Native("old.txt")).st_ino;
  ASSERT_TRUE(Save(Path("old.txt"), "short"));
  EXPECT_EQ(ReadFile("old.txt"), "short");
  // The 0640 mode was carried over to the new file.
  EXPECT_EQ(StatOf(Native("old.txt")).st_mode & 07777, 0640u);
  EXPECT_NE(StatOf(Native("old.txt")).st_ino, before);  // a new file took the name
  EXPECT_EQ(Entries(), (std::vector<std::string>{"new.txt", "old.txt"}));
}

TEST_F(FileReplacement, NamesUpToTheFileSystemLimitSave) {
  for (std::size_t length : {250u, 255u}) {
    const std::string name(length, 'n');
    MakeFile(name, "old");
    EXPECT_TRUE(Save(Path(name), "new")) << length;
    EXPECT_EQ(ReadFile(name), "new") << length;
  }
}

TEST_F(FileReplacement, LinksAreFollowedAndKept) {
  MakeFile("real.txt", "old");
  // Relative targets resolve in the link's own folder.
  fs::create_symlink("real.txt", Native("link"));
  fs::create_symlink("link", Native("link-to-link"));
  ASSERT_TRUE(Save(Path("link-to-link"), "via links"));
  EXPECT_EQ(ReadFile("real.txt"), "via links");
  EXPECT_TRUE(fs::is_symlink(Native("link")));
  EXPECT_TRUE(fs::is_symlink(Native("link-to-link")));
  // A link to nothing yet: the file it names is made.
  fs::create_symlink("later.txt", Native("dangling"));
  ASSERT_TRUE(Save(Path("dangling"), "made"));
  EXPECT_TRUE(fs::is_symlink(Native("dangling")));
  EXPECT_EQ(ReadFile("later.txt"), "made");
}

TEST_F(FileReplacement, HardLinkedFilesAreWrittenInPlace) {
  MakeFile("one.txt", "old text, longer");
  fs::create_hard_link(Native("one.txt"), Native("two.txt"));
  ASSERT_TRUE(Save(Path("one.txt"), "new"));
  EXPECT_EQ(ReadFile("one.txt"), "new");
  EXPECT_EQ(ReadFile("two.txt"), "new");
  // The link count is still 2, so the shared inode was written and not replaced.
  EXPECT_EQ(StatOf(Native("one.txt")).st_nlink, 2u);
}

TEST_F(FileReplacement, AFullDiskKeepsTheOldFile) {
  MakeFile("kept.txt", "old contents");
  {
    const TFileSizeLimit full(4);
    // While `full` is in scope, the 28-byte text does not fit and the save fails.
    EXPECT_FALSE(Save(Path("kept.txt"), "new contents that do not fit"));
  }
  EXPECT_EQ(ReadFile("kept.txt"), "old contents");
  // No staged file is left behind.
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.txt"});
}

TEST_F(FileReplacement, FoldersAndMissingFoldersAreRefused) {
  fs::create_directory(Native("folder"));
  EXPECT_FALSE(Save(Path("folder"), "text"));
  EXPECT_TRUE(fs::is_directory(Native("folder")));
  // A missing parent folder fails without creating anything.
  EXPECT_FALSE(Save(Path("missing/file.txt"), "text"));
  EXPECT_EQ(Entries(), std::vector<std::string>{"folder"});
}

TEST_F(FileReplacement, ACommitIsNeededToReplace) {
  MakeFile("kept.txt", "old");
  {
    TFileReplacement replacement(Path("kept.txt"));
    ASSERT_TRUE(replacement.Open());
    // A plain file with one link is not written in place.
    EXPECT_FALSE(replacement.WritesInPlace());
    replacement.Output()->WriteAnsiText("abandoned");
  }
  // Destroying the replacement without a commit discards the written text.
  EXPECT_EQ(ReadFile("kept.txt"), "old");
  EXPECT_EQ(Entries(), std::vector<std::string>{"kept.txt"});
}

// A device node answers as its writes do and stays a device.
TEST_F(FileReplacement, DevicesAreWrittenInPlaceAndStayDevices) {
  if (!MakeDeviceNode("null-node", 3) || !MakeDeviceNode("full-node", 7)) GTEST_SKIP() << "mknod refused";
  EXPECT_TRUE(Save(Path("null-node"), "into nothing"));
  // The node numbered like /dev/full rejects writes, so the save reports failure.
  EXPECT_FALSE(Save(Path("full-node"), "no room"));
  for (const char* name : {"null-node", "full-node"}) EXPECT_TRUE(S_ISCHR(StatOf(Native(name)).st_mode)) << name;
  EXPECT_EQ(Entries(), (std::vector<std::string>{"full-node", "null-node"}));
}

TEST_F(FileReplacement, AFifoNeedsAReaderAndStaysAFifo) {
  ASSERT_EQ(::mkfifo(Native("pipe").c_str(), 0600), 0);
  // With no reader the FIFO cannot be written, and the save fails.
  EXPECT_FALSE(Save(Path("pipe"), "nobody reads"));
  // A reader's end opened without waiting for a writer.
  const int reader = ::open(Native("pipe").c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  EXPECT_TRUE(Save(Path("pipe"), "through the pipe"));
  char received[64] = {};
  // 16 is the length of "through the pipe".
  EXPECT_EQ(::read(reader, received, sizeof received), 16);
  ::close(reader);
  EXPECT_EQ(std::string(received), "through the pipe");
  EXPECT_TRUE(S_ISFIFO(StatOf(Native("pipe")).st_mode));
}

// Runs the step as another user than root, in a child process, and answers
// its result; -1 when no such user can be taken.
int AsAnotherUser(const std::function<int()>& step) {
  const pid_t child = ::fork();
  if (child < 0) return -1;
  if (child == 0) {
    // 65534 is used for both group and user. The group is set first, because after setuid the
    // process could no longer change it. Exit code 255 marks a failed switch, distinct from the 0
    // or 1 a step returns here.
    if (::setgid(65534) != 0 || ::setuid(65534) != 0) ::_exit(255);
    ::_exit(step());
  }
  int status = 0;
  // Returns -1 when fork or wait fails, when the child did not exit normally, or when the switch
  // failed.
  if (::waitpid(child, &status, 0) != child || !WIFEXITED(status) || WEXITSTATUS(status) == 255) return -1;
  return WEXITSTATUS(status);
}

TEST_F(FileReplacement, AWritableFileInAProtectedFolderIsWrittenInPlace) {
  fs::create_directory(Native("locked"));
  MakeFile("locked/settings.txt", "old text, longer than the new");
  ::chmod(Native("locked/settings.txt").c_str(), 0666);
  const ino_t before = StatOf(Native("locked/settings.txt")).st_ino;
  const UString path = Path("locked/settings.txt");
  {
    const TUnwritableFolder locked(Native("locked"));
    // Skips where the folder cannot be made unwritable, for instance when running as root.
    if (!locked.Refuses()) GTEST_SKIP() << locked.WhyNot();
    EXPECT_TRUE(Save(path, "new"));
    EXPECT_EQ(ReadFile("locked/settings.txt"), "new");
    // Same inode, so the file was written in place.
    EXPECT_EQ(StatOf(Native("locked/settings.txt")).st_ino, before);
    // A protected file in the protected folder stays as it was.
    ::chmod(Native("locked/settings.txt").c_str(), 0444);
    EXPECT_FALSE(Save(path, "refused"));
  }
  EXPECT_EQ(ReadFile("locked/settings.txt"), "new");
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Native("locked"))) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"settings.txt"});
}

// In a sticky folder only the owners may rename over a file: another user
// who may write it gets the text written in place.
TEST_F(FileReplacement, AnotherUsersFileInAStickyFolderIsWrittenInPlace) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may make a file another user does not own";
  ::chmod(fRoot.c_str(), 0755);
  fs::create_directory(Native("shared"));
  ::chmod(Native("shared").c_str(), 01777);
  MakeFile("shared/notes.txt", "old text, longer than the new");
  ::chmod(Native("shared/notes.txt").c_str(), 0666);
  const ino_t before = StatOf(Native("shared/notes.txt")).st_ino;
  const UString path = Path("shared/notes.txt");
  const int result = AsAnotherUser([&] { return Save(path, "new") ? 1 : 0; });
  if (result < 0) GTEST_SKIP() << "cannot run as user 65534";
  EXPECT_EQ(result, 1);
  EXPECT_EQ(ReadFile("shared/notes.txt"), "new");
  // Same inode and no leftovers: another user's file is rewritten without a rename.
  EXPECT_EQ(StatOf(Native("shared/notes.txt")).st_ino, before);
  std::vector<std::string> left;
  for (const auto& entry : fs::directory_iterator(Native("shared"))) left.push_back(entry.path().filename());
  EXPECT_EQ(left, std::vector<std::string>{"notes.txt"});
}

TEST_F(FileReplacement, TheOwnerIsKeptWhereTheProcessMaySetIt) {
  if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
  MakeFile("theirs.txt", "old");
  ASSERT_EQ(::chown(Native("theirs.txt").c_str(), 65534, 65534), 0);
  ASSERT_TRUE(Save(Path("theirs.txt"), "new"));
  EXPECT_EQ(ReadFile("theirs.txt"), "new");
  // Owner and group are still 65534 after the root process saved the file.
  EXPECT_EQ(StatOf(Native("theirs.txt")).st_uid, 65534u);
  EXPECT_EQ(StatOf(Native("theirs.txt")).st_gid, 65534u);
}

}  // namespace
}  // namespace tamrel
