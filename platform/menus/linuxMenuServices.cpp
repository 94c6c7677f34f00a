/*
 * Implements the drawn menu services for one window. TLinuxMenu keeps a list of items with
 * matching TMenuEntry records filled from a TMenuDesc, and TLinuxMainMenuItem ties one main-menu
 * position to one such item. At construction TLinuxMenuServices hooks the window's form,
 * controller and key handler, and Unhook releases all of them again. Bar titles and pop-ups both
 * go through RunSession, which records the running TMenuSession in fSession so that key
 * equivalents and new pop-ups are refused until it ends. A chosen item reaches ItemClicked, which
 * finds its position and calls TMenuDesc::Choose. The factory hook makes these services between
 * Initialize and Finalize.
 */
#include "platform/menus/linuxMenuServices.h"

#include <algorithm>
#include <utility>

#include "platform/forms/SDLFormController.h"
#include "platform/menus/DrawnMenus.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/services/kxDrawFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// A form fires event 0 as its clean-up begins.
constexpr int32_t kFormCleanupEvent = 0;

// The factory that was in place before installation, restored by FinalizeLinuxMenuServices.
TMenuServicesFactory gPreviousMenuServicesFactory;
bool gMenuServicesInstalled = false;

// MatchKey skips any shortcut whose key has no key equivalent.
bool ShortcutUsable(TShortcut shortcut) noexcept { return HasKeyEquivalent(ShortcutKey(shortcut)); }

}  // namespace

// ---- helpers ----

UString StripAmpersands(const UString& caption) {
  // Every ampersand goes, doubled ones included: "&&File" becomes "File".
  UString text;
  text.reserve(caption.size());
  for (char16_t c : caption)
    if (c != u'&') text.push_back(c);
  return text;
}

// Codes up to 32 give U'\0' and listed codes give their listed values. Codes 48–57 give
// themselves, 65–90 give the code plus 32 (65 gives 97), and 112–135 give consecutive values from
// 0xF704 (113 gives 0xF705). Any other code gives '?'.
char32_t KeyEquivalentOf(uint16_t keyCode) noexcept {
  if (keyCode <= 32) return U'\0';
  switch (keyCode) {
    case 33: return 0xF72C;
    case 34: return 0xF72D;
    case 37: return 0xF702;
    case 38: return 0xF700;
    case 39: return 0xF703;
    case 40: return 0xF701;
    case 45: return 0xF727;
    case 46: return 0xF728;
    case 186: return U';';
    case 187: return U'+';
    case 188: return U',';
    case 189: return U'-';
    case 190: return U'.';
    default: break;
  }
  if (keyCode >= 48 && keyCode <= 57) return keyCode;
  if (keyCode >= 65 && keyCode <= 90) return keyCode + 32;
  if (keyCode >= 112 && keyCode <= 135) return keyCode - 112 + 0xF704;
  return U'?';
}

bool HasKeyEquivalent(uint16_t keyCode) noexcept {
  // Both U'\0' and '?' mean no equivalent, so 20 and 200 answer false.
  const char32_t c = KeyEquivalentOf(keyCode);
  return c != U'\0' && c != U'?';
}

// ---- TLinuxMenu ----

void TLinuxMenu::Cleanup() {
  // Dropping the description first ends the subscription to its destroying event.
  SetDescription(nullptr);
  // Moving the list out leaves fItems empty while owners are cleared and references dropped.
  std::vector<TLinuxMenuItem*> items = std::move(fItems);
  fItems.clear();
  for (TLinuxMenuItem* item : items) item->fOwner = nullptr;
  // Only an owning menu holds a reference per item (taken in SetOwner), so only it drops them.
  if (fOwnsItems)
    for (TLinuxMenuItem* item : items) TRefObject::DropReference(item);
  // Entries keep a raw Owner back-pointer, cleared here so none points into this menu's items.
  for (TRef<TMenuEntry>& entry : fEntries) entry->Owner = nullptr;
  fEntries.clear();
  TEventHandler::Cleanup();
}

