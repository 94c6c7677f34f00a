/*
 * Shows a folder tree in a flat list box: each shown TFolderTreeItem is bound to one
 * TFrameFolderItem row, which draws its arrow and icon and writes its caption only once it is in
 * sight. TFrameFolderTree owns the roots, a browser per root unless a list procedure is given, and
 * an icon pool that feeds a loader thread one task at a time. Their posted results are merged into
 * the nodes, which are found again by path or by icon key. SpecialFolders, a name-sorted tree of
 * aliased, hidden and no-probe folders, is made by InitializeFolderTree3 and released by
 * FinalizeFolderTree3. The selection is a path that is walked and expanded node by node.
 */
#include "controls/lists/kxFolderTree3.h"

#include <algorithm>

#include <cmath>

#include "controls/options/kxFrameCaptionUtils.h"
#include "controls/options/kxFrameListBox.h"
#include "core/files/kpFileUtils.h"
#include "core/files/kxFolderMonitor.h"
#include "core/text/kxByteStringLists.h"
#include "core/text/kxCaseFolding.h"
#include "core/text/macStringUtils.h"
#include "core/time/kxClock.h"
#include "formats/local/kxLocal.h"
#include "imaging/icons/kxIconUtils.h"
#include "imaging/images/kxImage.h"
#include "core/text/kxNaturalCompare.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameList.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxCommFrameIcons.h"
#include "ui/themes/kxFrameListTheme.h"

namespace tamrel {

// Null until InitializeFolderTree3 runs and again after FinalizeFolderTree3; every register and
// lookup function here checks it and then does nothing or answers null.
TSpecialFolderManager* SpecialFolders = nullptr;

// --- TSpecialFolderItem ---

void TSpecialFolderItem::Cleanup() {
  fChildren.clear();
  TRefObject::Cleanup();
}

// fChildren stays sorted by Name in plain, case-sensitive code-unit order, so this halving search
// gives the first child not less than name: with children "a" and "c", "b" gives the position of
// "c".
std::vector<TRef<TSpecialFolderItem>>::const_iterator TSpecialFolderItem::LowerBound(const UString& name) const {
  return std::lower_bound(fChildren.begin(), fChildren.end(), name,
                          [](const TRef<TSpecialFolderItem>& child, const UString& key) { return child->Name < key; });
}

// Inserting at the lower bound keeps the order; no check for an equal name is made here, so
// callers look with FindChild first, as Register does.
TSpecialFolderItem* TSpecialFolderItem::AddChild(const UString& name) {
  TRef<TSpecialFolderItem> child = MakeRef<TSpecialFolderItem>(name);
  child->Parent = this;
  TSpecialFolderItem* result = child.Get();
  fChildren.insert(LowerBound(name), std::move(child));
  return result;
}

// Exact, case-sensitive match: only the child at the lower bound can be equal, so one comparison
// settles it.
TSpecialFolderItem* TSpecialFolderItem::FindChild(const UString& name) const {
  auto it = LowerBound(name);
  return it != fChildren.end() && (*it)->Name == name ? it->Get() : nullptr;
}

TSpecialFolderItem* TSpecialFolderItem::ChildAt(int32_t index) const {
  return index >= 0 && index < ChildCount() ? fChildren[static_cast<size_t>(index)].Get() : nullptr;
}

bool TSpecialFolderItem::IsChildHidden(const UString& name) const {
  const TSpecialFolderItem* child = FindChild(name);
  return child && child->IsHidden();
}

// --- TSpecialFolderManager ---

namespace {

// The path's components in order; the empty part before a leading '/' is
// not one. Empty components stay, so that callers decide what they mean.
std::vector<UString> PathComponents(const UString& path) {
  // start skips only a leading slash. Traces: "/a/b" gives a, b; "a//b/" gives a, "", b, ""; "/"
  // gives one empty part; "" gives none.
  std::vector<UString> parts;
  size_t start = !path.empty() && path[0] == u'/' ? 1 : 0;
  if (path.empty()) return parts;
  while (true) {
    const size_t slash = path.find(u'/', start);
    parts.push_back(path.substr(start, slash == UString::npos ? UString::npos : slash - start));
    if (slash == UString::npos) break;
    start = slash + 1;
  }
  return parts;
}

}  // namespace

// The root has an empty name; registered paths hang below it, one node per component.
TSpecialFolderManager::TSpecialFolderManager() : fRoot(MakeRef<TSpecialFolderItem>(UString())) {}

void TSpecialFolderManager::Cleanup() {
  fRoot.Reset();
  TRefObject::Cleanup();
}

void TSpecialFolderManager::Register(const UString& path, int32_t kind, const UString& value) {
  // kind picks one bit of the eight-bit Flags, hence the range 0..7; an empty path or a kind out
  // of range registers nothing.
  if (path.empty() || kind < 0 || kind > 7) return;
  TSpecialFolderItem* item = fRoot.Get();
  for (const UString& part : PathComponents(path)) {
    // Empty components are skipped, so "/mnt//data/" registers the same node as "mnt/data"; a path
    // of slashes only marks the root itself.
    if (part.empty()) continue;
    TSpecialFolderItem* child = item->FindChild(part);
    item = child ? child : item->AddChild(part);
  }
  // Flags accumulate, so a path registered under several kinds keeps each bit. A second alias
  // replaces the display name, and value is ignored for the other kinds.
  item->Flags = static_cast<uint8_t>(item->Flags | (1u << kind));
  if (kind == kSpecialFolderAliased) item->DisplayName = value;
}

TSpecialFolderItem* TSpecialFolderManager::Find(const UString& path) const {
  if (path.empty()) return nullptr;
  TSpecialFolderItem* item = fRoot.Get();
  for (const UString& part : PathComponents(path)) {
    // Unlike Register, an empty component ends the walk and the node reached so far is the answer,
    // so a trailing slash is harmless: "/mnt/data/" finds data and "/" finds the root.
    if (part.empty()) break;
    item = item->FindChild(part);
    // There is no nearest-ancestor answer: one missing component gives null.
    if (!item) return nullptr;
  }
  return item;
}

TSpecialFolderItem* LookupSpecialFolder(const UString& path) {
  return SpecialFolders && !path.empty() ? SpecialFolders->Find(path) : nullptr;
}

namespace {

template <class Each>
void ForEachEntry(const UString& entries, Each each) {
  TCommaList list;
  list.SplitText(entries, u',');
  for (int32_t k = 0; k < list.Count(); ++k) {
    const UString entry = list.ItemText(k);
    if (!entry.empty()) each(entry);
  }
}

}  // namespace

// Each entry is "path|display name". Entries with fewer than two fields or an empty name are
// skipped, and fields after the second are ignored. Example: "/mnt/d|Data" shows /mnt/d as Data.
void RegisterAliasedFolders(const UString& entries) {
  if (!SpecialFolders) return;
  ForEachEntry(entries, [](const UString& entry) {
    TCommaList fields;
    fields.SplitText(entry, u'|');
    if (fields.Count() < 2) return;
    const UString name = fields.ItemText(1);
    if (name.empty()) return;
    SpecialFolders->Register(fields.ItemText(0), kSpecialFolderAliased, name);
  });
}

// Comma-separated paths, each given the hidden flag, which keeps its node out of the tree through
// NewItem and MergeListing.
void RegisterHiddenFolders(const UString& entries) {
  if (!SpecialFolders) return;
  ForEachEntry(entries, [](const UString& path) { SpecialFolders->Register(path, kSpecialFolderHidden); });
}

// Comma-separated paths, each given the no-probe flag that SpecialFolderProbeFilter and AddRoot
// read.
void RegisterNoProbeFolders(const UString& entries) {
  if (!SpecialFolders) return;
  ForEachEntry(entries, [](const UString& path) { SpecialFolders->Register(path, kSpecialFolderNoProbe); });
}

// Given to each root's browser. When data is a TSpecialFolderItem, name is looked up among its
// direct children; otherwise name is taken as a whole path in the registry. True only for a node
// with the no-probe flag.
bool SpecialFolderProbeFilter(TRefObject* data, const UString& name) {
  auto* parent = dynamic_cast<TSpecialFolderItem*>(data);
  const TSpecialFolderItem* item = parent ? parent->FindChild(name) : LookupSpecialFolder(name);
  return item && item->IsNoProbe();
}

// --- TListBoxItemHelper ---

TListBoxItemHelper::TListBoxItemHelper(TFrameListBox* listBox) : fListBox(listBox) {
  // Scrolling moves the content and resizing changes it, and either can bring other rows into
  // sight; the list box's clean-up is heard so that the helper forgets it.
  TEvents* content = TFrameControl::GetEvents(listBox->Content());
  content->Subscribe(kCtlMoved, this);
  content->Subscribe(kCtlResized, this);
  TFrameControl::GetEvents(listBox)->Subscribe(kCtlCleanup, this);
}

void TListBoxItemHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  switch (eventId) {
    case kCtlCleanup:
      // Later moves and resizes then find no list box and do nothing.
      if (sender == fListBox) fListBox = nullptr;
      break;
    case kCtlResized:
    case kCtlMoved:
      RefreshVisibleRows(sender);
      break;
    default:
      TEventHandler::HandleEvent(sender, eventId, data);
  }
}

