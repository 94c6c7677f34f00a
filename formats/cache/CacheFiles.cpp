/*
 * Keeps a folder of converted files and a text index that maps each key to its file, its source's
 * date and its last access. Open takes a lock file that excludes other processes, and reloads the
 * index only when the file on disk differs from what this object last saved. GetCachedFile answers
 * from the index and remakes stale or missing files through CreateCachedData. Close trims the
 * folder, saves the index and releases the lock. Keys and values are percent-encoded so the
 * index's syntax characters survive, and dates are stored as comma-separated field lists.
 */
#include "formats/cache/CacheFiles.h"

#include <sys/stat.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/time/kpDateTime.h"
#include "core/streams/kpFileStream.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/base/kpTime.h"
#include "core/time/kxDateTimeUtils.h"
#include "core/containers/kxLists.h"
#include "core/text/kxStrings.h"
#include "core/text/macStringUtils.h"
#include "formats/services/ProjectServices.h"
#include "formats/objtext/kxIni.h"

namespace tamrel {

namespace {

constexpr const char16_t* kMainSection = u"main";
// The answer ReadValue gives for an absent index item.
constexpr const char16_t* kMissing = u"-error";
// Both suffixes end in '?', which is how Trim tells these auxiliary items apart from the entries
// they belong to.
constexpr const char16_t* kDateSuffix = u"_Date?";
constexpr const char16_t* kLastAccessSuffix = u"_LastAccess?";
// The start of the open-error message when another holder has the lock file; TakeLock retries only
// on this.
constexpr const char* kLockHeldPrefix = "Error DenyReadWrite mode : ";

bool IsEncoded(char16_t c) { return c == u' ' || c == u'%' || c == u';' || c == u'=' || c == u'[' || c == u']'; }

int32_t HexValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'F') return c - u'A' + 10;
  if (c >= u'a' && c <= u'f') return c - u'a' + 10;
  return -1;
}

// The lock taken is on the file that still carries the lock file's name: a
// holder deletes the file as it closes, so a lock won on the deleted file
// would guard nothing.
bool HoldsNamedFile(const TFileStream& stream, const UString& path) {
  struct stat held;
  struct stat named;
  // The same device and inode mean that the open handle and the path name one file.
  return ::fstat(stream.Handle(), &held) == 0 && ::stat(ToFileSystemName(path).c_str(), &named) == 0 &&
         held.st_dev == named.st_dev && held.st_ino == named.st_ino;
}

// A cached file is complete or absent: one that could not be written in
// full is deleted, as no index item would ever name it.
void WriteCachedFile(const UString& name, TStream* data) {
  TRef<TFileStream> file = TFileStream::CreateOpen(name, am_Write, dm_DenyWrite, om_CreateAlways);
  try {
    data->SetPosition(0);
    const int64_t size = data->GetSize();
    // A short copy counts as a failed write.
    if (file->CopyFrom(data, size) != size) throw EStreamWriteError();
    file->Close();
  } catch (...) {
    // The stream is released before the delete, and the error is then rethrown to the caller.
    file.Reset();
    DeletePath(name);
    throw;
  }
}

int32_t DaysInMonth(int32_t year, int32_t month) {
  const int32_t nextYear = month == 12 ? year + 1 : year;
  const int32_t nextMonth = month == 12 ? 1 : month + 1;
  // The gap between the first of this month and the first of the next; December's next month is
  // January of the following year.
  return DayNumber(nextYear, nextMonth, 1) - DayNumber(year, month, 1);
}

}  // namespace

UString EncodeCacheText(const UString& text) {
  static constexpr char16_t kHex[] = u"0123456789ABCDEF";
  UString encoded;
  encoded.reserve(text.size());
  for (const char16_t c : text) {
    if (!IsEncoded(c)) {
      encoded += c;
      continue;
    }
    encoded += u'%';
    // Only the six characters of IsEncoded are escaped, as '%' and two upper-case hex digits: a
    // space becomes %20 and '[' becomes %5B.
    encoded += kHex[c >> 4];
    encoded += kHex[c & 0xF];
  }
  return encoded;
}

