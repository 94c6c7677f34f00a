// Menus as platform-independent descriptions (TMenuDesc, a list of
// TMenuItemDesc records) and the per-window service that shows them
// (TMenuServices): the main-menu items of the window and context menus.
// A pop-up request travels through the application's posted events, so the
// menu opens from the main loop once the current event has been handled.
// The platform layer derives the concrete services and installs
// MenuServicesFactory. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/events/kxEvents.h"
#include "core/text/kxByteString.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {

class TControlStyles;
class TImage;
class TMainMenuItem;
class TMenuDesc;
class TMenuServices;
class TPopupData;

// The event a description fires when one of its items is chosen; the data
// is the description.
inline constexpr int32_t kMenuItemChosen = 13;
// Fired on a description when it is cleaned up.
inline constexpr int32_t kMenuDestroying = 0;

// Bits of TMenuItemDesc::Flags.
inline constexpr uint8_t kMenuItemChecked = 0x01;
inline constexpr uint8_t kMenuItemRadio = 0x02;

// The caption that makes an item a separator.
inline constexpr char16_t kMenuSeparatorCaption[] = u"-";

struct TMenuItemDesc {
  UString Caption;
  TByteString Name;  // UTF-8
  int32_t Id = 0;
  uint8_t Disabled = 0;
  TShortcut Shortcut = 0;
  uint8_t Flags = 0;
  TRef<TMenuDesc> SubMenu;  // owned by the item

  bool IsSeparator() const noexcept { return Caption == kMenuSeparatorCaption; }
};

class TMenuDesc : public TEvents {
public:
  explicit TMenuDesc(const UString& title = UString());
  // Frees the tag, fires kMenuDestroying, frees the submenus, then the
  // event table's clean-up.
  void Cleanup() override;

  // ---- items (0-based indexes) ----
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // The record at an index; the caller keeps the index inside.
  const TMenuItemDesc& Item(int32_t index) const { return fItems[static_cast<std::size_t>(index)]; }
  TMenuDesc* AddItem(const UString& caption, const TByteString& name, bool enabled = true);
  TMenuDesc* AddItem(const UString& caption, const UString& name, bool enabled = true);
  TMenuDesc* AddItemWithId(const UString& caption, int32_t id, bool enabled = true);
  // An enabled item at 0..Count; false outside.
  bool InsertItem(int32_t index, const UString& caption, const UString& name);
  TMenuDesc* AddSeparator();
  bool InsertSeparator(int32_t index);
  // AddItem, then the submenu goes to the new item (taking the caller's
  // reference).
  TMenuDesc* AddSubMenu(TRef<TMenuDesc> sub, const UString& caption, const UString& name, bool enabled = true);
  // False outside 0..Count-1. With tidySeparators, separators the deletion
  // left leading, doubled or trailing go too.
  bool DeleteItem(int32_t index, bool tidySeparators);
  void Clear();
  // Clear, then a copy of every item; submenus are copied deeply.
  void Assign(const TMenuDesc* source);
  // The first item with that name (code points, or simple case folds); -1.
  int32_t IndexOfName(const UString& name, bool ignoreCase = false) const;
  bool FindByName(const UString& name, int32_t& index, bool ignoreCase = false) const;

  // ---- setters: a negative index or an empty menu is ignored, an index
  // past the end means the last item ----
  void SetItemId(int32_t id, int32_t index);
  void SetItemFlags(uint8_t flags, int32_t index);
  void SetEnabled(bool enabled, int32_t index);
  void SetChecked(int32_t index, bool checked, bool radio);
  bool IsChecked(int32_t index) const;
  bool IsRadio(int32_t index) const;
  // The item takes the submenu and frees the one it had; with an index that
  // finds no item the submenu given is freed.
  void SetSubMenu(TRef<TMenuDesc> sub, int32_t index);
  void SetSubMenuByName(const UString& name, TRef<TMenuDesc> sub);
  void SetShortcut(uint16_t key, uint8_t modifiers, int32_t index);
  // A text that does not parse clears the shortcut.
  void SetShortcutText(const UString& text, int32_t index);
  void ClearShortcut(int32_t index);

