// The menu services of a window on Linux: the window's menu bar and its
// context menus, mirrored from the UI core's menu descriptions. There is no
// global menu bar and no toolkit menu here, so the menus are the program's
// own: a TLinuxMenu lists TLinuxMenuItem objects, each with the entry that is
// drawn (TMenuEntry), and the drawn bar strip and pop-up windows
// (platform/menus/DrawnMenus) show those entries. Filling a menu again from
// its description keeps every entry whose position keeps its kind, so a
// rebuild never recreates what is shown.
//
// Key equivalents are matched here before the focused control sees a key.
// One TLinuxMenuServices exists per window, made through MenuServicesFactory,
// which InitializeLinuxMenuServices installs. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "ui/menus/kxMenuServices.h"

namespace tamrel {

class TDrawFrameForm;
class TKeyboardData;
class TKxForm;
class TLinuxMenu;
class TLinuxMenuItem;
class TLinuxMenuServices;
class TMenuBarStrip;
class TMenuSession;
class TSDLFormController;
class TServiceForm;

// Bits of TLinuxMenuItem::Flags.
inline constexpr uint8_t mfDefault = 0x01;
inline constexpr uint8_t mfRadio = 0x02;
inline constexpr uint8_t mfChecked = 0x04;
inline constexpr uint8_t mfHidden = 0x08;
inline constexpr uint8_t mfDisabled = 0x10;
inline constexpr uint8_t mfOwnerDraw = 0x20;

enum class TItemChangeType : uint8_t { icRemove, icChange, icInsert };

using TOnMenuItemClick = TMethod<void(TLinuxMenuItem* item)>;
using TOnMenuPopup = TMethod<void(TLinuxMenu* sender)>;

// Every '&' of a caption removed ("&&" leaves nothing of itself).
UString StripAmpersands(const UString& caption);
// The character a key code stands for as a menu key equivalent: U+0000 for
// codes 0-32, private-use characters for the cursor, page, insert, delete
// and function keys, digits, lower-case letters, ";+,-." for 186-190, '?'
// for every other code.
char32_t KeyEquivalentOf(uint16_t keyCode) noexcept;
// Codes whose equivalent is U+0000 or '?' give no key equivalent.
bool HasKeyEquivalent(uint16_t keyCode) noexcept;

// What is drawn for one position of a menu: an item or a separator.
class TMenuEntry : public TRefObject {
public:
  explicit TMenuEntry(bool separator) noexcept : fSeparator(separator) {}

  bool IsSeparator() const noexcept { return fSeparator; }
  // The menu item it shows; nil for a separator and once it was forgotten.
  TLinuxMenuItem* Owner = nullptr;
  UString Title;  // stripped of '&'
  // The key equivalent: 0 when the item has none.
  TShortcut Shortcut = 0;
  bool HasAction = false;
  bool Enabled = true;
  bool Checked = false;
  bool Hidden = false;

private:
  bool fSeparator;
};

class TLinuxMenu : public TEventHandler {
public:
  explicit TLinuxMenu(bool ownsItems) noexcept : fOwnsItems(ownsItems) {}
  // Releases every item when it owns them, and leaves the description.
  void Cleanup() override;
  // The description went: the menu forgets it.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // An item inserted, changed or removed; nothing in this class.
  virtual void ItemChanged(TLinuxMenuItem* /*item*/, TItemChangeType /*change*/) {}

  // Nil outside.
  TLinuxMenuItem* ItemAt(int32_t index) const noexcept;
  int32_t Count() const noexcept { return static_cast<int32_t>(fItems.size()); }
  // A new item at the index (clamped to 0..Count), owned by this menu.
  TLinuxMenuItem* InsertItem(int32_t index);
  TLinuxMenuItem* AddItem() { return InsertItem(Count()); }
  // The item leaves the menu and keeps living (the menu's reference passes
  // to the caller when it owns its items).
  TRef<TLinuxMenuItem> DeleteAt(int32_t index);
  void Remove(TLinuxMenuItem* item);
  // Releases items from the end until count remain.
  void TrimItems(int32_t count);
  // Mirrors the description: see the unit's comment. The handler is given
  // to items made here.
  void Fill(TMenuDesc* desc, TOnMenuItemClick handler);

  // The drawn entries, position i showing item i.
  const std::vector<TRef<TMenuEntry>>& Entries() const noexcept { return fEntries; }
  TMenuEntry* EntryAt(int32_t index) const noexcept;
  // The entry whose submenu this is; nil for the bar and context menus.
  TMenuEntry* OwnerEntry = nullptr;
  UString Title;
  bool Inert = false;
  TMenuDesc* Description() const noexcept { return fDescription; }
  TOnMenuItemClick OnClick;
  bool OwnsItems() const noexcept { return fOwnsItems; }

private:
  friend class TLinuxMenuItem;
  friend class TLinuxMenuServices;
  void SetDescription(TMenuDesc* desc);
  void InsertEntry(int32_t index, TRef<TMenuEntry> entry);
  void RemoveEntry(TMenuEntry* entry);

  bool fOwnsItems;
  std::vector<TLinuxMenuItem*> fItems;  // a reference each when owned
  std::vector<TRef<TMenuEntry>> fEntries;
  TMenuDesc* fDescription = nullptr;  // a link; cleared when it goes
};

class TLinuxMenuItem : public TRefObject {
public:
  // Releases the submenu and forgets the entry.
  void Cleanup() override;

