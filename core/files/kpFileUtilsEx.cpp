/*
 * Reads stat facts into TFileParams records and builds folder listings, mask filtering, mode and
 * date setting on top of them. GetFileInfo does the reading; ListFolder, EnumerateFolder and
 * ReadFileAttributes call it and fall back to SetNameOnly when stat fails. ListFolder puts one
 * counted TFileInfo reference per entry into the caller's list, and the caller must release them;
 * ForEachFolderEntry releases its own, and ListFolderMasked drops the reference of each item it
 * removes. Times pass between POSIX timespec (UTC) and local TDateTime.
 */
#include "core/files/kpFileUtilsEx.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>

#include "core/time/kpDateTime.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileMasks.h"
#include "core/containers/kxLists.h"
#include "core/files/linuxFileAPI.h"

namespace tamrel {

using kpFileUtilsEx::FileAttributeBit;
using kpFileUtilsEx::TFileAttributes;

namespace {

struct TCloseDirectory {
  void operator()(DIR* directory) const noexcept { closedir(directory); }
};
using TDirectory = std::unique_ptr<DIR, TCloseDirectory>;

TDirectory OpenDirectory(const UString& folder) {
  // The appended '/' makes opendir see the path as a folder even when the folder text is empty or
  // ends in a name.
  return TDirectory(opendir((ToFileSystemName(folder) + "/").c_str()));
}

UString EntryPath(const UString& folder, const UString& name) { return folder + u'/' + name; }

// The facts that come from the name alone: extension position and hidden.
void SetNameFacts(TFileParams& params) {
  const std::size_t dot = params.Name.rfind(u'.');
  // A 1-based position of the last dot in the whole name: "a.txt" gives 2, so GetExtension returns
  // ".txt"; "abc" gives 4, one past the end, so GetExtension returns empty; ".bashrc" gives 1.
  params.ExtensionPosition = static_cast<int32_t>(dot == UString::npos ? params.Name.size() + 1 : dot + 1);
  if (!params.Name.empty() && params.Name[0] == u'.') params.Attributes |= FileAttributeBit(kpFileUtilsEx::fa_Hidden);
}

// A record for an entry that stat cannot describe (a dangling link, or an
// entry removed while the folder was read): its name and nothing else.
void SetNameOnly(TFileParams& params, const UString& name) {
  params = TFileParams();
  params.Name = name;
  SetNameFacts(params);
}

void SetLocalTime(TDateTime& dateTime, const timespec& time) {
  UnixTimeToDateTime(time.tv_sec, dateTime, true);
  dateTime.Millisecond = static_cast<uint16_t>(time.tv_nsec / 1000000);
}

timespec PosixTimeOfLocal(const TDateTime& local) {
  const TDateTime utc = LocalToUTCTime(local);
  // Whole seconds since 1970 come from the UTC value and nanoseconds from its millisecond, e.g.
  // 250 ms gives 250000000 ns.
  return {static_cast<time_t>(DateTimeToSeconds(utc) - kSecondsAt1970 + utc.Millisecond / 1000),
          static_cast<long>(utc.Millisecond % 1000) * 1000000L};
}

// The process's umask, read without changing it (umask(2) can only be read
// by setting it, which races with other threads creating files).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    // strtoul skips the tab after "Umask:" and reads octal, so "Umask:\t0022" gives 022.
    if (line.rfind("Umask:", 0) == 0) return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  // Used only when /proc cannot be read: sets a mask to learn the old one, then restores it.
  const mode_t mask = umask(022);
  umask(mask);
  return mask;
}

}  // namespace

UString TFileInfo::GetExtension() const {
  const UString& name = Params.Name;
  const int32_t position = Params.ExtensionPosition;
  if (position < 1 || position > static_cast<int32_t>(name.size())) return UString();
  return name.substr(static_cast<std::size_t>(position - 1));
}

