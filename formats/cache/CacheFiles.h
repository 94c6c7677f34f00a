// A cache of derived files in one folder: for a key that names a source file
// (optionally followed by '|' and a qualifier) a cached file is made once,
// remembered in the object-text index "ZylCache.ini", handed out on later
// requests and made again when the source file's date changes. Closing the
// cache trims the folder by age and size.
//
// Processes are kept apart by the lock file "LockedZylCache.plf", held with
// the file streams' exclusive lock while the cache is open: a second
// process's Open waits until the first has closed the cache. Within a
// process a cache belongs to one thread at a time.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TFileStream;
class TIniFile;
class TIniItem;
class TIniList;
class TStream;
class TStringList;

class TFilesCache : public TRefObject {
public:
  static constexpr const char16_t* kIndexName = u"ZylCache.ini";
  static constexpr const char16_t* kLockName = u"LockedZylCache.plf";
  // Checks of a lock that another process holds.
  static constexpr uint32_t kLockRetryMs = 500;

  explicit TFilesCache(const UString& folder);

  // Takes the lock (waiting while another process holds it) and loads the
  // index when the file changed since this process saved it.
  void Open();
  // The path of the cached file for the key, made when missing or stale;
  // empty when there never was one. Opens the cache when needed.
  UString GetCachedFile(const UString& key);
  // Trims, saves the index and releases the lock.
  void Close();

  // The content of a new cached file for the (expanded) key, or nil.
  virtual TRef<TStream> CreateCachedData(const UString& key);

  bool Opened() const noexcept { return fOpened; }
  const UString& Folder() const noexcept { return fFolder; }
  const UString& IndexFileName() const noexcept { return fIndexFileName; }
  const UString& LockFileName() const noexcept { return fLockFileName; }
  TIniFile* Index() const noexcept { return fIndex.Get(); }

  // Above MaxSize, closing deletes files not requested for a month; above
  // TargetSize it deletes files until the total is at most TargetSize.
  int32_t MaxSize = 0;
  int32_t TargetSize = 0;
  // Extension (dot included) of the cached files, and the text between a
  // source name and the number of its cached file.
  UString Extension;
  UString Suffix;

  void Cleanup() override;

protected:
  ~TFilesCache() override;

private:
  // Tells the index file this process saved from one another process saved
  // since, even within the same tick of the file dates.
  struct TIndexFileStamp {
    uint64_t Device = 0;
    uint64_t Inode = 0;
    int64_t Size = -1;
    int64_t ModifiedNs = 0;
    bool operator==(const TIndexFileStamp&) const = default;
  };
  static TIndexFileStamp StampOf(const UString& path);

  void TakeLock();
  void ReleaseLock();
  TIniList* MainSection();
  // The item of exactly that key: file names differ by letter case here,
  // while the index document finds keys ignoring it.
  TIniItem* FindItem(const UString& key);
  UString ReadValue(const UString& key, const UString& defaultValue);
  void WriteValue(const UString& key, const UString& value);
  void RemoveValue(const UString& key);
  UString NewCachedFileName(const UString& source) const;
  void Trim();
  bool InUse(const UString& path);

  UString fFolder;
  UString fIndexFileName;
  UString fLockFileName;
  TDateTime fIndexDate{};
  TIndexFileStamp fIndexStamp;
  TRef<TFileStream> fLockStream;
  bool fOpened = false;
  TRef<TIniFile> fIndex;
  bool fModified = false;
  TRef<TStringList> fUsedFiles;
};

// The texts of the index: keys and values with blank, '%', ';', '=', '['
// and ']' written as '%' and two upper-case hexadecimal digits, and dates as
// the eight numbers of a date-time record (day of week written as 0).
UString EncodeCacheText(const UString& text);
// Every '%' followed by two hexadecimal digits becomes that character; any
// other '%' stays.
UString DecodeCacheText(const UString& text);
UString CacheDateText(const TDateTime& dateTime);
// Missing numbers read as 0.
TDateTime CacheTextDate(const UString& text);
// A calendar month or more has passed since the last access when the same
// day of the following month is not after today; a day the following month
// lacks (the 31st before a 30-day month) counts as passed.
bool CacheEntryIsMonthOld(const TDateTime& lastAccess, const TDateTime& today);
// The modification time of a file as the folder listing gives it; all zero
// for a missing file.
TDateTime CacheFileDate(const UString& path);

}  // namespace tamrel
