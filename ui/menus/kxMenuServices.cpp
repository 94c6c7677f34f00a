/*
 * Implements menu descriptions, main-menu items, pop-up requests and the services that join them.
 * A description keeps its item records in a vector, keeps its default index on the same item
 * across inserts and deletes, and dispatches kMenuItemChosen with Selected set only during that
 * dispatch. The services hold one reference per main item, renumber the items after each change,
 * and items unlink themselves on clean-up. A pop-up travels as a posted application event: Popup
 * registers one handler per application serial and posts a TPopupData, and HandlePopupEvent shows
 * the menu. Bar rebuilds wait while BeginUpdate/EndUpdate brackets are open.
 */
#include "ui/menus/kxMenuServices.h"

#include <algorithm>
#include <utility>

#include "core/events/kxApplication.h"
#include "core/text/kxCaseFolding.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "imaging/images/kxImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

TMenuServicesFactory MenuServicesFactory;
TFileMenuHook FileMenuHook;

// Answers 0 when no hook is installed.
int32_t CallFileMenuHook(TMenuDesc* desc) { return FileMenuHook ? FileMenuHook(desc) : 0; }

namespace {

constexpr int32_t kFirstItemCapacity = 16;
constexpr int32_t kFirstMainItemCapacity = 8;
constexpr int32_t kDitherSize = 32;

// Grows capacity by doubling, starting at firstCapacity: an empty vector reserves 16 items, and a
// full one holding 16 reserves 32.
template <class T>
void GrowFor(std::vector<T>& items, std::size_t firstCapacity) {
  if (items.size() < items.capacity()) return;
  items.reserve(items.empty() ? firstCapacity : items.capacity() * 2);
}

// Disabled stores the inverse of enabled: 0 for an enabled item, 1 otherwise.
TMenuItemDesc NewRecord(const UString& caption, const TByteString& name, bool enabled) {
  TMenuItemDesc record;
  record.Caption = caption;
  record.Name = name;
  record.Disabled = enabled ? 0 : 1;
  return record;
}

}  // namespace

// ---- TMenuDesc ----

TMenuDesc::TMenuDesc(const UString& title) : TEvents(this, 16), fTitle(title) {}

// The tag goes first, then listeners hear kMenuDestroying, then the records and their submenus are
// released, then the event table.
void TMenuDesc::Cleanup() {
  fTag.Reset();
  Dispatch(kMenuDestroying, nullptr);
  fItems.clear();
  TEvents::Cleanup();
}

void TMenuDesc::InsertRecord(int32_t index, TMenuItemDesc record) {
  // The index must lie in 0..Count; every caller checks or passes Count.
  GrowFor(fItems, kFirstItemCapacity);
  fItems.insert(fItems.begin() + index, std::move(record));
  // The default item stays the same item.
  if (fDefaultIndex >= index) ++fDefaultIndex;
}

TMenuDesc* TMenuDesc::AddItem(const UString& caption, const TByteString& name, bool enabled) {
  // Appends at the end, so the default index never shifts here.
  InsertRecord(Count(), NewRecord(caption, name, enabled));
  return this;
}

TMenuDesc* TMenuDesc::AddItem(const UString& caption, const UString& name, bool enabled) {
  return AddItem(caption, TByteString::FromText(name), enabled);
}

TMenuDesc* TMenuDesc::AddItemWithId(const UString& caption, int32_t id, bool enabled) {
  // Such an item has an empty name and is told apart by its id.
  TMenuItemDesc record = NewRecord(caption, TByteString(), enabled);
  record.Id = id;
  InsertRecord(Count(), std::move(record));
  return this;
}

bool TMenuDesc::InsertItem(int32_t index, const UString& caption, const UString& name) {
  if (index < 0 || index > Count()) return false;
  InsertRecord(index, NewRecord(caption, TByteString::FromText(name), true));
  return true;
}

