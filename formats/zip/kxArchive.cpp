/*
 * Builds and edits the in-memory item tree of an archive, resolves '/'-separated paths through it,
 * and passes callback events to optional handlers. Each item enters its parent's Items while it is
 * constructed, and enters Folders later, when it is given faFolder. Purges take marked items out
 * of both lists before dropping their references. TArchive remembers the folder where the last
 * resolution ended, so that a later path in that folder can start there instead of at the root.
 * TDefaultCallBack first sets CurrentItem, then calls the event's handler, or falls back to
 * aborting or clearing the request.
 */
#include "formats/zip/kxArchive.h"

#include <vector>

#include "core/text/kxCaseFolding.h"
#include "core/containers/kxLists.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

using kxArchive::faFolder;
using kxArchive::faVirtual;
using kxArchive::TFileAttributes;

namespace {

// The list stores TRefObject pointers, so the cast goes back through that base to the item type;
// an item without a list (not a folder) yields null.
TArchItem* ChildAt(const TRef<TList>& list, int32_t index) {
  return list ? static_cast<TArchItem*>(static_cast<TRefObject*>(list->ItemAt(index))) : nullptr;
}

// A missing list counts as zero, so loops over a non-folder item simply do nothing.
int32_t CountOf(const TRef<TList>& list) { return list ? list->Count() : 0; }

bool NamesEqual(const UString& a, const UString& b, bool ignoreCase) {
  return ignoreCase ? SameTextIgnoreCase(a, b) : a == b;
}

// Linear scan in list order; when several names match (for example differing only in case with
// ignoreCase), the first one wins.
TArchItem* FindByName(const TRef<TList>& list, const UString& name, bool ignoreCase) {
  for (int32_t i = 0; i < CountOf(list); ++i) {
    TArchItem* child = ChildAt(list, i);
    if (child && NamesEqual(child->Name(), name, ignoreCase)) return child;
  }
  return nullptr;
}

}  // namespace

// --- TArchItem ---------------------------------------------------------------------------

TArchItem::TArchItem(const UString& name, const UString& path, TArchItem* parent)
    : fPath(path), fName(name), fParent(parent) {
  // This runs before any SetAttributes call, so a new folder is in the parent's Items here but
  // enters Folders only once it is given faFolder.
  if (parent) parent->AddItem(this);
}

TArchItem::~TArchItem() = default;

void TArchItem::AddItem(TArchItem* child) {
  // Only Items takes a reference; AddFolder below adds none, so Folders must never outlive an
  // entry's presence in Items.
  TRefObject::AddReference(child);
  AppendToListCreating(fItems, static_cast<TRefObject*>(child));
}

void TArchItem::AddFolder(TArchItem* child) { AppendToListCreating(fFolders, static_cast<TRefObject*>(child)); }

void TArchItem::MakeChildLists() {
  if (!fItems) fItems = MakeRef<TList>();
  if (!fFolders) fFolders = MakeRef<TList>();
}

// Entries are nulled in place during the scan so indices stay valid, and RemoveNils compacts once;
// references are dropped only after neither list still points at a child that may be freed.
void TArchItem::ReleaseDeletedChildren() {
  std::vector<TArchItem*> deleted;
  for (int32_t i = 0; i < CountOf(fItems); ++i) {
    TArchItem* child = ChildAt(fItems, i);
    if (!child || !child->fOperations.Contains(aoDelete)) continue;
    // Folders holds no reference, so the child leaves it before its reference can go.
    if (fFolders) fFolders->RemovePointer(static_cast<TRefObject*>(child));
    fItems->PutAt(i, nullptr);
    deleted.push_back(child);
  }
  if (deleted.empty()) return;
  fItems->RemoveNils();
  for (TArchItem* child : deleted) {
    // A released child no longer reaches the root through its parent chain, which is how IsInTree
    // rejects a remembered folder purged later.
    child->fParent = nullptr;
    TRefObject::DropReference(child);
  }
}

// Pointers are copied out and the list emptied before any reference is dropped, so whatever a drop
// frees is never still listed.
void TArchItem::ReleaseAllChildren() {
  if (fFolders) fFolders->RemoveAll();
  if (!fItems) return;
  std::vector<TArchItem*> children;
  for (int32_t i = 0; i < fItems->Count(); ++i) children.push_back(ChildAt(fItems, i));
  fItems->RemoveAll();
  for (TArchItem* child : children) {
    if (!child) continue;
    child->fParent = nullptr;
    TRefObject::DropReference(child);
  }
}