bool GetFileInfo(const UString& path, TFileParams& params) {
  struct stat status {};
  // stat follows links, so a dangling link fails here and the caller falls back to the name alone.
  if (stat(ToFileSystemName(path).c_str(), &status) != 0) return false;
  params.Attributes = 0;
  params.Name = ExtractNamePart(path);
  params.Folder = S_ISDIR(status.st_mode);
  // Keeps the permission bits plus setuid, setgid and sticky, dropping the file-type bits.
  params.Mode = status.st_mode & 07777;
  if (params.Folder) params.Attributes |= FileAttributeBit(kpFileUtilsEx::fa_Directory);
  params.Size = status.st_size;
  // CreationTime is filled from the status-change time; GetFileBirthTime reads the real birth time
  // where the file system has one.
  SetLocalTime(params.CreationTime, status.st_ctim);
  SetLocalTime(params.LastAccessTime, status.st_atim);
  SetLocalTime(params.LastWriteTime, status.st_mtim);
  SetNameFacts(params);
  return true;
}

bool GetFileBirthTime(const UString& path, TDateTime& local) {
  struct statx status {};
  if (statx(AT_FDCWD, ToFileSystemName(path).c_str(), 0, STATX_BTIME | STATX_CTIME, &status) != 0) return false;
  // Falls back to the status-change time when the file system reports no birth time.
  const statx_timestamp& stamp = (status.stx_mask & STATX_BTIME) != 0 ? status.stx_btime : status.stx_ctime;
  SetLocalTime(local, timespec{static_cast<time_t>(stamp.tv_sec), static_cast<long>(stamp.tv_nsec)});
  return true;
}

int32_t ListFolder(const UString& folder, TList* list) {
  TDirectory directory = OpenDirectory(folder);
  if (!directory) return 0;
  int32_t appended = 0;
  while (const dirent* entry = readdir(directory.get())) {
    if (IsDotEntry(entry->d_name)) continue;
    const UString name = FromFileSystemName(entry->d_name);
    auto info = MakeRef<TFileInfo>();
    // On success the entry's own name replaces the one ExtractNamePart derived from the joined
    // path.
    if (GetFileInfo(EntryPath(folder, name), info->Params))
      info->Params.Name = name;
    else
      SetNameOnly(info->Params, name);
    // When Append fails, info still holds the only reference and frees the record on leaving the
    // loop.
    if (list->Append(static_cast<TRefObject*>(info.Get())) < 0) break;  // the list is full
    // The reference now belongs to the list.
    info.Detach();
    ++appended;
  }
  return appended;
}

void ForEachFolderEntry(const UString& folder, const std::function<void(const UString& name, bool isFolder)>& visit) {
  TRef<TList> entries = MakeRef<TList>();
  struct TRelease {
    TList* List;
    // Runs on every exit, including an exception from visit, so no listed record outlives the
    // call.
    ~TRelease() { List->ReleaseAll(); }
  } release{entries.Get()};
  ListFolder(folder, entries.Get());
  for (int32_t i = 0; i < entries->Count(); ++i) {
    const auto* info = static_cast<const TFileInfo*>(static_cast<TRefObject*>(entries->ItemAt(i)));
    visit(info->Params.Name, info->Params.Folder);
  }
}

int32_t ListFolderMasked(const UString& folder, const UString& maskText, TList* list) {
  // The filter below also runs over items the list held before this call.
  ListFolder(folder, list);
  auto mask = MakeRef<TCompoundFileMask>();
  mask->Compile(maskText);
  for (int32_t i = list->Count() - 1; i >= 0; --i) {
    auto* info = dynamic_cast<TFileInfo*>(static_cast<TRefObject*>(list->ItemAt(i)));
    // Items that are not TFileInfo are kept.
    if (!info || mask->Matches(info->Params.Name)) continue;
    list->DeleteAt(i);
    // Drops the reference the list held, after the item is out of the list.
    TRefObject::DropReference(info);
  }
  return list->Count();
}