// A separator is an ordinary item whose caption is kMenuSeparatorCaption, with an empty name.
TMenuDesc* TMenuDesc::AddSeparator() { return AddItem(kMenuSeparatorCaption, TByteString()); }

bool TMenuDesc::InsertSeparator(int32_t index) { return InsertItem(index, kMenuSeparatorCaption, UString()); }

TMenuDesc* TMenuDesc::AddSubMenu(TRef<TMenuDesc> sub, const UString& caption, const UString& name, bool enabled) {
  AddItem(caption, name, enabled);
  // AddItem appended, so the new item sits at Count()-1.
  SetSubMenu(std::move(sub), Count() - 1);
  return this;
}

void TMenuDesc::DeleteOne(int32_t index) {
  // The record's submenu goes with it; moved out first so that its clean-up
  // sees a consistent list.
  TMenuItemDesc removed = std::move(fItems[static_cast<std::size_t>(index)]);
  fItems.erase(fItems.begin() + index);
  // Deleting the default item clears it, and a default behind the deletion moves down; with
  // default 4, deleting index 2 gives 3.
  if (fDefaultIndex == index)
    fDefaultIndex = -1;
  else if (fDefaultIndex > index)
    --fDefaultIndex;
}

// Tidying recurses. Items [A, -, B, -, C] with B (index 2) deleted become [A, -, -, C]. Index 2 is
// a separator after another separator, so it goes too, giving [A, -, C].
bool TMenuDesc::DeleteItem(int32_t index, bool tidySeparators) {
  if (index < 0 || index >= Count()) return false;
  const bool wasLast = index == Count() - 1;
  DeleteOne(index);
  if (!tidySeparators || fItems.empty()) return true;
  if (!wasLast) {
    if (Item(index).IsSeparator() && (index == 0 || Item(index - 1).IsSeparator())) DeleteItem(index, true);
  } else if (Item(Count() - 1).IsSeparator()) {
    DeleteItem(Count() - 1, true);
  }
  return true;
}

void TMenuDesc::Clear() {
  // Submenus are released after the list is empty, so a submenu's clean-up
  // never finds half a list.
  std::vector<TMenuItemDesc> items = std::move(fItems);
  // Puts the moved-from vector into a known empty state. The old records die when items leaves
  // scope.
  fItems.clear();
  fDefaultIndex = -1;
}

void TMenuDesc::Assign(const TMenuDesc* source) {
  // Self-assignment does nothing, and a nil source only clears the list.
  if (source == this) return;
  Clear();
  if (!source) return;
  fItems.reserve(source->fItems.capacity());
  // Only the records are copied. The title and tag are not, and the default index stays -1 from
  // Clear.
  for (const TMenuItemDesc& item : source->fItems) {
    TMenuItemDesc copy = item;
    // A submenu becomes a fresh description with the same title, filled recursively, so source and
    // copy share no submenu.
    if (item.SubMenu) {
      copy.SubMenu = MakeRef<TMenuDesc>(item.SubMenu->Title());
      copy.SubMenu->Assign(item.SubMenu.Get());
    }
    fItems.push_back(std::move(copy));
  }
}

int32_t TMenuDesc::IndexOfName(const UString& name, bool ignoreCase) const {
  // A linear scan that converts each UTF-8 name to text and returns the first match.
  for (int32_t i = 0; i < Count(); ++i) {
    const UString itemName = Item(i).Name.ToText();
    if (ignoreCase ? SameTextIgnoreCase(itemName, name) : itemName == name) return i;
  }
  return -1;
}

bool TMenuDesc::FindByName(const UString& name, int32_t& index, bool ignoreCase) const {
  index = IndexOfName(name, ignoreCase);
  return index >= 0;
}

// With 3 items, index 7 gives 2. Index -1, or any index on an empty list, gives -1.
int32_t TMenuDesc::SetterIndex(int32_t index) const noexcept {
  if (index < 0 || fItems.empty()) return -1;
  return std::min(index, Count() - 1);
}

