#include "core/files/kxFileReplacement.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>
#include <vector>

#include "core/files/kpFileUtils.h"
#include "core/streams/kpFileStream.h"

namespace tamrel {

namespace {

// As many links as the system itself follows before it gives up (ELOOP).
constexpr int kMostLinks = 40;

// The name a chain of symbolic links leads to, also when the last one points
// at nothing yet (a save then creates the file the link names).
UString FollowLinks(const UString& path) {
  UString current = path;
  for (int hop = 0; hop < kMostLinks; ++hop) {
    const std::string name = ToFileSystemName(current);
    struct stat info;
    if (::lstat(name.c_str(), &info) != 0 || !S_ISLNK(info.st_mode)) return current;
    std::vector<char> link(static_cast<std::size_t>(info.st_size > 0 ? info.st_size : 255) + 1);
    const ssize_t length = ::readlink(name.c_str(), link.data(), link.size());
    if (length <= 0 || static_cast<std::size_t>(length) >= link.size()) return current;
    const UString next = FromFileSystemName(std::string_view(link.data(), static_cast<std::size_t>(length)));
    current = IsAbsolutePath(next) ? next : ExtractFolderPart(current, true) + next;
  }
  return current;
}

// Writable by this process's effective user, as an open for writing would find.
bool MayWrite(const UString& path) {
  return ::faccessat(AT_FDCWD, ToFileSystemName(path).c_str(), W_OK, AT_EACCESS) == 0;
}

// A FIFO without a reader would take the text into its buffer and lose it, or
// block for good once that is full: such a save answers false at once.
bool FifoHasReader(const UString& path) {
  const int handle = ::open(ToFileSystemName(path).c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (handle < 0) return false;
  ::close(handle);
  return true;
}

// The folder a path names its file in; "." for a bare name.
UString FolderOf(const UString& path) {
  const UString folder = ExtractFolderPart(path, true);
  return folder.empty() ? UString(u".") : folder;
}

// A sticky folder (such as /tmp) lets a file in it be renamed over only by
// the owner of the file or of the folder (or root).
bool MayRenameOver(const UString& path, const struct stat& file) {
  struct stat folder;
  if (::stat(ToFileSystemName(FolderOf(path)).c_str(), &folder) != 0 || !(folder.st_mode & S_ISVTX)) return true;
  const uid_t user = ::geteuid();
  return user == 0 || user == file.st_uid || user == folder.st_uid;
}

// fsync of the folder makes the rename itself last; a folder that cannot be
// opened or synced still holds the renamed file.
void SyncFolderOf(const UString& path) {
  const int handle = ::open(ToFileSystemName(FolderOf(path)).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (handle < 0) return;
  ::fsync(handle);
  ::close(handle);
}

}  // namespace

TFileReplacement::TFileReplacement(const UString& fileName) : fTarget(FollowLinks(fileName)) {}

TFileReplacement::~TFileReplacement() {
  if (!fCommitted) Abandon();
}

TStream* TFileReplacement::Output() const { return fStream.Get(); }

bool TFileReplacement::Open() {
  if (fStream || fTarget.empty()) return false;
  struct stat info;
  if (::stat(ToFileSystemName(fTarget).c_str(), &info) != 0) return OpenStaged(false);
  if (S_ISDIR(info.st_mode)) return false;
  if (!S_ISREG(info.st_mode)) {
    if (S_ISFIFO(info.st_mode) && !FifoHasReader(fTarget)) return false;
    return OpenInPlace();
  }
  // A file this process could not open for writing is not replaced either.
  if (!MayWrite(fTarget)) return false;
  if (info.st_nlink > 1 || !MayRenameOver(fTarget, info)) return OpenInPlace();
  if (OpenStaged(true)) return true;
  // Only a folder that refuses new files sends the text into the file itself:
  // a staged file that failed for want of space must not turn into an
  // overwrite of the only copy.
  if (MayWrite(FolderOf(fTarget))) return false;
  return OpenInPlace();
}

bool TFileReplacement::OpenStaged(bool replacing) {
  fStagedPath = ExtractFolderPart(fTarget, true) + u"." + GUIDToText(NewGUID()) + u".tmp";
  try {
    fStream = TFileStream::CreateOpen(fStagedPath, am_Write, dm_DenyWrite, om_CreateNew);
  } catch (const EFileError&) {
    fStagedPath.clear();
    return false;
  }
  fInPlace = false;
  fRegular = true;
  if (replacing) TakeOwnerAndMode();
  return true;
}

bool TFileReplacement::OpenInPlace() {
  // Opened without emptying: until the new text is written the old one stays.
  try {
    fStream = TFileStream::CreateOpen(fTarget, am_Write, dm_DenyWrite, om_OpenExisting);
  } catch (const EFileError&) {
    return false;
  }
  struct stat info;
  fInPlace = true;
  fRegular = ::fstat(fStream->Handle(), &info) == 0 && S_ISREG(info.st_mode);
  return true;
}

// The owner first: a change of owner may clear the set-id bits that the mode
// then puts back. Each step that the process may not take is left out.
void TFileReplacement::TakeOwnerAndMode() {
  struct stat info;
  if (::stat(ToFileSystemName(fTarget).c_str(), &info) != 0) return;
  const int handle = fStream->Handle();
  if (info.st_uid != ::geteuid() || info.st_gid != ::getegid()) {
    if (::fchown(handle, info.st_uid, info.st_gid) != 0) (void)::fchown(handle, static_cast<uid_t>(-1), info.st_gid);
  }
  (void)::fchmod(handle, info.st_mode & 07777);
}

bool TFileReplacement::Commit() {
  if (!fStream || fCommitted) return false;
  fCommitted = fInPlace ? CommitInPlace() : CommitStaged();
  return fCommitted;
}

bool TFileReplacement::CommitStaged() {
  try {
    fStream->SetSize(fStream->GetPosition());
  } catch (const EFileError&) {
    return false;
  }
  if (::fsync(fStream->Handle()) != 0) return false;
  fStream->Close();
  fStream.Reset();
  if (!RenamePath(fStagedPath, fTarget)) return false;
  SyncFolderOf(fTarget);
  return true;
}

bool TFileReplacement::CommitInPlace() {
  struct stat info;
  if (::fstat(fStream->Handle(), &info) != 0) return false;
  if (S_ISREG(info.st_mode)) {
    try {
      fStream->SetSize(fStream->GetPosition());
    } catch (const EFileError&) {
      return false;
    }
  }
  // Pipes, sockets and character devices have nothing to put on a disk.
  if ((S_ISREG(info.st_mode) || S_ISBLK(info.st_mode)) && ::fsync(fStream->Handle()) != 0) return false;
  fStream->Close();
  fStream.Reset();
  return true;
}

void TFileReplacement::Abandon() {
  if (fStream) fStream->Close();
  fStream.Reset();
  if (!fInPlace && !fStagedPath.empty()) DeletePath(fStagedPath);
}

}  // namespace tamrel
