/*
 * Lists one folder and shows its entries either as thumbnails in a TFrameFileListView or as rows
 * in a list box, which has a header in the details mode. A listing comes from an asynchronous
 * browser or from the OnBrowse handler. ListingArrived merges it into the existing TFileItemData
 * records, filters and sorts them, and makes controls only for entries that lack one. fEntries
 * holds every record, fVisible holds the shown ones in view order, and fPathIndex maps paths to
 * records. Thumbnails and icons come from a threaded image pool keyed by entry path, and
 * PoolResult routes each result back through that path. Changes to entries or controls are
 * bracketed by BeginUpdate/EndUpdate, so layout runs once at the outermost EndUpdate.
 */
#include "controls/lists/kxFileListView3Panel.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <stdio.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include "controls/dialogs/kxFrameMessageBox.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/lists/kxAsyncFileBrowser2.h"
#include "controls/lists/kxFolderTree3.h"
#include "controls/lists/kxFrameHeader.h"
#include "controls/lists/kxListViewMouseHelper.h"
#include "controls/lists/kxSlideAnimation.h"
#include "controls/options/kxFrameListBox.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFileMasks.h"
#include "core/files/kxFolderMonitor.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/kxStrings.h"
#include "core/text/kxUTF8.h"
#include "core/time/kxClock.h"
#include "core/time/kxDateTimeUtils.h"
#include "formats/local/kxLocal.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/thumbs/kxThreadImageLoader3.h"
#include "core/text/kxNaturalCompare.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/layout/kxFrameControlHelpers.h"
#include "ui/services/kxFormServices.h"
#include "ui/themes/kxFrameListTheme.h"

