// The file panel of a file browser: one folder listed as thumbnails (mode 0),
// a list (mode 1) or details with size and date columns (mode 2), with a
// ".." entry, sorting, a mask and a hidden-file filter, kept current by the
// folder monitor. Listings come from the asynchronous folder browser and are
// merged into the shown entries, so an unchanged entry keeps its control;
// icons and thumbnails come from a thumbnail task pool.
//
// The interaction lives here too: the mouse (context menu, opening, zoom),
// the keys (select all, parent folder, open, type-ahead, menu key), renaming
// in place and the list's drag of the selected files.
//
// The owner hears the panel through kFilePanelSelectionChanged, kFilePanelOpen
// (a file is to be opened), kFilePanelItemSize and kCtlChanged.
//
// Main thread only.
#pragma once

#include <cstdint>
#include <optional>
#include <utility>
#include <unordered_map>
#include <vector>

#include "controls/drag/kxDragDrop.h"
#include "controls/lists/kxFileListView3.h"
#include "controls/lists/kxThreadImageLoader2.h"
#include "core/base/Hooks.h"
#include "core/events/kxAppPostman.h"
#include "core/files/kpFileUtilsEx.h"

namespace tamrel {

class TAsyncFileBrowser;
class TCompoundFileMask;
class TFolderChangeMonitor;
class TFrameEdit;
class TFrameListBox;
class TListBoxItemHelper;
class TMouseListBoxHelper;
class TSpecialFolderItem;
class TThreadFileList;

// Events the panel fires to its owner.
inline constexpr int32_t kFilePanelOpen = 131;      // the focused entry is a file to open
inline constexpr int32_t kFilePanelItemSize = 132;  // the thumbnail size changed

// The pool's name of the generic folder picture.
inline constexpr char16_t kSysFolderIconKey[] = u"self.sysfoldericon";

// Why a new name cannot be given to an entry; empty when it can.
UString RenameRefusal(const UString& newName);
// Renames without ever replacing an existing entry; 0 or the errno.
int RenamePathNoReplace(const UString& oldPath, const UString& newPath);

class TFrameFileListHelper_;

// (panel, folder): lists the folder in place of the built-in browser; the
// answer goes to ListingArrived with the panel's request id as tag.
using TFilePanelBrowseProc = TMethod<void(TFrameFileListHelper_* panel, const UString& folder)>;
// (panel, mouse or nil for the menu key).
using TFilePanelMenuProc = TMethod<void(TFrameFileListHelper_* panel, kxDrawFrameUtils::TMouseData* mouse)>;
// (font, text) -> a picture of the text.
using TTextImageProc = TMethod<TRef<TImage>(const TFontParams& font, const UString& text)>;

// (panel, in/out result, mouse or nil from the list, accept value).
using TFilePanelDragMovedProc =
    TMethod<void(TFrameFileListHelper_* panel, bool& result, kxDrawFrameUtils::TMouseData* mouse, int32_t accept)>;
// (panel, dropped, mouse or nil from the list, cancelled).
using TFilePanelDragFinishedProc =
    TMethod<void(TFrameFileListHelper_* panel, bool dropped, kxDrawFrameUtils::TMouseData* mouse, bool cancelled)>;

class TFrameFileListHelper_ : public TFrameControl, public TFileListPanel {
public:
  enum : uint8_t { kViewThumbnails = 0, kViewList = 1, kViewDetails = 2 };
  enum : uint8_t { kSortName = 0, kSortExtension = 1, kSortSize = 2, kSortDate = 3, kSortExifDate = 4 };
  static constexpr uint16_t kShowHidden = 2;
  static constexpr uint16_t kShowFlagged = 4;
  static constexpr int64_t kTypeAheadPauseMs = 500;
  static constexpr double kZoomFactor = 1.04;
  static constexpr double kZoomStepFloor = 64;
  static constexpr double kZoomMin = 30;
  static constexpr double kZoomMax = 450;
  static constexpr uint16_t kMenuKey = 93;
  static constexpr uint8_t kCommand = 8;  // the modifier of the shortcuts and of the wheel zoom