  // ---- state ----
  const UString& Title() const noexcept { return fTitle; }
  int32_t Selected() const noexcept { return fSelected; }
  int32_t DefaultIndex() const noexcept { return fDefaultIndex; }
  // Clamped to -1..Count-1.
  void SetDefaultIndex(int32_t index);
  // Of the chosen item during kMenuItemChosen; -1 / empty outside.
  int32_t GetSelectedId() const;
  TByteString GetSelectedName() const;
  // An object owned by the description (the previous one is released).
  void SetTag(TRef<TRefObject> tag);
  TRefObject* Tag() const noexcept { return fTag.Get(); }

  // Subscribes the handler to kMenuItemChosen of this description and, when
  // recursive, of every submenu at any depth. The handler is called with the
  // tag as its event identifier, so that one handler can tell the menus it
  // serves apart.
  void AddClickHandler(TEventHandler* handler, bool recursive, int32_t tag = kMenuItemChosen);
  // The platform's report that the user picked an item: Selected is the
  // index while kMenuItemChosen is dispatched, and is restored afterwards
  // (also when a handler raises). Nil-safe.
  static void Choose(TMenuDesc* desc, int32_t index);

private:
  // The index a setter acts on, or -1 when it ignores the call.
  int32_t SetterIndex(int32_t index) const noexcept;
  void InsertRecord(int32_t index, TMenuItemDesc record);
  void DeleteOne(int32_t index);

  std::vector<TMenuItemDesc> fItems;
  int32_t fSelected = -1;
  UString fTitle;
  int32_t fDefaultIndex = -1;
  TRef<TRefObject> fTag;
};

// One entry of a window's menu bar. The platform derives it.
class TMainMenuItem : public TRefObject {
public:
  TMainMenuItem(const UString& caption) : fCaption(caption) {}
  // Leaves the services' list and frees the menu.
  void Cleanup() override;

  // The caption or the state changed.
  virtual void Update() = 0;
  // The description was replaced.
  virtual void MenuChanged() = 0;

  void SetCaption(const UString& text);
  void SetEnabled(bool flag);
  // Also asks the services to rebuild the bar.
  void SetVisible(bool flag);
  // Without takeOwnership a reference is added for the item.
  void SetMenu(TMenuDesc* desc, bool takeOwnership);

  TMenuServices* Services() const noexcept { return fServices; }
  int32_t Index() const noexcept { return fIndex; }
  const UString& Caption() const noexcept { return fCaption; }
  TMenuDesc* Menu() const noexcept { return fMenu.Get(); }
  bool Enabled() const noexcept { return fEnabled != 0; }
  bool Visible() const noexcept { return fVisible != 0; }

private:
  friend class TMenuServices;
  TMenuServices* fServices = nullptr;  // not owned
  int32_t fIndex = -1;
  UString fCaption;
  TRef<TMenuDesc> fMenu;
  uint8_t fEnabled = 1;
  uint8_t fVisible = 1;
};

// One pop-up request in flight through the application's queue.
class TPopupData : public TRefObject {
public:
  TPopupData(TMenuServices* services, int32_t x, int32_t y, TRef<TMenuDesc> desc);
  // Leaves its services (clearing CurrentPopup when it is this one).
  void Cleanup() override;

  TMenuServices* Services() const noexcept { return fServices; }
  int32_t X() const noexcept { return fX; }
  int32_t Y() const noexcept { return fY; }
  TMenuDesc* Desc() const noexcept { return fDesc.Get(); }

private:
  friend class TMenuServices;
  TMenuServices* fServices;  // nil once the services went
  int32_t fX;
  int32_t fY;
  // The pop-up's reference; handed on to the second posted item once shown.
  TRef<TMenuDesc> fDesc;
};

using TPopupClosedProc = TMethod<void(TMenuServices* services)>;

class TMenuServices : public TEventHandler {
public:
  TMenuServices() = default;
  // Clears the main menu, leaves the application's queue and detaches the
  // pop-ups in flight.
  void Cleanup() override;