namespace tamrel {

using kxDrawFrameUtils::TMouseData;

namespace {

// Rounds toward zero, so 2.7 gives 2 and -2.7 gives -2; every scaled pixel size in the panel goes
// through it.
int32_t Trunc(double value) { return static_cast<int32_t>(std::trunc(value)); }

// A case-insensitive prefix test used by type-ahead. An empty prefix always matches, and a prefix
// longer than the text never does.
bool StartsWithIgnoreCase(const UString& text, const UString& prefix) {
  return prefix.size() <= text.size() && SameTextIgnoreCase(std::u16string_view(text).substr(0, prefix.size()), prefix);
}

// The post code Posted acts on; EndRenameEdit posts it so that the rename edit is freed only after
// its own focus event has returned.
constexpr int32_t kReleaseEditPost = 1;

// Gives -1, 0 or 1, so CompareEntries can negate the result for descending order without overflow
// on the most negative value.
int32_t Sign(int32_t value) { return (value > 0) - (value < 0); }

// The text a user sees and types against: DisplayName when the listing gave one, else the file
// name.
UString ShownName(const TFileItemData* entry) { return entry->DisplayName.empty() ? entry->Name : entry->DisplayName; }

}  // namespace

// --- Renaming ---

UString RenameRefusal(const UString& newName) {
  // An empty result means the name is acceptable; any other result is the translated reason shown
  // to the user. The checks run before any file-system call is made.
  if (newName.empty()) return Translate(u"FilePanel", u"Rename_Empty", u"A name cannot be empty.");
  if (newName == u"." || newName == u"..")
    return Translate(u"FilePanel", u"Rename_Dots", u"\".\" and \"..\" cannot be used as names.");
  // A NUL would cut the name short once it is converted to a C string for the system call, so it
  // is refused like a slash.
  if (newName.find(u'/') != UString::npos || newName.find(u'\0') != UString::npos)
    return Translate(u"FilePanel", u"Rename_Slash", u"A name cannot contain \"/\".");
  return {};
}

// Returns 0 on success or an errno value; EEXIST means the target exists, and the old path is then
// left untouched.
int RenamePathNoReplace(const UString& oldPath, const UString& newPath) {
  const std::string from = ToFileSystemName(oldPath);
  const std::string to = ToFileSystemName(newPath);
  // RENAME_NOREPLACE makes the kernel refuse an existing target as part of the rename itself.
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0) return 0;
  // EINVAL and ENOSYS mean the flag or the call is not supported; any other error is final and is
  // returned as it is.
  if (errno != EINVAL && errno != ENOSYS) return errno;
  // A file system without the flag: refuse an existing target ourselves.
  struct stat target {};
  // lstat is used so that a dangling symbolic link at the target still counts as existing and is
  // not replaced.
  if (::lstat(to.c_str(), &target) == 0) return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

// --- The panel ---

TFrameFileListHelper_::TFrameFileListHelper_(TDrawFrame* frame) : TFrameControl(frame) {
  // Every finished pool task, whether a thumbnail or an icon, comes back on PoolResult.
  fPool = MakeRef<kxThreadImageLoader2::TImageTaskPoolEx>(
      kxThreadImageLoader2::TTaskDoneProc::Bind<&TFrameFileListHelper_::PoolResult>(this));
  fCompiledMask = MakeRef<TCompoundFileMask>();
  // With no Postman there is no post box, and the deferred release in EndRenameEdit then never
  // runs.
  if (Postman) fPostBox = Postman->CreatePostBox(TPostHandler::Bind<&TFrameFileListHelper_::Posted>(this));
  fSelectHelper = new TItemSelectHelper(NewChildFrame());
  TRefObject::DropReference(fSelectHelper);  // the child list keeps it
  fSelectHelper->Delay = 0;
  // The panel starts with a thumbnail view; SetViewMode later swaps it for the list box.
  MakeThumbnailView();
  // Entries whose IconKey equals this key share fFolderIcon instead of getting their own icon
  // request.
  fFolderIconKey = IconNameForPath(UString());
  const int32_t side = Scaled(128);
  // Asked for under the fixed kSysFolderIconKey, which PoolResult recognises and stores in
  // fFolderIcon rather than giving to an entry. At a ScaleX of 1.5 the side is 192.
  fPool->AddTask(kSysFolderIconKey, fFolderIconKey, {side, side}, false, false);
}

// Scales by the style's ScaleX, or by 1.0 when there are no styles. For example, 16 at a scale of
// 1.25 gives Trunc(20.0) = 20.
int32_t TFrameFileListHelper_::Scaled(double value) const {
  TControlStyles* styles = const_cast<TFrameFileListHelper_*>(this)->GetStyles();
  return Trunc(value * (styles ? styles->ScaleX : 1.0));
}

void TFrameFileListHelper_::Cleanup() {
  // The post box closes first so that no deferred rename release arrives while the panel is being
  // torn down.
  if (fPostBox) fPostBox->Close();
  fPostBox.Reset();
  ReleaseRenameEdit();
  fSpecialFolder.Reset();
  if (fPool) {
    // Queued requests are withdrawn before the pool is released, so no result is delivered for a
    // key that no longer exists.
    DropPoolRequests();
    fPool.Reset();
  }
  if (fBrowser) {
    // The browser thread is stopped and joined before release, so ListingArrived cannot run on a
    // half-destroyed panel.
    fBrowser->Terminate();
    fBrowser->WaitForThread();
    fBrowser.Reset();
  }
  if (fMonitor) {
    // The callback is cleared first so that a change reported during release does not call Reload.
    fMonitor->OnChange = {};
    fMonitor.Reset();
  }
  fPathIndex.clear();
  if (fHeader) GetEvents(fHeader)->UnsubscribeAll(this);
  fHeader = nullptr;
  ClearEntries();
  fFolderIcon.Reset();
  fCompiledMask.Reset();
  TFrameControl::Cleanup();
}

// --- Views ---

void TFrameFileListHelper_::MakeThumbnailView() {
  // The view reaches the panel only through the TFileListPanel interface, which lets it withdraw
  // thumbnails and read the selection.
  auto* view = new TFrameFileListView(NewChildFrame(), this);
  TRefObject::DropReference(view);
  fThumbnailView = view;
  // Only the selection action scrolls the view by itself; this is a bit mask holding a single bit.
  view->AutoScrollActions = static_cast<uint8_t>(1u << static_cast<int>(TListViewAction::lvaSelection));
  view->SetItemSize(fBaseItemSize.X, fBaseItemSize.Y);
  view->OnGetItemSize = TItemSizeProc::Bind<&TFrameFileListHelper_::ItemSizeFor>(this);
  // fZoom is a percentage and the view takes a factor, so 150 becomes 1.5.
  view->SetZoom(fZoom / 100);
  view->MultiSelect = true;
  view->SetMultiRow(true);
  TControlStyles* styles = GetStyles();
  view->SetColor(styles ? styles->DefaultBackground : 0xFFFFFFFFu);
  const int32_t margin = Scaled(4);
  view->SetMargins(margin, margin, margin, margin);
  // The view's mouse events drive the context menu, double-click and wheel zoom, and its key
  // events drive the shortcuts and type-ahead. The cleanup subscription lets HandleEvent forget
  // the pointer.
  GetEvents(view)->Subscribe(kCtlMouseEvent, this);
  GetEvents(view)->Subscribe(kCtlKeyToFocused, this);
  GetEvents(view)->Subscribe(kCtlCleanup, this);
  // Moves of the container promote thumbnails that come into view and record the scroll position;
  // resizes of the scroller record it as well.
  if (view->Container()) GetEvents(view->Container())->Subscribe(kCtlMoved, this);
  if (view->Scroller()) GetEvents(view->Scroller())->Subscribe(kCtlResized, this);
  view->SetBoundsRect(MakeRect(0, 0, Width(), Height()));
  view->OnDragMoved = TFileDragMovedProc::Bind<&TFrameFileListHelper_::ViewDragMoved>(this);
  view->OnDragFinished = TFileDragFinishedProc::Bind<&TFrameFileListHelper_::ViewDragFinished>(this);
  // The select helper now follows focus changes in this view's container instead of the list.
  fSelectHelper->Attach(view->Container());
}

// Computes the cell size for a base size and zoom, caching one result keyed by the base size, the
// zoom and whether captions show. A change to any of these recomputes the size.
TPoint TFrameFileListHelper_::ItemSizeFor(TPoint baseSize, double zoom) {
  const TItemSizeKey key{baseSize, zoom, fShowCaptions};
  if (fItemSizeCache && fItemSizeCache->first == key) return fItemSizeCache->second;
  TControlStyles* styles = GetStyles();
  const double scale = styles ? styles->ScaleX : 1.0;
  // The picture keeps the base size; the theme adds its margins and caption.
  const TPoint picture{Trunc(baseSize.X * scale * zoom), Trunc(baseSize.Y * scale * zoom)};
  TPoint size = picture;
  if (SlideThemeFactory) {
    // A throwaway theme on a new child frame does the measuring and is freed straight after, so no
    // item is needed to learn the size.
    TRef<TSlideTheme> theme = SlideThemeFactory(styles, NewChildFrame());
    if (theme) {
      theme->ShowCaption = fShowCaptions;
      size = theme->ItemSizeForPicture(picture);
      TRefObject::Free(theme.Detach());
    }
  }
  fItemSizeCache.emplace(key, size);
  return size;
}

void TFrameFileListHelper_::ViewDragMoved(TFrameFileListView*, bool& result, TMouseData* mouse, int32_t accept) {
  // The view's drag notifications reach the owner with the panel as the sender.
  if (OnDragMoved) OnDragMoved(this, result, mouse, accept);
}

void TFrameFileListHelper_::ViewDragFinished(TFrameFileListView*, bool dropped, TMouseData* mouse, bool cancelled) {
  if (OnDragFinished) OnDragFinished(this, dropped, mouse, cancelled);
}

void TFrameFileListHelper_::ListDragging(TFrameListBox*, bool& flag) {
  // A list drag has no mouse data or accept value, so nullptr and 0 are passed on.
  if (OnDragMoved) OnDragMoved(this, flag, nullptr, 0);
}

void TFrameFileListHelper_::ListDragEnd(TFrameListBox*, bool cancelled) {
  // A list drag that was not cancelled counts as dropped.
  if (OnDragFinished) OnDragFinished(this, !cancelled, nullptr, cancelled);
}

// Returns the height of one list row, used for scroll steps and the wheel. The falls back run from
// the first row's real height to the probe's measurement to 25 scaled pixels.
int32_t TFrameFileListHelper_::LineStep() const {
  // A laid-out row tells its height best; before the first, the probe's.
  TFrameList* list = fListBox ? fListBox->List() : nullptr;
  if (TFrameListItem* row = list && list->Count() > 0 ? list->ItemAt(0) : nullptr; row && row->Height() > 0)
    return row->Height();
  return fLineStep > 0 ? fLineStep : Scaled(25);
}

// Must run after fListBox exists and before any real row is added, because the probe is inserted
// at index 0 and then deleted again.
void TFrameFileListHelper_::MeasureLineStep() {
  // A row's height is the theme's plus its padding: measured on a row.
  TFrameList* list = fListBox->List();
  // The probe record has no panel, so it can issue no thumbnail withdrawal and reaches no entry
  // list.
  auto probe = MakeRef<TFileItemData>(nullptr);
  auto* row = new TFrameFileListItem(fListBox, 0, probe.Get());
  TRefObject::DropReference(row);
  // A row that has not been laid out yet reports a height of 0, so the row is asked for its height
  // at the list's width instead.
  fLineStep = row->Height() > 0 ? row->Height() : row->GetHeightForWidth(list->Width());
  list->DeleteItem(row);
}

void TFrameFileListHelper_::MakeListBox() {
  TFrameListBox* box = NewFrameListBox(NewChildFrame(), TByteString::FromText(u"listbox"));
  TRefObject::DropReference(box);
  fListBox = box;
  box->Fill = true;
  box->FitWidth = true;
  box->SetScrollBars(kVertScrollBar);
  TFrameList* list = box->List();
  list->MultiSelect = true;
  // Both the line and the page step start at one row; the first viewport resize sets the page step
  // to a screenful.
  MeasureLineStep();
  box->SetVertSteps(LineStep(), LineStep());
  GetEvents(list)->Subscribe(kCtlKeyToFocused, this);
  GetEvents(box)->Subscribe(kCtlCleanup, this);
  if (box->Viewport()) {
    GetEvents(box->Viewport())->Subscribe(kCtlMouseEvent, this);
    GetEvents(box->Viewport())->Subscribe(kCtlResized, this);
  }
  if (box->Content()) GetEvents(box->Content())->Subscribe(kCtlMoved, this);
  // Both helpers are appended to the list box's tag list. The panel keeps only plain pointers to
  // them and clears those in FreeViews.
  fMouseHelper = new TMouseListBoxHelper(box);
  fMouseHelper->OnStartDrag = TListBoxStartDragProc::Bind<&TFrameFileListHelper_::FillListDragData>(this);
  fMouseHelper->OnDragging = TListBoxDraggingProc::Bind<&TFrameFileListHelper_::ListDragging>(this);
  fMouseHelper->OnDragEnd = TListBoxDragEndProc::Bind<&TFrameFileListHelper_::ListDragEnd>(this);
  box->GetTagList()->Append(fMouseHelper);
  fItemHelper = new TListBoxItemHelper(box);
  box->GetTagList()->Append(fItemHelper);
  fSelectHelper->Attach(list);

  TTopPanel* top = box->GetTopPanel();
  // The header exists only in the details mode and only when a header factory is present;
  // otherwise the top panel collapses to zero height.
  if (fViewMode == kViewDetails && top && FrameHeaderFactory) {
    fHeader = FrameHeaderFactory(top->NewChildFrame());
    TRefObject::DropReference(fHeader);
    fHeader->SetNameText(TByteString::FromText(u"header"));
    // The header's columns take the panel's remembered widths, so the widths survive switching
    // between modes.
    for (int32_t width : fColumnWidths) fHeader->AddColumn(width);
    SetHeaderCaptions();
    // The header's theme fixes its height whatever is asked.
    fHeader->SetSize(top->Width(), 0);
    // The top panel takes the height the header's theme chose.
    top->SetSize(top->Width(), fHeader->Height());
    GetEvents(top)->Subscribe(kCtlResized, this);
    GetEvents(fHeader)->Subscribe(kCtlChanged, this);
    GetEvents(fHeader)->Subscribe(kCtlCleanup, this);
  } else if (top) {
    top->SetSize(top->Width(), 0);
  }
  box->SetBoundsRect(MakeRect(0, 0, Width(), Height()));
  if (fHeader && top) fHeader->SetBoundsRect(MakeRect(0, 0, top->Width(), fHeader->Height()));
}

void TFrameFileListHelper_::SetHeaderCaptions() {
  if (!fHeader) return;
  // An empty translation falls back to the built-in text, so a column never shows without a
  // caption.
  const auto caption = [](const char16_t* key, const char16_t* fallback) {
    UString text = Translate(u"FilePanel", key, fallback);
    return text.empty() ? UString(fallback) : text;
  };
  const UString texts[] = {caption(u"FileList_ColName", u"File Name?"), caption(u"FileList_ColSize", u"Size?"),
                           caption(u"FileList_ColDate", u"Date/Time")};
  for (int32_t i = 0; i < 3; ++i)
    if (TFrameCaption* column = fHeader->GetColumnCaption(i)) column->SetText(texts[i]);
  // The rows measure their columns again when they come into view.
  for (TFileItemData* entry : fVisible)
    if (auto* row = dynamic_cast<TFrameFileListItem*>(entry->Control())) row->ClearColumns();
  // Rebuilds the rows now in view at once; other rows rebuild when they scroll in.
  if (fItemHelper && fListBox) fItemHelper->RefreshVisibleRows(fListBox->Content());
}

void TFrameFileListHelper_::FreeViews() {
  // The rename edit goes first, because it lies over a control of the view that is about to be
  // freed.
  ReleaseRenameEdit();
  // Entries are unlinked before their views are freed, so no record keeps pointing into a freed
  // control.
  ForgetControls();
  if (fThumbnailView) TRefObject::Free(std::exchange(fThumbnailView, nullptr));
  if (fHeader) GetEvents(fHeader)->UnsubscribeAll(this);
  fHeader = nullptr;
  // Both helpers were appended to the list box's tag list and go with the list box.
  fMouseHelper = nullptr;
  fItemHelper = nullptr;
  if (fListBox) TRefObject::Free(std::exchange(fListBox, nullptr));
}

void TFrameFileListHelper_::SetViewMode(uint8_t mode) {
  // A mode above kViewDetails, or the mode already in use, changes nothing.
  if (mode == fViewMode || mode > kViewDetails) return;
  FreeViews();
  fViewMode = mode;
  if (mode == kViewThumbnails)
    MakeThumbnailView();
  else
    MakeListBox();
  // The entries survive the switch; only their controls are made again in the new view.
  RebuildControls();
  Changed(nullptr);
}

void TFrameFileListHelper_::Resized() {
  TFrameControl::Resized();
  if (fThumbnailView) fThumbnailView->SetBoundsRect(MakeRect(0, 0, Width(), Height()));
  if (fListBox) fListBox->SetBoundsRect(MakeRect(0, 0, Width(), Height()));
}

// --- Navigation and listing ---

bool TFrameFileListHelper_::HasParentFolder() const {
  // True when the folder's last name part is not empty and is not the whole path, so the current
  // folder has a parent to open.
  const UString whole = WithTrailingSlash(fCurrentFolder);
  const UString last = ExtractNamePart(fCurrentFolder);
  return !last.empty() && WithTrailingSlash(last) != whole;
}

void TFrameFileListHelper_::OpenFolder(const UString& path) {
  // Returns only on an exact match; a path that differs only in letter case or digits still opens.
  if (CompareTextWithNumbers(path, fCurrentFolder) == 0 && path == fCurrentFolder) return;
  // Going back to the previous folder restores the scroll position remembered when it was left;
  // any other folder starts at the top.
  fRestoreScroll = CompareTextWithNumbers(path, fPreviousFolder) == 0 ? fLastScroll : TPoint{0, 0};
  TFrameControl* content = fThumbnailView ? static_cast<TFrameControl*>(fThumbnailView->Container())
                                          : (fListBox ? fListBox->Content() : nullptr);
  // The current position is remembered before the entries go, so that returning here can restore
  // it.
  if (content) fLastScroll = content->GetPosition();

  BeginUpdate();
  ClearEntries();
  fPreviousFolder = fCurrentFolder;
  fCurrentFolder = path;
  DropPoolRequests();
  // The first listing of the new folder focuses the entry of the folder just left, if it is
  // present.
  fSelectPrevious = true;
  StartListing();

  fFolderInfo.Params = {};
  // A path that is empty without its trailing slash, such as the root, keeps the slash when its
  // info is read.
  GetFileInfo(WithoutTrailingSlash(path).empty() ? path : WithoutTrailingSlash(path), fFolderInfo.Params);
  if (!fMonitor) {
    // The monitor is made once and pointed at each newly opened folder.
    fMonitor = NewFolderChangeMonitor(this);
    if (fMonitor) fMonitor->OnChange = TFolderChangeHandler::Bind<&TFrameFileListHelper_::MonitorChanged>(this);
  }
  // Attribute changes reload too: they may change what the filter shows.
  if (fMonitor) fMonitor->Watch(fCurrentFolder, kFolderMonitorAttributes);
  EndUpdate();
}

void TFrameFileListHelper_::MonitorChanged(TFolderChangeMonitor*) { Reload(); }

void TFrameFileListHelper_::Reload() {
  // A reload keeps the current focus instead of jumping to the entry of the previous folder.
  fSelectPrevious = false;
  StartListing();
}

void TFrameFileListHelper_::OpenParentFolder() {
  if (!HasParentFolder()) return;
  // The parent is read from the path without its trailing slash; the check avoids reopening the
  // same folder.
  const UString parent = ExtractFolderPart(WithoutTrailingSlash(fCurrentFolder), true);
  if (!parent.empty() && parent != fCurrentFolder) OpenFolder(parent);
}

void TFrameFileListHelper_::StartListing() {
  if (OnBrowse) {
    // With OnBrowse, the folder path itself serves as the request id, so a listing handed back
    // with that path as its Tag is accepted.
    fRequestId = fCurrentFolder;
    OnBrowse(this, fCurrentFolder);
    return;
  }
  if (!fBrowser) {
    // The browser is made on first use and lists both files and folders, without checking for
    // sub-folders.
    fBrowser = MakeRef<TAsyncFileBrowser>(UString(),
                                          TPostHandler::Bind<&TFrameFileListHelper_::ListingArrived>(this));
    fBrowser->SetCheckSubFolders(false);
    fBrowser->SetFoldersOnly(false);
  }
  // A new GUID for each request makes ListingArrived drop any listing still under way for an
  // earlier request.
  fRequestId = TByteString::FromGuid(NewGUID()).ToText();
  // Requests still queued are dropped before the new one is added.
  fBrowser->ClearRequests();
  fBrowser->AddRequest(fRequestId, fCurrentFolder, false);
}

void TFrameFileListHelper_::ListingArrived(int32_t status, TRefObject* data) {
  auto* listing = dynamic_cast<TThreadFileList*>(data);
  TRef<TThreadFileList> empty;
  // An unavailable folder is shown as an empty listing tagged with the current id, so it passes
  // the check below and clears the view.
  if (status == kBrowserFolderUnavailable) {
    empty = MakeRef<TThreadFileList>();
    empty->Tag = fRequestId;
    listing = empty.Get();
  }
  // A listing of another type, one that arrives while no request is pending, or one whose tag does
  // not match is ignored.
  if (!listing || fRequestId.empty() || listing->Tag != fRequestId) return;

  fSpecialFolder = TRef<TSpecialFolderItem>::Share(LookupSpecialFolder(fCurrentFolder));
  // Hidden children of a special folder are removed from the back, so the indices still to be
  // visited stay valid.
  if (fSpecialFolder)
    for (int32_t i = listing->Count() - 1; i >= 0; --i)
      if (TFileInfoEx* record = listing->EntryAt(i); record && fSpecialFolder->IsChildHidden(record->Params.Name))
      {
        TRef<TFileInfoEx> dropped = TRef<TFileInfoEx>::Adopt(record);  // the list held it
        listing->DeleteAt(i);
      }

  BeginUpdate();
  // The focus is remembered by path, because the merge and the re-sort change every index.
  TFileItemData* focused = FocusedItemData();
  const UString focusedPath = focused ? focused->Path : UString();
  const int32_t focusedIndex = FocusedIndex();
  const bool focusedSelected = focusedIndex >= 0 && IsSelected(focusedIndex);

  MergeListing(listing);
  Filter();
  RebuildControls();

  // The first choice is the entry focused before, with its selection state unchanged.
  TFileItemData* target = focusedPath.empty() ? nullptr : FindItemByPath(focusedPath);
  bool selected = focusedSelected;
  // An entry that the filter hid has no control and cannot take the focus.
  if (target && !target->Control()) target = nullptr;
  // On the first listing after OpenFolder, the entry of the folder just left is focused and
  // selected.
  if (!target && fSelectPrevious && !fPreviousFolder.empty()) {
    target = FindItemByPath(WithTrailingSlash(fPreviousFolder));
    if (target && !target->Control()) target = nullptr;
    selected = true;
  }
  if (!target && !fVisible.empty()) {
    // As a last resort, the entry at the old focused index is chosen, clamped to the visible
    // range. A focus of 12 with 5 entries now visible gives index 4, and -1 gives 0.
    target = fVisible[static_cast<size_t>(std::clamp(focusedIndex, 0, VisibleCount() - 1))];
    selected = true;
  }
  if (target) FocusEntry(target, selected);
  EndUpdate();
  // The remembered scroll position is applied only to reloads; a newly opened folder scrolls to
  // the focused entry instead.
  if (!fSelectPrevious) RestoreScroll();
  Changed(nullptr);
  fSelectPrevious = false;
  // Runs after EndUpdate so that the layout is final when the visible cells or rows are looked up.
  PromoteVisibleThumbnails();
}

// Focuses and selects or deselects an entry through whichever view exists. An entry that is not
// visible is ignored.
void TFrameFileListHelper_::FocusEntry(TFileItemData* entry, bool selected) {
  const auto at = std::find(fVisible.begin(), fVisible.end(), entry);
  if (at == fVisible.end()) return;
  const int32_t index = static_cast<int32_t>(at - fVisible.begin());
  if (fThumbnailView) {
    fThumbnailView->SetFocusedIndex(index);
    fThumbnailView->SelectItem(index, selected);
  } else if (fListBox) {
    auto* row = dynamic_cast<TFrameListItem*>(entry->Control());
    if (!row) return;
    fListBox->List()->FocusItem(row);
    row->SetSelected(selected);
    // In list mode the panel's change notification fires only while the list has the keyboard
    // focus.
    if (fListBox->List()->Focused()) NotifyEvent(kFilePanelSelectionChanged, nullptr);
  }
}

TRef<TFileItemData> TFrameFileListHelper_::EntryFromRecord(TFileInfoEx* record) {
  auto entry = MakeRef<TFileItemData>(this);
  const TFileParams& params = record->Params;
  // A record with its own full path stands for another location and is marked Special.
  if (record->HasOwnPath) {
    entry->Path = record->FullPath;
    entry->Special = true;
  } else {
    // Other paths are built inside the current folder, and a folder's path ends with '/' so that
    // it never equals a file's path.
    entry->Path = WithTrailingSlash(fCurrentFolder) + params.Name;
    if (params.Folder) entry->Path += u'/';
  }
  entry->Name = params.Name;
  entry->Folder = params.Folder;
  entry->DisplayName = record->GetDisplayName();
  entry->IconKey = record->IconName;
  entry->Attributes = params.Attributes;
  entry->Size = params.Size;
  entry->Date = params.LastWriteTime;
  entry->Extension = ExtractExtension(params.Name);
  // A child of a special folder that carries an alias shows the alias instead of the listed
  // display name.
  if (fSpecialFolder)
    if (TSpecialFolderItem* child = fSpecialFolder->FindChild(params.Name); child && child->IsAliased())
      entry->DisplayName = child->DisplayName;
  return entry;
}

// Recognised by its name alone; InsertParentEntry puts it at index 0 of fEntries.
bool TFrameFileListHelper_::IsParentEntry(const TFileItemData* entry) const { return entry && entry->Name == u".."; }

void TFrameFileListHelper_::MergeListing(TThreadFileList* listing) {
  // Name order in ascending direction is forced during the merge, so that equality under
  // CompareEntries means the same folder flag and the same name. The user's sort is put back at
  // the end.
  const uint8_t sortKind = std::exchange(fSortKind, kSortName);
  const bool ascending = std::exchange(fAscending, true);
  const auto byEntry = [this](const TRef<TFileItemData>& a, const TRef<TFileItemData>& b) {
    return CompareEntries(a.Get(), b.Get()) < 0;
  };

  std::vector<TRef<TFileItemData>> fresh;
  fresh.reserve(static_cast<size_t>(listing->Count()));
  for (int32_t i = 0; i < listing->Count(); ++i)
    if (TFileInfoEx* record = listing->EntryAt(i)) fresh.push_back(EntryFromRecord(record));

  std::vector<TRef<TFileItemData>> old = std::move(fEntries);
  fEntries.clear();
  fVisible.clear();
  // The old parent entry is removed here and InsertParentEntry adds a new one, because the parent
  // may differ after the merge.
  if (!old.empty() && IsParentEntry(old.front().Get())) {
    DropControl(old.front().Get());
    old.erase(old.begin());
  }
  std::stable_sort(fresh.begin(), fresh.end(), byEntry);
  std::stable_sort(old.begin(), old.end(), byEntry);

  // A merge walk over two lists sorted by name. For example, old [a, b, d] and fresh [a, c, d]: a
  // is kept, b is dropped because c sorts after it, c is added, and d is kept.
  size_t o = 0;
  for (size_t n = 0; n < fresh.size();) {
    // Once the old list is used up, every remaining fresh record is added.
    const int32_t order = o < old.size() ? CompareEntries(fresh[n].Get(), old[o].Get()) : -1;
    if (order < 0) {
      fEntries.push_back(std::move(fresh[n++]));
    } else if (order > 0) {
      DropControl(old[o++].Get());
    } else {
      TFileItemData* kept = old[o].Get();
      const TFileItemData& update = *fresh[n++];
      const bool differs = kept->Name != update.Name || kept->DisplayName != update.DisplayName ||
                           kept->IconKey != update.IconKey || kept->Size != update.Size ||
                           CompareDateTimes(kept->Date, update.Date) != 0 || kept->Attributes != update.Attributes ||
                           kept->Path != update.Path;
      // A changed entry keeps its record object, so references to it stay valid, but it loses its
      // control; RebuildControls then makes a new one showing the new values.
      if (differs) {
        kept->Name = update.Name;
        kept->DisplayName = update.DisplayName;
        kept->IconKey = update.IconKey;
        kept->Size = update.Size;
        kept->Date = update.Date;
        kept->Attributes = update.Attributes;
        kept->Path = update.Path;
        DropControl(kept);
      }
      fEntries.push_back(std::move(old[o++]));
    }
  }
  // Old entries with no counterpart in the listing have gone from the folder.
  for (; o < old.size(); ++o) DropControl(old[o].Get());

  fSortKind = sortKind;
  fAscending = ascending;
  // The index is rebuilt before the parent entry is inserted, so the parent is found only by the
  // linear fall back in FindItemByPath.
  RebuildPathIndex();
  InsertParentEntry();
}

void TFrameFileListHelper_::InsertParentEntry() {
  // Adds the ".." entry at the front of fEntries unless the folder has no parent or such an entry
  // is already there.
  if (!HasParentFolder() || (!fEntries.empty() && IsParentEntry(fEntries.front().Get()))) return;
  auto up = MakeRef<TFileItemData>(this);
  // The parent's path ends with '/', like every folder path, so ListingArrived can find it by the
  // previous folder's path.
  up->Path = WithTrailingSlash(ExtractFolderPart(WithoutTrailingSlash(fCurrentFolder), true));
  up->Name = u"..";
  up->DisplayName = u"..";
  up->Folder = true;
  up->IconKey = fFolderIconKey;
  up->SetVisible(true);
  fEntries.insert(fEntries.begin(), std::move(up));
}

void TFrameFileListHelper_::RebuildPathIndex() {
  fPathIndex.clear();
  // emplace keeps the first entry when two entries share a path.
  for (const TRef<TFileItemData>& entry : fEntries) fPathIndex.emplace(entry->Path, entry.Get());
}

int32_t TFrameFileListHelper_::CompareEntries(TFileItemData* a, TFileItemData* b) {
  // Folders come before files in both directions, because this return happens before the direction
  // is applied.
  if (a->Folder != b->Folder) return a->Folder ? -1 : 1;
  int32_t order = 0;
  switch (fSortKind) {
    case kSortExtension:
      order = CompareTextWithNumbers(a->Extension, b->Extension);
      break;
    case kSortSize:
      // Sizes sort larger first in the ascending direction. For example, files of 10 and 20 bytes
      // give 1, so the 20-byte file comes first.
      order = a->Size == b->Size ? 0 : (a->Size > b->Size ? -1 : 1);
      break;
    case kSortDate:
      // Dates sort newer first in the ascending direction; the EXIF sort falls back to the file
      // date for files without EXIF data.
      order = -CompareDateTimes(a->Date, b->Date);
      break;
    case kSortExifDate:
      order = -CompareDateTimes(a->ExifDateTime(), b->ExifDateTime());
      break;
    default:
      break;
  }
  // Ties are broken by name, except under the extension sort, where equal extensions keep their
  // earlier relative order through the stable sort.
  if (order == 0 && fSortKind != kSortExtension) order = CompareTextWithNumbers(a->Name, b->Name);
  order = Sign(order);
  return fAscending ? order : -order;
}

// Recompiles the mask and sets each entry's visibility. fVisible is refilled in fEntries order,
// and an entry that becomes hidden loses its control.
void TFrameFileListHelper_::Filter() {
  if (fCompiledMask) {
    try {
      fCompiledMask->Compile(fMask);
    } catch (...) {
      // A malformed mask filters by the part that compiled.
    }
  }
  fVisible.clear();
  for (size_t i = 0; i < fEntries.size(); ++i) {
    TFileItemData* entry = fEntries[i].Get();
    // The parent entry is always shown, but only when it is the first entry.
    bool visible = i == 0 && IsParentEntry(entry);
    if (!visible) {
      // An entry carrying the hidden or the flagged bit is shown only when the matching show flag
      // is set.
      visible = !((entry->Attributes & kShowHidden) && !(fShowFlags & kShowHidden)) &&
                !((entry->Attributes & kShowFlagged) && !(fShowFlags & kShowFlagged));
      // The mask applies to files only, so folders always stay reachable; an empty mask shows
      // every file.
      if (visible && !entry->Folder && fCompiledMask && !fMask.empty()) visible = fCompiledMask->Matches(entry->Name);
    }
    entry->SetVisible(visible);
    if (visible)
      fVisible.push_back(entry);
    else
      DropControl(entry);
  }
}

// Unlinks the entry from its control and then removes the control from its view. Entries without a
// control are ignored.
void TFrameFileListHelper_::DropControl(TFileItemData* entry) {
  TFrameControl* control = entry ? entry->Control() : nullptr;
  if (!control) return;
  // The unlink comes first, so the record no longer refers to the control once the view frees it.
  entry->SetControl(nullptr);
  if (auto* row = dynamic_cast<TFrameListItem*>(control)) {
    if (row->List()) row->List()->DeleteItem(row);
  } else if (auto* cell = dynamic_cast<TListViewItem*>(control); cell && fThumbnailView) {
    // A cell is removed from the thumbnail view by its current index.
    fThumbnailView->DeleteItem(fThumbnailView->IndexOfItem(cell));
  }
}

void TFrameFileListHelper_::ForgetControls() {
  // Only unlinks; the controls themselves stay in their views until those are cleared or freed.
  for (const TRef<TFileItemData>& entry : fEntries) entry->SetControl(nullptr);
}

void TFrameFileListHelper_::ClearEntries() {
  BeginUpdate();
  // Every control goes at once: one by one, each removal renumbers the rest.
  ForgetControls();
  if (fThumbnailView) fThumbnailView->Clear();
  if (fListBox && fListBox->List()) fListBox->List()->Clear();
  fVisible.clear();
  fEntries.clear();
  fPathIndex.clear();
  EndUpdate();
}

// Brings the view in line with fVisible: hidden entries lose their controls, the visible ones are
// sorted, and each entry's control is moved to its index or made there.
void TFrameFileListHelper_::RebuildControls() {
  BeginUpdate();
  for (const TRef<TFileItemData>& entry : fEntries)
    if (!entry->IsVisible()) DropControl(entry.Get());
  // A leading parent entry is left out of the sort, so it stays at index 0 under every sort kind
  // and direction.
  const auto from = fVisible.begin() + (!fVisible.empty() && IsParentEntry(fVisible.front()) ? 1 : 0);
  std::stable_sort(from, fVisible.end(), [this](TFileItemData* a, TFileItemData* b) { return CompareEntries(a, b) < 0; });
  // The indices are visited in ascending order, so moving or inserting a control at i leaves the
  // slots before i untouched.
  for (int32_t i = 0; i < VisibleCount(); ++i) {
    TFileItemData* entry = fVisible[static_cast<size_t>(i)];
    if (TFrameControl* control = entry->Control()) {
      if (auto* row = dynamic_cast<TFrameListItem*>(control))
        row->SetIndex(i);
      else if (auto* cell = dynamic_cast<TListViewItem*>(control); cell && fThumbnailView)
        fThumbnailView->MoveItem(cell, i);
    } else if (fThumbnailView) {
      NewThumbnailItem(entry, i);
    } else if (fListBox) {
      NewListRow(entry, i);
    }
  }
  EndUpdate();
}

void TFrameFileListHelper_::NewThumbnailItem(TFileItemData* entry, int32_t index) {
  TFrameListView* view = fThumbnailView;
  // The cell is inserted at index first, and the slide item is created inside it and then set as
  // the cell's content.
  auto* item = new TFrameSlideItemEx(view, view->InsertItem(index));
  TRefObject::DropReference(item);
  // The item is named and keyed by the entry's path, which is how PoolResult finds the entry
  // again.
  item->SetNameText(TByteString::FromText(entry->Path));
  item->SetKey(entry->Path);
  item->SetCaption(ShownName(entry));
  if (item->Theme()) item->Theme()->ShowCaption = fShowCaptions;
  item->SetSizePoint(view->GetItemSize());
  TListViewItem* cell = view->GetItem(index);
  cell->SetContent(item);
  entry->SetControl(cell);
  const bool specialChild = fSpecialFolder && fSpecialFolder->FindChild(entry->Name);
  // The parent entry, entries standing for other locations and children of a special folder get no
  // thumbnail callbacks and keep their placeholder picture.
  if (!IsParentEntry(entry) && !entry->Special && !specialChild) {
    item->OnRequestThumbnail = TThumbnailRequestProc::Bind<&TFrameFileListHelper_::RequestThumbnail>(this);
    item->OnCancelThumbnail = TThumbnailRequestProc::Bind<&TFrameFileListHelper_::CancelSlideThumbnail>(this);
  }
  if (entry->Folder) {
    item->RequestThumbnail(false);
    // A folder shows a square placeholder whose side is the smaller side of the item's picture
    // area. It is cloned, so the shared folder icon is not handed to the item.
    TImage* picture = FolderPlaceholderImage();
    if (!picture) picture = fFolderIcon.Get();
    if (picture) {
      const TPoint area = RectSize(item->GetPictureArea());
      const int32_t side = std::min(area.X, area.Y);
      TRef<TImage> shown = picture->Clone();
      item->SetThumbnail(shown, {side, side}, {side, side}, true);
    }
  } else {
    item->RequestThumbnail(false);
  }
}

// Makes the list row for an entry at index and gives it an icon: the shared folder icon, a clone
// of an icon already in the pool's cache, or a new pool request keyed by the entry's path.
void TFrameFileListHelper_::NewListRow(TFileItemData* entry, int32_t index) {
  auto* row = new TFrameFileListItem(fListBox, index, entry);
  TRefObject::DropReference(row);  // the list holds it
  // A row without a header shows only its icon and name.
  if (fHeader) row->SetHeader(fHeader);
  row->SetNameText(TByteString::FromText(entry->Path));
  row->OnMouse = TFileRowMouseProc::Bind<&TFrameFileListHelper_::RowMouse>(this);
  row->OnMouseLeave = TFileRowLeaveProc::Bind<&TFrameFileListHelper_::RowMouseLeave>(this);
  entry->SetControl(row);
  const int32_t side = Scaled(16);
  if (entry->IconKey == fFolderIconKey) {
    if (fFolderIcon) row->SetIcon(RowFolderIcon());
  } else if (TImage* cached = fPool ? fPool->GetCachedImage(entry->IconKey, {side, side}) : nullptr) {
    row->SetIcon(cached->Clone());
  } else if (fPool && !entry->IconKey.empty()) {
    fPool->AddTask(entry->Path, entry->IconKey, {side, side}, false, fUrgentIcons);
  }
}

// Returns a 16-pixel, scaled folder icon for a row: a clone of fFolderIcon when it already has
// that size, else one loaded by name at that size.
TRef<TImage> TFrameFileListHelper_::RowFolderIcon() {
  const int32_t side = Scaled(16);
  TBitmap* bitmap = fFolderIcon ? fFolderIcon->GetBitmap() : nullptr;
  if (bitmap && bitmap->Width() == side && bitmap->Height() == side) return fFolderIcon->Clone();
  return LoadIconByName(fFolderIconKey, false, side, side);
}

// --- Thumbnails ---

void TFrameFileListHelper_::DropPoolRequests() {
  // From the back: the queue closes up behind each withdrawn task.
  while (fPool && fPool->Count() > 0) fPool->Cancel(fPool->QueuedAt(fPool->Count() - 1)->Key);
}

// Withdraws a pending request through the TFileListPanel interface; TFileItemData calls it when
// its control changes.
void TFrameFileListHelper_::CancelThumbnail(const UString& key) {
  if (fPool) fPool->Cancel(key);
}

void TFrameFileListHelper_::CancelSlideThumbnail(TFrameSlideItem* item, const UString&, TPoint) {
  // The item's own key is used, which is the entry path the request was queued under in
  // RequestThumbnail.
  if (item) CancelThumbnail(item->GetKey());
}

void TFrameFileListHelper_::RequestThumbnail(TFrameSlideItem* item, const UString& key, TPoint size) {
  // Requests come only from the panel's own items, and each is queued under the item's key with
  // the item's in-view state.
  if (!fPool || !dynamic_cast<TFrameSlideItemEx*>(item)) return;
  fPool->AddTask(item->GetKey(), key, size, true, item->IsInView());
}

// Delivers a finished pool task: the folder icon goes to fFolderIcon, and any other result goes to
// the cell or row of the entry whose path matches the task key.
void TFrameFileListHelper_::PoolResult(int32_t, TRef<kxThreadImageLoader2::TThreadImageData>& task) {
  // A failed icon leaves no picture rather than the grey stand-in.
  if (!task || !task->Result || (task->Failed && !task->FromFile)) return;
  if (task->Key == kSysFolderIconKey) {
    fFolderIcon = std::move(task->Result);
    // Rows made before the picture came would otherwise stay without it.
    for (TFileItemData* entry : fVisible)
      if (auto* row = dynamic_cast<TFrameFileListItem*>(entry->Control()); row && !row->Icon() && entry->IconKey == fFolderIconKey)
        row->SetIcon(RowFolderIcon());
    return;
  }
  TFileItemData* entry = FindItemByPath(task->Key);
  if (!entry || !entry->Control()) return;
  if (TFrameSlideItem* item = SlideItemOfCell(entry->Control())) {
    // The key check means a result reaches the item only while that item still shows the entry it
    // was asked for.
    if (dynamic_cast<TFrameSlideItemEx*>(item) && item->GetKey() == task->Key)
      item->SetThumbnail(task->Result, task->WantedSize, task->SourceSize, true);
  } else if (auto* row = dynamic_cast<TFrameFileListItem*>(entry->Control())) {
    row->SetIcon(std::move(task->Result));
  }
}

// Moves the requests of the items now on screen to the front of the pool's queue, so they load
// before those further away.
void TFrameFileListHelper_::PromoteVisibleThumbnails() {
  if (!fPool) return;
  if (fThumbnailView && fThumbnailView->Scroller() && fThumbnailView->GetCount() > 0) {
    TFrameControl* scroller = fThumbnailView->Scroller();
    const int32_t last = fThumbnailView->GetCount() - 1;
    // The view's hit test takes form points.
    const TPoint topLeft = TFrameControl::LocalToForm(scroller, 0, 0);
    const TPoint bottomRight = TFrameControl::LocalToForm(scroller, scroller->Width() - 1, scroller->Height() - 1);
    // The view's indices at the scroller's top-left and bottom-right corners, clamped to the item
    // range, bound the items on screen.
    const int32_t first = std::clamp(fThumbnailView->IndexAtPoint(topLeft), 0, last);
    const int32_t end = std::clamp(fThumbnailView->IndexAtPoint(bottomRight), 0, last);
    // Walking from the last item to the first leaves the first item at the very front. With items
    // 3 to 8 on screen, 8 moves first and 3 moves last.
    for (int32_t i = end; i >= first; --i)
      if (TFrameSlideItem* item = SlideItemOfCell(fThumbnailView->GetItem(i)); item && !item->HasFinalThumbnail())
        fPool->MoveToFront(item->GetKey());
  } else if (fItemHelper) {
    int32_t first = 0;
    int32_t last = 0;
    // In list mode the item helper gives the visible row range; rows are moved to the front
    // whether or not their icon has already come.
    if (!fItemHelper->VisibleRange(first, last)) return;
    for (int32_t i = last; i >= first; --i)
      if (auto* row = dynamic_cast<TFrameFileListItem*>(fListBox->List()->ItemAt(i))) fPool->MoveToFront(row->GetKey());
  }
}

// --- Updates and scrolling ---

void TFrameFileListHelper_::BeginUpdate() {
  // The calls nest: each BeginUpdate holds layout once, and a matching EndUpdate releases it once.
  ++fUpdateCount;
  if (fThumbnailView) fThumbnailView->HoldLayout();
  if (fListBox && fListBox->List()) fListBox->List()->HoldUpdates();
}

void TFrameFileListHelper_::EndUpdate() {
  // An EndUpdate without a matching BeginUpdate does nothing.
  if (fUpdateCount <= 0) return;
  --fUpdateCount;
  if (fThumbnailView) fThumbnailView->ReleaseLayout(0);
  if (fListBox && fListBox->List()) fListBox->List()->ReleaseUpdates();
  // The thumbnail view's scroll position is recorded only once the outermost update ends.
  if (fUpdateCount == 0 && fThumbnailView && fThumbnailView->Container())
    fLastScroll = fThumbnailView->Container()->GetPosition();
}

// Puts the content back at fRestoreScroll, keeps it from scrolling past its bottom, and then
// scrolls the focused item into view, which may move the content again.
void TFrameFileListHelper_::RestoreScroll() {
  TFrameControl* content = nullptr;
  TFrameControl* viewport = nullptr;
  if (fThumbnailView) {
    content = fThumbnailView->Container();
    viewport = fThumbnailView->Scroller();
  } else if (fListBox) {
    content = fListBox->Content();
    viewport = fListBox->Viewport();
  }
  if (!content || !viewport) return;
  int32_t y = 0;
  // With content 1000 high in a 400-high viewport, a stored y of -300 is kept, because 700 ≥ 400.
  // A stored y of -800 leaves only 200, so y becomes 400 - 1000 = -600. Content that fits the
  // viewport goes to 0.
  if (content->Height() > viewport->Height())
    y = content->Height() + fRestoreScroll.Y >= viewport->Height() ? fRestoreScroll.Y
                                                                    : viewport->Height() - content->Height();
  content->SetPosition(fRestoreScroll.X, y);
  if (fThumbnailView && fThumbnailView->GetFocusedIndex() >= 0)
    fThumbnailView->ScrollItemIntoView(fThumbnailView->GetFocusedIndex());
  else if (fListBox)
    fListBox->ScrollFocusedIntoView();
}

// --- Setters and queries ---

void TFrameFileListHelper_::SetSortKind(uint8_t kind) {
  // A sort kind above kSortExifDate, or the kind already in use, changes nothing; a new kind
  // re-sorts without filtering again.
  if (kind == fSortKind || kind > kSortExifDate) return;
  fSortKind = kind;
  RebuildControls();
}

void TFrameFileListHelper_::SetAscending(bool ascending) {
  if (ascending == fAscending) return;
  fAscending = ascending;
  RebuildControls();
}

void TFrameFileListHelper_::SetMask(const UString& mask) {
  if (mask == fMask) return;
  fMask = mask;
  // A new mask refilters before the rebuild, so entries can gain or lose their controls.
  Filter();
  RebuildControls();
}

void TFrameFileListHelper_::SetShowFlags(uint16_t flags) {
  if (flags == fShowFlags) return;
  fShowFlags = flags;
  Filter();
  RebuildControls();
}

void TFrameFileListHelper_::SetShowCaptions(bool show) {
  if (show == fShowCaptions) return;
  fShowCaptions = show;
  if (!fThumbnailView) return;
  fThumbnailView->HoldLayout();
  // The item size is asked for again, because ItemSizeFor's cache key includes whether captions
  // show.
  fThumbnailView->SetItemSize(fBaseItemSize.X, fBaseItemSize.Y);
  for (int32_t i = 0; i < fThumbnailView->GetCount(); ++i)
    if (TFrameSlideItem* item = SlideItemOfCell(fThumbnailView->GetItem(i))) {
      if (item->Theme()) item->Theme()->ShowCaption = show;
      item->SetSizePoint(fThumbnailView->GetItemSize());
    }
  fThumbnailView->ReleaseLayout(0);
}

void TFrameFileListHelper_::SetColumnWidth(int32_t index, int32_t width) {
  // Indices outside the columns are ignored.
  if (index < 0 || index >= ColumnCount()) return;
  fColumnWidths[index] = width;
  if (!fHeader) return;
  // The change subscription is paused so that the header's change event does not copy every width
  // back from the header while this one is being set.
  GetEvents(fHeader)->Unsubscribe(kCtlChanged, this);
  fHeader->SetColumnWidth(index, width);
  GetEvents(fHeader)->Subscribe(kCtlChanged, this);
}

int32_t TFrameFileListHelper_::GetColumnWidth(int32_t index) const {
  return index >= 0 && index < ColumnCount() ? fColumnWidths[index] : 0;
}

// Sets the font of the visible entry at index on its row or slide item; a slide item is updated
// only when the font differs.
void TFrameFileListHelper_::SetItemFont(int32_t index, const TFontParams& font) {
  TFileItemData* entry = VisibleItemData(index);
  TFrameControl* control = entry ? entry->Control() : nullptr;
  if (auto* row = dynamic_cast<TFrameFileListItem*>(control)) {
    row->SetFont(font);
  } else if (TFrameSlideItem* item = SlideItemOfCell(control)) {
    TFontParams current;
    item->GetFontParams(current);
    if (!SameFontParams(current, font)) item->SetFontParams(font);
  }
}

// Asks the slide item of the visible entry at index for its thumbnail again; list rows and
// out-of-range indices are ignored.
void TFrameFileListHelper_::RefreshThumbnail(int32_t index, bool force) {
  TFileItemData* entry = VisibleItemData(index);
  if (TFrameSlideItem* item = entry ? SlideItemOfCell(entry->Control()) : nullptr) item->RequestThumbnail(force);
}

// Expects entries in ascending name order. It scans from index, stops at the first name that sorts
// after the record's name, and changes index only when it finds a match.
bool TFrameFileListHelper_::FindByName(const std::vector<TRef<TFileItemData>>& entries, int32_t& index,
                                       const TFileInfoEx& record) {
  for (int32_t i = std::max(index, 0); i < static_cast<int32_t>(entries.size()); ++i) {
    const int32_t order = CompareTextWithNumbers(entries[static_cast<size_t>(i)]->Name, record.Params.Name);
    if (order == 0) {
      index = i;
      return true;
    }
    if (order > 0) break;
  }
  return false;
}

TFileItemData* TFrameFileListHelper_::VisibleItemData(int32_t index) {
  // Returns nil outside 0..VisibleCount()-1.
  return index >= 0 && index < VisibleCount() ? fVisible[static_cast<size_t>(index)] : nullptr;
}

bool TFrameFileListHelper_::IsSelected(int32_t index) {
  TFileItemData* entry = VisibleItemData(index);
  if (!entry || !entry->Control()) return false;
  // A row holds its own selection, while a thumbnail cell's selection is asked of the view by
  // index.
  if (auto* row = dynamic_cast<TFrameListItem*>(entry->Control())) return row->Selected();
  return fThumbnailView && fThumbnailView->IsItemSelected(index);
}

// The list box's focused row wins over the thumbnail view; -1 means nothing is focused.
int32_t TFrameFileListHelper_::FocusedIndex() const {
  if (fListBox && fListBox->List())
    if (TFrameListItem* row = fListBox->List()->FocusedItem()) return row->Index();
  if (fThumbnailView) return fThumbnailView->GetFocusedIndex();
  return -1;
}

TFileItemData* TFrameFileListHelper_::FocusedItemData() const {
  const int32_t index = FocusedIndex();
  return index >= 0 && index < static_cast<int32_t>(fVisible.size()) ? fVisible[static_cast<size_t>(index)] : nullptr;
}

// Counts by asking every visible entry in turn.
int32_t TFrameFileListHelper_::SelectedCount() {
  int32_t count = 0;
  for (int32_t i = 0; i < VisibleCount(); ++i) count += IsSelected(i) ? 1 : 0;
  return count;
}

TFileItemData* TFrameFileListHelper_::FindItemByPath(const UString& path) {
  // The index covers fEntries as of the last rebuild; entries added after it, such as the parent
  // entry, are found by the scan of fVisible.
  if (const auto found = fPathIndex.find(path); found != fPathIndex.end()) return found->second;
  for (TFileItemData* entry : fVisible)
    if (entry->Path == path) return entry;
  return nullptr;
}

void TFrameFileListHelper_::SelectAll() {
  if (fThumbnailView) {
    // Everything is selected except a leading parent entry, so a select-all never includes "..".
    fThumbnailView->SelectAll();
    if (!fVisible.empty() && IsParentEntry(fVisible.front())) fThumbnailView->SelectItem(0, false);
  } else if (fListBox) {
    fListBox->List()->SelectAll();
    if (!fVisible.empty() && IsParentEntry(fVisible.front()))
      if (auto* row = dynamic_cast<TFrameListItem*>(fVisible.front()->Control())) row->SetSelected(false);
  }
}

void TFrameFileListHelper_::FocusView() {
  if (fThumbnailView)
    fThumbnailView->TakeFocus();
  else if (fListBox)
    fListBox->List()->TakeFocus();
}

// Copies the other panel's entries, visibility, selection and focus into this one. Thumbnails are
// copied only when both panels show thumbnail views and copyThumbnails is set.
void TFrameFileListHelper_::AssignFrom(TFrameFileListHelper_* other, bool copyThumbnails, bool rebuild) {
  if (!other || other == this) return;
  // With the request id cleared, ListingArrived ignores any listing still on its way to this
  // panel.
  fRequestId.clear();
  ClearEntries();
  // Only in that case are cells made during the copy; otherwise controls come from
  // RebuildControls, and only when rebuild is set.
  const bool cloneThumbnails = copyThumbnails && fThumbnailView && other->fThumbnailView;
  BeginUpdate();
  for (const TRef<TFileItemData>& source : other->fEntries) {
    auto copy = MakeRef<TFileItemData>(this);
    copy->CopyFrom(*source);
    if (copy->IsVisible()) fVisible.push_back(copy.Get());
    fEntries.push_back(copy);
    if (!cloneThumbnails || !copy->IsVisible()) continue;
    // A new item at the end shows the other's picture until its own comes.
    NewThumbnailItem(copy.Get(), fThumbnailView->GetCount());
    TFrameSlideItem* mine = SlideItemOfCell(copy->Control());
    TFrameSlideItem* theirs = SlideItemOfCell(source->Control());
    if (!mine || !theirs || !theirs->Thumbnail()) continue;
    TRef<TImage> picture = theirs->Thumbnail()->Clone();
    // The other panel's picture is shown at once, and the non-forced request that follows is left
    // to the item to decide on.
    mine->SetThumbnail(picture, theirs->SourceSize(), theirs->SourceSize(), true);
    mine->RequestThumbnail(false);
  }
  RebuildPathIndex();
  if (rebuild) RebuildControls();
  EndUpdate();
  const int32_t focused = other->FocusedIndex();
  // The selection is copied index by index from the other panel's visible positions.
  for (int32_t i = 0; i < VisibleCount(); ++i) {
    TFileItemData* entry = fVisible[static_cast<size_t>(i)];
    const bool selected = other->IsSelected(i);
    if (fThumbnailView) {
      fThumbnailView->SelectItem(i, selected);
    } else if (auto* row = dynamic_cast<TFrameListItem*>(entry->Control())) {
      row->SetSelected(selected);
    }
  }
  if (TFileItemData* entry = VisibleItemData(focused)) FocusEntry(entry, other->IsSelected(focused));
}

// --- Events ---

void TFrameFileListHelper_::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Events from the rename edit: its cleanup forgets it, key events go to RenameEditKey, and a
  // loss of focus commits the rename and ends it.
  if (fRenameEdit && sender == fRenameEdit) {
    if (eventId == kCtlCleanup) {
      fRenameEdit = nullptr;
      fRenaming = false;
      fRenameEntry.Reset();
    } else if (eventId == kCtlKeyBubble) {
      RenameEditKey(dynamic_cast<TKeyboardData*>(data));
    } else if (eventId == kCtlFocusState && !fRenameEdit->Focused()) {
      EndRenameEdit();
    }
    return;
  }
  if (fHeader && sender == fHeader) {
    if (eventId == kCtlCleanup) {
      fHeader = nullptr;
    } else if (eventId == kCtlChanged && !IsUpdating()) {
      for (int32_t i = 0; i < ColumnCount(); ++i) fColumnWidths[i] = fHeader->GetColumnWidth(i);
    }
    return;
  }
  if (fThumbnailView && sender == fThumbnailView && eventId == kCtlCleanup) {
    fThumbnailView = nullptr;
    return;
  }
  if (fListBox && sender == fListBox && eventId == kCtlCleanup) {
    fListBox = nullptr;
    // The header lives inside the list box's top panel and goes with it.
    fHeader = nullptr;
    return;
  }
  if (eventId == kCtlMouseEvent) {
    HandleMouse(sender, dynamic_cast<TMouseData*>(data));
    return;
  }
  if (eventId == kCtlKeyToFocused) {
    HandleKey(dynamic_cast<TKeyboardData*>(data));
    return;
  }
  if (eventId == kCtlResized) {
    if (fListBox && sender == fListBox->TopPanel() && fHeader) {
      fHeader->SetSize(fListBox->TopPanel()->Width(), fHeader->Height());
    } else if (fListBox && sender == fListBox->Viewport()) {
      const int32_t step = LineStep();
      // The page step is a screenful of rows less one, and at least one row. A 260-pixel viewport
      // with 25-pixel rows gives (10 - 1) × 25 = 225.
      fListBox->SetVertSteps(step, std::max(fListBox->Viewport()->Height() / std::max(step, 1) - 1, 1) * step);
    } else if (fThumbnailView && sender == fThumbnailView->Scroller() && fThumbnailView->Container() &&
               !IsUpdating()) {
      fLastScroll = fThumbnailView->Container()->GetPosition();
    }
    return;
  }
  if (eventId == kCtlMoved) {
    // Any move of a watched content promotes the thumbnails now on screen.
    PromoteVisibleThumbnails();
    if (fThumbnailView && sender == fThumbnailView->Container() && !IsUpdating())
      fLastScroll = fThumbnailView->Container()->GetPosition();
    return;
  }
  TFrameControl::HandleEvent(sender, eventId, data);
}

