// Pieces of the file panel shared by its folder tree and its file list view:
// the special-folder registry (folders shown renamed, hidden or never probed
// for sub-folders) and list-box rows that fill their costly content only
// while they are inside the viewport.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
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

void InitializeFolderTree3();
void FinalizeFolderTree3();

}  // namespace tamrel
