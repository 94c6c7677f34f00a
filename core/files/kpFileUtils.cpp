#include "core/files/kpFileUtils.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "core/text/kxCaseFolding.h"
#include "core/files/linuxFileAPI.h"
#include "core/text/macStringUtils.h"

namespace tamrel {

UString BundlePath;
UString AppFolder;
UString StartFolder;
UString BundlePathWithSlash;

namespace {

constexpr char16_t kSlash = u'/';

bool EndsWithSlash(const UString& path) { return !path.empty() && path.back() == kSlash; }

// The 0-based index of the last '/' that is not the final character, or npos.
size_t LastInnerSlash(const UString& path) {
  if (path.size() < 2) return UString::npos;
  return path.rfind(kSlash, path.size() - 2);
}

// Splits at '/' and drops empty components.
std::vector<UString> Components(const UString& path) {
  std::vector<UString> parts;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(kSlash, start);
    if (end == UString::npos) end = path.size();
    if (end > start) parts.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

bool StatPath(const UString& path, struct stat& info) {
  return !path.empty() && ::stat(ToFileSystemName(path).c_str(), &info) == 0;
}

struct TDirCloser {
  void operator()(DIR* dir) const { ::closedir(dir); }
};
using TDirHandle = std::unique_ptr<DIR, TDirCloser>;

// Takes over the descriptor of an open folder; nil (descriptor closed) when
// the folder cannot be listed.
TDirHandle ListFolder(int folderDescriptor) {
  if (folderDescriptor < 0) return nullptr;
  DIR* dir = ::fdopendir(folderDescriptor);
  if (!dir) ::close(folderDescriptor);
  return TDirHandle(dir);
}

constexpr int kFolderFlags = O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

bool RemoveEntryAt(int parentDescriptor, const char* name);

// Deletes every entry of the folder. Entries are reached through the folder's
// descriptor (openat/unlinkat), so a link met on the way is unlinked, never
// followed, and a folder swapped for a link mid-walk cannot redirect the
// deletion. Walks again until a walk finds nothing; stops with false when a
// walk could delete nothing of what it found.
bool EmptyFolder(DIR* dir) {
  for (;;) {
    int found = 0;
    int removed = 0;
    ::rewinddir(dir);
    while (const dirent* entry = ::readdir(dir)) {
      if (std::strcmp(entry->d_name, ".") == 0 || std::strcmp(entry->d_name, "..") == 0) continue;
      ++found;
      if (RemoveEntryAt(::dirfd(dir), entry->d_name)) ++removed;
    }
    if (found == 0) return true;
    if (removed == 0) return false;
  }
}

bool RemoveEntryAt(int parentDescriptor, const char* name) {
  if (::unlinkat(parentDescriptor, name, 0) == 0) return true;
  if (errno != EISDIR && errno != EPERM) return errno == ENOENT;
  TDirHandle folder = ListFolder(::openat(parentDescriptor, name, kFolderFlags));
  if (!folder) return false;
  const bool emptied = EmptyFolder(folder.get());
  folder.reset();
  return emptied && ::unlinkat(parentDescriptor, name, AT_REMOVEDIR) == 0;
}

// A folder of the path is created only after its parent exists.
bool CreateFolderRecursive(const UString& path) {
  const UString parent = ExtractFolderPart(path, false);
  if (!parent.empty() && parent != u"/" && !PathIsFolder(parent) && !CreateFolderRecursive(parent)) return false;
  if (ExtractNamePart(path).empty()) return false;
  if (::mkdir(ToFileSystemName(path).c_str(), 0777) == 0) return true;
  // Another process may have created it meanwhile: the folder is there.
  return errno == EEXIST && PathIsFolder(path);
}

}  // namespace

// --- Path text ------------------------------------------------------------------

bool IsAbsolutePath(const UString& path) { return !path.empty() && path.front() == kSlash; }

UString PathRoot(const UString& path) { return IsAbsolutePath(path) ? UString(1, kSlash) : UString(); }

UString JoinPath(const UString& first, const UString& second) {
  if (first.empty()) return second;
  const bool firstEnds = EndsWithSlash(first);
  const bool secondBegins = IsAbsolutePath(second);
  if (firstEnds && secondBegins) return first.substr(0, first.size() - 1) + second;
  if (firstEnds || secondBegins) return first + second;
  return first + kSlash + second;
}

UString JoinPathList(std::initializer_list<UString> parts, bool trailingSlash) {
  UString result;
  size_t index = 0;
  for (const UString& part : parts) {
    result += part;
    const bool last = ++index == parts.size();
    if ((!last || trailingSlash) && !EndsWithSlash(result)) result += kSlash;
  }
  return result;
}

UString WithTrailingSlash(const UString& path) { return EndsWithSlash(path) ? path : path + kSlash; }

UString WithoutTrailingSlash(const UString& path) {
  return EndsWithSlash(path) ? path.substr(0, path.size() - 1) : path;
}

UString ExtractFolderPart(const UString& path, bool keepSlash) {
  const size_t slash = LastInnerSlash(path);
  if (slash == UString::npos) return {};
  return path.substr(0, keepSlash ? slash + 1 : slash);
}

UString ExtractNamePart(const UString& path) {
  const UString trimmed = WithoutTrailingSlash(path);
  const size_t slash = trimmed.rfind(kSlash);
  return slash == UString::npos ? trimmed : trimmed.substr(slash + 1);
}

int32_t FindExtensionDot(const UString& path) {
  for (size_t i = path.size(); i > 0; --i) {
    if (path[i - 1] == kSlash) break;
    if (path[i - 1] == u'.') return static_cast<int32_t>(i);
  }
  return static_cast<int32_t>(path.size()) + 1;
}

int32_t ExtensionLength(const UString& path) {
  const auto length = static_cast<int32_t>(path.size());
  const int32_t dot = FindExtensionDot(path);
  return dot < length ? length - dot + 1 : 0;
}

UString ExtractExtension(const UString& path) {
  const int32_t length = ExtensionLength(path);
  return length > 0 ? path.substr(path.size() - length) : UString();
}

UString ReplaceExtension(const UString& path, const UString& extension) {
  UString result = path.substr(0, static_cast<size_t>(FindExtensionDot(path) - 1));
  if (!extension.empty() && extension.front() != u'.') result += u'.';
  return result + extension;
}

bool HasExtension(const UString& path, const UString& extension) {
  return CompareTextSys(ExtractExtension(path), extension, true) == 0;
}

bool PathsEqual(const UString& first, const UString& second) { return SameTextIgnoreCase(first, second); }

UString ResolvePath(const UString& base, const UString& relative) {
  if (IsAbsolutePath(relative)) return relative;
  UString result = WithTrailingSlash(base);
  for (const UString& part : Components(relative)) {
    if (part == u".") continue;
    if (part == u"..") {
      // As the system does, ".." at the root stays there.
      if (result != u"/") result = ExtractFolderPart(result, true);
    } else {
      result += part + kSlash;
    }
  }
  return WithoutTrailingSlash(result);
}

UString ExpandStartRelativePath(const UString& path) {
  return path.empty() ? path : ResolvePath(StartFolder, path);
}

UString MakeRelativePath(const UString& baseFolder, const UString& target) {
  if (!IsAbsolutePath(target) || !IsAbsolutePath(baseFolder)) return target;
  const std::vector<UString> base = Components(baseFolder);
  const std::vector<UString> path = Components(target);
  // Exact comparison: Linux file systems tell names apart by case, so folding
  // would step into a different folder.
  size_t common = 0;
  while (common < base.size() && common < path.size() && base[common] == path[common]) ++common;
  if (common == 0) return target;
  UString result;
  for (size_t i = common; i < base.size(); ++i) result += u"../";
  for (size_t i = common; i < path.size(); ++i) {
    result += path[i];
    if (i + 1 < path.size()) result += kSlash;
  }
  return result;
}

std::string ToFileSystemName(const UString& path) {
  std::string name = TextToFileSystemRepresentation(path);
  name.pop_back();  // the representation's closing NUL
  return name;
}

UString FromFileSystemName(std::string_view name) { return AnsiFileSystemRepresentationToText(std::string(name)); }

// --- File system -------------------------------------------------------------------

bool PathIsFile(const UString& path) {
  struct stat info;
  return StatPath(path, info) && !S_ISDIR(info.st_mode);
}

bool PathIsFolder(const UString& path) {
  struct stat info;
  return StatPath(path, info) && S_ISDIR(info.st_mode);
}

bool CreateFolderPath(const UString& path) {
  if (path.empty()) return false;
  if (PathIsFolder(path)) return true;
  return CreateFolderRecursive(WithoutTrailingSlash(path));
}

void DeletePath(const UString& path) {
  const std::string name = ToFileSystemName(path);
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) return;
  if (S_ISDIR(info.st_mode))
    ::rmdir(name.c_str());
  else
    ::unlink(name.c_str());
}

bool DeleteEmptyFolder(const UString& path) {
  return PathIsFolder(path) && ::rmdir(ToFileSystemName(path).c_str()) == 0;
}

bool RemovePathRecursive(const UString& path) {
  const std::string name = ToFileSystemName(path);
  struct stat info;
  return !path.empty() && ::lstat(name.c_str(), &info) == 0 && RemoveEntryAt(AT_FDCWD, name.c_str());
}

bool DeleteFolderContents(const UString& folder) {
  // The folder itself may be reached through a link; what is inside it never is.
  TDirHandle dir = ListFolder(::open(ToFileSystemName(folder).c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  return dir && EmptyFolder(dir.get());
}

bool RenamePath(const UString& oldPath, const UString& newPath) {
  return ::rename(ToFileSystemName(oldPath).c_str(), ToFileSystemName(newPath).c_str()) == 0;
}

bool CreateEmptyFile(const UString& path) {
  const int descriptor = ::open(ToFileSystemName(path).c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
  if (descriptor < 0) return false;
  ::close(descriptor);
  return true;
}

UString GetCurrentFolder(bool withSlash) {
  // getcwd with no buffer sizes the path itself: no length limit.
  std::unique_ptr<char, decltype(&std::free)> cwd(::getcwd(nullptr, 0), &std::free);
  if (!cwd) return {};
  const UString folder = WithoutTrailingSlash(FromFileSystemName(cwd.get()));
  return withSlash ? WithTrailingSlash(folder) : folder;
}

UString GetEnvironmentValue(const UString& name) {
  UString key = name;
  while (key.size() >= 2 && key.front() == u'%' && key.back() == u'%') key = key.substr(1, key.size() - 2);
  if (key.empty() || key == u"%") return {};
  const char* value = std::getenv(ToFileSystemName(key).c_str());
  return value ? FromFileSystemName(value) : UString();
}

void InitializeFileUtils() {
  // Read once: a second start-up (tests run it per process, fuzzers keep
  // theirs) must not take AppFolder for the folder the user started in.
  static bool startRecorded = false;
  if (!startRecorded) {
    StartFolder = GetCurrentFolder(false);
    startRecorded = true;
  }
  BundlePath = TFileAPI::ProcessBundlePath();
  if (!PathIsFolder(BundlePath)) {
    const UString app = ReplaceExtension(BundlePath, u".app");
    if (PathIsFolder(app)) BundlePath = app;
  }
  AppFolder = ExtractFolderPart(BundlePath, false);
  BundlePathWithSlash = WithTrailingSlash(BundlePath);
  // A failure leaves the start-up folder current; nothing depends on it.
  if (!AppFolder.empty() && ::chdir(ToFileSystemName(AppFolder).c_str()) != 0) return;
}

}  // namespace tamrel