void TMenuDesc::SetItemId(int32_t id, int32_t index) {
  index = SetterIndex(index);
  if (index >= 0) fItems[static_cast<std::size_t>(index)].Id = id;
}

void TMenuDesc::SetItemFlags(uint8_t flags, int32_t index) {
  index = SetterIndex(index);
  if (index >= 0) fItems[static_cast<std::size_t>(index)].Flags = flags;
}

void TMenuDesc::SetEnabled(bool enabled, int32_t index) {
  index = SetterIndex(index);
  if (index >= 0) fItems[static_cast<std::size_t>(index)].Disabled = enabled ? 0 : 1;
}

void TMenuDesc::SetChecked(int32_t index, bool checked, bool radio) {
  index = SetterIndex(index);
  if (index < 0) return;
  uint8_t& flags = fItems[static_cast<std::size_t>(index)].Flags;
  // Both the check and radio bits are replaced from the arguments; other flag bits are kept.
  flags = static_cast<uint8_t>((flags & ~(kMenuItemChecked | kMenuItemRadio)) | (checked ? kMenuItemChecked : 0) |
                               (radio ? kMenuItemRadio : 0));
}

bool TMenuDesc::IsChecked(int32_t index) const {
  // Uses the setter clamping, so an index past the end reports the last item.
  index = SetterIndex(index);
  return index >= 0 && (Item(index).Flags & kMenuItemChecked) != 0;
}

bool TMenuDesc::IsRadio(int32_t index) const {
  index = SetterIndex(index);
  return index >= 0 && (Item(index).Flags & kMenuItemRadio) != 0;
}

void TMenuDesc::SetSubMenu(TRef<TMenuDesc> sub, int32_t index) {
  index = SetterIndex(index);
  if (index < 0) return;  // sub is released here
  std::swap(fItems[static_cast<std::size_t>(index)].SubMenu, sub);
  // sub now holds the former submenu and releases it.
}

void TMenuDesc::SetSubMenuByName(const UString& name, TRef<TMenuDesc> sub) {
  // A missing name gives -1, which SetSubMenu ignores, so the submenu given is released.
  SetSubMenu(std::move(sub), IndexOfName(name, false));
}

void TMenuDesc::SetShortcut(uint16_t key, uint8_t modifiers, int32_t index) {
  index = SetterIndex(index);
  if (index >= 0) fItems[static_cast<std::size_t>(index)].Shortcut = MakeShortcut(key, modifiers, kModifierMask);
}

void TMenuDesc::SetShortcutText(const UString& text, int32_t index) {
  TParsedShortcut parsed;
  if (ParseShortcut(text, parsed))
    SetShortcut(parsed.Key, parsed.Modifiers, index);
  else
    ClearShortcut(index);
}

void TMenuDesc::ClearShortcut(int32_t index) {
  index = SetterIndex(index);
  if (index >= 0) fItems[static_cast<std::size_t>(index)].Shortcut = 0;
}

// With an empty list the range is -1..-1, so any index becomes -1.
void TMenuDesc::SetDefaultIndex(int32_t index) { fDefaultIndex = std::clamp(index, -1, Count() - 1); }

int32_t TMenuDesc::GetSelectedId() const {
  // fSelected is only set inside Choose.
  return fSelected >= 0 && fSelected < Count() ? Item(fSelected).Id : -1;
}

TByteString TMenuDesc::GetSelectedName() const {
  return fSelected >= 0 && fSelected < Count() ? Item(fSelected).Name : TByteString();
}

void TMenuDesc::SetTag(TRef<TRefObject> tag) {
  // The old tag is released when old leaves scope, after fTag already holds the new one.
  TRef<TRefObject> old = std::exchange(fTag, std::move(tag));
}