// --- Zoom ---

void TFrameFileListHelper_::ApplyZoomToView() {
  if (!fThumbnailView) return;
  BeginUpdate();
  fThumbnailView->SetZoom(fZoom / 100);
  for (int32_t i = 0; i < fThumbnailView->GetCount(); ++i)
    if (TFrameSlideItem* item = SlideItemOfCell(fThumbnailView->GetItem(i)))
      item->SetSizePoint(fThumbnailView->GetItemSize());
  EndUpdate();
}

void TFrameFileListHelper_::ZoomStep(int32_t direction) {
  if (direction == 0) return;
  // Each step multiplies or divides the percentage by kZoomFactor, and the result never goes below
  // kZoomStepFloor.
  const double zoom = direction > 0 ? fZoom * kZoomFactor : fZoom / kZoomFactor;
  fZoom = std::max(zoom, kZoomStepFloor);
  // Without a thumbnail view the zoom is still stored, but nothing is resized or notified.
  if (!fThumbnailView) return;
  ApplyZoomToView();
  NotifyEvent(kFilePanelItemSize, nullptr);
}

void TFrameFileListHelper_::SetZoom(double percent) {
  // The value is clamped first, so a request outside the range settles on kZoomMin or kZoomMax.
  percent = std::clamp(percent, kZoomMin, kZoomMax);
  if (percent == fZoom) return;
  fZoom = percent;
  ApplyZoomToView();
  NotifyEvent(kFilePanelItemSize, nullptr);
}