void TArchItem::PurgeDeleted() { ReleaseDeletedChildren(); }

void TArchItem::PurgeDeletedTree() {
  for (int32_t i = 0; i < CountOf(fItems); ++i) {
    TArchItem* child = ChildAt(fItems, i);
    // Folders marked for deletion are not entered: ReleaseDeletedChildren below drops them whole.
    // Descendants are purged before this item's own list.
    if (child && child->IsFolder() && !child->fOperations.Contains(aoDelete)) child->PurgeDeletedTree();
  }
  ReleaseDeletedChildren();
}

int32_t TArchItem::ItemCount() const { return CountOf(fItems); }
TArchItem* TArchItem::ItemAt(int32_t index) const { return ChildAt(fItems, index); }
int32_t TArchItem::FolderCount() const { return CountOf(fFolders); }
TArchItem* TArchItem::FolderAt(int32_t index) const { return ChildAt(fFolders, index); }

TArchItem* TArchItem::FindItem(const UString& name, bool ignoreCase) const {
  return FindByName(fItems, name, ignoreCase);
}

TArchItem* TArchItem::FindFolder(const UString& name, bool ignoreCase) const {
  return FindByName(fFolders, name, ignoreCase);
}

void TArchItem::SetAttributes(TFileAttributes attributes) {
  // Lists are made and the parent told only the first time, so repeated calls never add the item
  // to Folders twice; removing faFolder later leaves the lists, and IsFolder stays true.
  if (attributes.Contains(faFolder) && !fItems) {
    MakeChildLists();
    if (fParent) fParent->AddFolder(this);
  }
  fAttributes = attributes;
}

void TArchItem::MarkUpdate(void* data) {
  // Update and delete exclude each other; this is not spread to children.
  fOperations.Exclude(aoDelete);
  fOperations.Include(aoUpdate);
  fUpdateData = data;
}

void TArchItem::MarkExtract() {
  // Recursive: every item below is marked too.
  fOperations.Include(aoExtract);
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (TArchItem* child = ItemAt(i)) child->MarkExtract();
}

void TArchItem::MarkDelete() {
  // Recursive, and removes a pending update from every descendant as well.
  fOperations.Exclude(aoUpdate);
  fOperations.Include(aoDelete);
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (TArchItem* child = ItemAt(i)) child->MarkDelete();
}

void TArchItem::ClearOperation(TArchiveOperation operation) {
  fOperations.Exclude(operation);
  // Only extract and delete are spread to children by the Mark methods, so only those are cleared
  // through the subtree.
  if (operation != aoExtract && operation != aoDelete) return;
  for (int32_t i = 0; i < ItemCount(); ++i)
    if (TArchItem* child = ItemAt(i)) child->ClearOperation(operation);
}

void TArchItem::Cleanup() {
  // Children go first, while the lists still exist, then the lists and strings, then the base
  // cleanup.
  ReleaseAllChildren();
  fItems.Reset();
  fFolders.Reset();
  fPath.clear();
  fName.clear();
  Comment.clear();
  TRefObject::Cleanup();
}

// --- TArchive ----------------------------------------------------------------------------

// The constructor runs this class's own Reset: a derived archive is not
// built yet at that point.
TArchive::TArchive() : TArchItem(UString(), UString(), nullptr) {
  // The root is a folder from the start: IsFolder tests for the lists.
  MakeChildLists();
  TArchive::Reset();
}

// The root ignores attribute changes, so the faFolder set by Reset stays.
void TArchive::SetAttributes(TFileAttributes) {}

void TArchive::Reset() {
  fAttributes = TFileAttributes{faFolder};
  IgnoreCase = true;
  // Remembering the root first releases any hold on a child folder before the children are
  // dropped.
  RememberFolder(this);
  ReleaseAllChildren();
}

void TArchive::RememberFolder(TArchItem* folder) {
  fLastFolder = folder;
  // The root is not held, since that would be the archive holding itself.
  fLastFolderHold = folder == this ? nullptr : TRef<TArchItem>::Share(folder);
  fLastFolderPath = folder->Path();
}

bool TArchive::IsInTree(const TArchItem* item) const {
  while (item && item != this) item = item->GetParent();
  // A purged item's chain ends at a null parent instead of at the archive, so the result is false.
  return item == this;
}