void TLinuxMenu::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  if (eventId == kMenuDestroying && sender == fDescription) fDescription = nullptr;
}

void TLinuxMenu::SetDescription(TMenuDesc* desc) {
  if (desc == fDescription) return;
  if (fDescription) fDescription->Unsubscribe(kMenuDestroying, this);
  fDescription = desc;
  if (desc) desc->Subscribe(kMenuDestroying, this);
}

TLinuxMenuItem* TLinuxMenu::ItemAt(int32_t index) const noexcept {
  // Any index out of range, negative ones included, answers nullptr.
  return index >= 0 && index < Count() ? fItems[static_cast<std::size_t>(index)] : nullptr;
}

TMenuEntry* TLinuxMenu::EntryAt(int32_t index) const noexcept {
  return index >= 0 && index < static_cast<int32_t>(fEntries.size()) ? fEntries[static_cast<std::size_t>(index)].Get()
                                                                      : nullptr;
}

TLinuxMenuItem* TLinuxMenu::InsertItem(int32_t index) {
  auto item = MakeRef<TLinuxMenuItem>();
  // SetOwner inserts at the clamped index and, for an owning menu, adds the menu's own reference.
  item->SetOwner(this, index);
  // An owning menu holds its own reference; otherwise the new item's
  // reference passes to the caller.
  return fOwnsItems ? item.Get() : item.Detach();
}

TRef<TLinuxMenuItem> TLinuxMenu::DeleteAt(int32_t index) {
  TLinuxMenuItem* item = ItemAt(index);
  // An index out of range removes nothing and answers nullptr.
  if (!item) return nullptr;
  // The owning menu's reference passes to the caller.
  TRef<TLinuxMenuItem> held = fOwnsItems ? TRef<TLinuxMenuItem>::Adopt(item) : TRef<TLinuxMenuItem>::Share(item);
  // The item leaves fItems and loses its entry before ItemChanged is reported.
  fItems.erase(fItems.begin() + index);
  item->fOwner = nullptr;
  if (TMenuEntry* entry = item->fEntry.Get()) RemoveEntry(entry);
  item->fEntry.Reset();
  ItemChanged(item, TItemChangeType::icRemove);
  return held;
}

void TLinuxMenu::Remove(TLinuxMenuItem* item) {
  auto at = std::find(fItems.begin(), fItems.end(), item);
  // An item not in this menu is ignored.
  if (at != fItems.end()) DeleteAt(static_cast<int32_t>(at - fItems.begin()));
}

// A negative count trims every item; each removed item's returned reference is dropped at once.
void TLinuxMenu::TrimItems(int32_t count) {
  while (Count() > std::max(count, 0)) DeleteAt(Count() - 1).Reset();
}

void TLinuxMenu::InsertEntry(int32_t index, TRef<TMenuEntry> entry) {
  // Out-of-range positions are clamped, so -5 inserts first and a large index appends.
  index = std::clamp(index, 0, static_cast<int32_t>(fEntries.size()));
  fEntries.insert(fEntries.begin() + index, std::move(entry));
}

void TLinuxMenu::RemoveEntry(TMenuEntry* entry) {
  entry->Owner = nullptr;
  // Every reference equal to the entry is erased.
  std::erase_if(fEntries, [entry](const TRef<TMenuEntry>& e) { return e.Get() == entry; });
}