// --- Mouse ---

void TFrameFileListHelper_::RowMouse(TFrameFileListItem* row, TMouseData* mouse) {
  // The panel handles the event first, and then the mouse helper applies its selection and drag
  // handling.
  HandleMouse(row, mouse);
  if (fMouseHelper) fMouseHelper->MouseEvent(row, mouse);
}

void TFrameFileListHelper_::RowMouseLeave(TFrameFileListItem*) {
  if (fMouseHelper) fMouseHelper->MouseLeave();
}

void TFrameFileListHelper_::HandleMouse(TRefObject* sender, TMouseData* mouse) {
  using namespace kxDrawFrameUtils;
  if (!mouse) return;
  // A right press focuses the row without letting the focus change the selection, and then adds
  // the row to the selection, so a selection of several rows survives for the context menu.
  if (mouse->Kind == kMouseDown && mouse->Button == kMouseButtonRight) {
    if (auto* row = dynamic_cast<TFrameFileListItem*>(sender); row && fListBox) {
      TFrameList* list = fListBox->List();
      const bool follows = std::exchange(list->SelectFollowsFocus, false);
      list->FocusItem(row);
      list->SelectFollowsFocus = follows;
      row->SetSelected(true);
      list->TakeFocus();
    }
  } else if (mouse->Kind == kMouseUp && mouse->Button == kMouseButtonRight) {
    // The context menu opens on release, with the mouse data passed on.
    if (OnContextMenu) OnContextMenu(this, mouse);
  } else if (mouse->Kind == kMouseDoubleClick && mouse->Button == kMouseButtonLeft) {
    OpenFocused(mouse);
  } else if (mouse->Kind == kMouseWheel) {
    // Only wheel events from the view itself or the list viewport count, not those bubbling up
    // from rows.
    const bool fromView = (fThumbnailView && sender == fThumbnailView) || (fListBox && sender == fListBox->Viewport());
    if (!fromView) return;
    const uint8_t modifiers = MouseShiftBits(*mouse);
    const int32_t steps = MouseWheelSteps(mouse->Wheel);
    // The Command modifier with the wheel zooms; a plain wheel over a list taller than its
    // viewport scrolls by whole rows in the wheel's direction.
    if (modifiers == kCommand) {
      if (steps != 0) ZoomStep(steps);
    } else if (modifiers == 0 && fListBox && fListBox->Content() && fListBox->Viewport() &&
               fListBox->Content()->Height() > fListBox->Viewport()->Height()) {
      TFrameControl* content = fListBox->Content();
      content->SetPosition(content->GetPosition().X, content->GetPosition().Y + steps * LineStep());
    }
  }
}