void TListBoxItemHelper::RefreshVisibleRows(TRefObject* sender) {
  // Only the list box's own content matters. The update hold batches the caption changes of all
  // refreshed rows into one layout.
  if (!fListBox || sender != fListBox->Content()) return;
  TFrameList* list = fListBox->List();
  if (!list) return;
  TFrameList::TUpdateHold hold(list);
  int32_t first = 0;
  int32_t last = list->Count() - 1;
  // When the content is not taller than the viewport every row is in sight, so the search is
  // skipped and rows 0..Count-1 are refreshed; an empty list gives last = -1 and the loop does
  // nothing.
  if (fListBox->Content()->Height() >= fListBox->Viewport()->Height()) VisibleRange(first, last);
  if (first < 0) return;
  for (int32_t i = first; i <= last; ++i)
    if (auto* row = dynamic_cast<TFrameListBoxItem*>(list->ItemAt(i))) row->UpdateVisibleContent();
}

namespace {

// Rows and the viewport are compared in form coordinates, since a row's own position is relative
// to the scrolled content.
TRect FolderFormRect(const TFrameControl* control) {
  const TPoint topLeft = TFrameControl::LocalToForm(control, 0, 0);
  return TRect{topLeft.X, topLeft.Y, topLeft.X + control->Width(), topLeft.Y + control->Height()};
}

}  // namespace

// VisibleRange walks past both ends through this, so an index outside the list must give no row
// and hence false.
bool TListBoxItemHelper::RowIntersectsViewport(int32_t index) const {
  const TFrameListItem* row = fListBox->List()->ItemAt(index);
  // Touching edges do not count.
  return row && RectsIntersect(FolderFormRect(row), FolderFormRect(fListBox->Viewport()));
}

bool TListBoxItemHelper::VisibleRange(int32_t& first, int32_t& last) const {
  // Both outputs are kNoRow when there is no list or no row meets the viewport; the result tells
  // which case it is.
  first = last = kNoRow;
  TFrameList* list = fListBox ? fListBox->List() : nullptr;
  if (!list) return false;
  const int32_t viewportBottom = FolderFormRect(fListBox->Viewport()).Bottom;
  // Rows are stacked in index order, so a halving search finds one row in
  // the viewport; the few around it are walked.
  int32_t low = 0;
  int32_t high = list->Count() - 1;
  int32_t hit = kNoRow;
  // Trace with 100 rows of 20 pixels and rows 40..45 in sight: middle 49 starts below the
  // viewport, so high = 48; middle 24 lies above, so low = 25; middle 36 gives low = 37; middle 42
  // intersects and is the hit, and the walks widen it to 40..45.
  while (true) {
    const int32_t middle = (low + high) / 2;
    const TFrameListItem* row = list->ItemAt(middle);
    if (!row) break;
    if (RowIntersectsViewport(middle)) {
      hit = middle;
      break;
    }
    if (low >= high) break;
    // A row whose top is at or below the viewport's bottom lies after the visible rows, so the
    // search moves up; any other miss lies before them.
    if (viewportBottom <= FolderFormRect(row).Top)
      high = middle - 1;
    else
      low = middle + 1;
  }
  if (hit == kNoRow) return false;
  first = last = hit;
  while (RowIntersectsViewport(first - 1)) --first;
  while (RowIntersectsViewport(last + 1)) ++last;
  return true;
}

// --- Folder tree items ---

namespace {

// Truncates toward zero, so scaled sizes round down: 7 at scale 1.5 gives 10.
int32_t FolderTrunc(double value) { return static_cast<int32_t>(std::trunc(value)); }

// The horizontal scale of the styles, or 1.0 without a control or styles; rows use it for heights
// as well as widths.
double StylesScale(TFrameControl* control) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  return styles ? styles->ScaleX : 1.0;
}

// Compares all of a with path[start, start + count) ignoring case; a range that leaves path gives
// false instead of reading past it. Example: ("Docs", "/home/docs/x", 6, 4) is true.
bool SameRangeIgnoreCase(const UString& a, const UString& path, int32_t start, int32_t count) {
  if (start < 0 || count < 0 || start + count > static_cast<int32_t>(path.size())) return false;
  return SameTextIgnoreCase(a, std::u16string_view(path).substr(static_cast<std::size_t>(start),
                                                                static_cast<std::size_t>(count)));
}

// A case-insensitive text prefix, not a match of whole components: "/home" is a prefix of
// "/homework/a" as well as of "/home/a".
bool FolderStartsWithIgnoreCase(const UString& text, const UString& prefix) {
  return prefix.size() <= text.size() && SameRangeIgnoreCase(prefix, text, 0, static_cast<int32_t>(prefix.size()));
}

}  // namespace

TFolderTreeItem::TFolderTreeItem(TFolderTreeItem* parent, const UString& folderName, bool isRoot)
    : TTreeItem(parent, UString()), FolderName(folderName), IsRoot(isRoot) {}

// The row is unbound before it is deleted, so the row's own clean-up, which checks TreeItem, does
// not reach back into this item while it goes away. A row outside any list is freed directly.
void TFolderTreeItem::Cleanup() {
  SpecialFolder.Reset();
  if (TFrameFolderItem* row = Row()) {
    if (row->TreeItem == this) row->TreeItem = nullptr;
    BindControl(nullptr);
    if (TFrameList* list = row->List())
      list->DeleteItem(row);
    else
      TRefObject::Free(row);
  }
  ArrowImage.Reset();
  Icon.Reset();
  TTreeItem::Cleanup();
}

TFolderTreeItem* TFolderTreeItem::ChildAt(int32_t index) const { return dynamic_cast<TFolderTreeItem*>(GetChild(index)); }
TFolderTreeItem* TFolderTreeItem::ParentItem() const { return dynamic_cast<TFolderTreeItem*>(Parent); }
TFrameFolderItem* TFolderTreeItem::Row() const { return dynamic_cast<TFrameFolderItem*>(ListItem); }

void TFolderTreeItem::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameFolderItem* row = Row();
  // Mouse events of the bound row set the arrow's highlight: 2 over the arrow, 1 elsewhere on the
  // row, and 0 when the mouse leaves.
  if (row && sender == row && eventId == kCtlMouseEvent) {
    auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
    const bool overArrow = mouse && IsOverArrow(mouse->Pos);
    if (mouse) SetArrowHot(overArrow ? 2 : 1);
    if (mouse && overArrow && mouse->Button == kMouseButtonLeft) {
      // A press on the arrow toggles; its double click must not toggle back.
      if (mouse->Kind == kxDrawFrameUtils::kMouseDown) {
        // A leaf has no arrow to toggle and keeps its state.
        if (TreeState == ts_Expanded)
          SetState(ts_Collapsed);
        else if (TreeState == ts_Collapsed)
          SetState(ts_Expanded);
      }
      // A left press or double click on the arrow stops here, so the base class does not act on it
      // too; a release or move over the arrow still reaches the base class.
      if (mouse->Kind == kxDrawFrameUtils::kMouseDown || mouse->Kind == kxDrawFrameUtils::kMouseDoubleClick) return;
    }
    TTreeItem::HandleEvent(sender, eventId, data);
    return;
  }
  if (row && sender == row && eventId == kCtlMouseLeave) {
    SetArrowHot(0);
    return;
  }
  TTreeItem::HandleEvent(sender, eventId, data);
}

void TFolderTreeItem::SetArrowHot(uint8_t hot) {
  // Only a real change rebuilds the arrow image, since mouse moves repeat the same value.
  if (hot == ArrowHot) return;
  ArrowHot = hot;
  UpdateIcon();
}

bool TFolderTreeItem::IsOverArrow(TPoint position) const {
  TFrameFolderItem* row = Row();
  if (!row) return false;
  const TRect box = row->ArrowBox();
  // A half-open test in row coordinates: the box's right and bottom edges are outside.
  return position.X >= box.Left && position.X < box.Right && position.Y >= box.Top && position.Y < box.Bottom;
}

UString TFolderTreeItem::GetCaption() {
  // The alias wins only for a registered, aliased node with a non-empty display name; otherwise
  // the base caption is shown.
  if (SpecialFolder && SpecialFolder->IsRegistered() && SpecialFolder->IsAliased() && !SpecialFolder->DisplayName.empty())
    return SpecialFolder->DisplayName;
  return TTreeItem::GetCaption();
}