UString DecodeCacheText(const UString& text) {
  UString decoded;
  decoded.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // A '%' that is not followed by two hex digits, or that stands too near the end, is copied
    // unchanged.
    if (text[i] == u'%' && i + 2 < text.size() && HexValue(text[i + 1]) >= 0 && HexValue(text[i + 2]) >= 0) {
      decoded += static_cast<char16_t>(HexValue(text[i + 1]) * 16 + HexValue(text[i + 2]));
      i += 2;
    } else {
      decoded += text[i];
    }
  }
  return decoded;
}

UString CacheDateText(const TDateTime& dateTime) {
  // Eight fields with the third always 0, so equal dates give equal text and Open can compare
  // dates as strings.
  const uint16_t fields[] = {dateTime.Year, dateTime.Month, 0, dateTime.Day, dateTime.Hour, dateTime.Minute,
                             dateTime.Second, dateTime.Millisecond};
  std::string text;
  for (const uint16_t field : fields) {
    if (!text.empty()) text += ',';
    text += std::to_string(field);
  }
  return UString(text.begin(), text.end());
}

TDateTime CacheTextDate(const UString& text) {
  uint16_t fields[8] = {};
  std::size_t field = 0;
  for (const char16_t c : text) {
    if (c == u',')
      ++field;
    else if (c >= u'0' && c <= u'9' && field < 8)
      fields[field] = static_cast<uint16_t>(fields[field] * 10 + (c - u'0'));
  }
  return TDateTime{fields[0], fields[1], fields[2], fields[3], fields[4], fields[5], fields[6], fields[7]};
}

bool CacheEntryIsMonthOld(const TDateTime& lastAccess, const TDateTime& today) {
  const int32_t year = lastAccess.Month >= 12 ? lastAccess.Year + 1 : lastAccess.Year;
  const int32_t month = lastAccess.Month >= 12 ? 1 : lastAccess.Month + 1;
  // When the access day does not exist in the next month, such as the 31st before a 30-day month,
  // the entry counts as old at once.
  if (lastAccess.Day > DaysInMonth(year, month)) return true;
  TDateTime monthLater{};
  monthLater.Year = static_cast<uint16_t>(year);
  monthLater.Month = static_cast<uint16_t>(month);
  monthLater.Day = lastAccess.Day;
  return CompareDates(monthLater, today) <= 0;
}

TDateTime CacheFileDate(const UString& path) {
  TFileParams params;
  // An empty date when the file's information cannot be read.
  return GetFileInfo(path, params) ? params.LastWriteTime : TDateTime{};
}

// --- TFilesCache ----------------------------------------------------------------------------

TFilesCache::TFilesCache(const UString& folder)
    : fFolder(folder),
      fIndexFileName(folder + u'/' + kIndexName),
      fLockFileName(folder + u'/' + kLockName),
      fUsedFiles(MakeRef<TStringList>()) {}

TFilesCache::~TFilesCache() = default;

TRef<TStream> TFilesCache::CreateCachedData(const UString&) { return nullptr; }

void TFilesCache::TakeLock() {
  // Each pass either wins the lock on the named file, or sleeps and retries while another holder
  // has it; any other open error is rethrown.
  for (;;) {
    TRef<TFileStream> lock;
    try {
      lock = TFileStream::CreateOpen(fLockFileName, am_ReadWrite, dm_DenyReadWrite, om_OpenAlways);
    } catch (const EFileOpenError& error) {
      if (std::string_view(error.what()).rfind(kLockHeldPrefix, 0) != 0) throw;
      SleepMs(kLockRetryMs);
      continue;
    }
    // A lock won on a file the holder has just deleted is dropped as the stream goes out of scope,
    // and the loop opens the file again.
    if (HoldsNamedFile(*lock, fLockFileName)) {
      fLockStream = std::move(lock);
      return;
    }
  }
}

void TFilesCache::ReleaseLock() {
  // Deleted while still held, so that no opener can lock it afterwards and
  // take it for the lock file.
  DeletePath(fLockFileName);
  fLockStream.Reset();
}

TFilesCache::TIndexFileStamp TFilesCache::StampOf(const UString& path) {
  struct stat info;
  // A zero stamp when the file cannot be stat'ed.
  if (::stat(ToFileSystemName(path).c_str(), &info) != 0) return {};
  // Device, inode, size and modification time in nanoseconds.
  return {static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino), static_cast<int64_t>(info.st_size),
          static_cast<int64_t>(info.st_mtim.tv_sec) * 1000000000 + info.st_mtim.tv_nsec};
}