// Opens the focused entry: a folder opens in the panel, and a file makes the panel fire
// kFilePanelOpen. A hidden special folder is not opened.
void TFrameFileListHelper_::OpenFocused(TMouseData* mouse) {
  TFileItemData* entry = FocusedItemData();
  if (!entry || !entry->Control()) return;
  if (TSpecialFolderItem* special = LookupSpecialFolder(WithoutTrailingSlash(entry->Path)); special && special->IsHidden())
    return;
  if (mouse) {
    TFrameControl* control = entry->Control();
    const TPoint local = control->FormToLocalPoint(mouse->ScreenPos);
    // A double-click counts only when it lands on the focused entry's own control.
    if (local.X < 0 || local.Y < 0 || local.X >= control->Width() || local.Y >= control->Height()) return;
  }
  if (entry->Folder) {
    const UString path = entry->Path;  // the entry goes with the listing
    OpenFolder(path);
  } else {
    NotifyEvent(kFilePanelOpen, nullptr);
  }
}

// --- Keys ---

void TFrameFileListHelper_::KeyBubble(TKeyboardData* key) {
  // The panel handles the key first, and an unhandled key bubbles on to the base class.
  HandleKey(key);
  if (key && !key->Handled) TFrameControl::KeyBubble(key);
}

void TFrameFileListHelper_::HandleKey(TKeyboardData* key) {
  using namespace kxDrawFrameUtils;
  // Keys are ignored while a rename edit is open, so typing goes to the edit.
  if (!key || key->Handled || fRenaming) return;
  const uint8_t modifiers = ShiftBitsOf(key->Shift);
  if (key->Kind == kKeyboardDown) {
    if (modifiers == kCommand && (key->Key == u'A' || key->Key == u'a')) {
      SelectAll();
      key->Handled = 1;
    } else if (modifiers == kCommand && (key->Key == u'N' || key->Key == u'n')) {
      // Command+N repeats the type-ahead search from the entry after the focused one, finding the
      // next match.
      SearchTypeAhead();
      key->Handled = 1;
    } else if (key->Key == kMenuKey) {
      if (OnContextMenu) OnContextMenu(this, nullptr);
      key->Handled = 1;
    }
  } else if (key->Kind == kKeyboardChar) {
    // Backspace opens the parent folder, Enter opens the focused entry, and Escape is left
    // unhandled, so it bubbles on.
    if (key->Key == 8) {
      OpenParentFolder();
      key->Handled = 1;
    } else if (key->Key == 13) {
      OpenFocused(nullptr);
      key->Handled = 1;
    } else if (key->Key == 27) {
    } else if (modifiers == 0 && key->Key > 64) {
      TypeAhead(static_cast<char16_t>(key->Key));
      key->Handled = 1;
    }
  }
}