void TMenuDesc::AddClickHandler(TEventHandler* handler, bool recursive, int32_t tag) {
  if (!handler) return;
  SubscribeValue(kMenuItemChosen, tag, handler);
  if (!recursive) return;
  // Only submenus present now are subscribed; submenus added later are not.
  for (const TMenuItemDesc& item : fItems)
    if (item.SubMenu) item.SubMenu->AddClickHandler(handler, true, tag);
}

void TMenuDesc::Choose(TMenuDesc* desc, int32_t index) {
  if (!desc) return;
  // Keeps the description alive during dispatch even if a handler drops every other reference.
  TRef<TMenuDesc> hold = TRef<TMenuDesc>::Share(desc);
  // Saving the old value lets a nested Choose restore the outer selection.
  const int32_t saved = std::exchange(desc->fSelected, index);
  try {
    desc->Dispatch(kMenuItemChosen, desc);
  } catch (...) {
    desc->fSelected = saved;
    throw;
  }
  desc->fSelected = saved;
}

// ---- TMainMenuItem ----

void TMainMenuItem::Cleanup() {
  // DeleteMainMenuItem and ClearMainMenu null fServices before dropping their reference, so no
  // list removal happens in that case.
  if (TMenuServices* services = std::exchange(fServices, nullptr)) services->RemoveMainItem(this);
  fMenu.Reset();
  TRefObject::Cleanup();
}

void TMainMenuItem::SetCaption(const UString& text) {
  // Unchanged values return early so Update is not called for nothing.
  if (text == fCaption) return;
  fCaption = text;
  Update();
}

void TMainMenuItem::SetEnabled(bool flag) {
  if ((fEnabled != 0) == flag) return;
  fEnabled = flag ? 1 : 0;
  Update();
}

void TMainMenuItem::SetVisible(bool flag) {
  if ((fVisible != 0) == flag) return;
  fVisible = flag ? 1 : 0;
  Update();
  // Visibility changes what the bar shows, so a rebuild is requested as well.
  if (fServices) fServices->RequestRebuild();
}

void TMainMenuItem::SetMenu(TMenuDesc* desc, bool takeOwnership) {
  // Adopt takes over the caller's reference; Share adds one for the item.
  TRef<TMenuDesc> menu = takeOwnership ? TRef<TMenuDesc>::Adopt(desc) : TRef<TMenuDesc>::Share(desc);
  TRef<TMenuDesc> old = std::exchange(fMenu, std::move(menu));
  // The former description's reference is dropped before MenuChanged runs.
  old.Reset();
  MenuChanged();
}

// ---- TPopupData ----

TPopupData::TPopupData(TMenuServices* services, int32_t x, int32_t y, TRef<TMenuDesc> desc)
    : fServices(services), fX(x), fY(y), fDesc(std::move(desc)) {}

void TPopupData::Cleanup() {
  // fServices is nulled first, so the services' list no longer leads back to this pop-up.
  if (TMenuServices* services = std::exchange(fServices, nullptr)) {
    if (services->fCurrentPopup == this) services->fCurrentPopup = nullptr;
    std::erase(services->fPopupsInFlight, this);
  }
  TRefObject::Cleanup();
}

// ---- TMenuServices ----

void TMenuServices::Cleanup() {
  ClearMainMenu();
  if (fPopupEventId != 0) {
    TApplication* app = Application.load();
    // The handler is removed only from the same application it was registered on, as recorded by
    // the serial.
    if (app && app->Serial() == fPopupAppSerial)
      app->RemoveHandler(fPopupEventId, TEventCallBack::Bind<&TMenuServices::HandlePopupEvent>(this));
    fPopupEventId = 0;
  }
  // Pop-ups still queued forget these services; the queue releases them.
  for (TPopupData* popup : fPopupsInFlight) popup->fServices = nullptr;
  fPopupsInFlight.clear();
  fCurrentPopup = nullptr;
  TEventHandler::Cleanup();
}

void TMenuServices::SetHidden(bool flag) { fHidden = flag ? 1 : 0; }

// True from Popup until that pop-up's data or the services are cleaned up; HandlePopupEvent does
// not clear it.
bool TMenuServices::IsPopupOpen() { return fCurrentPopup != nullptr; }