// Reuses the item at each position p and adds any that are missing, then trims items and entries
// beyond the last record. For example, a five-item menu filled from three records keeps items 0–2,
// updated, and deletes items 3 and 4.
void TLinuxMenu::Fill(TMenuDesc* desc, TOnMenuItemClick handler) {
  SetDescription(desc);
  OnClick = handler;
  int32_t p = 0;
  // A null description empties the menu.
  const int32_t count = desc ? desc->Count() : 0;
  for (int32_t i = 0; i < count; ++i, ++p) {
    const TMenuItemDesc& record = desc->Item(i);
    TLinuxMenuItem* item = ItemAt(p);
    if (!item) {
      item = AddItem();
      item->OnClick = handler;
    }
    if (!record.IsSeparator()) {
      item->fCaption = record.Caption;
      // A submenu with no records counts as none, so the item keeps the record's shortcut instead.
      if (record.SubMenu && record.SubMenu->Count() > 0) {
        item->Shortcut = 0;
        TLinuxMenu* sub = item->EnsureSubMenu();
        // Submenus inherit Inert, so nested items of an inert title also carry no action or
        // shortcut.
        sub->Inert = Inert;
        sub->Fill(record.SubMenu.Get(), handler);
      } else {
        item->ReleaseSubMenu();
        item->Shortcut = record.Shortcut;
      }
      // An entry's kind cannot change in place: a separator entry is replaced by a new item entry
      // at the same position.
      if (item->fEntry && item->fEntry->IsSeparator()) {
        RemoveEntry(item->fEntry.Get());
        item->fEntry.Reset();
      }
      if (!item->fEntry) {
        item->fEntry = MakeRef<TMenuEntry>(false);
        item->fEntry->Owner = item;
        InsertEntry(p, item->fEntry);
        // OwnerEntry is a raw pointer, so it is reset whenever the entry is replaced.
        if (item->fSubMenu) item->fSubMenu->OwnerEntry = item->fEntry.Get();
      }
      TMenuEntry& entry = *item->fEntry;
      // An inert menu's entries carry no action and a zero shortcut.
      entry.HasAction = !Inert;
      entry.Shortcut = Inert ? 0 : item->Shortcut;
      entry.Title = StripAmpersands(item->fCaption);
      entry.Enabled = record.Disabled == 0;
      entry.Checked = (record.Flags & kMenuItemChecked) != 0;
      // Disabled, checked and radio are packed into one flags byte.
      item->Flags = static_cast<uint8_t>((record.Disabled ? mfDisabled : 0) |
                                         ((record.Flags & kMenuItemChecked) ? mfChecked : 0) |
                                         ((record.Flags & kMenuItemRadio) ? mfRadio : 0));
      ItemChanged(item, TItemChangeType::icChange);
    } else {
      item->ReleaseSubMenu();
      item->fCaption = kMenuSeparatorCaption;
      item->Shortcut = 0;
      if (item->fEntry && !item->fEntry->IsSeparator()) {
        RemoveEntry(item->fEntry.Get());
        item->fEntry.Reset();
      }
      if (!item->fEntry) {
        item->fEntry = MakeRef<TMenuEntry>(true);
        InsertEntry(p, item->fEntry);
      }
      item->Flags = 0;
    }
  }
  while (static_cast<int32_t>(fEntries.size()) > p) RemoveEntry(fEntries.back().Get());
  TrimItems(p);
}

// ---- TLinuxMenuItem ----

void TLinuxMenuItem::Cleanup() {
  // Releasing the submenu first clears its OwnerEntry before the entry is dropped.
  ReleaseSubMenu();
  if (fEntry) fEntry->Owner = nullptr;
  fEntry.Reset();
  TRefObject::Cleanup();
}

void TLinuxMenuItem::SetOwner(TLinuxMenu* menu, int32_t index) {
  // This reference keeps the item alive when Remove drops the old owning menu's reference.
  TRef<TLinuxMenuItem> self = TRef<TLinuxMenuItem>::Share(this);
  if (fOwner) {
    TLinuxMenu* previous = fOwner;
    previous->Remove(this);
  }
  if (!menu) return;
  // Clamping makes -1 insert first and any index past Count append.
  index = std::clamp(index, 0, menu->Count());
  menu->fItems.insert(menu->fItems.begin() + index, this);
  // A non-owning menu keeps only the raw pointer.
  if (menu->fOwnsItems) TRefObject::AddReference(this);
  fOwner = menu;
  menu->ItemChanged(this, TItemChangeType::icInsert);
}