void TFrameFileListHelper_::TypeAhead(char16_t character) {
  const int64_t now = ClockMs();
  // After a pause longer than kTypeAheadPauseMs the typed text starts over; control characters are
  // never added to it.
  if (now - fTypeAheadTime > kTypeAheadPauseMs) fTypeAheadText.clear();
  if (character >= 32) fTypeAheadText += character;
  fTypeAheadTime = now;
  SearchTypeAhead();
}

void TFrameFileListHelper_::SearchTypeAhead() {
  if (fTypeAheadText.empty()) return;
  // The search runs from the entry after the focused one to the end, and then from the start. With
  // 5 entries, focus at 3 and matches at 1 and 4, it finds 4; searching again from 4 wraps round
  // to 1.
  const int32_t start = FocusedIndex() + 1;
  const auto search = [&](int32_t from, int32_t to) {
    for (int32_t i = from; i < to; ++i)
      if (StartsWithIgnoreCase(ShownName(fVisible[static_cast<size_t>(i)]), fTypeAheadText)) {
        FocusEntry(fVisible[static_cast<size_t>(i)], true);
        return true;
      }
    return false;
  };
  if (!search(std::max(start, 0), VisibleCount())) search(0, VisibleCount());
}

// --- Renaming ---

void TFrameFileListHelper_::StartRename(int32_t index) {
  TFileItemData* entry = VisibleItemData(index);
  // Renaming is refused for the parent entry, for an entry without a control, and while another
  // rename edit is open.
  if (!entry || IsParentEntry(entry) || !entry->Control() || fRenameEdit) return;
  TRect box{};
  if (TFrameSlideItem* item = SlideItemOfCell(entry->Control())) {
    const TRect caption = item->GetCaptionRect();
    const TRect root = RectInRoot(item);
    // The caption rectangle is relative to the item, so it is shifted by the item's position in
    // the root.
    box = MakeRect(root.Left + caption.Left, root.Top + caption.Top, root.Left + caption.Right, root.Top + caption.Bottom);
  } else if (auto* row = dynamic_cast<TFrameFileListItem*>(entry->Control())) {
    // The row is built first so that its name caption exists; the edit spans the name column
    // across the row's full height.
    row->BuildRow();
    const TRect rowRect = RectInRoot(row);
    const TRect name = row->NameCaption() ? RectInRoot(row->NameCaption()) : rowRect;
    box = MakeRect(name.Left, rowRect.Top, name.Right, rowRect.Bottom);
  } else {
    return;
  }
  const TRect panel = RectInRoot(this);
  fRenameEdit = NewFrameEdit(NewChildFrame());
  TRefObject::DropReference(fRenameEdit);  // the panel's child list keeps it
  fRenameEdit->SetNameText(TByteString::FromText(u"renameedit"));
  fRenameEdit->SetBoundsRect(
      MakeRect(box.Left - panel.Left, box.Top - panel.Top, box.Right - panel.Left, box.Bottom - panel.Top));
  fRenaming = true;
  fRenameExtension = ExtractExtension(entry->Name);
  // The extension is kept out of the edit and added back on commit, so "photo.jpg" is edited as
  // "photo" with ".jpg" held aside.
  fRenameEdit->SetText(entry->Name.substr(0, entry->Name.size() - fRenameExtension.size()));
  GetEvents(fRenameEdit)->Subscribe(kCtlKeyBubble, this);
  GetEvents(fRenameEdit)->Subscribe(kCtlFocusState, this);
  GetEvents(fRenameEdit)->Subscribe(kCtlCleanup, this);
  // A reference is kept, so the entry outlives a reload that happens during the edit.
  fRenameEntry = TRef<TFileItemData>::Share(entry);
  fRenameEdit->TakeFocus();
}