  TMenuEntry* Entry() const noexcept { return fEntry.Get(); }
  TLinuxMenu* Owner() const noexcept { return fOwner; }
  // Leaves the previous owner first; nil leaves only.
  void SetOwner(TLinuxMenu* menu, int32_t index);
  TLinuxMenu* SubMenu() const noexcept { return fSubMenu.Get(); }
  const UString& Caption() const noexcept { return fCaption; }
  void SetCaption(const UString& caption) { fCaption = caption; }
  bool IsSeparator() const noexcept { return fCaption == kMenuSeparatorCaption; }
  uint8_t Flags = 0;
  TShortcut Shortcut = 0;
  TOnMenuItemClick OnClick;

private:
  friend class TLinuxMenu;
  friend class TLinuxMainMenuItem;
  friend class TLinuxMenuServices;
  TLinuxMenu* EnsureSubMenu();
  void ReleaseSubMenu();

  TRef<TMenuEntry> fEntry;
  TLinuxMenu* fOwner = nullptr;
  TRef<TLinuxMenu> fSubMenu;
  UString fCaption;
};

class TLinuxMainMenuItem : public TMainMenuItem {
public:
  TLinuxMainMenuItem(TLinuxMenuServices* services, const UString& caption, TRef<TLinuxMenuItem> item);
  // Leaves the main menu, then the inherited clean-up.
  void Cleanup() override;
  // Caption changed: copied into the item, the bar rebuilt.
  void Update() override;
  // Submenu changed: a non-empty description fills the item's submenu,
  // otherwise the submenu goes.
  void MenuChanged() override;

  TLinuxMenuItem* Item() const noexcept { return fItem.Get(); }

private:
  TLinuxMenuServices* fLinuxServices;  // the services own this item
  TRef<TLinuxMenuItem> fItem;
};

class TLinuxMenuServices : public TMenuServices {
public:
  // Hooks the window of the handle (a platform view wrapper, or nil): its
  // controller's modal hook, its form's key hook and, for a window of the
  // draw-form services, the bar strip along the top of its client area.
  TLinuxMenuServices(TControlStyles* styles, void* windowHandle);
  // Gives the hooks back, removes the strip, releases the menus.
  void Cleanup() override;
  // The window's clean-up unhooks the services from it.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  TRef<TMainMenuItem> NewMainMenuItem(TMainMenuItem* existing, const UString& caption, bool takeOwnership) override;
  // Shows the description as a context menu whose top-left is 2 pixels
  // above the screen pixel (x, y), moved up to keep its bottom 2 pixels
  // above the window's bottom; returns when it has closed. A description
  // without items opens nothing.
  void ShowPopupMenu(int32_t x, int32_t y, TMenuDesc* desc) override;
  void RebuildMenuBar() override;
  bool IsPopupOpen() override;

  // A modal run over the window begins (true) or ends (false).
  void ModalChanged(bool begin);
  // A click on an item (it chooses the item in its description), or the
  // opening of an item's submenu (for a title of the bar it calls
  // OnMenuOpening).
  void ItemClicked(TLinuxMenuItem* item);
  // The key matched against the shortcuts of enabled items of the shown
  // titles; a match chooses its item. True when the key was used.
  bool HandleKeyEquivalent(uint16_t key, uint8_t shift);
  // Opens the menu of the bar's title at the index (of the main menu) and
  // returns when it has closed; a move to another title carries on there.
  void OpenTitle(int32_t index);
  // Where a context menu of that height opens for the client point, in
  // client pixels (see ShowPopupMenu).
  static TPoint PopupPlacement(TPoint clientPoint, int32_t menuHeight, int32_t clientHeight) noexcept;

  TLinuxMenu* MainMenu() const noexcept { return fMainMenu.Get(); }
  TLinuxMenu* PopupMenu() const noexcept { return fPopupMenu.Get(); }
  int32_t ModalLevel() const noexcept { return fModalLevel; }
  bool Modal() const noexcept { return fModal; }
  TMenuBarStrip* BarStrip() const noexcept { return fBarStrip.Get(); }
  TMenuSession* Session() const noexcept { return fSession; }
  TControlStyles* Styles() const noexcept { return fStyles.Get(); }
  TServiceForm* Form() const noexcept { return fForm; }
  void* WindowHandle() const noexcept { return fWindowHandle; }

private:
  friend class TMenuSession;
  void HandleFormKey(TKeyboardData* data);
  void Unhook();
  // Runs a session over the menu with its first level at the client point;
  // the chosen item, or nil.
  TRef<TLinuxMenuItem> RunSession(TLinuxMenu* menu, TPoint clientTopLeft, int32_t barTitle, int32_t& switchTo);
  bool MatchKey(TLinuxMenu* menu, uint16_t key, uint8_t shift);

  void* fWindowHandle;
  TRef<TControlStyles> fStyles;
  int32_t fModalLevel = 0;
  bool fModal = false;
  TRef<TLinuxMenu> fMainMenu;
  TRef<TLinuxMenu> fPopupMenu;
  TKxForm* fHookedForm = nullptr;  // a link; cleared when the window goes
  TServiceForm* fForm = nullptr;   // the same window when it has a root control
  TSDLFormController* fController = nullptr;
  TMethod<void(TKeyboardData*)> fPreviousKeyHook;
  TRef<TMenuBarStrip> fBarStrip;
  TMenuSession* fSession = nullptr;  // the open session, kept by its runner
};

// The factory hook: new services for the window.
TRef<TMenuServices> MenuServicesFactoryProc(TControlStyles* styles, void* windowHandle);
// Installs MenuServicesFactory; the finalisation puts the previous back.
void InitializeLinuxMenuServices();
void FinalizeLinuxMenuServices();

}  // namespace tamrel