// Example: with Caption "Docs", SetCaption("docs") keeps "Docs". An empty Caption always takes the
// text, which TakeRenamedCase uses by clearing it first.
void TFolderTreeItem::SetCaption(const UString& text) {
  // A name that differs only in letter case is the same folder: the row
  // keeps what it shows.
  if (SameTextIgnoreCase(text, Caption) && !Caption.empty()) return;
  Caption = text;
  // The row shows GetCaption, so an alias still takes the place of the folder's name.
  if (TFrameFolderItem* row = Row()) row->SetCaptionBytes(GetCaption());
}

void TFolderTreeItem::UpdateIcon() {
  ArrowImage.Reset();
  TFrameFolderItem* row = Row();
  if (!row) return;
  // A leaf gets no arrow; the image is made at the row's scale, so nothing is built without a
  // bound row.
  if (TreeState != ts_Leaf) {
    TControlStyles* styles = row->GetStyles();
    // Adopt takes the reference the chevron function returns. The arrow points by the expanded
    // state and is highlighted only at hot value 2.
    ArrowImage = TRef<TImage>::Adopt(ChevronArrowImage(styles ? styles->Store() : nullptr, TreeState == ts_Expanded,
                                                       ArrowHot == 2, true,
                                                       static_cast<float>(StylesScale(row))));
  }
  row->RequestRedraw();
}

void TFolderTreeItem::SetSpecialFolder(TSpecialFolderItem* special) {
  SpecialFolder = TRef<TSpecialFolderItem>::Share(special);
}

void TFolderTreeItem::SetIcon(TRef<TImage> image) {
  Icon = std::move(image);
  if (TFrameFolderItem* row = Row()) row->RequestRedraw();
}

// Walks up to the nearest IsRoot item and gives every non-empty name one trailing slash. Example:
// root "/home/", child "me" and grandchild "docs" give "/home/me/docs/"; a root named "/home"
// gives the same. A non-empty result always ends with '/'.
UString TFolderTreeItem::GetFullPath() const {
  UString path;
  for (const TFolderTreeItem* item = this; item; item = item->ParentItem()) {
    if (!item->FolderName.empty()) {
      UString part = item->FolderName;
      if (part.back() != u'/') part += u'/';
      path.insert(0, part);
    }
    if (item->IsRoot) break;
  }
  return path;
}

bool TFolderTreeItem::IsHidden() const { return SpecialFolder && SpecialFolder->IsHidden(); }

// A linear, case-insensitive search of the direct children; when names differ only in case, the
// first match wins.
TFolderTreeItem* TFolderTreeItem::FindChildByRange(const UString& path, int32_t start, int32_t count) const {
  for (int32_t i = 0; i < GetChildCount(); ++i)
    if (TFolderTreeItem* child = ChildAt(i); child && SameRangeIgnoreCase(child->FolderName, path, start, count))
      return child;
  return nullptr;
}

// --- Folder rows ---

TFrameFolderItem::TFrameFolderItem(TFrameListBox* listBox, int32_t index, TFolderTreeItem* treeItem)
    : TFrameListBoxItem(listBox->List(), index), ListBox(listBox), TreeItem(treeItem) {
  // The caption text is kept in CaptionBytes and the caption control is emptied.
  // UpdateVisibleContent writes the text only once the row is in the viewport, so rows never seen
  // cost no caption layout.
  if (treeItem) {
    treeItem->BindControl(this);
    CaptionBytes = treeItem->GetCaption();
  }
  // The caption is shown once the row comes into sight.
  if (TFrameCaption* caption = FindCaption()) caption->SetText(UString());
  CaptionApplied = false;
}

void TFrameFolderItem::Cleanup() {
  // The callback is cleared before Stop so that no change notice reaches a row that is being
  // cleaned up.
  if (Watch) {
    Watch->OnChange = {};
    Watch->Stop();
    Watch.Reset();
  }
  // Unbinds only if the tree item still points at this row; a tree item already bound to another
  // row is left alone.
  if (TreeItem && TreeItem->ListItem == this) TreeItem->BindControl(nullptr);
  TreeItem = nullptr;
  TFrameListBoxItem::Cleanup();
}

double TFrameFolderItem::Scale() { return StylesScale(this); }

TRect TFrameFolderItem::ArrowBox() {
  const double s = Scale();
  const int32_t level = TreeItem ? TreeItem->Level() : 0;
  // The indent is truncated once and then multiplied by the level, so every level moves by the
  // same whole number of pixels: at scale 1.5 the left edge is trunc(1.5·kMargin) +
  // level·trunc(1.5·kIndent).
  const int32_t left = FolderTrunc(kMargin * s) + FolderTrunc(kIndent * s) * level;
  const TRect padding = TFrameListBoxItem::GetPadding();
  return TRect{left, padding.Top, left + FolderTrunc(kArrowWidth * s), Height() - padding.Bottom};
}

TRect TFrameFolderItem::IconBox() {
  const double s = Scale();
  const TRect arrow = ArrowBox();
  const int32_t left = arrow.Right + FolderTrunc(kArrowIconGap * s);
  return TRect{left, arrow.Top, left + FolderTrunc(kIconWidth * s), arrow.Bottom};
}

TRect TFrameFolderItem::GetPadding() {
  TRect padding = TFrameListBoxItem::GetPadding();
  // The left padding moves the caption past the icon plus one more margin; the other sides keep
  // the base padding.
  padding.Left = IconBox().Right + FolderTrunc(kMargin * Scale());
  return padding;
}

int32_t TFrameFolderItem::GetHeightForWidth(int32_t width) {
  // Adds twice one scaled pixel to the base height: at scale 1.5, trunc(1.5) = 1 adds 2 pixels.
  // Resized counts row heights the same way for its scroll steps.
  return TFrameListBoxItem::GetHeightForWidth(width) + 2 * FolderTrunc(1.0 * Scale());
}

int32_t TFrameFolderItem::HitCode(int32_t x, int32_t y) {
  // Points outside the row give kHitNone; inside it, the arrow's half-open box gives kHitArrow and
  // everything else gives kHitRow.
  if (x < 0 || y < 0 || x >= Width() || y >= Height()) return kHitNone;
  const TRect box = ArrowBox();
  return x >= box.Left && x < box.Right && y >= box.Top && y < box.Bottom ? kHitArrow : kHitRow;
}

int32_t TFrameFolderItem::MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) {
  const int32_t hit = TFrameListBoxItem::MouseHitTest(mouse);
  // A miss of the base test (0) and wheel events pass unchanged, so the wheel scrolls even over
  // the arrow; other events over the arrow report kHitArrow.
  if (hit == 0 || !mouse || mouse->Kind == kxDrawFrameUtils::kMouseWheel) return hit;
  return HitCode(mouse->Pos.X, mouse->Pos.Y) == kHitArrow ? kHitArrow : hit;
}

void TFrameFolderItem::Moved() {
  TFrameListBoxItem::Moved();
  // Moving or resizing can bring the row into sight, so its caption may have to be written now.
  UpdateVisibleContent();
}

void TFrameFolderItem::Resized() {
  TFrameListBoxItem::Resized();
  UpdateVisibleContent();
}

bool TFrameFolderItem::IsInViewport() {
  // False while the row is hidden or has no viewport; edges that only touch do not count.
  if (!ListBox || !ListBox->Viewport() || !IsVisible()) return false;
  return RectsIntersect(FolderFormRect(this), FolderFormRect(ListBox->Viewport()));
}

void TFrameFolderItem::SetCaptionBytes(const UString& caption) {
  CaptionBytes = caption;
  // Clearing CaptionApplied makes the next update write the text even when it differs from the
  // shown text only in letter case.
  CaptionApplied = false;
  RequestRedraw();
  UpdateVisibleContent();
}

void TFrameFolderItem::UpdateVisibleContent() {
  // Rows out of sight return at once and keep CaptionApplied as it was, so their text is written
  // when they scroll in.
  if (!IsInViewport()) return;
  TFrameCaption* caption = GetCaption();
  if (!caption) return;
  if (!CaptionApplied || !SameTextIgnoreCase(CaptionBytes, caption->Text())) {
    caption->SetText(CaptionBytes);
    // The caption is resized to its own measured width for the new text, keeping its height.
    caption->SetSize(caption->GetWidth(), caption->Height());
  }
  CaptionApplied = true;
}

void TFrameFolderItem::SetWatching(bool on) {
  // The monitor is made on the first request to watch; a request to stop with no monitor does
  // nothing, and a monitor that cannot be made leaves the row unwatched.
  if (!Watch) {
    if (!on) return;
    Watch = NewFolderChangeMonitor(this);
    if (!Watch) return;
    Watch->OnChange = TFolderChangeHandler::Bind<&TFrameFolderItem::FolderChanged>(this);
  }
  if (on && !Watch->Active()) {
    // Watching starts only when kWatchMode is 2 and the item is top-level or expanded. The full
    // path is watched, so a renamed item must restart the watch, as TakeRenamedCase does.
    if (kWatchMode == 2 && TreeItem && (!TreeItem->Parent || TreeItem->State() == ts_Expanded))
      Watch->Watch(TreeItem->GetFullPath(), 0);
  } else if (!on && Watch->Active()) {
    Watch->Stop();
  }
}