TMainMenuItem* TMenuServices::MainItemAt(int32_t index) const noexcept {
  return index >= 0 && index < MainItemCount() ? fMainItems[static_cast<std::size_t>(index)] : nullptr;
}

void TMenuServices::Renumber(int32_t from) noexcept {
  // A negative start is treated as 0.
  for (int32_t i = std::max(from, 0); i < MainItemCount(); ++i) fMainItems[static_cast<std::size_t>(i)]->fIndex = i;
}

void TMenuServices::RemoveMainItem(TMainMenuItem* item) noexcept {
  // Reached from an item's clean-up; an item not in the list is ignored.
  auto at = std::find(fMainItems.begin(), fMainItems.end(), item);
  if (at == fMainItems.end()) return;
  const auto index = static_cast<int32_t>(at - fMainItems.begin());
  fMainItems.erase(at);
  Renumber(index);
}

TMainMenuItem* TMenuServices::InsertMainMenuItem(int32_t index, const UString& caption, TMenuDesc* desc,
                                                 bool takeOwnership) {
  // The description's reference, when handed over, is released on every
  // way out that does not store it.
  TRef<TMenuDesc> owned = takeOwnership ? TRef<TMenuDesc>::Adopt(desc) : nullptr;
  // Returning here releases owned, as the existing comment requires.
  if (index < 0 || index > MainItemCount()) return nullptr;
  // MainItemAt gives nil when index equals the count, meaning the new item goes at the end.
  TRef<TMainMenuItem> item = NewMainMenuItem(MainItemAt(index), caption, takeOwnership);
  if (!item) return nullptr;
  GrowFor(fMainItems, kFirstMainItemCapacity);
  fMainItems.insert(fMainItems.begin() + index, item.Get());
  // The list now holds the item's reference.
  TMainMenuItem* added = item.Detach();
  added->fServices = this;
  Renumber(index);
  if (takeOwnership)
    added->SetMenu(owned.Detach(), true);
  else
    added->SetMenu(desc, false);
  RequestRebuild();
  return added;
}

TMainMenuItem* TMenuServices::AddMainMenuItem(const UString& caption, TMenuDesc* desc, bool takeOwnership) {
  return InsertMainMenuItem(MainItemCount(), caption, desc, takeOwnership);
}

void TMenuServices::DeleteMainMenuItem(int32_t index) {
  TMainMenuItem* item = MainItemAt(index);
  if (!item) return;
  fMainItems.erase(fMainItems.begin() + index);
  Renumber(index);
  // Unlinked before the reference is dropped, so the item's clean-up does not search the list
  // again.
  item->fServices = nullptr;
  TRefObject::DropReference(item);
  RequestRebuild();
}

void TMenuServices::ClearMainMenu() {
  std::vector<TMainMenuItem*> items = std::move(fMainItems);
  fMainItems.clear();
  // The list is emptied and every item unlinked before any reference drops, so no clean-up meets a
  // half-cleared list.
  for (TMainMenuItem* item : items) item->fServices = nullptr;
  for (TMainMenuItem* item : items) TRefObject::DropReference(item);
}

void TMenuServices::EndUpdate() {
  // With a lock of 2, the first EndUpdate leaves 1 and does nothing. The second reaches 0 and runs
  // a pending rebuild once.
  if (--fUpdateLock == 0 && fRebuildPending) {
    fRebuildPending = 0;
    RebuildMenuBar();
  }
}

void TMenuServices::RequestRebuild() {
  // With no bracket open the bar is rebuilt at once.
  if (fUpdateLock <= 0)
    RebuildMenuBar();
  else
    fRebuildPending = 1;
}