int32_t EnumerateFolder(TRefObject* sender, const UString& folder, const UString& maskText, TOnReadFile callback) {
  TRef<TCompoundFileMask> mask;
  // These two masks match every entry, so no mask is compiled and nothing is filtered.
  if (maskText != u"*" && maskText != u"*.*") {
    mask = MakeRef<TCompoundFileMask>();
    mask->Compile(maskText);
  }
  TDirectory directory = OpenDirectory(folder);
  if (!directory) return 0;
  int32_t count = 0;
  bool cancel = false;
  TFileParams params;
  while (const dirent* entry = readdir(directory.get())) {
    if (IsDotEntry(entry->d_name)) continue;
    const UString name = FromFileSystemName(entry->d_name);
    if (!GetFileInfo(EntryPath(folder, name), params)) SetNameOnly(params, name);
    if (mask && !mask->Matches(params.Name)) continue;
    // Without a callback the result is the number of matching entries.
    if (!callback) {
      ++count;
      continue;
    }
    // count advances only for entries the callback accepts and is passed as the next index;
    // setting cancel stops after this entry.
    if (callback(sender, count, params, cancel)) ++count;
    if (cancel) break;
  }
  return count;
}

bool ReadFileAttributes(const UString& path, TFileAttributes& attributes) {
  TFileParams params;
  if (!GetFileInfo(path, params)) return false;
  attributes = params.Attributes;
  return true;
}

bool HasNoExtension(const UString& path) { return ExtractExtension(path).empty(); }

bool SetDefaultFileMode(const UString& path) {
  // Only files without an extension get 0755 less the umask, e.g. umask 022 leaves 0755 and 077
  // gives 0700. The result is true whether or not chmod runs or succeeds.
  if (HasNoExtension(path) && PathIsFile(path)) chmod(ToFileSystemName(path).c_str(), 0755 & ~CurrentUmask());
  return true;
}

bool SetFileDates(const UString& path, const TDateTime& /*creation*/, const TDateTime& lastAccess,
                  const TDateTime& lastWrite) {
  // The creation time is ignored; times[0] sets access, times[1] modification, and flag 0 follows
  // a final link.
  const timespec times[2] = {PosixTimeOfLocal(lastAccess), PosixTimeOfLocal(lastWrite)};
  return utimensat(AT_FDCWD, ToFileSystemName(path).c_str(), times, 0) == 0;
}

UString FindUserFolder(const char* folderType) {
  // "root" means the HOME folder; empty when HOME is unset.
  if (std::strcmp(folderType, "root") == 0) {
    const char* home = std::getenv("HOME");
    return home ? FromFileSystemName(home) : UString();
  }
  return TFileAPI::FindSpecialFolder(folderType);
}

UString UserFolderByKind(int32_t kind) {
  switch (kind) {
    // 1 maps to the temporary folder and 0 to the home folder; any other kind gives empty text.
    case 1:
      return FindUserFolder("temp");
    case 0:
      return FindUserFolder("root");
    default:
      return UString();
  }
}

bool IsDotEntry(const char* name) {
  return name[0] == '.' && (name[1] == '\0' || (name[1] == '.' && name[2] == '\0'));
}

TFileAttributes AttributesFromNodeFlags(uint32_t flags) {
  // Only bit 0x10 is looked at; every other bit gives no attributes.
  return (flags & 0x10) != 0 ? FileAttributeBit(kpFileUtilsEx::fa_Directory) : TFileAttributes(0);
}

UString DateTimeToShortText(const TDateTime& t) {
  // Day, month and year without zero padding, then two spaces and hour:minute:second.
  return IntegerToText(t.Day) + u'/' + IntegerToText(t.Month) + u'/' + IntegerToText(t.Year) + u"  " +
         IntegerToText(t.Hour) + u':' + IntegerToText(t.Minute) + u':' + IntegerToText(t.Second);
}

}  // namespace tamrel
