// The file panel's folder pane and the pieces it shares with the file list
// view: the special-folder registry (folders shown renamed, hidden or never
// probed for sub-folders), list-box rows that fill their costly content
// only while they are inside the viewport, and the folder tree with its
// items and rows.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "controls/lists/kxAsyncFileBrowser2.h"
#include "controls/lists/kxFrameTree2.h"
#include "controls/lists/kxThreadImageLoader2.h"
#include "core/containers/kxHashLists.h"
#include "core/events/kxEvents.h"
#include "ui/controls/kxFrameListItem.h"

namespace tamrel {

class TFrameListBox;

// --- Special-folder registry ---

// Registration kinds: the bit numbers of TSpecialFolderItem::Flags.
inline constexpr int32_t kSpecialFolderAliased = 0;
inline constexpr int32_t kSpecialFolderHidden = 1;
inline constexpr int32_t kSpecialFolderNoProbe = 2;

// One path component. An item with no flag is a plain node on the way to a
// registered folder and counts as unregistered.
class TSpecialFolderItem : public TRefObject {
public:
  explicit TSpecialFolderItem(const UString& name) : Name(name) {}
  void Cleanup() override;

  TSpecialFolderItem* AddChild(const UString& name);
  // Exact, case-sensitive match; nil when none.
  TSpecialFolderItem* FindChild(const UString& name) const;
  // Nil out of range; children are in ordinal order of their names.
  TSpecialFolderItem* ChildAt(int32_t index) const;
  int32_t ChildCount() const noexcept { return static_cast<int32_t>(fChildren.size()); }

  bool IsRegistered() const noexcept { return Flags != 0; }
  bool IsAliased() const noexcept { return (Flags & (1u << kSpecialFolderAliased)) != 0; }
  bool IsHidden() const noexcept { return (Flags & (1u << kSpecialFolderHidden)) != 0; }
  bool IsNoProbe() const noexcept { return (Flags & (1u << kSpecialFolderNoProbe)) != 0; }
  bool IsChildHidden(const UString& name) const;

  UString Name;  // empty for the registry's root
  TSpecialFolderItem* Parent = nullptr;
  UString DisplayName;  // shown instead of Name when aliased
  uint8_t Flags = 0;

private:
  // Sorted by name; owns the children.
  std::vector<TRef<TSpecialFolderItem>> fChildren;
  std::vector<TRef<TSpecialFolderItem>>::const_iterator LowerBound(const UString& name) const;
};

class TSpecialFolderManager : public TRefObject {
public:
  TSpecialFolderManager();
  void Cleanup() override;

  // Sets the kind's bit on the path's item, making missing components; an
  // aliased registration stores value as the display name.
  void Register(const UString& path, int32_t kind, const UString& value = UString());
  // The path's item, possibly a plain node; nil when a component is
  // missing or the path is empty. A trailing '/' finds the same item.
  TSpecialFolderItem* Find(const UString& path) const;
  TSpecialFolderItem* Root() const noexcept { return fRoot.Get(); }

private:
  TRef<TSpecialFolderItem> fRoot;
};

// The process-wide registry; exists between InitializeFolderTree3 and
// FinalizeFolderTree3. Written on the main thread before browsing starts,
// read without a lock afterwards.
extern TSpecialFolderManager* SpecialFolders;

// Find on SpecialFolders; nil for an empty path.
TSpecialFolderItem* LookupSpecialFolder(const UString& path);
// Comma lists of entries: "path|display name" (entries without '|' or with
// an empty name are skipped), or bare paths.
void RegisterAliasedFolders(const UString& entries);
void RegisterHiddenFolders(const UString& entries);
void RegisterNoProbeFolders(const UString& entries);
// The probe filter of the folder tree's browsers: true when the entry is a
// registered no-probe folder, looked up among the children of data when it
// is a TSpecialFolderItem, else as a path from the registry's top.
bool SpecialFolderProbeFilter(TRefObject* data, const UString& name);

// --- Rows filled on sight ---

// A list-box row whose caption and pictures are filled only when the row is
// inside the viewport.
class TFrameListBoxItem : public TFrameListItem {
public:
  using TFrameListItem::TFrameListItem;
  virtual void UpdateVisibleContent() = 0;
};

// Watches a list box and asks the rows in its viewport to fill themselves
// whenever the content panel moves or is resized. Owned by a tag list.
class TListBoxItemHelper : public TEventHandler {
public:
  static constexpr int32_t kNoRow = -1;

  explicit TListBoxItemHelper(TFrameListBox* listBox);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // Nothing unless sender is the watched list box's content panel.
  void RefreshVisibleRows(TRefObject* sender);
  // First and last row intersecting the viewport; false (both kNoRow)
  // when none does.
  bool VisibleRange(int32_t& first, int32_t& last) const;
  TFrameListBox* ListBox() const noexcept { return fListBox; }

private:
  bool RowIntersectsViewport(int32_t index) const;