// Passes the change on as kFolderRowChanged; the tree answers by listing the folder again.
void TFrameFolderItem::FolderChanged(TFolderChangeMonitor*) { NotifyEvent(kFolderRowChanged, this); }

void TFrameFolderItem::Paint(TDrawSurface* surface) {
  TFrameListBoxItem::Paint(surface);
  // The base paint runs first; the arrow and the icon are drawn only for a bound row that is in
  // sight.
  if (!TreeItem || !surface || !IsInViewport()) return;
  const TPoint clipTopLeft{0, 0};
  const TPoint clipBottomRight{Width(), Height()};
  // Centres an image in a box, clipped to the row: a 16-pixel icon in a 20-pixel box starts 2
  // pixels in. A missing image draws nothing.
  auto drawCentred = [&](TImage* image, const TRect& box) {
    if (!image) return;
    const TPoint size = image->Params().Size;
    const int32_t x = box.Left + (box.Right - box.Left - size.X) / 2;
    const int32_t y = box.Top + (box.Bottom - box.Top - size.Y) / 2;
    surface->DrawImage(image, clipTopLeft, clipBottomRight, x, y);
  };
  drawCentred(TreeItem->ArrowImage.Get(), ArrowBox());
  drawCentred(TreeItem->Icon.Get(), IconBox());
}

// --- THashFileList ---

uint32_t THashFileList::Hash(const UString& key) {
  uint32_t h = 0;
  for (char16_t unit : key) {
    // Each code unit is case-folded on its own, so "A" and "a" hash alike. Only the low byte of
    // the folded unit enters, so other names can share a hash too, and SameKey tells those apart.
    const UString folded = FoldCase(std::u16string_view(&unit, 1), 0, 1);
    h = (h << 4) + static_cast<uint8_t>(folded.empty() ? unit : folded[0]);
    // Each step shifts in four bits; once the top four bits fill, they are xored back in at bits
    // 4..7 and cleared, so the hash stays within 28 bits.
    if (const uint32_t top = h & 0xF0000000u) h = (h ^ (top >> 24)) & 0x0FFFFFFFu;
  }
  return h;
}

bool THashFileList::SameKey(const UString& a, const UString& b) { return PathsEqual(a, b); }

// --- The tree ---

TFrameFolderTree::TFrameFolderTree(TDrawFrame* frame) : TFrameControl(frame) {
  fListBox = NewFrameListBox(NewChildFrame(), TByteString::FromText(u"FolderList"));
  TRefObject::DropReference(fListBox);  // the tree's child list keeps it
  // The list box fills the tree, fits its rows to its width and scrolls only vertically, with the
  // wheel moving by line steps.
  fListBox->Fill = true;
  fListBox->FitWidth = true;
  fListBox->CapWidth = true;
  fListBox->SetScrollBars(kVertScrollBar);
  fListBox->Options |= kListBoxWheelByLineStep;
  if (TFrameList* list = fListBox->List()) {
    // The list's focus, mouse and key events drive the selection, the context menu and the keys;
    // content moves and viewport resizes refresh the captions of visible rows.
    for (int32_t code : {static_cast<int32_t>(kCtlFocusChangeEnd), static_cast<int32_t>(kCtlMouseEvent),
                         static_cast<int32_t>(kCtlKeyToFocused)})
      GetEvents(list)->Subscribe(code, this);
  }
  if (fListBox->Content()) GetEvents(fListBox->Content())->Subscribe(kCtlMoved, this);
  if (fListBox->Viewport()) GetEvents(fListBox->Viewport())->Subscribe(kCtlResized, this);

  // The icon name for an empty path is the default; items whose icon name equals it use
  // fDefaultIcon instead of requesting one.
  DefaultIconName = IconNameForPath(UString());
  fDefaultIcon = LoadIconByName(DefaultIconName, true, IconSize(), IconSize());
  fIconPool = MakeRef<kxThreadImageLoader2::TImageTaskPool>();
  fIconLoader = MakeRef<kxThreadImageLoader2::TThreadImageLoader>(
      kFolderIconLoaded, TPostHandler::Bind<&TFrameFolderTree::IconArrived>(this));

  fSeparator = NewFramePanel(NewChildFrame(), TByteString::FromText(u"Separator"));
  if (fSeparator) {
    TRefObject::DropReference(fSeparator);
    fSeparator->SetColor(kSeparatorColor);
  }
  // Detach hands the new helper's reference to the tree's tag list, which keeps it.
  GetTagList()->Append(static_cast<TRefObject*>(MakeRef<TListBoxItemHelper>(fListBox).Detach()));
}

int32_t TFrameFolderTree::IconSize() { return FolderTrunc(kIconSize * StylesScale(this)); }

void TFrameFolderTree::Cleanup() {
  // Rows are freed under one update hold, so the list lays out once, and before the roots are
  // released.
  if (fListBox && fListBox->List()) {
    TFrameList::TUpdateHold hold(fListBox->List());
    for (const TRef<TFolderTreeItem>& root : Roots) FreeRows(root.Get());
    if (fNetworkRoot) FreeRows(fNetworkRoot.Get());
  }
  Roots.clear();
  fNetworkRoot.Reset();
  // All browsers are asked first, so that the clean-up waits at most for
  // the slowest listing.
  for (const TRef<TAsyncFileBrowser>& browser : fBrowsers) browser->Terminate();
  for (TRef<TAsyncFileBrowser>& browser : fBrowsers) {
    browser->WaitForThread();
    browser.Reset();
  }
  fBrowsers.clear();
  fIconPool.Reset();
  // The loader's thread is ended and waited for before its reference is dropped.
  if (fIconLoader) {
    fIconLoader->Terminate();
    fIconLoader->WaitForThread();
    fIconLoader.Reset();
  }
  fDefaultIcon.Reset();
  TFrameControl::Cleanup();
}

TFolderTreeItem* TFrameFolderTree::RootAt(int32_t index) const {
  // Null for any index out of range, so NewItem can pass -1 when there is no root position.
  return index >= 0 && index < RootCount() ? Roots[static_cast<std::size_t>(index)].Get() : nullptr;
}

UString TFrameFolderTree::RootPathAt(int32_t index) const {
  TFolderTreeItem* root = RootAt(index);
  return root ? root->FolderName : UString();
}

// With exact set, answers the root whose name equals path ignoring case. Otherwise answers the
// root with the longest name that is a text prefix of path: with roots "/home/" and "/home/me/",
// "/home/me/docs" gives "/home/me/". Null when none fits.
TFolderTreeItem* TFrameFolderTree::FindRoot(const UString& path, bool exact) {
  TFolderTreeItem* best = nullptr;
  for (const TRef<TFolderTreeItem>& root : Roots) {
    if (exact) {
      if (SameTextIgnoreCase(root->FolderName, path)) return root.Get();
    } else if (FolderStartsWithIgnoreCase(path, root->FolderName) &&
               (!best || root->FolderName.size() > best->FolderName.size())) {
      best = root.Get();
    }
  }
  return best;
}

// Roots are grouped by Kind. Within a kind, the new root goes before the first root whose key
// sorts after sortKey under CompareTextWithNumbers; drives sort by path, other kinds by caption. A
// key larger than every root of its kind gets RootCount(), the end of all roots.
int32_t TFrameFolderTree::RootInsertIndex(const UString& sortKey, const UString& kind) {
  const bool drives = kind == u"drives";
  for (int32_t i = 0; i < RootCount(); ++i) {
    TFolderTreeItem* root = RootAt(i);
    if (CompareTextWithNumbers(root->Kind, kind) != 0) continue;
    const UString key = drives ? root->FolderName : root->GetCaption();
    if (CompareTextWithNumbers(sortKey, key) < 0) return i;
  }
  return RootCount();
}

