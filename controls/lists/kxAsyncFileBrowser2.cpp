/*
 * Lists folders for a file panel on a worker thread. Callers queue tag|folder keys under the
 * monitor lock; Work takes them one at a time from the front, and Serve reads the folder,
 * describes each entry and posts the sorted list to the owner's post box. Settings read by the
 * worker, such as sub-folder probing and folders-only, are set under the same lock and copied once
 * per request. A folder that cannot be opened posts kBrowserFolderUnavailable instead of a list.
 * Cleanup drops the queue and closes the post box.
 */
#include "controls/lists/kxAsyncFileBrowser2.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/files/kpFileUtils.h"
#include "core/text/kxByteStringLists.h"
#include "core/text/kxCaseFolding.h"
#include "imaging/icons/kxIconUtils.h"
#include "core/text/kxNaturalCompare.h"

namespace tamrel {

namespace {

// Unlike WithTrailingSlash, an empty path stays empty.
UString SlashEnded(const UString& path) {
  // Example: "a/b" becomes "a/b/", while "a/" stays as it is.
  return path.empty() || path.back() == u'/' ? path : path + u'/';
}

// The icon utilities name icons by path; an extension or an executable is
// named as the file system path it stands for.
UString IconNameForExtension(const UString& extension) { return IconNameForFileSystemPath(extension); }
UString IconNameForExecutable(const UString& path) { return IconNameForFileSystemPath(path); }

bool IsExecutableExtension(const UString& extension) {
  // Only these two extensions get an icon name of their own path.
  return PathsEqual(extension, u".exe") || PathsEqual(extension, u".scr");
}

// Stops the walk at the first sub-folder.
bool StopAtFolder(TRefObject* sender, int32_t, TFileParams& params, bool& cancel) {
  // For a file entry the callback changes nothing.
  if (!params.Folder) return false;
  // sender is the TFileInfoEx that SetPath passes to EnumerateFolder.
  static_cast<TFileInfoEx*>(sender)->HasNoSubFolders = false;
  cancel = true;
  return true;
}

// The folder's entries in reading order. The directory reader answers an
// unreadable folder with no entries, which would look like an empty folder:
// the folder's accessibility is told apart first, with the process's
// effective identity and capabilities (what the reader itself will have).
std::vector<TRef<TFileInfo>> ReadFolder(const UString& folderPath) {
  const std::string native = ToFileSystemName(folderPath);
  // AT_EACCESS checks with the effective IDs, the identity that the reader's open will use.
  if (faccessat(AT_FDCWD, native.c_str(), R_OK | X_OK, AT_EACCESS) != 0) {
    // Only a missing path, or a non-folder along it, counts as not found; every other failure
    // reads as denied.
    if (errno == ENOENT || errno == ENOTDIR) throw EFolderNotFound("Folder not found");
    throw EFolderAccessDenied("Access to the folder denied");
  }
  TRef<TList> list = MakeRef<TList>();
  ListFolder(folderPath, list.Get());
  std::vector<TRef<TFileInfo>> entries;
  entries.reserve(static_cast<size_t>(list->Count()));
  for (int32_t i = 0; i < list->Count(); ++i)
    entries.push_back(TRef<TFileInfo>::Adopt(static_cast<TFileInfo*>(static_cast<TRefObject*>(list->ItemAt(i)))));
  list->RemoveAll();
  return entries;
}

int32_t CompareListItems(void*, void* item1, void* item2) {
  auto* a = dynamic_cast<TFileInfoEx*>(static_cast<TRefObject*>(item1));
  auto* b = dynamic_cast<TFileInfoEx*>(static_cast<TRefObject*>(item2));
  // An item that is not a TFileInfoEx sorts after one that is, and two such items compare equal.
  // Example: a non-Ex and b Ex give 1 - 0 = 1.
  if (!a || !b) return (a ? 0 : 1) - (b ? 0 : 1);
  return CompareFileEntries(*a, *b);
}

}  // namespace

int32_t CompareFileEntries(const TFileInfoEx& a, const TFileInfoEx& b) {
  // Folders come before files, whatever the names.
  if (a.Params.Folder != b.Params.Folder) return a.Params.Folder ? -1 : 1;
  if (a.Params.Folder) {
    // Folders compare by display name first and fall back to the raw name on a tie; files compare
    // by name only.
    const int32_t byDisplay = CompareTextWithNumbers(a.GetDisplayName(), b.GetDisplayName());
    if (byDisplay != 0) return byDisplay;
  }
  return CompareTextWithNumbers(a.Params.Name, b.Params.Name);
}

// --- TFileInfoEx ---

void TFileInfoEx::SetDisplayName(const UString& name) {
  // The flag lets even an empty display name replace Params.Name.
  HasDisplayName = true;
  DisplayName = name;
}

void TFileInfoEx::SetPath(const UString& path) {
  FullPath = path;
  // Without probing, HasNoSubFolders keeps its value.
  if (!ProbeSubFolders) return;
  // Stays true when the walk fails or finds no folder (a file finds nothing).
  HasNoSubFolders = true;
  // StopAtFolder clears the flag and cancels at the first sub-folder, so the walk never goes past
  // one.
  EnumerateFolder(this, path, u"*.*", &StopAtFolder);
}

// --- TThreadFileList ---

void TThreadFileList::Cleanup() {
  // The entries' references are released before the base list cleans up.
  ReleaseAll();
  TList::Cleanup();
}

// --- TAsyncFileBrowser ---

TAsyncFileBrowser::TAsyncFileBrowser(const UString& rootPath, TPostHandler handler, TProbeFilter probeFilter)
    : fPostBox(Postman->CreatePostBox(handler)), fRootPath(SlashEnded(rootPath)), fProbeFilter(probeFilter) {
  // Sets the default icon name too; the size starts at 0 by 0, so it differs here.
  SetIconSize(16, 16);
  // The thread starts last, after every field it reads is set.
  StartThread(TWorkProc::Bind<&TAsyncFileBrowser::Work>(this));
}

void TAsyncFileBrowser::Cleanup() {
  // Queued requests and their data references go before the post box does.
  ClearRequests();
  if (fPostBox) fPostBox->Close();
  fPostBox.Reset();
  TActiveMonitor::Cleanup();
}

UString TAsyncFileBrowser::RequestKey(const UString& tag, const UString& folder) { return tag + u'|' + folder; }

void TAsyncFileBrowser::AddRequest(const UString& tag, const UString& folder, bool toFront, TRefObject* data) {
  // The request takes its own reference on data before the lock is taken.
  TRequest request{RequestKey(tag, folder), TRef<TRefObject>::Share(data)};
  TMonitorGuard guard(*this);
  // toFront puts the request ahead of everything queued, so the latest front request is served
  // first.
  fRequests.insert(toFront ? fRequests.begin() : fRequests.end(), std::move(request));
}

void TAsyncFileBrowser::AddRequests(const UString& tag, const UString& names, bool toFront) {
  TCommaList list;
  list.SplitText(names, u',');
  TMonitorGuard guard(*this);
  for (int32_t k = 0; k < list.Count(); ++k) {
    const UString name = list.ItemText(k);
    // Empty names, as between two commas, are skipped.
    if (name.empty()) continue;
    TRequest request{RequestKey(tag, name), nullptr};
    fRequests.insert(toFront ? fRequests.begin() : fRequests.end(), std::move(request));
  }
}

void TAsyncFileBrowser::ClearRequests() {
  std::vector<TRequest> dropped;
  {
    TMonitorGuard guard(*this);
    // The requests are released after the lock is left, so releasing their data runs no code under
    // the monitor.
    dropped.swap(fRequests);
  }
}

std::vector<TAsyncFileBrowser::TRequest>::iterator TAsyncFileBrowser::FindRequest(const UString& key) {
  for (auto it = fRequests.begin(); it != fRequests.end(); ++it)
    if (SameTextIgnoreCase(it->Key, key)) return it;
  return fRequests.end();
}

void TAsyncFileBrowser::PromoteRequest(const UString& key) {
  TMonitorGuard guard(*this);
  // A key that is not queued gets a new request without data.
  TRequest request{key, nullptr};
  auto it = FindRequest(key);
  if (it != fRequests.end()) {
    // A found request keeps its data when moved.
    request = std::move(*it);
    fRequests.erase(it);
  }
  fRequests.insert(fRequests.begin(), std::move(request));
}

void TAsyncFileBrowser::SetCheckSubFolders(bool value) {
  TMonitorGuard guard(*this);
  fCheckSubFolders = value;
}

bool TAsyncFileBrowser::GetCheckSubFolders() {
  TMonitorGuard guard(*this);
  return fCheckSubFolders;
}

void TAsyncFileBrowser::SetFoldersOnly(bool value) {
  TMonitorGuard guard(*this);
  fFoldersOnly = value;
}

bool TAsyncFileBrowser::GetFoldersOnly() {
  TMonitorGuard guard(*this);
  return fFoldersOnly;
}

bool TAsyncFileBrowser::SetIconSize(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return false;
  TMonitorGuard guard(*this);
  if (fIconSize.X != width || fIconSize.Y != height) {
    fIconSize = TPoint{width, height};
    // Refreshed only when the size really changes.
    fDefaultIconName = IconNameForPath(UString());
  }
  return true;
}

TPoint TAsyncFileBrowser::GetIconSize() {
  TMonitorGuard guard(*this);
  return fIconSize;
}

UString TAsyncFileBrowser::GetRootPath() {
  TMonitorGuard guard(*this);
  return fRootPath;
}

UString TAsyncFileBrowser::GetDefaultIconName() {
  TMonitorGuard guard(*this);
  return fDefaultIconName;
}

int32_t TAsyncFileBrowser::PendingRequests() {
  TMonitorGuard guard(*this);
  return static_cast<int32_t>(fRequests.size());
}

bool TAsyncFileBrowser::TakeRequest(TRequest& request) {
  TMonitorGuard guard(*this);
  while (!TerminateRequested() && fRequests.empty()) Wait();
  // Termination wins over queued requests.
  if (TerminateRequested()) return false;
  request = std::move(fRequests.front());
  fRequests.erase(fRequests.begin());
  return true;
}

void TAsyncFileBrowser::Work() {
  while (!TerminateRequested()) {
    TRequest request;
    // False means termination, which ends the loop at its test.
    if (!TakeRequest(request)) continue;
    try {
      Serve(request);
    } catch (...) {
      // A request that fails in an unforeseen way is dropped; the owner
      // asks again.
    }
  }
}

TRef<TFileInfoEx> TAsyncFileBrowser::Describe(const TFileInfo& entry, const UString& folderPath, TRefObject* data,
                                              bool probe) {
  try {
    TRef<TFileInfoEx> info = MakeRef<TFileInfoEx>();
    // Probing is off when the browser setting is off or the filter exempts this entry for the
    // request's data.
    info->ProbeSubFolders = probe && !(fProbeFilter && fProbeFilter(data, entry.Params.Name));
    info->Params = entry.Params;
    const UString fullPath = folderPath + entry.Params.Name;
    const UString extension = entry.GetExtension();
    // Folders and executables get icon names from their own path; other files share one name per
    // extension.
    if (entry.Params.Folder)
      info->IconName = IconNameForPath(fullPath);
    else if (IsExecutableExtension(extension))
      info->IconName = IconNameForExecutable(fullPath);
    else
      info->IconName = IconNameForExtension(extension);
    try {
      // HasNoSubFolders was set true before the walk, so a failed probe leaves it true.
      info->SetPath(fullPath);
    } catch (...) {
      // The entry keeps what it has; a failed probe leaves it without
      // sub-folders.
    }
    // The directory reader of this platform never sets these flags, so no
    // display name is asked for here.
    return info;
  } catch (...) {
    // Any failure while building the entry leaves it out of the list.
    return nullptr;
  }
}

void TAsyncFileBrowser::Serve(const TRequest& request) {
  bool probe = false;
  bool foldersOnly = false;
  {
    TMonitorGuard guard(*this);
    // Copied once under the lock, so one request uses one setting even if it changes meanwhile.
    probe = fCheckSubFolders;
    foldersOnly = fFoldersOnly;
  }
  // Example: "left|docs/a" gives tag "left" and folder "docs/a"; a key without a bar is all tag,
  // with an empty folder.
  const size_t bar = request.Key.find(u'|');
  const UString tag = request.Key.substr(0, bar);
  const UString folder = bar == UString::npos ? UString() : request.Key.substr(bar + 1);
  // Example: root "/home/u/" and folder "docs" give "/home/u/docs/".
  const UString folderPath = SlashEnded(fRootPath + folder);
  if (!PathIsFolder(folderPath)) {
    // An empty path, with neither root nor folder, fails without a message; any other failure
    // tells the owner.
    if (!folderPath.empty()) fPostBox->Post(kBrowserFolderUnavailable, nullptr);
    return;
  }
  TRef<TThreadFileList> list = MakeRef<TThreadFileList>();
  list->RootPath = fRootPath;
  list->Folder = folder;
  list->Tag = tag;
  try {
    for (TRef<TFileInfo>& entry : ReadFolder(folderPath)) {
      if (foldersOnly && !entry->Params.Folder) continue;
      // Detach hands the reference to the list, which releases it in Cleanup.
      if (TRef<TFileInfoEx> info = Describe(*entry, folderPath, request.Data.Get(), probe)) list->Append(info.Detach());
    }
  } catch (const EFolderNotFound&) {
    // A folder that vanished after the PathIsFolder check posts nothing.
    return;
  } catch (const EFolderAccessDenied&) {
    fPostBox->Post(kBrowserFolderUnavailable, nullptr);
    return;
  }
  list->SortByWithData(&CompareListItems, this);
  // When termination is asked, nothing is posted and the list is released here.
  if (!TerminateRequested()) fPostBox->Post(kBrowserFolderListed, std::move(list));
}

}  // namespace tamrel