void TFrameFileListHelper_::RenameEditKey(TKeyboardData* key) {
  using namespace kxDrawFrameUtils;
  if (!key || (key->Kind != kKeyboardDown && key->Kind != kKeyboardChar)) return;
  // Both the key-down and the character event of Enter or Escape are marked handled, but only the
  // key-down acts.
  if (key->Key == 13) {
    key->Handled = 1;
    if (key->Kind == kKeyboardDown) CommitRename();
  } else if (key->Key == 27) {
    key->Handled = 1;
    if (key->Kind == kKeyboardDown) CancelRename();
  } else {
    return;
  }
}

void TFrameFileListHelper_::CommitRename() {
  if (!fRenameEdit || !fRenameEntry) return;
  TRef<TFileItemData> entry = fRenameEntry;
  // An empty edit gives an empty name, which RenameRefusal then turns down.
  const UString newName = fRenameEdit->GetText().empty() ? UString() : fRenameEdit->GetText() + fRenameExtension;
  const UString folder = ExtractFolderPart(WithoutTrailingSlash(entry->Path), true);
  const UString oldPath = WithoutTrailingSlash(entry->Path);
  // An unchanged name does nothing; this is also what happens when the focus leaves after a cancel
  // or a failure.
  if (!newName.empty() && folder + newName == oldPath) {
    FocusView();
    return;
  }
  UString reason = RenameRefusal(newName);
  if (reason.empty()) {
    // The rename is refused if the target exists; EEXIST gets its own message, and any other error
    // shows the system's text.
    if (const int error = RenamePathNoReplace(oldPath, folder + newName); error != 0)
      reason = error == EEXIST ? Translate(u"FilePanel", u"Rename_Exists", u"An item of this name exists already.")
                               : Utf8ToUtf16(TUTF8String(std::strerror(error)));
  }
  if (!reason.empty()) {
    // The edit goes back to the old name so that losing the focus commits nothing.
    fRenameEdit->SetText(entry->Name.substr(0, entry->Name.size() - fRenameExtension.size()));
    ShowRenameFailure(reason);
  } else {
    // On success, the record's name, path and index entry follow the new name, and a folder's path
    // keeps its trailing '/'.
    fPathIndex.erase(entry->Path);
    entry->Name = newName;
    entry->Path = folder + newName + (entry->Folder ? u"/" : u"");
    fPathIndex.emplace(entry->Path, entry.Get());
  }
  FocusView();
}