TFolderTreeItem* TFrameFolderTree::NewItem(TFolderTreeItem* parent, const UString& name, bool isRoot,
                                           int32_t rootPosition) {
  TFrameList* list = fListBox ? fListBox->List() : nullptr;
  // The row goes to the end of the list unless a valid rootPosition names a root with a row; then
  // it takes that row's index and lands before it.
  int32_t rowIndex = list ? list->Count() : 0;
  if (TFolderTreeItem* atPosition = RootAt(rootPosition); atPosition && atPosition->ListItem)
    rowIndex = atPosition->ListItem->Index();
  // A child hidden by its parent's registry node is not made at all, and the caller gets null.
  if (parent && parent->SpecialFolder && parent->SpecialFolder->IsChildHidden(name)) return nullptr;

  auto* item = new TFolderTreeItem(parent, name, isRoot);
  // Without a parent the caller holds the birth reference; with one the
  // parent's children hold theirs and the birth reference goes.
  if (parent) TRefObject::DropReference(item);
  item->SetState(ts_Collapsed);
  // A child inherits its parent's state handler; a top-level item gets the tree's
  // ItemStateChanged.
  if (parent && parent->OnStateChanged)
    item->OnStateChanged = parent->OnStateChanged;
  else
    item->OnStateChanged = TTreeStateProc::Bind<&TFrameFolderTree::ItemStateChanged>(this);
  item->OnContextClick = TTreeContextProc::Bind<&TFrameFolderTree::ItemContextClick>(this);
  item->Icon = fDefaultIcon;
  item->SetCaption(name);
  // A top-level name is a whole path and is looked up from the registry's root; a child is looked
  // up under its parent's node, one step per level.
  if (!parent)
    item->SetSpecialFolder(SpecialFolders ? SpecialFolders->Find(name) : nullptr);
  else if (parent->SpecialFolder)
    item->SetSpecialFolder(parent->SpecialFolder->FindChild(name));
  // Keeps the network root's row after every other top-level row.
  if (!parent && fNetworkRoot && fNetworkRoot->ListItem && fNetworkRoot->ListItem->Index() < rowIndex)
    rowIndex = fNetworkRoot->ListItem->Index();
  // An item hidden by its own registry node exists in the tree but has no row.
  if (!item->IsHidden() && list) {
    TFrameList::TUpdateHold hold(list);
    auto* row = new TFrameFolderItem(fListBox, rowIndex, item);
    TRefObject::DropReference(row);  // the list keeps it
    // Change notices from the row come to HandleEvent, which lists the folder again.
    GetEvents(row)->Subscribe(kFolderRowChanged, this);
    row->SetNameText(TByteString::FromText(name));
  }
  return item;
}

TFolderTreeItem* TFrameFolderTree::AddRoot(TFolderTreeItem* parent, const UString& path, const UString& caption,
                                           const UString& kind, TFolderListProc listProc, TAsyncFileBrowser* browser) {
  TRef<TAsyncFileBrowser> made;
  // Without listProc a browser is made for the root and its AddRequest becomes the list procedure;
  // its listings arrive at ListingArrived, with SpecialFolderProbeFilter as its probe filter.
  if (!listProc) {
    made = MakeRef<TAsyncFileBrowser>(path, TPostHandler::Bind<&TFrameFolderTree::ListingArrived>(this),
                                      &SpecialFolderProbeFilter);
    if (!made) return nullptr;
    made->SetIconSize(IconSize(), IconSize());
    fBrowsers.push_back(made);
    browser = made.Get();
    listProc = TFolderListProc::Bind<&TAsyncFileBrowser::AddRequest>(browser);
  }
  TSpecialFolderItem* special = SpecialFolders ? SpecialFolders->Find(path) : nullptr;
  TFolderTreeItem* item = FindRoot(path, true);
  // A root already shown for this path, ignoring case, is rebound to the new procedure and browser
  // and takes the new caption and icon instead of being added twice.
  if (item) {
    if (TFrameFolderItem* row = item->Row()) {
      row->ListProc = listProc;
      row->Browser = browser;
      row->SetCaptionBytes(caption);
    }
    item->Caption = caption;
    SetItemIcon(item, IconNameForPath(path));
  } else {
    const UString sortKey = SameTextIgnoreCase(kind, u"drives") ? path : caption;
    const int32_t position = RootInsertIndex(sortKey, kind);
    // Adopt takes NewItem's birth reference. With a parent, NewItem has already dropped it, so one
    // is added back for Roots to hold.
    TRef<TFolderTreeItem> root = TRef<TFolderTreeItem>::Adopt(NewItem(parent, path, true, position));
    // Null when the parent's registry node hides this path.
    if (!root) return nullptr;
    // With a parent the children list holds the item too.
    if (parent) TRefObject::AddReference(root.Get());
    item = root.Get();
    Roots.insert(Roots.begin() + position, std::move(root));
    // A new root is a leaf until its first listing shows subfolders.
    item->SetState(ts_Leaf);
    item->FolderIconName = IconNameForPath(path);
    item->Kind = kind;
    item->Caption = caption;
    if (TFrameFolderItem* row = item->Row()) {
      row->SetCaptionBytes(item->GetCaption());
      row->ListProc = listProc;
      row->Browser = browser;
    }
    if (item->FolderIconName != DefaultIconName) RequestIcon(item);
    item->SetSpecialFolder(special);
    // A hidden root has no row for its procedure: it is not listed.
    if (item->Row() && !SameTextIgnoreCase(kind, u"links")) {
      // A no-probe root is shown collapsed and not listed now, so its listing waits for an
      // expansion; roots of kind "links" are never listed here.
      if (special && special->IsRegistered() && special->IsNoProbe())
        item->SetState(ts_Collapsed);
      else
        listProc(UString(), UString(), true, special);
    }
    // When the stored selection lies under the new root, the selection is walked again, making
    // nodes as needed, and every expanded node under the root is listed again.
    if (!SelectedPath.empty() && FolderStartsWithIgnoreCase(SelectedPath, path)) {
      ApplySelectedPath(true);
      RefreshExpanded(item);
    }
  }
  // Set again on both branches, so a rebound root also takes the registry's current node.
  item->SetSpecialFolder(special);
  // RemoveRoot finds the root's browsers among its tags.
  if (made) item->Tags->Append(static_cast<TRefObject*>(made.Detach()));
  return item;
}

void TFrameFolderTree::SetItemIcon(TFolderTreeItem* item, const UString& iconName) {
  // An unchanged name does nothing. The default name gets a copy of the default icon at once; any
  // other name is loaded in the background and arrives at IconArrived.
  if (iconName == item->FolderIconName) return;
  item->FolderIconName = iconName;
  if (iconName != DefaultIconName)
    RequestIcon(item);
  else
    item->SetIcon(fDefaultIcon ? fDefaultIcon->Clone() : nullptr);
}

bool TFrameFolderTree::RemoveRoot(const UString& path) {
  // The shared reference keeps the root alive while it leaves Roots and its parent.
  TRef<TFolderTreeItem> root = TRef<TFolderTreeItem>::Share(FindRoot(path, true));
  if (!root) return false;
  std::vector<TAsyncFileBrowser*> browsers;
  // The root's browsers are found among its tags; all of them are asked to end before any is
  // waited for, so the waits overlap.
  for (int32_t i = 0; i < root->Tags->Count(); ++i)
    if (auto* browser = dynamic_cast<TAsyncFileBrowser*>(static_cast<TRefObject*>(root->Tags->ItemAt(i))))
      browsers.push_back(browser);
  for (TAsyncFileBrowser* browser : browsers) browser->Terminate();
  for (TAsyncFileBrowser* browser : browsers) browser->WaitForThread();
  {
    // One update hold covers taking the root out of Roots, freeing its rows and removing it from a
    // parent.
    TFrameList::TUpdateHold hold(fListBox->List());
    Roots.erase(std::find(Roots.begin(), Roots.end(), root));
    FreeRows(root.Get());
    if (TFolderTreeItem* parent = root->ParentItem())
      for (int32_t i = 0; i < parent->GetChildCount(); ++i)
        if (parent->GetChild(i) == root.Get()) parent->DeleteChild(i);
  }
  return true;
}

// Frees the rows of the whole subtree, children first, then deletes the item's children; the item
// itself is kept. Updates are held for the whole walk.
void TFrameFolderTree::FreeRows(TFolderTreeItem* item) {
  if (!item) return;
  TFrameList* list = fListBox ? fListBox->List() : nullptr;
  if (list) list->HoldUpdates();
  for (int32_t i = 0; i < item->GetChildCount(); ++i) FreeRows(item->ChildAt(i));
  if (TFrameFolderItem* row = item->Row()) {
    // Unbinding first keeps the row's clean-up from reaching the tree item.
    row->TreeItem = nullptr;
    item->BindControl(nullptr);
    if (row->List())
      row->List()->DeleteItem(row);
    else
      TRefObject::Free(row);
  }
  item->DeleteChildren();
  if (list) list->ReleaseUpdates();
}

TFolderTreeItem* TFrameFolderTree::GetNetworkRoot() {
  // Made on first use. It is not in Roots, is not IsRoot and has position -1, so its row goes at
  // the end of the list.
  if (!fNetworkRoot) {
    fNetworkRoot = TRef<TFolderTreeItem>::Adopt(NewItem(nullptr, kNetworkNodeName, false, -1));
    const UString caption = Translate(u"FilePanel", u"TreeNet_RootName", u"Network");
    fNetworkRoot->Caption = caption;
    if (TFrameFolderItem* row = fNetworkRoot->Row()) row->SetCaptionBytes(caption);
  }
  return fNetworkRoot.Get();
}