  TFrameListBox* fListBox;  // not owned; cleared when it is destroyed
};

// --- The folder tree ---

class TAsyncFileBrowser;
class TFolderChangeMonitor;
class TFrameCaption;
class TFramePanel;
class TFrameFolderItem;
class TFrameFolderTree;
class THashList;
class TImage;

// A row's event when its watched folder changed (data: the row).
inline constexpr int32_t kFolderRowChanged = 101;
// The post code of the tree's folder icons.
inline constexpr int32_t kFolderIconLoaded = 102;
// The name of the network node.
inline constexpr char16_t kNetworkNodeName[] = u"NetRoot";
// Separates the path components of an icon task's key.
inline constexpr char16_t kIconKeySeparator = u'|';
// ShowFlags bits: folders whose names begin with '.', and folders whose
// attribute flags carry the value 4.
inline constexpr uint16_t kShowDotFolders = 2;
inline constexpr uint16_t kShowFlaggedFolders = 4;

// Queues a listing of folder (relative to the browser's root) with its
// request tag; bound to the root's browser.
using TFolderListProc = TMethod<void(const UString& tag, const UString& folder, bool toFront, TRefObject* data)>;

// A folder of the tree: its name, its registry entry, its icon and its
// chevron. Roots carry their full path as their name.
class TFolderTreeItem : public TTreeItem {
public:
  TFolderTreeItem(TFolderTreeItem* parent, const UString& folderName, bool isRoot);
  void Cleanup() override;
  // Mouse events of the row: the arrow's hot state, the toggle on a press
  // in the arrow box.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  // The registered display name of an aliased folder, else the caption.
  UString GetCaption() override;
  // None: folder rows draw their own arrow.
  TFrameCaption* GetCaptionControl() override { return nullptr; }
  // Remakes the chevron for the state and the hot state.
  void UpdateIcon() override;
  // A text that differs (in more than letter case) becomes the row's.
  void SetCaption(const UString& text) override;

  void SetSpecialFolder(TSpecialFolderItem* special);
  // Takes over the image; nil clears.
  void SetIcon(TRef<TImage> image);
  // Every non-empty folder name up to the first root, each followed by '/'.
  UString GetFullPath() const;
  bool IsHidden() const;
  // The first child whose name equals path[start, start + count) without
  // regard to case.
  TFolderTreeItem* FindChildByRange(const UString& path, int32_t start, int32_t count) const;
  TFolderTreeItem* ChildAt(int32_t index) const;
  TFolderTreeItem* ParentItem() const;
  TFrameFolderItem* Row() const;
  // In the row's coordinates.
  bool IsOverArrow(TPoint position) const;

  TRef<TSpecialFolderItem> SpecialFolder;
  TRef<TImage> ArrowImage;
  uint8_t ArrowHot = 0;  // 0 away, 1 over the row, 2 over the arrow box
  TRef<TImage> Icon;
  UString FolderName;
  UString Kind;  // roots only: "drives", "links" or the caller's word
  bool IsRoot = false;
  UString FolderIconName;

private:
  void SetArrowHot(uint8_t hot);
};

// The row of one folder item, indented by its level: arrow box, icon box,
// caption. Fills its caption only inside the viewport and watches its
// folder while expanded.
class TFrameFolderItem : public TFrameListBoxItem {
public:
  // Geometry in 96-DPI pixels.
  static constexpr int32_t kMargin = 3;
  static constexpr double kIndent = 8.0;
  static constexpr int32_t kArrowWidth = 16;
  static constexpr int32_t kArrowIconGap = 4;
  static constexpr int32_t kIconWidth = 16;
  static constexpr int32_t kWatchMode = 2;
  // Hit codes.
  static constexpr int32_t kHitNone = 0;
  static constexpr int32_t kHitRow = 1;
  static constexpr int32_t kHitArrow = 2;

  TFrameFolderItem(TFrameListBox* listBox, int32_t index, TFolderTreeItem* treeItem);
  void Cleanup() override;
  void Moved() override;
  void Resized() override;
  void Paint(TDrawSurface* surface) override;
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override;
  int32_t GetHeightForWidth(int32_t width) override;
  TRect GetPadding() override;
  void UpdateVisibleContent() override;

  // 0 outside, 1 on the row, 2 on the arrow box.
  int32_t HitCode(int32_t x, int32_t y);
  TRect ArrowBox();
  TRect IconBox();
  void SetCaptionBytes(const UString& caption);
  void SetWatching(bool on);
  bool IsInViewport();

  TFrameListBox* ListBox;
  TFolderTreeItem* TreeItem;  // cleared when the item goes first
  UString CaptionBytes;
  bool CaptionApplied = false;
  TRef<TFolderChangeMonitor> Watch;
  TFolderListProc ListProc;  // roots only
  TAsyncFileBrowser* Browser = nullptr;  // roots only; the tree owns it

private:
  void FolderChanged(TFolderChangeMonitor* sender);
  double Scale();
};

// Names without regard to case: the hash folds each unit to lower case;
// keys are equal as by PathsEqual.
class THashFileList : public THashList {
public:
  using THashList::THashList;
  uint32_t Hash(const UString& key) override;
  bool SameKey(const UString& a, const UString& b) override;
};

// (tree, mouse or nil for the key).
using TFolderTreeMenuProc = TMethod<void(TFrameFolderTree* tree, kxDrawFrameUtils::TMouseData* mouse)>;
// (tree, event, data).
using TFolderTreeLinkProc = TMethod<void(TFrameFolderTree* tree, int32_t eventId, TRefObject* data)>;

// The folder pane: roots and their sub-folders listed on browser threads,
// merged without rebuilding, watched while expanded.
class TFrameFolderTree : public TFrameControl {
public:
  static constexpr int32_t kIconSize = 16;
  static constexpr int64_t kTypeAheadPauseMs = 500;
  static constexpr TColor kSeparatorColor = 0xFF818690u;