TArchItem* TArchive::AddFile(const UString& path, void* data) {
  // stForced always makes a new item: adding "a/b.txt" twice yields two items named "b.txt" in
  // folder "a".
  TArchItem* item = ResolvePath(path, stForced);
  item->SetAttributes(item->Attributes().With(faVirtual));
  item->MarkUpdate(data);
  return item;
}

void TArchive::RequireCallBack() const {
  if (!CallBack) throw EArchiveError("CallBack must be assigned to perform the operation");
}

// The base versions only check that a callback is set; a format does the work.
void TArchive::ExtractMarked() { RequireCallBack(); }
void TArchive::TestArchive() { RequireCallBack(); }
void TArchive::ListItems() { RequireCallBack(); }

bool TArchive::SameName(const UString& a, const UString& b) const { return NamesEqual(a, b, IgnoreCase); }

TArchItem* TArchive::StepIntoFolder(TArchItem* folder, const UString& name, const UString& path,
                                    TSearchTarget target) {
  // Only Folders is searched, so a file item of that name is not matched, and a folder of the same
  // name is made beside it.
  TArchItem* child = folder->FindFolder(name, IgnoreCase);
  if (child && target == stUserAddItem && child->Operations().Contains(aoDelete))
    throw TCommonException("cannot add the item to \"" + Utf16ToUtf8(path) + "\" folder  being deleted");
  if (child) return child;
  // Searching never creates; the caller stops the walk on null.
  if (target == stSearch) return nullptr;
  // The folder's own list keeps the new item; the birth reference goes.
  TRef<TArchItem> made = MakeRef<TArchItem>(name, path, folder);
  // Giving faFolder makes the lists and enters the item in folder's Folders, so the next lookup
  // finds it.
  made->SetAttributes(made->Attributes().With(faFolder));
  return made.Get();
}

TArchItem* TArchive::ResolvePath(const UString& path, TSearchTarget target) {
  const std::size_t lastSlash = path.rfind(u'/');
  // The part keeps its slash: "a/b/c.txt" gives "a/b/".
  const UString folderPart = lastSlash == UString::npos ? UString() : path.substr(0, lastSlash + 1);

  // Folder paths are kept without their final '/', so only a path at the top
  // level after a resolution that ended there starts from the remembered folder.
  TArchItem* folder = this;
  UString rest = path;
  UString walked;
  // IsInTree rejects a remembered folder purged since; fLastFolderHold keeps it in memory long
  // enough for this check.
  if (fLastFolder && SameName(folderPart, fLastFolderPath) && IsInTree(fLastFolder)) {
    folder = fLastFolder;
    rest = path.substr(folderPart.size());
    walked = fLastFolderPath;
  }

  std::size_t slash;
  // Each component before the last names a folder; for "a/b/c.txt", walked becomes "a" then "a/b",
  // and rest ends as "c.txt".
  while ((slash = rest.find(u'/')) != UString::npos) {
    const UString name = rest.substr(0, slash);
    rest.erase(0, slash + 1);
    walked = walked.empty() ? name : walked + u'/' + name;
    folder = StepIntoFolder(folder, name, walked, target);
    // Only stSearch can get null back from StepIntoFolder.
    if (!folder) return nullptr;
  }

  TArchItem* item = nullptr;
  switch (target) {
    case stForcedFolder:
      item = StepIntoFolder(folder, rest, walked.empty() ? rest : walked + u'/' + rest, target);
      break;
    case stSearch:
      // Items holds files and folders alike, so a search can return either.
      item = folder->FindItem(rest, IgnoreCase);
      break;
    case stUserAddItem:
      // The duplicate check covers only the final folder and only this target; it raises
      // TCommonException.
      if (folder->FindItem(rest, IgnoreCase))
        throw TCommonException("\"" + Utf16ToUtf8(path) + "\" is already exsits, delete it first");
      [[fallthrough]];
    case stForced: {
      // The new item's path is the whole path as given, not the walked folder path; the folder's
      // Items keeps it once made drops its birth reference at the end of this block.
      TRef<TArchItem> made = MakeRef<TArchItem>(rest, path, folder);
      item = made.Get();
      break;
    }
  }
  // Reached also when a search found no last component, so the folder is remembered then too.
  RememberFolder(folder);
  return item;
}

void TArchive::Cleanup() {
  // The callback and the remembered folder are let go before the children are released.
  CallBack.Reset();
  fLastFolder = nullptr;
  fLastFolderHold.Reset();
  TArchItem::Cleanup();
}

