// What the system knows about files: a record filled from stat, an object
// that carries one, folder listings (optionally filtered by a file mask), a
// folder walk with a callback, and the attribute and date operations of the
// file copier and the unzipper.
//
// Missing or unreadable files and folders give false, 0 or empty text; only
// a malformed mask (EFileMaskParsing) or a callback's own exception leaves
// these operations. A folder that changes during a listing gives what was
// read. Any thread may call them; records and lists belong to the caller.
#pragma once

#include <cstdint>
#include <functional>
#include <stdexcept>

#include "core/base/SysObj.h"
#include "core/base/kpExceptions.h"

namespace tamrel {

class TList;

namespace kpFileUtilsEx {

// Bit numbers of TFileAttributes. Only fa_Directory (folders) and fa_Hidden
// (names that begin with '.') are ever set here.
enum TFileAttribute : uint8_t {
  fa_ReadOnly = 0,
  fa_Hidden = 1,
  fa_System = 2,
  fa_Directory = 3,
  fa_Archive = 4,
  fa_Device = 5,
  fa_Temprorary = 6,
  fa_SparseFile = 7,
  fa_ReparsePt = 8,
  fa_Compressed = 9,
  fa_Offline = 10,
  fa_Encrypted = 11,
};
using TFileAttributes = uint16_t;
constexpr TFileAttributes FileAttributeBit(TFileAttribute attribute) noexcept {
  return static_cast<TFileAttributes>(1u << attribute);
}

}  // namespace kpFileUtilsEx

struct TFileParams {
  UString Name;  // the last component of the path
  // 1-based position of the last '.' of the name; length + 1 without one.
  int32_t ExtensionPosition = 0;
  UString AltName;  // kept for the record's users; never filled here
  kpFileUtilsEx::TFileAttributes Attributes = 0;
  bool Folder = false;
  // Permission bits of the entry's mode (07777); 0 when stat failed.
  uint32_t Mode = 0;
  int64_t Size = 0;
  // Local times. The creation time is the status-change time: Linux keeps
  // no settable creation date.
  TDateTime CreationTime{};
  TDateTime LastAccessTime{};
  TDateTime LastWriteTime{};
};

class TFileInfo : public TRefObject {
public:
  // The extension with its dot, from the extension position on; empty when
  // the name has none.
  UString GetExtension() const;

  TFileParams Params;
  int32_t Tag = 0;  // ordering key of folder snapshots
  void* Data = nullptr;
};

// Called for every entry of a walk with the running count of accepted ones.
// Answers whether the entry counts as accepted; setting cancel ends the walk
// after this entry.
using TOnReadFile = bool (*)(TRefObject* sender, int32_t index, TFileParams& params, bool& cancel);

// Raised by the folder browsers with their own texts; nothing here raises
// them. Like the file errors they derive from the run time's general
// exception class, not from TCommonException.
class EFolderError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
TAMREL_EXCEPTION(EFolderAccessDenied, EFolderError);
TAMREL_EXCEPTION(EFolderNotFound, EFolderError);

// stat of the path, links followed. On failure false, the record untouched.
bool GetFileInfo(const UString& path, TFileParams& params);
// The file's birth time (statx) where the file system keeps one, else its
// status-change time, as local time; false when the path cannot be read.
bool GetFileBirthTime(const UString& path, TDateTime& local);
// Appends a new TFileInfo for every entry but "." and "..", in the order the
// system gives them; answers how many. An entry whose stat fails (a dangling
// link) still comes with its name.
int32_t ListFolder(const UString& folder, TList* list);
// Calls visit(name, isFolder) for every entry ListFolder gives, in its order;
// the listing is released afterwards, also when visit throws.
void ForEachFolderEntry(const UString& folder, const std::function<void(const UString& name, bool isFolder)>& visit);
// ListFolder, then removes and releases, from the end, every TFileInfo of
// the list whose name the mask does not match, earlier entries included.
// Answers the list's count.
int32_t ListFolderMasked(const UString& folder, const UString& maskText, TList* list);
// Walks the folder's entries that match the mask ("*" and "*.*" match all),
// reusing one record. Without a callback every match counts. An entry whose
// stat fails is handed over with its name and nothing else. Answers the
// number of accepted entries.
int32_t EnumerateFolder(TRefObject* sender, const UString& folder, const UString& maskText, TOnReadFile callback);

bool ReadFileAttributes(const UString& path, kpFileUtilsEx::TFileAttributes& attributes);
bool HasNoExtension(const UString& path);
// Makes a regular file without an extension executable, so that copied
// programs keep working: mode 0755 less the process's umask (never writable
// by others). Always true.
bool SetDefaultFileMode(const UString& path);
// Sets the last access and last write times (local records); Linux cannot
// set a creation time, so that one is ignored. True on success.
bool SetFileDates(const UString& path, const TDateTime& creation, const TDateTime& lastAccess,
                  const TDateTime& lastWrite);

// A user folder by four-character type ("temp", "pref", "cach", "docs" ...;
// "root" is the home folder), created when missing; empty on failure.
UString FindUserFolder(const char* folderType);
// Kind 1: "temp"; kind 0: "root"; others empty.
UString UserFolderByKind(int32_t kind);

// Helpers kept for callers that want them.
bool IsDotEntry(const char* name);
// Directory bit 0x10 of a node's flags gives fa_Directory.
kpFileUtilsEx::TFileAttributes AttributesFromNodeFlags(uint32_t flags);
// day/month/year  hour:minute:second, numbers without leading zeros.
UString DateTimeToShortText(const TDateTime& dateTime);

}  // namespace tamrel