void TFrameFolderTree::RequestListing(TFolderTreeItem* item) {
  UString folder;
  // Walks up to the nearest item whose row has a list procedure and collects the names passed as a
  // relative folder. Example: for docs under me under a root "/home/", the procedure gets
  // "me/docs/". With no such ancestor nothing is requested.
  for (TFolderTreeItem* at = item; at; at = at->ParentItem()) {
    TFrameFolderItem* row = at->Row();
    if (row && row->ListProc) {
      row->ListProc(UString(), folder, false, item->SpecialFolder.Get());
      return;
    }
    folder.insert(0, at->FolderName + u"/");
  }
}

void TFrameFolderTree::RequestIcon(TFolderTreeItem* item) {
  if (!fIconPool) return;
  std::vector<const UString*> names;
  // The key is the names from the root down, joined by kIconKeySeparator, so that IconArrived can
  // find the item again: root "/home/" and child "me" give "/home/", the separator, then "me".
  for (TFolderTreeItem* at = item; at; at = at->ParentItem()) names.push_back(&at->FolderName);
  UString key;
  for (auto it = names.rbegin(); it != names.rend(); ++it) {
    if (!key.empty() || it != names.rbegin()) key += kIconKeySeparator;
    key += **it;
  }
  fIconPool->AddTask(key, item->FolderIconName, {IconSize(), IconSize()}, false, false);
  FeedIconLoader();
}

void TFrameFolderTree::FeedIconLoader() {
  // The pool hands over its next task only while the loader is idle; this is called after each
  // request and each arrival, so the tasks run one at a time.
  if (fIconPool && fIconLoader && fIconLoader->IsIdle()) fIconPool->RunNext(fIconLoader.Get());
}

void TFrameFolderTree::IconArrived(int32_t, TRefObject* data) {
  // The next task starts before this result is used.
  FeedIconLoader();
  auto* task = dynamic_cast<kxThreadImageLoader2::TThreadImageData*>(data);
  if (!task) return;
  std::vector<UString> fields;
  std::size_t start = 0;
  for (;;) {
    const std::size_t bar = task->Key.find(kIconKeySeparator, start);
    fields.push_back(task->Key.substr(start, bar == UString::npos ? UString::npos : bar - start));
    if (bar == UString::npos) break;
    start = bar + 1;
  }
  TFolderTreeItem* item = nullptr;
  // The root is matched by its exact name and its descendants ignoring case; an item removed in
  // the meantime is not found, and its icon is dropped.
  for (const TRef<TFolderTreeItem>& root : Roots)
    if (root->FolderName == fields[0]) item = root.Get();
  for (std::size_t i = 1; item && i < fields.size(); ++i)
    item = item->FindChildByRange(fields[i], 0, static_cast<int32_t>(fields[i].size()));
  // A failed icon leaves the item without one, not with the grey stand-in.
  if (item) item->SetIcon(task->Result && !task->Failed ? task->Result->Clone() : nullptr);
}

void TFrameFolderTree::ListingArrived(int32_t, TRefObject* data) {
  if (auto* list = dynamic_cast<TThreadFileList*>(data)) MergeListing(list);
}

void TFrameFolderTree::MergeListing(TThreadFileList* listing) {
  // The listing's folder is relative to its root, for instance "me/docs/"; empty components are
  // skipped, and any missing component drops the listing.
  TFolderTreeItem* item = FindRoot(listing->RootPath, true);
  if (!item) return;
  const UString& folder = listing->Folder;
  for (std::size_t start = 0; item && start < folder.size();) {
    std::size_t slash = folder.find(u'/', start);
    if (slash == UString::npos) slash = folder.size();
    if (slash > start)
      item = item->FindChildByRange(folder, static_cast<int32_t>(start), static_cast<int32_t>(slash - start));
    start = slash + 1;
  }
  if (!item) return;
  TFrameList* list = fListBox->List();
  list->HoldUpdates();
  const TTreeStateProc stateHandler = TTreeStateProc::Bind<&TFrameFolderTree::ItemStateChanged>(this);
  // The item's current children, indexed by name; one key holds every child whose name the hash
  // list counts as equal.
  TRef<THashFileList> current = MakeRef<THashFileList>(251);
  for (int32_t i = 0; i < item->GetChildCount(); ++i)
    if (TFolderTreeItem* child = item->ChildAt(i)) current->FindOrAdd(child->FolderName)->Append(child);
  int32_t kept = 0;
  for (int32_t i = 0; i < listing->Count(); ++i) {
    TFileInfoEx* entry = listing->EntryAt(i);
    if (!entry || !entry->Params.Folder) continue;
    const UString& name = entry->Params.Name;
    if (item->SpecialFolder && item->SpecialFolder->IsChildHidden(name)) continue;
    // An entry with attribute bit 2 is kept only with kShowDotFolders set, and one with bit 4 only
    // with kShowFlaggedFolders set.
    if ((entry->Params.Attributes & 2) && !(ShowFlags & kShowDotFolders)) continue;
    if ((entry->Params.Attributes & 4) && !(ShowFlags & kShowFlaggedFolders)) continue;
    TFolderTreeItem* child = nullptr;
    TKeyItem* known = nullptr;
    if (current->Find(name, known) && known && known->Count() > 0) {
      // Folders whose names differ only in letter case share a key: the
      // exact name is taken first, so that neither is made twice.
      int32_t pick = 0;
      for (int32_t j = 0; j < known->Count(); ++j)
        if (static_cast<TFolderTreeItem*>(known->ItemAt(j))->FolderName == name) pick = j;
      child = static_cast<TFolderTreeItem*>(known->ItemAt(pick));
      known->DeleteAt(pick);
      if (known->Count() == 0) current->Remove(name);
    } else {
      child = NewItem(item, name, false, -1);
    }
    if (!child) continue;
    // A child found ignoring case but spelled differently takes the listed spelling.
    if (child->FolderName != name) TakeRenamedCase(child, name);
    if (child->FolderIconName != entry->IconName) SetItemIcon(child, entry->IconName);
    child->SetCaption(entry->GetDisplayName());
    // Children take the listing's order: the kept-th listed folder gets index kept.
    child->SetIndex(kept);
    // The handler is detached while the state is set, so a leaf or collapsed state set here starts
    // no watch and no listing; afterwards the tree's own handler is put in place.
    child->OnStateChanged = {};
    if (entry->HasNoSubFolders)
      child->SetState(ts_Leaf);
    else if (child->State() == ts_Leaf)
      child->SetState(ts_Collapsed);
    child->OnStateChanged = stateHandler;
    ++kept;
  }
  // The names left are folders that are gone; nested roots stay.
  TRef<TList> gone = MakeRef<TList>();
  current->CollectItems(gone.Get());
  std::vector<TFolderTreeItem*> vanished;
  for (int32_t i = 0; i < gone->Count(); ++i) {
    auto* key = static_cast<TKeyItem*>(gone->ItemAt(i));
    for (int32_t j = 0; j < key->Count(); ++j)
      if (auto* child = static_cast<TFolderTreeItem*>(key->ItemAt(j)); !child->IsRoot) vanished.push_back(child);
  }
  for (TFolderTreeItem* child : vanished) {
    FreeRows(child);
    for (int32_t c = 0; c < item->GetChildCount(); ++c)
      if (item->GetChild(c) == child) item->DeleteChild(c);
  }
  current->Clear(false);
  // New children got their rows at the end of the list; laying out the subtree from the item's row
  // puts every row back in tree order.
  if (item->ListItem) item->LayoutIndices(item->ListItem->Index());
  list->ReleaseUpdates();
  // An item left with no children becomes a leaf; one with children that was a leaf gets an arrow
  // and stays collapsed.
  if (item->GetChildCount() == 0)
    item->SetState(ts_Leaf);
  else if (item->State() == ts_Leaf)
    item->SetState(ts_Collapsed);
  // A fresh listing of the selected folder is reported to the owner through Changed.
  if (PathsEqual(listing->RootPath + listing->Folder, GetSelectedPath())) Changed(nullptr);
  // Rows may have been added or removed around the focus, so the focused row and its expanded
  // subtree are brought back into view.
  ScrollExpandedIntoView(FocusedRow());
}

void TFrameFolderTree::TakeRenamedCase(TFolderTreeItem* child, const UString& name) {
  // Only the letter case changed, which on Linux is a real rename: keeping
  // the old name would list and watch a path that no longer exists.
  child->FolderName = name;
  child->Caption.clear();  // lets SetCaption show the new spelling
  TFrameFolderItem* row = child->Row();
  if (!row) return;
  // The row's name text follows the new spelling, and a running watch is stopped and started again
  // on the new full path.
  row->SetNameText(TByteString::FromText(name));
  if (row->Watch && row->Watch->Active()) {
    row->Watch->Stop();
    row->SetWatching(true);
  }
}