TLinuxMenu* TLinuxMenuItem::EnsureSubMenu() {
  if (!fSubMenu) {
    fSubMenu = MakeRef<TLinuxMenu>(true);
    // The entry may still be null here; Fill and RebuildMenuBar set OwnerEntry once the entry
    // exists.
    fSubMenu->OwnerEntry = fEntry.Get();
  }
  return fSubMenu.Get();
}

void TLinuxMenuItem::ReleaseSubMenu() {
  if (fSubMenu) fSubMenu->OwnerEntry = nullptr;
  fSubMenu.Reset();
}

// ---- TLinuxMainMenuItem ----

TLinuxMainMenuItem::TLinuxMainMenuItem(TLinuxMenuServices* services, const UString& caption,
                                       TRef<TLinuxMenuItem> item)
    : TMainMenuItem(caption), fLinuxServices(services), fItem(std::move(item)) {}

void TLinuxMainMenuItem::Cleanup() {
  // Moving fItem out first makes Update and MenuChanged return early from then on.
  if (TRef<TLinuxMenuItem> item = std::move(fItem)) {
    if (TLinuxMenu* owner = item->Owner()) owner->Remove(item.Get());
  }
  TMainMenuItem::Cleanup();
}

void TLinuxMainMenuItem::Update() {
  if (!fItem) return;
  fItem->SetCaption(Caption());
  if (Services()) Services()->RequestRebuild();
}

void TLinuxMainMenuItem::MenuChanged() {
  if (!fItem) return;
  TMenuDesc* desc = Menu();
  // A menu with no records leaves the title without a submenu.
  if (desc && desc->Count() > 0) {
    TLinuxMenu* sub = fItem->EnsureSubMenu();
    sub->Fill(desc, TOnMenuItemClick::Bind<&TLinuxMenuServices::ItemClicked>(fLinuxServices));
  } else {
    fItem->ReleaseSubMenu();
  }
  if (Services()) Services()->RequestRebuild();
}

// ---- TLinuxMenuServices ----

TLinuxMenuServices::TLinuxMenuServices(TControlStyles* styles, void* windowHandle)
    : fWindowHandle(windowHandle), fStyles(TRef<TControlStyles>::Share(styles)) {
  // The main menu does not own its items: each TLinuxMainMenuItem holds its item's reference.
  fMainMenu = MakeRef<TLinuxMenu>(false);
  TKxForm* form = windowHandle ? FindFormByHandle(windowHandle) : nullptr;
  // Without a form for the handle, the services run with no bar strip, key hook or modal tracking.
  if (!form) return;
  fHookedForm = form;
  form->Events()->Subscribe(kFormCleanupEvent, this);
  if (auto* controller = dynamic_cast<TSDLFormController*>(form->Controller())) {
    fController = controller;
    controller->ModalStateHook = TModalStateHook::Bind<&TLinuxMenuServices::ModalChanged>(this);
  }
  fForm = dynamic_cast<TServiceForm*>(form);
  if (!fForm) return;
  // The earlier key handler is kept and receives every key the menus do not take; Unhook puts it
  // back.
  fPreviousKeyHook = std::exchange(fForm->OnKey,
                                   TMethod<void(TKeyboardData*)>::Bind<&TLinuxMenuServices::HandleFormKey>(this));
  if (TRootControl* root = fForm->RootControl()) fBarStrip = TMenuBarStrip::Create(root, this);
}

void TLinuxMenuServices::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // The window is going: let go of everything hooked into it now.
  if (eventId == kFormCleanupEvent && fHookedForm && sender == fHookedForm) Unhook();
  TMenuServices::HandleEvent(sender, eventId, data);
}