void TFilesCache::Open() {
  if (fOpened) return;
  TakeLock();
  fOpened = true;
  if (!fIndex) fIndex = MakeRef<TIniFile>();
  // Reloaded only when the index exists and its date or stamp differs from those recorded at this
  // object's last save. A file written by another process is read again, while this object's own
  // save is not.
  if (PathIsFile(fIndexFileName) && (CacheDateText(CacheFileDate(fIndexFileName)) != CacheDateText(fIndexDate) ||
                                     !(StampOf(fIndexFileName) == fIndexStamp)))
    IniLoadFromFile(fIndex.Get(), fIndexFileName);
  // The used files and the modified flag belong to one open-close session.
  fUsedFiles->ReleaseItems();
  fModified = false;
}

TIniList* TFilesCache::MainSection() { return IniAddSection(fIndex.Get(), kMainSection); }

TIniItem* TFilesCache::FindItem(const UString& key) {
  TIniList* section = MainSection();
  const UString encoded = EncodeCacheText(key);
  const TByteString exact = TByteString::FromText(encoded);
  // The hashed lookup answers at once unless keys differ only in case.
  TIniItem* found = IniFindItem(section, encoded);
  // The hashed answer counts only if its key matches byte for byte. Otherwise a scan from the end
  // finds an exact match, or the result is nil.
  if (!found || found->Key() == exact) return found;
  for (int32_t i = section->Count() - 1; i >= 0; --i) {
    TIniItem* item = section->ItemAt(i);
    if (item->HasKey() && item->Key() == exact) return item;
  }
  return nullptr;
}

UString TFilesCache::ReadValue(const UString& key, const UString& defaultValue) {
  const TIniItem* item = FindItem(key);
  return item ? DecodeCacheText(IniGetString(item)) : defaultValue;
}

void TFilesCache::WriteValue(const UString& key, const UString& value) {
  TIniItem* item = FindItem(key);
  if (!item) {
    TIniList* section = MainSection();
    auto line = MakeRef<TIniItem>();
    IniSetKey(line.Get(), EncodeCacheText(key));
    section->Insert(section->KeyBlockEnd(), line.Get());
    item = line.Get();
  }
  // Values are stored encoded, as keys are.
  IniSetString(item, EncodeCacheText(value));
}

// Removes every item with the key, duplicates included.
void TFilesCache::RemoveValue(const UString& key) {
  while (TIniItem* item = FindItem(key)) IniDetachItem(item);
}

UString TFilesCache::NewCachedFileName(const UString& source) const {
  const UString stem = fFolder + u'/' + ExtractNamePart(source) + Suffix;
  UString name = stem + Extension;
  // The first try has no number, then 0, 1, 2 and on until the name is free as both file and
  // folder: stem + Extension, then stem + "0" + Extension, and so on.
  for (int32_t number = 0; PathIsFile(name) || PathIsFolder(name); ++number)
    name = stem + IntegerToText(number) + Extension;
  return name;
}

UString TFilesCache::GetCachedFile(const UString& requestedKey) {
  // Path macros are expanded first, so the index keys hold expanded paths.
  const UString key = ExpandPathMacros(requestedKey);
  if (!fOpened) Open();
  const UString source = KeySourcePart(key);
  // The source date is kept per source, not per key, so all keys on one source share it.
  const UString dateKey = source + kDateSuffix;

  const UString cached = ReadValue(key, kMissing);
  const UString sourceDate = CacheDateText(CacheFileDate(source));
  // Current only when the index names an existing file and the source's date text matches the
  // stored one.
  const bool current = cached != kMissing && PathIsFile(cached) && ReadValue(dateKey, UString()) == sourceDate;
  if (!current) {
    // A stale file goes; its index items stay until trimming or remaking.
    if (cached != kMissing && !cached.empty()) {
      DeletePath(cached);
      fModified = true;
    }
    // With no data, nothing is written and the index keeps its old items.
    if (TRef<TStream> data = CreateCachedData(key)) {
      const UString name = NewCachedFileName(source);
      WriteCachedFile(name, data.Get());
      WriteValue(key, name);
      WriteValue(dateKey, sourceDate);
    }
  }

  const UString answer = ReadValue(key, kMissing);
  if (answer == kMissing) return UString();
  // The last access is stamped on every answered request, and the lowercased path marks the file
  // as used for this session's trimming.
  WriteValue(key + kLastAccessSuffix, CacheDateText(CurrentLocalTime()));
  fUsedFiles->AppendString(LocaleLowerCase(answer));
  return answer;
}