  explicit TFrameFolderTree(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;

  // Adds a root (path with its trailing '/') or updates the root of the
  // path; answers its item. Without listProc the tree makes the root's
  // browser. parent (the network node) makes a nested root.
  TFolderTreeItem* AddRoot(TFolderTreeItem* parent, const UString& path, const UString& caption, const UString& kind,
                           TFolderListProc listProc = {}, TAsyncFileBrowser* browser = nullptr);
  bool RemoveRoot(const UString& path);
  TFolderTreeItem* GetNetworkRoot();
  void SetSelectedPath(const UString& path);
  UString GetSelectedPath();
  TFolderTreeItem* GetSelectedItem();
  // exact: the root of exactly this path (ignoring case); else the root
  // with the longest path that begins the given one.
  TFolderTreeItem* FindRoot(const UString& path, bool exact);
  TFolderTreeItem* FindRootByPath(const UString& path) { return FindRoot(path, true); }
  TFolderTreeItem* FindItemByPath(const UString& path);
  int32_t RootCount() const noexcept { return static_cast<int32_t>(Roots.size()); }
  UString RootPathAt(int32_t index) const;
  TFolderTreeItem* RootAt(int32_t index) const;
  void SetAddRootVisible(bool on);
  void RequestListing(TFolderTreeItem* item);
  void RequestIcon(TFolderTreeItem* item);
  void ApplySelectedPath(bool create);
  void RefreshExpanded(TFolderTreeItem* item);
  void ScrollExpandedIntoView(TFrameFolderItem* row);
  void TypeAhead(char16_t character);
  // Releases the rows of the item's subtree and deletes its children.
  void FreeRows(TFolderTreeItem* item);
  // Merges a browser's listing; public for the handler and the tests.
  void MergeListing(TThreadFileList* list);

  TFrameListBox* ListBox() const noexcept { return fListBox; }
  TFramePanel* Separator() const noexcept { return fSeparator; }
  TFrameCaption* AddRootCaption() const noexcept { return fAddRootCaption; }
  const std::vector<TRef<TAsyncFileBrowser>>& Browsers() const noexcept { return fBrowsers; }
  int32_t IconSize();

  uint16_t ShowFlags = 0;
  bool TypeAheadEnabled = true;
  TFolderTreeMenuProc OnContextMenu;
  TFolderTreeLinkProc OnAddRootClick;
  UString SelectedPath;
  UString TypeAheadText;
  int64_t TypeAheadTime = 0;
  UString DefaultIconName;

private:
  TFolderTreeItem* NewItem(TFolderTreeItem* parent, const UString& name, bool isRoot, int32_t rootPosition);
  int32_t RootInsertIndex(const UString& sortKey, const UString& kind);
  void ItemStateChanged(TTreeItem* item);
  void ItemContextClick(TTreeItem* item, kxDrawFrameUtils::TMouseData* mouse);
  void ListingArrived(int32_t code, TRefObject* data);
  void IconArrived(int32_t code, TRefObject* data);
  void FeedIconLoader();
  void HandleKey(TKeyboardData* key);
  void UpdateSeparator();
  void UpdateVisibleRows();
  void FocusRow(TFrameFolderItem* row);
  void SetItemIcon(TFolderTreeItem* item, const UString& iconName);
  // A listed folder that matches its item only without regard to case.
  void TakeRenamedCase(TFolderTreeItem* child, const UString& name);
  TFrameFolderItem* FocusedRow() const;

  std::vector<TRef<TFolderTreeItem>> Roots;
  TRef<TFolderTreeItem> fNetworkRoot;
  std::vector<TRef<TAsyncFileBrowser>> fBrowsers;
  TFrameListBox* fListBox = nullptr;  // a child of the tree
  TRef<kxThreadImageLoader2::TImageTaskPool> fIconPool;
  TRef<kxThreadImageLoader2::TThreadImageLoader> fIconLoader;
  TRef<TImage> fDefaultIcon;
  TFrameCaption* fAddRootCaption = nullptr;  // a child of the tree
  TFramePanel* fSeparator = nullptr;         // a child of the tree
};

// From start, the first item whose FolderName is not below name (without
// regard to case); true when it equals name. index is left on that item
// (the count when none).
bool FindInSortedItems(const std::vector<TFolderTreeItem*>& items, int32_t start, const UString& name, int32_t& index);

void InitializeFolderTree3();
void FinalizeFolderTree3();

}  // namespace tamrel