  explicit TFrameFileListHelper_(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void Resized() override;
  void KeyBubble(TKeyboardData* key) override;

  // TFileListPanel
  void CancelThumbnail(const UString& key) override;
  int32_t VisibleCount() override { return static_cast<int32_t>(fVisible.size()); }
  TFileItemData* VisibleItemData(int32_t index) override;
  bool IsSelected(int32_t index) override;

  // Navigation and listing.
  void OpenFolder(const UString& path);
  // The folder monitor's callback: lists again without select previous.
  void Reload();
  // Backspace: the parent folder, when there is one.
  void OpenParentFolder();
  // Takes a listing; answers of another request id change nothing. Status
  // kBrowserFolderUnavailable is an empty listing of the current request.
  void ListingArrived(int32_t status, TRefObject* data);
  bool HasParentFolder() const;

  void SetViewMode(uint8_t mode);
  void SetSortKind(uint8_t kind);
  void SetAscending(bool ascending);
  void SetMask(const UString& mask);
  void SetShowFlags(uint16_t flags);
  void SetShowCaptions(bool show);
  void SetColumnWidth(int32_t index, int32_t width);
  int32_t GetColumnWidth(int32_t index) const;
  static constexpr int32_t ColumnCount() { return 3; }
  void SetItemFont(int32_t index, const TFontParams& font);
  // The thumbnail item's request of its picture.
  void RefreshThumbnail(int32_t index, bool force);
  void SelectAll();
  void FocusView();
  // Scans name-sorted entries from index for the record's name, stopping at
  // the first larger name; index is left unchanged when none is found.
  static bool FindByName(const std::vector<TRef<TFileItemData>>& entries, int32_t& index, const TFileInfoEx& record);
  // Copies the entries, the selection and the focus of another panel.
  void AssignFrom(TFrameFileListHelper_* other, bool copyThumbnails, bool rebuild);

  // Queries.
  int32_t FocusedIndex() const;
  TFileItemData* FocusedItemData() const;
  int32_t SelectedCount();
  TFileItemData* FindItemByPath(const UString& path);
  TPoint GetBaseItemSize() const noexcept { return fBaseItemSize; }
  bool IsUpdating() const noexcept { return fUpdateCount > 0; }
  void BeginUpdate();
  void EndUpdate();
  void RestoreScroll();

  // Thumbnails of the slide items.
  void RequestThumbnail(TFrameSlideItem* item, const UString& key, TPoint size);
  void CancelSlideThumbnail(TFrameSlideItem* item, const UString& key, TPoint size);
  void PoolResult(int32_t code, TRef<kxThreadImageLoader2::TThreadImageData>& task);

  // Interaction.
  void OpenFocused(kxDrawFrameUtils::TMouseData* mouse);
  void ZoomStep(int32_t direction);
  void SetZoom(double percent);
  void StartRename(int32_t index);
  bool IsRenaming() const noexcept { return fRenaming; }
  void TypeAhead(char16_t character);
  void FillListDragData(TDragDropData* data, kxDrawFrameUtils::TMouseData* mouse);

  const UString& CurrentFolder() const noexcept { return fCurrentFolder; }
  const UString& PreviousFolder() const noexcept { return fPreviousFolder; }
  const UString& RequestId() const noexcept { return fRequestId; }
  double Zoom() const noexcept { return fZoom; }
  uint8_t ViewMode() const noexcept { return fViewMode; }
  uint8_t SortKind() const noexcept { return fSortKind; }
  bool Ascending() const noexcept { return fAscending; }
  uint16_t ShowFlags() const noexcept { return fShowFlags; }
  TFrameFileListView* ThumbnailView() const noexcept { return fThumbnailView; }
  TFrameListBox* ListBox() const noexcept { return fListBox; }
  TFrameHeader* Header() const noexcept { return fHeader; }
  TFrameEdit* RenameEdit() const noexcept { return fRenameEdit; }
  TImage* FolderIcon() const noexcept { return fFolderIcon.Get(); }
  TFolderChangeMonitor* Monitor() const noexcept { return fMonitor.Get(); }
  kxThreadImageLoader2::TImageTaskPoolEx* Pool() const noexcept { return fPool.Get(); }
  const UString& TypeAheadText() const noexcept { return fTypeAheadText; }

  TTextImageProc OnTextImage;
  TFilePanelBrowseProc OnBrowse;
  TFilePanelMenuProc OnContextMenu;
  TFilePanelDragMovedProc OnDragMoved;
  TFilePanelDragFinishedProc OnDragFinished;

  // -1, 0 or 1: folders first in either direction, then by the sort kind.
  int32_t CompareEntries(TFileItemData* a, TFileItemData* b);

private:
  void MakeThumbnailView();
  void MakeListBox();
  void FreeViews();
  void SetHeaderCaptions();
  void StartListing();
  void MergeListing(TThreadFileList* listing);
  TRef<TFileItemData> EntryFromRecord(TFileInfoEx* record);
  void InsertParentEntry();
  void RebuildPathIndex();
  void Filter();
  void RebuildControls();
  void NewThumbnailItem(TFileItemData* entry, int32_t index);
  void NewListRow(TFileItemData* entry, int32_t index);
  void DropControl(TFileItemData* entry);
  // The folder picture at the rows' icon size.
  TRef<TImage> RowFolderIcon();
  void ClearEntries();
  // The entries let go of their controls, which their views then free.
  void ForgetControls();
  void DropPoolRequests();
  void FocusEntry(TFileItemData* entry, bool selected);
  void ApplyZoomToView();
  int32_t Scaled(double value) const;
  int32_t LineStep() const;
  void MeasureLineStep();
  bool IsParentEntry(const TFileItemData* entry) const;
  void PromoteVisibleThumbnails();

  // The thumbnail view's item size: a slide theme's item around a picture
  // of the base size at the zoom.
  TPoint ItemSizeFor(TPoint baseSize, double zoom);
  void ViewDragMoved(TFrameFileListView* view, bool& result, kxDrawFrameUtils::TMouseData* mouse, int32_t accept);
  void ViewDragFinished(TFrameFileListView* view, bool dropped, kxDrawFrameUtils::TMouseData* mouse, bool cancelled);
  void ListDragging(TFrameListBox* listBox, bool& flag);
  void ListDragEnd(TFrameListBox* listBox, bool cancelled);
  void HandleMouse(TRefObject* sender, kxDrawFrameUtils::TMouseData* mouse);
  void HandleKey(TKeyboardData* key);
  void SearchTypeAhead();
  void RowMouse(TFrameFileListItem* row, kxDrawFrameUtils::TMouseData* mouse);
  void RowMouseLeave(TFrameFileListItem* row);
  void RenameEditKey(TKeyboardData* key);
  void CommitRename();
  void CancelRename();
  void EndRenameEdit();
  void ReleaseRenameEdit();
  void ShowRenameFailure(const UString& reason);
  void MonitorChanged(TFolderChangeMonitor* sender);
  void Posted(int32_t code, TRefObject* data);

  UString fPreviousFolder;
  UString fCurrentFolder;
  UString fMask;
  double fZoom = 100;
  TPoint fBaseItemSize{168, 112};
  uint8_t fSortKind = kSortName;
  bool fAscending = true;
  TPoint fLastScroll{0, 0};
  TPoint fRestoreScroll{0, 0};
  uint8_t fViewMode = kViewThumbnails;
  TFrameFileListView* fThumbnailView = nullptr;  // children of the panel
  TFrameListBox* fListBox = nullptr;
  TFrameHeader* fHeader = nullptr;  // on the list box's top panel
  TMouseListBoxHelper* fMouseHelper = nullptr;  // the list box's tag list owns the helpers
  TListBoxItemHelper* fItemHelper = nullptr;
  int32_t fColumnWidths[3] = {180, 60, 120};
  TItemSelectHelper* fSelectHelper = nullptr;
  int32_t fUpdateCount = 0;
  int32_t fLineStep = 0;  // the list's row height
  UString fRequestId;
  TRef<TAppPostBox> fPostBox;  // releases the rename edit outside its own events
  TRef<TImage> fFolderIcon;
  UString fFolderIconKey;
  TFileInfo fFolderInfo;
  std::unordered_map<UString, TFileItemData*> fPathIndex;
  TRef<TSpecialFolderItem> fSpecialFolder;
  TRef<TAsyncFileBrowser> fBrowser;
  TRef<TFolderChangeMonitor> fMonitor;
  TRef<kxThreadImageLoader2::TImageTaskPoolEx> fPool;
  TRef<TCompoundFileMask> fCompiledMask;
  std::vector<TRef<TFileItemData>> fEntries;  // listing order
  std::vector<TFileItemData*> fVisible;       // display order
  uint16_t fShowFlags = 0;
  bool fSelectPrevious = false;
  int64_t fTypeAheadTime = 0;
  UString fTypeAheadText;
  bool fShowCaptions = true;
  bool fRenaming = false;
  bool fUrgentIcons = false;
  TFrameEdit* fRenameEdit = nullptr;  // a child of the panel while renaming
  TRef<TFileItemData> fRenameEntry;
  struct TItemSizeKey {
    TPoint Base;
    double Zoom;
    bool Captions;
    bool operator==(const TItemSizeKey& other) const {
      return Base.X == other.Base.X && Base.Y == other.Base.Y && Zoom == other.Zoom && Captions == other.Captions;
    }
  };
  // The last answer of ItemSizeFor: a theme is a control, too costly to make per layout.
  std::optional<std::pair<TItemSizeKey, TPoint>> fItemSizeCache;
  UString fRenameExtension;
};

}  // namespace tamrel
