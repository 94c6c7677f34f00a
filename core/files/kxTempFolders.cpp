#include "core/files/kxTempFolders.h"

#include <sys/stat.h>

#include <mutex>
#include <utility>

#include "core/base/RangeClip.h"
#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/text/kxCaseFolding.h"
#include "core/files/kxFileUtils.h"
#include "core/containers/kxLists.h"
#include "core/text/kxStrings.h"
#include "core/files/linuxFolders.h"

namespace tamrel {

namespace {

constexpr char16_t kRootName[] = u"TAMREL_TEMP_ROOT1";
constexpr char16_t kLockExtension[] = u".lock";
// A fresh GUID never names an existing folder, so a few failures in a row
// mean the root cannot take folders at all (not a folder, not writable, out
// of space or descriptors): retrying for ever would hang the caller.
constexpr int32_t kCreateAttempts = 16;

// One folder of this process: the path it was made under and its held lock.
class TTempFolderEntry : public TRefObject {
public:
  TTempFolderEntry(UString path, TRef<TFileStream> lock) : Path(std::move(path)), Lock(std::move(lock)) {}

  const UString Path;
  TRef<TFileStream> Lock;
};

// Sorted by the case-folded path without its final '/'; each string carries
// its TTempFolderEntry, one reference owned by the registry.
TRef<TStringList> gTempFolderRegistry;
UString gRoot;
// Folders are made and released on any thread (a preset lets its folder go
// with its last reference): the registry and the root go under this lock.
std::recursive_mutex gRegistryLock;

UString RegistryKey(const UString& path) { return FoldCase(WithoutTrailingSlash(path), 1, kWholeRange); }

UString LockFileOf(const UString& folder) { return WithoutTrailingSlash(folder) + kLockExtension; }

TTempFolderEntry* EntryAt(int32_t index) {
  return static_cast<TTempFolderEntry*>(static_cast<TRefObject*>(gTempFolderRegistry->ObjectAt(index)));
}

UString NewFolderName(bool bracketed) {
  const UString braced = GUIDToText(NewGUID());
  return bracketed ? u'[' + braced.substr(1, 36) + u']' : braced;
}

bool FileOrFolderExists(const UString& path) { return PathIsFile(path) || PathIsFolder(path); }

// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}" with hex digits, or the same in brackets.
bool IsTempFolderName(const UString& name) {
  constexpr std::size_t kLength = 38;
  if (name.size() != kLength) return false;
  const bool braced = name.front() == u'{' && name.back() == u'}';
  const bool bracketed = name.front() == u'[' && name.back() == u']';
  if (!braced && !bracketed) return false;
  for (std::size_t i = 1; i + 1 < kLength; ++i) {
    const char16_t c = name[i];
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    const bool hex = (c >= u'0' && c <= u'9') || (c >= u'A' && c <= u'F') || (c >= u'a' && c <= u'f');
    if (dash ? c != u'-' : !hex) return false;
  }
  return true;
}

bool SameObject(const UString& a, const UString& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(ToFileSystemName(a).c_str(), &first) == 0 && ::stat(ToFileSystemName(b).c_str(), &second) == 0 &&
         first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// Whether the lock file's path still names the file the stream holds. A lock
// is taken only after the file has been opened, and in between another
// process may have locked the same file, deleted it and gone on to remove
// its folder: a lock on a file that no longer lies at its path guards
// nothing.
bool LockNamesFile(const TFileStream& lock, const UString& lockFile) {
  struct stat held {};
  struct stat named {};
  return ::fstat(lock.Handle(), &held) == 0 && ::stat(ToFileSystemName(lockFile).c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A lock file that this process can lock belongs to no running process: its
// folder goes, and the lock file with it.
void SweepLockFile(const UString& lockFile) {
  {
    // Held while the file is deleted, so that no other sweeper takes it up.
    TRef<TFileStream> probe = TFileStream::CreateOpen(lockFile, am_Read, dm_DenyReadWrite, om_OpenExisting);
    DeletePath(lockFile);
  }
  // A name that leaves nothing, "." or ".." without ".lock" would name the
  // root, with the live folders of other processes, or the folder above it.
  const UString folderName = ReplaceExtension(ExtractNamePart(lockFile), u"");
  if (folderName.empty() || folderName == u"." || folderName == u"..") return;
  const UString folder = ReplaceExtension(lockFile, u"");
  if (PathIsFolder(folder) && !RemovePathRecursive(folder)) CreateEmptyFile(lockFile);
}

// The lock files are listed first and handled afterwards: a lock file made
// again during the walk must not come round a second time.
void SweepRoot() {
  TRef<TList> lockFiles = MakeRef<TList>();
  try {
    ListFolderMasked(gRoot, u"*.lock", lockFiles.Get());
  } catch (...) {
    lockFiles->ReleaseAll();
    return;
  }
  for (int32_t i = 0; i < lockFiles->Count(); ++i) {
    const auto* info = static_cast<TFileInfo*>(static_cast<TRefObject*>(lockFiles->ItemAt(i)));
    if (info->Params.Folder) continue;
    try {
      SweepLockFile(gRoot + info->Params.Name);
    } catch (...) {
      // Held by a running process (EFileOpenError), or unreadable: left alone.
    }
  }
  lockFiles->ReleaseAll();
}

void Register(const UString& path, TRef<TFileStream> lock) {
  auto entry = MakeRef<TTempFolderEntry>(path, std::move(lock));
  gTempFolderRegistry->AppendWithObject(RegistryKey(path), static_cast<TRefObject*>(entry.Detach()));
}

// The root without making or sweeping it.
UString RootPath() { return gTempFolderRegistry ? gRoot : TempFolder(true, true) + kRootName + u'/'; }

}  // namespace

UString TempRoot() {
  const std::lock_guard<std::recursive_mutex> guard(gRegistryLock);
  if (gTempFolderRegistry) return gRoot;
  gTempFolderRegistry = MakeRef<TStringList>();
  gTempFolderRegistry->SetSorted(true);
  gRoot = TempFolder(true, true) + kRootName;
  SetTrailingSlash(gRoot, true);
  if (!PathIsFolder(gRoot)) CreateFolderPath(gRoot);
  SweepRoot();
  return gRoot;
}

UString NewTempFolder(bool withSlash, bool bracketed) {
  const std::lock_guard<std::recursive_mutex> guard(gRegistryLock);
  const UString root = TempRoot();
  for (int32_t attempt = 0; attempt < kCreateAttempts; ++attempt) {
    const UString path = root + NewFolderName(bracketed);
    if (PathIsFolder(path) || !CreateFolderPath(path)) continue;
    const UString lockFile = LockFileOf(path);
    TRef<TFileStream> lock;
    try {
      lock = TFileStream::CreateOpen(lockFile, am_ReadWrite, dm_DenyReadWrite, om_CreateAlways);
    } catch (const EFileError&) {
      // No sweep would ever find a folder without a lock file.
      DeleteEmptyFolder(path);
      continue;
    }
    // Swept before the lock was ours: the sweeper removes the folder.
    if (!LockNamesFile(*lock, lockFile) || !PathIsFolder(path)) continue;
    Register(path, std::move(lock));
    return withSlash ? path + u'/' : path;
  }
  throw ETempFolderError("Cannot create a temporary folder in " + ToFileSystemName(root));
}

bool IsTempRootFolder(const UString& path) {
  const UString folder = WithoutTrailingSlash(path);
  struct stat own {};
  if (!IsTempFolderName(ExtractNamePart(folder)) || ::lstat(ToFileSystemName(folder).c_str(), &own) != 0 ||
      !S_ISDIR(own.st_mode))
    return false;
  return SameObject(ExtractFolderPart(folder, true), RootPath()) && PathIsFile(LockFileOf(folder));
}

bool ReleaseTempFolder(const UString& path) {
  const std::lock_guard<std::recursive_mutex> guard(gRegistryLock);
  int32_t index = 0;
  if (!gTempFolderRegistry || !gTempFolderRegistry->Search(RegistryKey(path), index)) return false;
  TTempFolderEntry* entry = EntryAt(index);
  if (!RemoveTempFolder(entry->Path, std::move(entry->Lock))) return false;
  gTempFolderRegistry->TakeAt(index);
  TRefObject::DropReference(entry);
  return true;
}

bool RemoveTempFolder(const UString& folder, TRef<TFileStream> lock) {
  const UString lockFile = LockFileOf(folder);
  try {
    // Deleted while still held: once the lock ends there is no lock file
    // left for another process's sweep to take up and remove the folder
    // alongside this one.
    DeletePath(lockFile);
    if (lock) lock->Close();
    lock.Reset();
    if (FileOrFolderExists(lockFile)) return false;
    if (RemovePathRecursive(folder) || !FileOrFolderExists(folder)) return true;
    CreateEmptyFile(lockFile);
  } catch (...) {
  }
  return false;
}

void TTempFolderHold::Cleanup() {
  ReleaseTempFolder(fPath);
  TRefObject::Cleanup();
}

void FinalizeKxTempFolders() {
  const std::lock_guard<std::recursive_mutex> guard(gRegistryLock);
  if (!gTempFolderRegistry) return;
  for (int32_t i = 0; i < gTempFolderRegistry->ItemCount(); ++i) {
    TTempFolderEntry* entry = EntryAt(i);
    RemoveTempFolder(entry->Path, std::move(entry->Lock));
  }
  gTempFolderRegistry->ReleaseItemsAndObjects(true);
  gTempFolderRegistry.Reset();
  gRoot.clear();
}

}  // namespace tamrel