void TFrameFileListHelper_::CancelRename() {
  if (!fRenameEdit || !fRenameEntry) return;
  // The edit goes back to the old name, so the commit that runs when the focus leaves changes
  // nothing.
  fRenameEdit->SetText(fRenameEntry->Name.substr(0, fRenameEntry->Name.size() - fRenameExtension.size()));
  FocusView();
}

void TFrameFileListHelper_::EndRenameEdit() {
  if (!fRenameEdit) return;
  // The commit runs before the edit is unlinked, because it reads the edit's text.
  CommitRename();
  TFrameEdit* edit = std::exchange(fRenameEdit, nullptr);
  // The edit is unsubscribed, so its cleanup no longer reaches HandleEvent.
  GetEvents(edit)->UnsubscribeAll(this);
  fRenaming = false;
  fRenameEntry.Reset();
  edit->SetVisible(false);
  // The edit is inside its own focus event: it goes once that is over.
  if (fPostBox) fPostBox->Post(kReleaseEditPost, TRef<TRefObject>::Share(edit));
}

void TFrameFileListHelper_::Posted(int32_t code, TRefObject* data) {
  if (code != kReleaseEditPost) return;
  // The edit is freed only while it is still a child of this panel.
  if (auto* edit = dynamic_cast<TFrameEdit*>(data); edit && edit->Parent() == this) TRefObject::Free(edit);
}

// Frees the edit at once, without committing; this is for teardown and view changes, not for use
// inside the edit's own events.
void TFrameFileListHelper_::ReleaseRenameEdit() {
  TFrameEdit* edit = std::exchange(fRenameEdit, nullptr);
  if (edit) {
    GetEvents(edit)->UnsubscribeAll(this);
    TRefObject::Free(edit);
  }
  fRenaming = false;
  fRenameEntry.Reset();
}

void TFrameFileListHelper_::ShowRenameFailure(const UString& reason) {
  ShowMessageBox(FormServicesOfControl(this), reason, Translate(u"FilePanel", u"Rename_Caption", u"Rename"),
                 {Translate(u"Common", u"BtnOK", u"OK")}, 0, MessageBoxIcon(si_Error), 0);
}

// --- Drag from the list ---

void TFrameFileListHelper_::FillListDragData(TDragDropData* data, TMouseData* mouse) {
  // Fills a list drag with the selected files and a drag image. Selected folders are counted but
  // never dragged; nothing happens without OnTextImage.
  if (!OnTextImage || !data || !fListBox) return;
  TStringList paths;
  TFileItemData* noted = nullptr;
  bool underMouse = false;
  int32_t selectedRows = 0;
  for (TFileItemData* entry : fVisible) {
    auto* row = dynamic_cast<TFrameFileListItem*>(entry->Control());
    if (!row) continue;
    bool hit = false;
    if (mouse) {
      const TPoint local = row->FormToLocalPoint(mouse->ScreenPos);
      // The mouse position is tested against each row to learn whether the drag started over a
      // row.
      hit = local.X >= 0 && local.Y >= 0 && local.X < row->Width() && local.Y < row->Height();
    }
    underMouse = underMouse || hit;
    if (row->Selected()) {
      ++selectedRows;
      if (!entry->Folder) paths.AppendString(entry->Path);
    }
    // The last entry in view order that is selected or under the mouse supplies the icon and name
    // of the image.
    if (row->Selected() || hit) noted = entry;
  }
  if (paths.ItemCount() > 0) WriteStringList(data->AddFormat(DragDropFileListFormat(), 1), &paths);
  // When some rows are selected but none lies under the mouse, the file list is set but no image
  // is made.
  if (!underMouse && selectedRows != 0) return;

  TFrameList* list = fListBox->List();
  TFontParams font;
  list->GetFontParams(font);
  if (TListTheme* theme = list->Theme()) theme->GetItemFont(false, true, 0, font);
  TRef<TImage> text;
  TRef<TImage> icon;
  if (noted) {
    const int32_t side = Scaled(32);
    icon = LoadIconByName(noted->IconKey, false, side, side);
    // One selected row shows its entry's name, and more show the count padded with spaces. With no
    // entry noted, the bare count is drawn.
    text = OnTextImage(font, selectedRows <= 1 ? ExtractNamePart(noted->Path)
                                                : u" " + Utf8ToUtf16(TUTF8String(std::to_string(selectedRows))) + u" ");
  } else {
    text = OnTextImage(font, Utf8ToUtf16(TUTF8String(std::to_string(selectedRows))));
  }
  TBitmap* textBitmap = text ? text->GetBitmap() : nullptr;
  TBitmap* iconBitmap = icon ? icon->GetBitmap() : nullptr;
  const int32_t width = std::max(textBitmap ? textBitmap->Width() : 0, iconBitmap ? iconBitmap->Width() : 0);
  const int32_t height = std::max(textBitmap ? textBitmap->Height() : 0, iconBitmap ? iconBitmap->Height() : 0);
  if (width <= 0 || height <= 0) return;
  auto picture = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  // The canvas starts transparent, and the icon and then the text are drawn centred on top of each
  // other.
  picture->FillRect(MakeRect(0, 0, width, height), 0x00FFFFFF);
  for (TImage* layer : {icon.Get(), text.Get()}) {
    TBitmap* source = layer ? layer->GetBitmap() : nullptr;
    if (!source) continue;
    const int32_t x = (width - source->Width()) / 2;
    const int32_t y = (height - source->Height()) / 2;
    kxSlideAnimation::DrawThumbnailImage(picture.Get(), layer, MakeRect(x, y, x + source->Width(), y + source->Height()),
                                         MakeRect(0, 0, source->Width(), source->Height()), true);
  }
  const TPoint at = mouse ? mouse->ScreenPos : TPoint{0, 0};
  // The image is placed so that its centre sits on the mouse position, or on the origin without
  // mouse data.
  data->SetDragImage(ImageFromBitmap(picture.Detach(), true, UString()), {at.X - width / 2, at.Y - height / 2});
}

}  // namespace tamrel