void TLinuxMenuServices::Unhook() {
  // The open run is closed before the strip and hooks it relies on are released.
  if (fSession) fSession->CloseAll();
  if (fController) {
    fController->ModalStateHook = {};
    fController = nullptr;
  }
  if (fBarStrip) {
    TRef<TMenuBarStrip> strip = std::move(fBarStrip);
    strip->Detach();
  }
  // Restores the previous key handler and empties the saved copy.
  if (fForm) fForm->OnKey = std::exchange(fPreviousKeyHook, {});
  fForm = nullptr;
  // Clearing fHookedForm first makes a second Unhook, from Cleanup after the form's event, skip
  // this.
  if (TKxForm* form = std::exchange(fHookedForm, nullptr))
    if (form->Events()) form->Events()->Unsubscribe(kFormCleanupEvent, this);
}

void TLinuxMenuServices::Cleanup() {
  // Unhooking first closes any running session before the menus are dropped.
  Unhook();
  fPopupMenu.Reset();
  TMenuServices::Cleanup();
  fMainMenu.Reset();
  fStyles.Reset();
}

TRef<TMainMenuItem> TLinuxMenuServices::NewMainMenuItem(TMainMenuItem* existing, const UString& caption, bool) {
  // The new item goes at the existing item's position, before it, or at the end.
  const int32_t index = existing ? existing->Index() : fMainMenu->Count();
  TLinuxMenuItem* added = fMainMenu->InsertItem(index);
  // The main menu does not own its items: the main-menu item does.
  auto item = TRef<TLinuxMenuItem>::Adopt(added);
  item->SetCaption(caption);
  return MakeRef<TLinuxMainMenuItem>(this, caption, std::move(item));
}

void TLinuxMenuServices::RebuildMenuBar() {
  if (!fMainMenu) return;
  fMainMenu->Title = u"Menu1";
  fMainMenu->OnClick = TOnMenuItemClick::Bind<&TLinuxMenuServices::ItemClicked>(this);
  for (int32_t i = 0; i < fMainMenu->Count(); ++i) {
    TLinuxMenuItem* item = fMainMenu->ItemAt(i);
    // A position without a TLinuxMainMenuItem counts as enabled and visible.
    auto* mainItem = dynamic_cast<TLinuxMainMenuItem*>(MainItemAt(i));
    if (!item->fEntry) {
      item->fEntry = MakeRef<TMenuEntry>(false);
      item->fEntry->Owner = item;
      fMainMenu->InsertEntry(i, item->fEntry);
      if (item->fSubMenu) item->fSubMenu->OwnerEntry = item->fEntry.Get();
    }
    TMenuEntry& entry = *item->fEntry;
    entry.Title = StripAmpersands(item->Caption());
    entry.Shortcut = 0;
    entry.HasAction = false;
    entry.Enabled = !mainItem || mainItem->Enabled();
    // While a modal state lasts, every title but the first is hidden.
    entry.Hidden = (mainItem && !mainItem->Visible()) || (i > 0 && fModal);
    if (TLinuxMenu* sub = item->SubMenu()) {
      sub->Title = entry.Title;
      sub->OwnerEntry = &entry;
      // Refilling happens only when Hidden flips. When a modal state begins, title 1 becomes
      // hidden while its submenu is not yet Inert, so the submenu turns inert and is refilled
      // without actions or shortcuts.
      if (entry.Hidden != sub->Inert) {
        sub->Inert = entry.Hidden;
        if (mainItem && mainItem->Menu()) sub->Fill(mainItem->Menu(), TOnMenuItemClick::Bind<&TLinuxMenuServices::ItemClicked>(this));
      }
    }
  }
  if (fBarStrip) fBarStrip->Rebuild();
}

void TLinuxMenuServices::ModalChanged(bool begin) {
  // Nested begins and ends are counted: two begins and one end leave the level at 1, so the state
  // stays modal.
  fModalLevel += begin ? 1 : -1;
  fModal = fModalLevel > 0;
  RebuildMenuBar();
}