// --- Progress ---------------------------------------------------------------------------

void TArchiveProgress::Changed() {
  // OnChange is optional; without it changes go unreported.
  if (OnChange) OnChange(this);
}

void TArchiveProgress::Start(int64_t total) {
  Total = total;
  // Each start begins at zero and notifies once.
  Position = 0;
  Changed();
}

void TArchiveProgress::SetPosition(int64_t position) {
  Position = position;
  Changed();
}

void TArchiveProgress::Finish() {
  // Only notifies when behind: a Position past Total is left as it is.
  if (Position < Total) SetPosition(Total);
}

void TArchiveProgress::StartOperation(TArchiveOperation operation, int64_t total) {
  // Set before Start so the OnChange handler already sees the new operation.
  Operation = operation;
  Start(total);
}

// --- Callbacks --------------------------------------------------------------------------

TArchiveCallBack::TArchiveCallBack(TRef<TArchiveProgress> itemProgress, TRef<TArchiveProgress> totalProgress)
    : fItemProgress(std::move(itemProgress)), fTotalProgress(std::move(totalProgress)) {}

void TArchiveCallBack::Cleanup() {
  fItemProgress.Reset();
  fTotalProgress.Reset();
  // CurrentItem is borrowed, so it is only forgotten, never released.
  CurrentItem = nullptr;
  TRefObject::Cleanup();
}

TDefaultCallBack::TDefaultCallBack()
    : TArchiveCallBack(MakeRef<TArchiveProgress>(), MakeRef<TArchiveProgress>()) {}

namespace {

// Calls the handler when set; otherwise the default, when there is one.
template <class Handler, class... Args>
bool CallHandler(const Handler& handler, TArchiveCallBack* sender, Args&&... args) {
  // The result tells the caller whether to apply its fallback.
  if (!handler) return false;
  handler(sender, std::forward<Args>(args)...);
  return true;
}

}  // namespace

void TDefaultCallBack::ItemError(TArchItem* item, const UString& comment) {
  CurrentItem = item;
  // Without a handler an item error aborts the work.
  if (!CallHandler(OnItemError, this, comment)) SetAbort(true);
}

void TDefaultCallBack::ItemDamaged(TArchItem* item, const UString& comment) {
  CurrentItem = item;
  if (!CallHandler(OnItemDamaged, this, comment)) SetAbort(true);
}

void TDefaultCallBack::ItemWarning(TArchItem* item, const UString& comment) {
  CurrentItem = item;
  // A warning has no fallback: without a handler nothing happens.
  CallHandler(OnItemWarning, this, comment);
}

void TDefaultCallBack::ItemPassword(TArchItem* item, UString& nextPassword) {
  CurrentItem = item;
  // An empty password means no more tries.
  if (!CallHandler(OnItemPassword, this, nextPassword)) nextPassword.clear();
}

void TDefaultCallBack::ArchiveError(const UString& comment) {
  // An archive-wide error concerns no item, so the current one is forgotten.
  CurrentItem = nullptr;
  if (!CallHandler(OnArchiveError, this, comment)) SetAbort(true);
}

void TDefaultCallBack::ArchiveDamaged(const UString& comment) {
  // Unlike ArchiveError, CurrentItem is left as it was.
  if (!CallHandler(OnArchiveDamaged, this, comment)) SetAbort(true);
}

void TDefaultCallBack::FileDone(TArchItem* item, const UString& fileName) {
  CurrentItem = item;
  CallHandler(OnFileDone, this, fileName);
}

void TDefaultCallBack::StreamDone(TArchItem* item, TStream* stream) {
  CurrentItem = item;
  CallHandler(OnStreamDone, this, stream);
}

void TDefaultCallBack::VolumeMissing(const UString& fileName) {
  // Aborts without a handler; CurrentItem is untouched.
  if (!CallHandler(OnVolumeMissing, this, fileName)) SetAbort(true);
}

void TDefaultCallBack::ItemFileName(TArchItem* item, UString& fileName) {
  CurrentItem = item;
  // An empty name makes the item skipped.
  if (!CallHandler(OnItemFileName, this, fileName)) fileName.clear();
}

void TDefaultCallBack::ItemStream(TArchItem* item, TRef<TStream>& stream) {
  CurrentItem = item;
  // Without a handler the stream stays as the caller passed it.
  CallHandler(OnItemStream, this, stream);
}

}  // namespace tamrel