void TFrameFolderTree::ItemStateChanged(TTreeItem* treeItem) {
  auto* item = dynamic_cast<TFolderTreeItem*>(treeItem);
  if (!item) return;
  // Expanding watches and lists the folder; collapsing stops the watch. Every expanded child is
  // handled again too, so expanding an item whose children were left expanded lists and watches
  // them as well.
  if (TFrameFolderItem* row = item->Row()) row->SetWatching(item->State() == ts_Expanded);
  if (item->State() == ts_Expanded) RequestListing(item);
  for (int32_t i = 0; i < item->GetChildCount(); ++i)
    if (TFolderTreeItem* child = item->ChildAt(i); child && child->State() == ts_Expanded) ItemStateChanged(child);
  if (item->Row() && item->Row() == FocusedRow()) ScrollExpandedIntoView(item->Row());
  // Expanding or collapsing changes the content's height, which decides whether the separator is
  // shown.
  UpdateSeparator();
}

void TFrameFolderTree::UpdateSeparator() {
  if (!fSeparator || !fListBox) return;
  TControlStyles* styles = GetStyles();
  const bool fits = fListBox->Viewport() && fListBox->Content() &&
                    fListBox->Viewport()->Height() > fListBox->Content()->Height();
  // The separator is enabled only in a dark theme and only while the content is shorter than the
  // viewport.
  fSeparator->SetEnabled(fits && styles && styles->IsDarkTheme());
}

void TFrameFolderTree::ItemContextClick(TTreeItem* treeItem, kxDrawFrameUtils::TMouseData* mouse) {
  auto* item = dynamic_cast<TFolderTreeItem*>(treeItem);
  if (!OnContextMenu || !item) return;
  // The row is focused first, so the menu's owner reads the clicked folder as the selection.
  FocusRow(item->Row());
  OnContextMenu(this, mouse);
}

TFrameFolderItem* TFrameFolderTree::FocusedRow() const {
  TFrameList* list = fListBox ? fListBox->List() : nullptr;
  return list ? dynamic_cast<TFrameFolderItem*>(list->FocusedItem()) : nullptr;
}

void TFrameFolderTree::FocusRow(TFrameFolderItem* row) {
  if (row && fListBox && fListBox->List()) fListBox->List()->FocusItem(row);
}

TFolderTreeItem* TFrameFolderTree::GetSelectedItem() {
  TFrameFolderItem* row = FocusedRow();
  return row ? row->TreeItem : nullptr;
}

UString TFrameFolderTree::GetSelectedPath() {
  TFolderTreeItem* item = GetSelectedItem();
  // Without a focused item the stored SelectedPath is returned, so a path not yet in the tree is
  // still reported.
  return item ? item->GetFullPath() : SelectedPath;
}

void TFrameFolderTree::SetSelectedPath(const UString& path) {
  // A path equal ignoring case changes nothing; any other path is stored and walked, and missing
  // nodes are made.
  if (SameTextIgnoreCase(path, SelectedPath)) return;
  SelectedPath = path;
  ApplySelectedPath(true);
}

void TFrameFolderTree::ApplySelectedPath(bool create) {
  TFrameList* list = fListBox->List();
  // Walks SelectedPath from the root with the longest matching name. Example: root "/home/" and
  // "/home/me/docs" look up "me" and then "docs", starting at offset 6. Without create, the walk
  // stops at the deepest item it knows.
  TFolderTreeItem* item = FindRoot(SelectedPath, false);
  if (!item) return;
  TFolderTreeItem* const root = item;
  list->HoldUpdates();
  const UString& path = SelectedPath;
  std::size_t e = item->FolderName.size();
  while (e < path.size()) {
    std::size_t f = path.find(u'/', e);
    if (f == UString::npos) f = path.size();
    if (f > e) {
      TFolderTreeItem* child =
          item->FindChildByRange(path, static_cast<int32_t>(e), static_cast<int32_t>(f - e));
      if (!child) {
        if (!create) break;
        child = NewItem(item, path.substr(e, f - e), false, -1);
        // A folder hidden by the registry ends the way at its parent.
        if (!child) break;
        // The parent of a new child is expanded so that the child's row is shown.
        item->SetState(ts_Expanded);
      } else if (item->State() == ts_Collapsed) {
        // A leaf on the way stays a leaf; only collapsed items are opened.
        item->SetState(ts_Expanded);
      }
      item = child;
    }
    e = f + 1;
  }
  // New rows were appended: the root's subtree takes its place again.
  if (root->ListItem) root->LayoutIndices(root->ListItem->Index());
  list->ReleaseUpdates();
  // The deepest item reached is focused, and it and every collapsed ancestor are expanded; an item
  // without a row, such as a hidden one, is not focused.
  if (TFrameFolderItem* row = item->Row()) {
    FocusRow(row);
    for (TFolderTreeItem* up = item; up; up = up->ParentItem())
      if (up->State() == ts_Collapsed) up->SetState(ts_Expanded);
  }
}

void TFrameFolderTree::RefreshExpanded(TFolderTreeItem* item) {
  // Lists every expanded descendant again, parents before children; a collapsed branch is skipped
  // with everything below it.
  for (int32_t i = 0; item && i < item->GetChildCount(); ++i) {
    TFolderTreeItem* child = item->ChildAt(i);
    if (!child || child->State() != ts_Expanded) continue;
    RequestListing(child);
    RefreshExpanded(child);
  }
}

TFolderTreeItem* TFrameFolderTree::FindItemByPath(const UString& path) {
  // Consumes the path one "name/" component at a time after the longest matching root, comparing
  // with PathsEqual. Example: root "/home/" and "/home/me/docs/" leave "me/docs/", then "docs/",
  // then nothing, giving docs. Each component needs its slash, so "/home/me/docs" gives null.
  TFolderTreeItem* item = FindRoot(path, false);
  if (!item) return nullptr;
  UString rest = path.substr(item->FolderName.size());
  while (item && !rest.empty()) {
    TFolderTreeItem* next = nullptr;
    for (int32_t i = 0; i < item->GetChildCount() && !next; ++i) {
      TFolderTreeItem* child = item->ChildAt(i);
      const UString component = child->FolderName + u"/";
      if (component.size() <= rest.size() && PathsEqual(component, rest.substr(0, component.size()))) next = child;
    }
    if (next) rest.erase(0, next->FolderName.size() + 1);
    item = next;
  }
  return item;
}

void TFrameFolderTree::ScrollExpandedIntoView(TFrameFolderItem* row) {
  if (!row || !row->TreeItem || !fListBox || !fListBox->Viewport()) return;
  const int32_t top = row->GetPosition().Y;
  TTreeItem* last = row->TreeItem;
  while (last->State() == ts_Expanded && last->GetChildCount() > 0 && last->LastChild()) last = last->LastChild();
  const int32_t bottom = last->ListItem ? last->ListItem->GetPosition().Y + last->ListItem->Height()
                                        : top + row->Height();
  const int32_t height = bottom - top;
  const int32_t viewport = fListBox->Viewport()->Height();
  int32_t from = top;
  int32_t to = top + viewport;
  // When the span fits, one row height of margin is added, doubled if twice that still fits and
  // dropped if even one does not; half of it goes above the row, but no more than top. Example: a
  // 20-pixel row at 100, a span of 60 and a viewport of 200 give margin 40, from 80 and to 180.
  if (height <= viewport) {
    int32_t margin = row->Height();
    if (2 * margin + height < viewport)
      margin *= 2;
    else if (height + margin >= viewport)
      margin = 0;
    const int32_t above = std::min(top, margin / 2);
    from = top - above;
    to = bottom + margin - above;
  }
  fListBox->ScrollRectIntoView({row->GetPosition().X, from}, {row->GetPosition().X + row->Width(), to});
}

void TFrameFolderTree::TypeAhead(char16_t character) {
  TFrameList* list = fListBox->List();
  TFrameListItem* focused = list->FocusedItem();
  const int32_t start = focused ? focused->Index() : -1;
  const int64_t now = ClockMs();
  // A key pressed within kTypeAheadPauseMs of the last one extends the text; a longer pause starts
  // a new search.
  if (now - TypeAheadTime > kTypeAheadPauseMs) TypeAheadText.clear();
  TypeAheadTime = now;
  // character 0 adds nothing, so the same text is searched again from the row after the focus.
  if (character >= 32) TypeAheadText += LocaleUpperCase(UString(1, character));
  if (TypeAheadText.empty()) return;
  // Matches enabled rows whose folder name, not their alias caption, starts with the text ignoring
  // case.
  auto matches = [&](int32_t index) {
    auto* row = dynamic_cast<TFrameFolderItem*>(list->ItemAt(index));
    return row && row->IsEnabled() && row->TreeItem && FolderStartsWithIgnoreCase(row->TreeItem->FolderName, TypeAheadText);
  };
  // The first pass runs from the row after the focus to the end and the second from the top, so
  // the search wraps; with no focus both passes start at row 0.
  for (int32_t pass = 0; pass < 2; ++pass)
    for (int32_t i = pass == 0 ? start + 1 : 0; i < list->Count(); ++i)
      if (matches(i)) {
        FocusRow(static_cast<TFrameFolderItem*>(list->ItemAt(i)));
        return;
      }
}

