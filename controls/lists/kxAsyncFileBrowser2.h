// Lists folders on a worker thread so that the file panel never waits for
// the file system. Requests queue under the monitor lock; the worker reads
// one folder at a time, describes each entry (icon name, display name,
// whether a folder has sub-folders), sorts them folders first by natural
// order and posts the whole list to the owner's handler on the main thread.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxLists.h"
#include "core/events/kxAppPostman.h"
#include "core/files/kpFileUtilsEx.h"
#include "core/threads/kxMonitors.h"

namespace tamrel {

// Messages posted to the browser's handler.
inline constexpr int32_t kBrowserFolderListed = 356;     // data: TThreadFileList
inline constexpr int32_t kBrowserFolderUnavailable = 611;  // no data

// One listed entry.
class TFileInfoEx : public TRefObject {
public:
  UString GetDisplayName() const { return HasDisplayName ? DisplayName : Params.Name; }
  void SetDisplayName(const UString& name);
  // Stores the path; probes for sub-folders when ProbeSubFolders is set.
  void SetPath(const UString& path);

  bool HasNoSubFolders = false;  // a file ends true too: its probe finds nothing
  UString FullPath;
  bool ProbeSubFolders = false;
  UString DisplayName;
  bool HasDisplayName = false;
  TFileParams Params;
  UString IconName;
  bool HasOwnPath = false;  // never set here; read by the file list view
};

// The entries of one listed folder (owned), with the request they answer.
class TThreadFileList : public TList {
public:
  void Cleanup() override;
  TFileInfoEx* EntryAt(int32_t index) const { return static_cast<TFileInfoEx*>(static_cast<TRefObject*>(ItemAt(index))); }

  UString RootPath;
  UString Folder;
  UString Tag;
};

// (request data object, entry name) -> true when the entry is not probed.
using TProbeFilter = bool (*)(TRefObject* data, const UString& name);

class TAsyncFileBrowser : public TActiveMonitor {
public:
  // Starts the worker at once. rootPath gets a trailing '/' (empty stays
  // empty); requests then name folders relative to it.
  TAsyncFileBrowser(const UString& rootPath, TPostHandler handler, TProbeFilter probeFilter = nullptr);
  // The owner terminates and waits for the thread first.
  void Cleanup() override;

  // Queues tag|folder, at the front or the end; the request holds one
  // reference to data until it is served or dropped.
  void AddRequest(const UString& tag, const UString& folder, bool toFront, TRefObject* data = nullptr);
  // One request per non-empty name of a comma list, without data.
  void AddRequests(const UString& tag, const UString& names, bool toFront);
  void ClearRequests();
  // Moves a queued key (any letter case) to the front, else queues it there.
  void PromoteRequest(const UString& key);
  static UString RequestKey(const UString& tag, const UString& folder);

  void SetCheckSubFolders(bool value);
  bool GetCheckSubFolders();
  void SetFoldersOnly(bool value);
  bool GetFoldersOnly();
  // False, nothing changed, unless both sizes are above 0.
  bool SetIconSize(int32_t width, int32_t height);
  TPoint GetIconSize();
  UString GetRootPath();
  UString GetDefaultIconName();
  int32_t PendingRequests();

private:
  struct TRequest {
    UString Key;
    TRef<TRefObject> Data;
  };

  void Work();
  bool TakeRequest(TRequest& request);
  void Serve(const TRequest& request);
  // Nil when the entry cannot be described.
  TRef<TFileInfoEx> Describe(const TFileInfo& entry, const UString& folderPath, TRefObject* data, bool probe);
  std::vector<TRequest>::iterator FindRequest(const UString& key);

  TRef<TAppPostBox> fPostBox;
  std::vector<TRequest> fRequests;  // guarded by the monitor
  UString fRootPath;
  TPoint fIconSize{0, 0};
  bool fCheckSubFolders = true;
  TProbeFilter fProbeFilter;
  bool fFoldersOnly = true;
  UString fDefaultIconName;
};

// Folders first; folders by display name then name, files by name, each
// with digit runs compared by value.
int32_t CompareFileEntries(const TFileInfoEx& a, const TFileInfoEx& b);

}  // namespace tamrel