  // ---- virtual operations, in this order ----
  // The platform's item for the position of existing (nil: at the end).
  virtual TRef<TMainMenuItem> NewMainMenuItem(TMainMenuItem* existing, const UString& caption,
                                              bool takeOwnership) = 0;
  // Shows desc as a context menu at screen pixel (x, y), returning when it
  // has closed; a picked item is reported through TMenuDesc::Choose.
  virtual void ShowPopupMenu(int32_t x, int32_t y, TMenuDesc* desc) = 0;
  virtual void SetHidden(bool flag);
  // Makes the platform's menu bar show the main items.
  virtual void RebuildMenuBar() {}
  virtual bool IsPopupOpen();

  // ---- the main menu ----
  // Nil for an index outside 0..count (the description is freed when given
  // with ownership).
  TMainMenuItem* InsertMainMenuItem(int32_t index, const UString& caption, TMenuDesc* desc, bool takeOwnership);
  TMainMenuItem* AddMainMenuItem(const UString& caption, TMenuDesc* desc, bool takeOwnership);
  void DeleteMainMenuItem(int32_t index);
  void ClearMainMenu();
  int32_t MainItemCount() const noexcept { return static_cast<int32_t>(fMainItems.size()); }
  TMainMenuItem* MainItemAt(int32_t index) const noexcept;

  // ---- rebuilding ----
  void BeginUpdate() noexcept { ++fUpdateLock; }
  // The end of the outermost bracket runs one pending rebuild.
  void EndUpdate();
  void RequestRebuild();
  void SetMenuFlag(bool flag);

  // ---- pop-ups ----
  // Posts the pop-up to the application; a nil or empty description shows
  // nothing (and is released with ownership).
  void Popup(int32_t x, int32_t y, TMenuDesc* desc, bool takeOwnership);

  uint32_t PopupEventId() const noexcept { return fPopupEventId; }
  TPopupData* CurrentPopup() const noexcept { return fCurrentPopup; }
  int32_t UpdateLock() const noexcept { return fUpdateLock; }
  bool RebuildPending() const noexcept { return fRebuildPending != 0; }
  bool MenuFlag() const noexcept { return fMenuFlag != 0; }
  bool Hidden() const noexcept { return fHidden != 0; }

  // Told when a pop-up of these services has closed.
  TPopupClosedProc OnPopupClosed;
  // Told when a menu of the platform is about to open, so the program can
  // bring its content up to date.
  TMethod<void(TMenuServices* sender)> OnMenuOpening;

private:
  friend class TMainMenuItem;
  friend class TPopupData;
  void HandlePopupEvent(TRefObject* sender, uint32_t eventId, TRefObject* data);
  void RemoveMainItem(TMainMenuItem* item) noexcept;
  void Renumber(int32_t from) noexcept;

  std::vector<TMainMenuItem*> fMainItems;  // a reference each
  uint32_t fPopupEventId = 0;
  int64_t fPopupAppSerial = 0;  // the application the handler is registered on
  TPopupData* fCurrentPopup = nullptr;
  std::vector<TPopupData*> fPopupsInFlight;  // not owned; each leaves at its clean-up
  int32_t fUpdateLock = 0;
  uint8_t fRebuildPending = 0;
  uint8_t fMenuFlag = 0;
  uint8_t fHidden = 0;
};

// The platform's maker of a window's menu services (styles, platform window
// handle); unset until the platform's menu unit installs it.
using TMenuServicesFactory = TMethod<TRef<TMenuServices>(TControlStyles* styles, void* windowHandle)>;
extern TMenuServicesFactory MenuServicesFactory;

// The file-menu hook; the default answers 0 and nothing calls it.
using TFileMenuHook = TMethod<int32_t(TMenuDesc* desc)>;
extern TFileMenuHook FileMenuHook;
int32_t CallFileMenuHook(TMenuDesc* desc);

// The checker image of the styles, made once and cached in them: 32 x 32,
// every second pixel of a row (from column 0 on even rows, 1 on odd rows)
// in the style sheet's ramp colour at 1, the others transparent.
TImage* GetDitherPattern(TControlStyles* styles);

}  // namespace tamrel