void TFrameFolderTree::HandleKey(TKeyboardData* key) {
  using namespace kxDrawFrameUtils;
  if (!key) return;
  TFrameFolderItem* row = FocusedRow();
  TFolderTreeItem* item = row ? row->TreeItem : nullptr;
  // Key 37 collapses an expanded item, or else focuses its parent; key 39 expands a collapsed
  // item, or focuses the next selectable row when the item is already expanded. Both keys are
  // marked handled even when nothing changes.
  if (key->Kind == kKeyboardDown && key->Key == 37) {
    if (item && item->State() == ts_Expanded)
      item->SetState(ts_Collapsed);
    else if (item && item->ParentItem())
      FocusRow(item->ParentItem()->Row());
    key->Handled = 1;
  } else if (key->Kind == kKeyboardDown && key->Key == 39) {
    if (item && item->State() == ts_Expanded) {
      if (TFrameListItem* next = fListBox->List()->NextSelectable(row))
        fListBox->List()->FocusItem(next);
    } else if (item && item->State() == ts_Collapsed) {
      item->SetState(ts_Expanded);
    }
    key->Handled = 1;
  } else if (key->Kind != kKeyboardChar && key->Key == 93) {
    // Key 93 opens the menu without a mouse and is marked handled only when there is a menu
    // handler.
    if (OnContextMenu) {
      OnContextMenu(this, nullptr);
      key->Handled = 1;
    }
  } else if (key->Kind == kKeyboardDown && key->Key == 114 && TypeAheadEnabled) {
    TypeAhead(0);
  } else if (key->Kind == kKeyboardChar && ShiftBitsOf(key->Shift) == 0 && TypeAheadEnabled && key->Key >= 32) {
    key->Handled = 1;
    TypeAhead(static_cast<char16_t>(key->Key));
  }
}

void TFrameFolderTree::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  // A right release with no modifier on the tree's own area also opens the menu, after the base
  // handling.
  if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseUp && mouse->Button == kMouseButtonRight &&
      MouseShiftBits(*mouse) == 0 && OnContextMenu)
    OnContextMenu(this, mouse);
}

void TFrameFolderTree::UpdateVisibleRows() {
  TFrameList* list = fListBox ? fListBox->List() : nullptr;
  if (!list) return;
  // Each row checks itself, and rows out of sight return at once.
  for (int32_t i = 0; i < list->Count(); ++i)
    if (auto* row = dynamic_cast<TFrameFolderItem*>(list->ItemAt(i))) row->UpdateVisibleContent();
}

void TFrameFolderTree::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameList* list = fListBox ? fListBox->List() : nullptr;
  // A change notice from any row lists that row's folder again.
  if (eventId == kFolderRowChanged) {
    if (auto* row = dynamic_cast<TFrameFolderItem*>(sender); row && row->TreeItem) RequestListing(row->TreeItem);
    return;
  }
  if (list && sender == list) {
    if (eventId == kCtlKeyToFocused) {
      HandleKey(dynamic_cast<TKeyboardData*>(data));
    } else if (eventId == kCtlMouseEvent) {
      auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
      if (mouse && mouse->Kind == kxDrawFrameUtils::kMouseUp && mouse->Button == kMouseButtonRight &&
          OnContextMenu)
        OnContextMenu(this, mouse);
    } else if (eventId == kCtlFocusChangeEnd) {
      // The owner hears of the new focus first; the stored path is then taken from the focused
      // row.
      Changed(nullptr);
      SelectedPath = GetSelectedPath();
    }
    return;
  }
  // Viewport resizes and content moves can bring rows into sight.
  if (fListBox && ((sender == fListBox->Viewport() && eventId == kCtlResized) ||
                   (sender == fListBox->Content() && eventId == kCtlMoved))) {
    UpdateVisibleRows();
    return;
  }
  if (fAddRootCaption && sender == fAddRootCaption && eventId == kCtlClick) {
    if (OnAddRootClick) OnAddRootClick(this, kCtlClick, data);
    return;
  }
  if (eventId == kCtlCleanup && sender == fAddRootCaption) fAddRootCaption = nullptr;
  TFrameControl::HandleEvent(sender, eventId, data);
}

void TFrameFolderTree::SetAddRootVisible(bool on) {
  // The link is made once and freed when hidden. Its events are dropped before it is freed, so its
  // clean-up notice does not come back here.
  if (on && !fAddRootCaption) {
    fAddRootCaption = NewFrameCaption(NewChildFrame(), TByteString::FromText(u"FileTree_AddRoot"));
    if (fAddRootCaption) {
      TRefObject::DropReference(fAddRootCaption);  // the tree's child list keeps it
      auto* spacer = new TFrameControl(fAddRootCaption->NewChildFrame());
      TRefObject::DropReference(spacer);
      const int32_t side = 2 * ScaleWidth(5);
      spacer->SetSize(side, side);
      GetHyperlinkHelper(fAddRootCaption);
      for (int32_t code : {static_cast<int32_t>(kCtlClick), static_cast<int32_t>(kCtlCleanup)})
        GetEvents(fAddRootCaption)->Subscribe(code, this);
      fAddRootCaption->SetText(Translate(u"Main menu", u"FolderTree_AddRoot", u"Add Folder Root?"));
    }
  } else if (!on && fAddRootCaption) {
    TFrameCaption* caption = std::exchange(fAddRootCaption, nullptr);
    GetEvents(caption)->UnsubscribeAll(this);
    TRefObject::Free(caption);
  }
  // Either way the list's height changes, so the layout is done again.
  Resized();
}

void TFrameFolderTree::Resized() {
  TFrameControl::Resized();
  const int32_t w = Width();
  const int32_t h = Height();
  // The thumbnail loader's spacing value sets the link's margin.
  const int32_t margin = ScaleY(kxThreadImageLoader2::ThumbnailSpacing);
  // The separator takes one scaled pixel at the right edge. The link sits at the bottom with half
  // the margin below it, and the list gets the height above it less the other half.
  if (fSeparator) {
    const int32_t width = ScaleX(1);
    fSeparator->SetBoundsRect(MakeRect(w - width, 0, w, h));
  }
  int32_t listHeight = h;
  if (fAddRootCaption) {
    const int32_t captionHeight = fAddRootCaption->GetHeight();
    fAddRootCaption->SetBoundsRect(MakeRect(0, h - margin / 2 - captionHeight, w, h - margin / 2));
    listHeight = h - margin - captionHeight;
  }
  if (!fListBox) return;
  fListBox->SetBoundsRect(MakeRect(0, 0, w, std::max(listHeight, 0)));
  const double s = StylesScale(this);
  const int32_t rowHeight = fListBox->List() ? TListTheme::GetItemHeight(fListBox->List()->Theme(), fListBox->List()->Frame()) : 0;
  // The small step is three rows, each counted with the two scaled pixels GetHeightForWidth adds.
  // The large step is the list height less the smaller of 10 scaled pixels and the small step: a
  // 400-pixel list of 20-pixel rows at scale 1 gives 66 and 390.
  const int32_t small = 3 * (rowHeight + 2 * FolderTrunc(1.0 * s));
  const int32_t large = std::max(listHeight - FolderTrunc(10.0 * s), listHeight - small);
  fListBox->SetVertSteps(small, large);
  UpdateSeparator();
}

bool FindInSortedItems(const std::vector<TFolderTreeItem*>& items, int32_t start, const UString& name, int32_t& index) {
  // items must be sorted ignoring case. Starting at start (a negative start counts as 0), index
  // stops at the first name not less than name; the result tells whether that name is equal, and
  // index is the insertion point either way. Example: "a" and "c" with "b" give index 1 and false.
  index = std::max(start, 0);
  for (; index < static_cast<int32_t>(items.size()); ++index) {
    const TFolderTreeItem* item = items[static_cast<std::size_t>(index)];
    const int32_t order = CompareTextIgnoreCaseRange(item->FolderName, name, 0, 0,
                                                     static_cast<int32_t>(item->FolderName.size()),
                                                     static_cast<int32_t>(name.size()));
    if (order >= 0) return order == 0;
  }
  return false;
}

void InitializeFolderTree3() {
  // Makes the registry once; a second call keeps the first registry.
  if (!SpecialFolders) SpecialFolders = MakeRef<TSpecialFolderManager>().Detach();
}

void FinalizeFolderTree3() {
  // Drops the registry's reference; after this, every register call does nothing and every lookup
  // gives null.
  if (SpecialFolders) TRefObject::DropReference(SpecialFolders);
  SpecialFolders = nullptr;
}

}  // namespace tamrel