void TMenuServices::SetMenuFlag(bool flag) {
  if ((fMenuFlag != 0) == flag) return;
  // The bracket turns the request into one rebuild at EndUpdate, and EndUpdate still runs if the
  // rebuild throws.
  BeginUpdate();
  try {
    fMenuFlag = flag ? 1 : 0;
    RequestRebuild();
  } catch (...) {
    EndUpdate();
    throw;
  }
  EndUpdate();
}

void TMenuServices::Popup(int32_t x, int32_t y, TMenuDesc* desc, bool takeOwnership) {
  // The pop-up holds one reference either way.
  TRef<TMenuDesc> held = takeOwnership ? TRef<TMenuDesc>::Adopt(desc) : TRef<TMenuDesc>::Share(desc);
  // Returning releases held, including an adopted reference.
  if (!held || held->Count() == 0) return;
  TApplication* app = Application.load();
  if (!app) return;
  const TEventCallBack handler = TEventCallBack::Bind<&TMenuServices::HandlePopupEvent>(this);
  // A new event id is registered on first use, and again when the application's serial differs.
  if (fPopupEventId == 0 || fPopupAppSerial != app->Serial()) {
    fPopupEventId = app->NewEventId();
    fPopupAppSerial = app->Serial();
    app->AddHandler(fPopupEventId, handler);
  }
  auto popup = MakeRef<TPopupData>(this, x, y, std::move(held));
  // Recorded before posting; after posting the application's queue holds the pop-up's reference.
  fPopupsInFlight.push_back(popup.Get());
  fCurrentPopup = popup.Get();
  app->PostEvent(fPopupEventId, std::move(popup));
}

void TMenuServices::HandlePopupEvent(TRefObject*, uint32_t eventId, TRefObject* data) {
  auto* popup = dynamic_cast<TPopupData*>(data);
  // Pop-ups whose services went have fServices nil and are ignored, as are items of other events.
  if (eventId != fPopupEventId || !popup || popup->fServices != this) return;
  // A window closed from inside the menu must not take these services away
  // under the running handler.
  TRef<TMenuServices> self = TRef<TMenuServices>::Share(this);
  TRef<TMenuDesc> desc = std::move(popup->fDesc);
  const uint32_t repostId = fPopupEventId;
  // Whatever the menu did, the description's reference travels on as a
  // second item, so it outlives everything the menu's dispatch touched.
  struct TRepost {
    uint32_t Id;
    TRef<TMenuDesc>& Desc;
    // Runs on normal return and during unwinding. The reposted item is a description, not a
    // TPopupData, so this handler's cast rejects it when it arrives.
    ~TRepost() {
      try {
        if (TApplication* app = Application.load()) app->PostEvent(Id, std::move(Desc));
      } catch (...) {
        // Without a queue the reference is simply released.
      }
    }
  } repost{repostId, desc};
  ShowPopupMenu(popup->fX, popup->fY, desc.Get());
  // Reached only when ShowPopupMenu returns normally.
  if (OnPopupClosed) OnPopupClosed(this);
}

// ---- The dither pattern ----

TImage* GetDitherPattern(TControlStyles* styles) {
  // Nil styles give nil; a pattern made once stays cached in the styles.
  if (!styles) return nullptr;
  if (styles->DitherPattern) return styles->DitherPattern;
  // Falls back to a fixed colour when the styles have no store.
  const TColor color = styles->Store() ? styles->Store()->RampColor(1.0f) : TColor{0xFF000000};
  auto bitmap = MakeRef<TDirectBitmap>(kDitherSize, kDitherSize, FormatA8R8G8B8);
  bitmap->FillRect(bitmap->Bounds(), kTransparentColor);
  for (int32_t y = 0; y < kDitherSize; ++y)
    for (int32_t x = y & 1; x < kDitherSize; x += 2) bitmap->FillRect({x, y, x + 1, y + 1}, color);
  // The bitmap's reference passes to the image, and the styles keep the image's reference.
  styles->DitherPattern = ImageFromBitmap(bitmap.Detach(), true, UString()).Detach();
  return styles->DitherPattern;
}

}  // namespace tamrel