void TLinuxMenuServices::ItemClicked(TLinuxMenuItem* item) {
  if (!item) return;
  TRef<TLinuxMenuItem> hold = TRef<TLinuxMenuItem>::Share(item);
  // An item with a submenu is never chosen.
  if (item->SubMenu()) {
    // Only a title of the bar opens a menu that the program brings up to
    // date; nested submenus and context menus open as they are.
    if (item->Owner() == fMainMenu.Get() && OnMenuOpening) OnMenuOpening(this);
    return;
  }
  TLinuxMenu* owner = item->Owner();
  TMenuDesc* desc = owner ? owner->Description() : nullptr;
  if (!desc) return;
  // The item's position is its record index, since Fill keeps one item per record.
  for (int32_t i = 0; i < owner->Count(); ++i)
    if (owner->ItemAt(i) == item) {
      TMenuDesc::Choose(desc, i);
      return;
    }
}

bool TLinuxMenuServices::MatchKey(TLinuxMenu* menu, uint16_t key, uint8_t shift) {
  // Inert menus never match; submenus are searched depth-first, and the first match in menu order
  // wins.
  if (!menu || menu->Inert) return false;
  for (int32_t i = 0; i < menu->Count(); ++i) {
    TLinuxMenuItem* item = menu->ItemAt(i);
    TMenuEntry* entry = item->Entry();
    if (!entry || entry->IsSeparator() || !entry->Enabled || entry->Hidden) continue;
    if (TLinuxMenu* sub = item->SubMenu()) {
      if (MatchKey(sub, key, shift)) return true;
      continue;
    }
    if (entry->HasAction && ShortcutUsable(entry->Shortcut) && ShortcutMatches(entry->Shortcut, key, shift)) {
      ItemClicked(item);
      return true;
    }
  }
  return false;
}

bool TLinuxMenuServices::HandleKeyEquivalent(uint16_t key, uint8_t shift) {
  // No key equivalents are handled while a session runs.
  if (!HasKeyEquivalent(key) || !fMainMenu || fSession) return false;
  // Holding a reference keeps the services alive through any ItemClicked call below.
  TRef<TLinuxMenuServices> self = TRef<TLinuxMenuServices>::Share(this);
  for (int32_t i = 0; i < fMainMenu->Count(); ++i) {
    TLinuxMenuItem* title = fMainMenu->ItemAt(i);
    TMenuEntry* entry = title->Entry();
    if (!entry || entry->Hidden || !entry->Enabled) continue;
    if (MatchKey(title->SubMenu(), key, shift)) return true;
  }
  return false;
}

void TLinuxMenuServices::HandleFormKey(TKeyboardData* data) {
  // Only key-down events are tried; a matched key is marked handled and not passed on.
  if (data && data->Kind == kKeyEventDown && HandleKeyEquivalent(data->Key, data->Shift)) {
    data->Handled = 1;
    return;
  }
  if (fPreviousKeyHook) fPreviousKeyHook(data);
}

TPoint TLinuxMenuServices::PopupPlacement(TPoint clientPoint, int32_t menuHeight, int32_t clientHeight) noexcept {
  // The menu's top-left sits 2 pixels above the point; a menu that would
  // pass the window's bottom keeps its bottom edge 2 pixels above it.
  if (clientPoint.Y + menuHeight > clientHeight) return {clientPoint.X, clientHeight - menuHeight - 2};
  return {clientPoint.X, clientPoint.Y - 2};
}

bool TLinuxMenuServices::IsPopupOpen() { return fSession != nullptr || TMenuServices::IsPopupOpen(); }

void TLinuxMenuServices::ShowPopupMenu(int32_t x, int32_t y, TMenuDesc* desc) {
  // The previous pop-up menu is dropped on every call, even when no new one is shown.
  fPopupMenu.Reset();
  if (!desc || desc->Count() == 0 || fSession) return;
  fPopupMenu = MakeRef<TLinuxMenu>(true);
  fPopupMenu->Fill(desc, TOnMenuItemClick::Bind<&TLinuxMenuServices::ItemClicked>(this));
  // Without a form the menu is filled but never shown.
  if (!fForm) return;
  TRef<TLinuxMenu> menu = fPopupMenu;
  const TPoint client = fForm->ScreenToLocal({x, y});
  const int32_t height = TMenuListControl::MeasureHeight(menu.Get(), fStyles.Get());
  const TPoint topLeft = PopupPlacement(client, height, RectHeight(fForm->ClientRect()));
  int32_t switchTo = -1;
  // A bar title of -1 marks a pop-up run; switchTo is not used.
  TRef<TLinuxMenuItem> chosen = RunSession(menu.Get(), topLeft, -1, switchTo);
  if (chosen) ItemClicked(chosen.Get());
}

