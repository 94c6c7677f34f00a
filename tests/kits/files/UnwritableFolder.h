// Folders that refuse writes from whoever runs the test. Without write
// permission for anyone a folder refuses every ordinary user, its owner
// included: enough for a program a test runs as an ordinary user. Root
// writes anyway, so TUnwritableFolder also takes from this thread (and the
// threads it starts meanwhile), for its life, the rights that let root
// ignore permissions. A program started meanwhile gets those rights back at
// its start: run it as an ordinary user instead.
#pragma once

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <string>
#include <system_error>

#include "tests/kits/files/UserFilePermissions.h"

namespace tamrel {

// Read and search for everyone: an ordinary user a test runs a program as
// reaches the folder, and is refused in it.
inline constexpr std::filesystem::perms kUnwritableFolderPerms =
    std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec | std::filesystem::perms::group_read |
    std::filesystem::perms::group_exec | std::filesystem::perms::others_read | std::filesystem::perms::others_exec;

// Makes the folder (and missing parents) and takes every write permission
// from it; what it holds stays as it is. Empty, or why it could not.
inline std::string MakeUnwritableFolder(const std::filesystem::path& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  if (error) return "cannot make " + path.string() + ": " + error.message();
  std::filesystem::permissions(path, kUnwritableFolderPerms, error);
  if (error) return "cannot take the write permission from " + path.string() + ": " + error.message();
  return {};
}

// Removes a test's tree, with the folders in it that a test left without
// permissions: their owner gets them back first (root needs them not). A
// tree that still cannot go throws, as std::filesystem::remove_all does.
inline void RemoveTestTree(const std::filesystem::path& root) {
  namespace fs = std::filesystem;
  std::error_code ignored;
  fs::permissions(root, fs::perms::owner_all, fs::perm_options::add, ignored);
  // Each folder is opened after its entry has been handled: it is readable then.
  for (fs::recursive_directory_iterator entry(root, ignored), end; entry != end; entry.increment(ignored))
    if (entry->is_directory(ignored) && !entry->is_symlink(ignored))
      fs::permissions(entry->path(), fs::perms::owner_all, fs::perm_options::add, ignored);
  fs::remove_all(root);
}

// A folder that this thread cannot write, whoever runs the test.
class TUnwritableFolder {
public:
  // Makes the folder as MakeUnwritableFolder does.
  explicit TUnwritableFolder(std::filesystem::path path) : fPath(std::move(path)) {
    fWhyNot = MakeUnwritableFolder(fPath);
    if (fWhyNot.empty()) fWhyNot = ProbeRefusal();
  }
  // Gives the write permission back, so that the test's folder can go.
  ~TUnwritableFolder() {
    std::error_code ignored;
    std::filesystem::permissions(fPath, std::filesystem::perms::owner_write, std::filesystem::perm_options::add,
                                 ignored);
  }
  TUnwritableFolder(const TUnwritableFolder&) = delete;
  TUnwritableFolder& operator=(const TUnwritableFolder&) = delete;

  const std::filesystem::path& Path() const noexcept { return fPath; }
  std::string File(const std::string& name) const { return (fPath / name).string(); }
  // True when this thread was shown to be refused; otherwise WhyNot says why
  // (a reason to skip the check that needs the refusal).
  bool Refuses() const noexcept { return fWhyNot.empty(); }
  const std::string& WhyNot() const noexcept { return fWhyNot; }

private:
  // Tries what the test relies on: making a file in the folder.
  std::string ProbeRefusal() const {
    if (!fAsUser.Active()) return "cannot give up the rights that override file permissions";
    const std::string probe = File(".probe");
    const int handle = ::open(probe.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (handle < 0)
      return errno == EACCES ? std::string() : "making a file in it fails otherwise: " + std::string(std::strerror(errno));
    ::close(handle);
    ::unlink(probe.c_str());
    return "this process may still write a folder without write permission (uid " + std::to_string(::geteuid()) +
           ")";
  }

  std::filesystem::path fPath;
  // Lowered before the folder is made: the probe and the test run without them.
  TUserFilePermissions fAsUser;
  std::string fWhyNot;
};

}  // namespace tamrel