bool TFilesCache::InUse(const UString& path) {
  int32_t index = 0;
  // Lowercased on both sides, so case differences between paths do not matter.
  return fUsedFiles->Search(LocaleLowerCase(path), index);
}

void TFilesCache::Trim() {
  // Sorted before the InUse lookups below.
  fUsedFiles->SetSorted(true);
  auto files = MakeRef<TList>();
  ListFolderMasked(fFolder, u"*" + Extension, files.Get());
  int64_t total = 0;
  for (int32_t i = 0; i < files->Count(); ++i)
    total += static_cast<TFileInfo*>(static_cast<TRefObject*>(files->ItemAt(i)))->Params.Size;

  std::vector<UString> entryKeys;
  TIniList* section = MainSection();
  for (int32_t i = 0; i < section->Count(); ++i) {
    const UString key = DecodeCacheText(IniGetKey(section->ItemAt(i)));
    // Keys ending in '?' are the date and last-access items, not entries.
    if (!key.empty() && key.back() != u'?') entryKeys.push_back(key);
  }

  // Nothing is deleted unless the listed files together exceed MaxSize.
  if (total > MaxSize) {
    const TDateTime today = CurrentUTCTime();
    for (const UString& key : entryKeys) {
      const UString lastAccess = ReadValue(key + kLastAccessSuffix, kMissing);
      // Skips entries with no last access and those accessed less than a month ago.
      if (lastAccess == kMissing || !CacheEntryIsMonthOld(CacheTextDate(lastAccess), today)) continue;
      const UString path = ReadValue(key, UString());
      // Files handed out in this session are kept.
      if (path.empty() || InUse(path)) continue;
      DeletePath(path);
      fModified = true;
    }
    // The files are taken from the end of the listing; the total counts
    // every listed file, those the age pass deleted included.
    for (int32_t i = files->Count() - 1; i >= 0 && total > TargetSize; --i) {
      const TFileInfo* file = static_cast<TFileInfo*>(static_cast<TRefObject*>(files->ItemAt(i)));
      const UString path = fFolder + u'/' + file->Params.Name;
      if (InUse(path)) continue;
      DeletePath(path);
      fModified = true;
      total -= file->Params.Size;
    }
  }
  files->ReleaseAll();

  // The index is cleaned only when this session deleted a file.
  if (!fModified) return;
  // Drops every entry whose file is gone, together with its last-access and date items.
  for (const UString& key : entryKeys) {
    const UString path = ReadValue(key, UString());
    if (path.empty() || PathIsFile(path)) continue;
    RemoveValue(key);
    RemoveValue(key + kLastAccessSuffix);
    RemoveValue(key + kDateSuffix);
  }
}

void TFilesCache::Close() {
  if (!fOpened) return;
  // The lock goes whatever happens to the trimming and the save.
  struct TUnlock {
    TFilesCache& Cache;
    ~TUnlock() {
      Cache.ReleaseLock();
      Cache.fOpened = false;
    }
  } unlock{*this};
  // If Trim or the save throws, the guard still releases the lock and marks the cache closed.
  Trim();
  if (IniSaveToFile(fIndex.Get(), fIndexFileName)) {
    // Recording the saved file's date and stamp lets the next Open skip reloading this object's
    // own index.
    fIndexDate = CacheFileDate(fIndexFileName);
    fIndexStamp = StampOf(fIndexFileName);
  }
}

void TFilesCache::Cleanup() {
  try {
    Close();
  } catch (...) {
    // Clean-up may not fail; the lock is released in any case.
  }
  // Dropped after Close, whether or not it succeeded.
  fIndex.Reset();
  fUsedFiles.Reset();
  TRefObject::Cleanup();
}

}  // namespace tamrel