void TLinuxMenuServices::OpenTitle(int32_t index) {
  // Only one run at a time, and only with a bar and a form.
  if (fSession || !fBarStrip || !fForm) return;
  TRef<TLinuxMenuServices> self = TRef<TLinuxMenuServices>::Share(this);
  // A run that asks for another title opens that title next. The loop stops on a choice, on a
  // switchTo of -1, or on a title that cannot open.
  while (index >= 0) {
    TLinuxMenuItem* title = fMainMenu ? fMainMenu->ItemAt(index) : nullptr;
    TMenuEntry* entry = title ? title->Entry() : nullptr;
    if (!entry || entry->Hidden || !entry->Enabled) return;
    // Opening the title's menu is the moment its content is brought up to
    // date by the program.
    ItemClicked(title);
    // The submenu is held by reference for the length of the run.
    TRef<TLinuxMenu> menu = TRef<TLinuxMenu>::Share(title->SubMenu());
    // fBarStrip is checked again after the ItemClicked callback.
    if (!menu || menu->Count() == 0 || !fBarStrip) return;
    const TRect titleRect = fBarStrip->TitleRect(index);
    int32_t switchTo = -1;
    // The menu opens beneath the title, at its rect's left edge and bottom.
    TRef<TLinuxMenuItem> chosen = RunSession(menu.Get(), {titleRect.Left, titleRect.Bottom}, index, switchTo);
    if (chosen) {
      ItemClicked(chosen.Get());
      return;
    }
    index = switchTo;
  }
}

TRef<TLinuxMenuItem> TLinuxMenuServices::RunSession(TLinuxMenu* menu, TPoint clientTopLeft, int32_t barTitle,
                                                    int32_t& switchTo) {
  // fSession is a raw pointer; the local reference keeps the session alive.
  auto session = MakeRef<TMenuSession>(this, barTitle);
  fSession = session.Get();
  if (fBarStrip) fBarStrip->SetOpenTitle(barTitle);
  // TEnd clears fSession and the bar's open title on every way out of this method.
  struct TEnd {
    TLinuxMenuServices* Services;
    ~TEnd() {
      Services->fSession = nullptr;
      if (Services->fBarStrip) Services->fBarStrip->SetOpenTitle(-1);
    }
  } end{this};
  // Client coordinates are turned into screen ones when there is a form.
  session->Open(menu, fForm ? fForm->LocalToScreen(clientTopLeft) : clientTopLeft);
  session->Run();
  switchTo = session->SwitchTo();
  return session->Chosen();
}

// ---- the factory ----

TRef<TMenuServices> MenuServicesFactoryProc(TControlStyles* styles, void* windowHandle) {
  return MakeRef<TLinuxMenuServices>(styles, windowHandle);
}

void InitializeLinuxMenuServices() {
  // Installing twice does nothing, so the saved previous factory is never overwritten with this
  // one.
  if (gMenuServicesInstalled) return;
  gPreviousMenuServicesFactory = InstallHook(MenuServicesFactory, TMenuServicesFactory::Of<&MenuServicesFactoryProc>());
  gMenuServicesInstalled = true;
}

void FinalizeLinuxMenuServices() {
  if (!gMenuServicesInstalled) return;
  // The earlier factory comes back and the saved copy is emptied.
  MenuServicesFactory = std::exchange(gPreviousMenuServicesFactory, {});
  gMenuServicesInstalled = false;
}

}  // namespace tamrel
