/*
 * Keeps every action's registry slot, each set's lookup tables and the menus built from them in
 * step. A set owns its actions through a chain (fHead, then each action's fNext), newest first,
 * while the id table, the name map and the 32 shortcut buckets hold plain pointers that clean-up
 * empties before the chain is released. Registry and object list both remove by moving the last
 * entry into the freed slot. A built menu item carries its action's registry index, so a choice
 * goes back through HandleEvent to that action. The main-menu helper rebuilds its bar from its
 * list whenever a menu opens.
 */
#include "app/actions/kxActions.h"

#include <algorithm>
#include <utility>

#include "core/files/kpFileUtils.h"
#include "core/text/kxStringUtils.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

// Reserved on the first registration only, so the early actions cause no regrowth.
constexpr std::size_t kFirstRegistryCapacity = 64;
// The smallest id table; it doubles from here until the id fits.
constexpr std::size_t kFirstIdTableCapacity = 32;
constexpr std::size_t kFirstListCapacity = 16;
// Keeps the low five bits of a code, one of the 32 buckets of fShortcutIndex.
constexpr uint32_t kShortcutBucketMask = 31;

// The default of a caption lookup, so that a missing key can be told from
// any translation.
constexpr char16_t kNoCaption[] = u"\\?/";

// A function-local static, so the registry exists on first use whatever the order in which other
// statics start.
std::vector<TAction*>& Registry() {
  static std::vector<TAction*> registry;
  return registry;
}

void RegisterAction(TAction* action, int32_t& index) {
  std::vector<TAction*>& registry = Registry();
  // Reserves only while the vector has never allocated.
  if (registry.capacity() == 0) registry.reserve(kFirstRegistryCapacity);
  index = static_cast<int32_t>(registry.size());
  registry.push_back(action);
}

}  // namespace

// The last action moves into the released slot, so the registry stays dense.
void DetachActionFromRegistry(TAction* action) noexcept {
  // The field is set to -1 before anything else, so a second call (set clean-up, then the action's
  // own clean-up) finds index < 0 and returns.
  const int32_t index = std::exchange(action->fRegistryIndex, -1);
  std::vector<TAction*>& registry = Registry();
  if (index < 0 || index >= static_cast<int32_t>(registry.size())) return;
  // Example: registry [A, B, C] and A at 0: C moves to slot 0, C's index becomes 0, the pop leaves
  // [C, B]. When the action is itself last, it overwrites its own slot and is popped, and no index
  // changes.
  TAction* last = registry.back();
  registry[static_cast<std::size_t>(index)] = last;
  if (last != action) last->fRegistryIndex = index;
  registry.pop_back();
}

TAction* ActionAtRegistryIndex(int32_t index) noexcept {
  const std::vector<TAction*>& registry = Registry();
  return index >= 0 && index < static_cast<int32_t>(registry.size()) ? registry[static_cast<std::size_t>(index)]
                                                                     : nullptr;
}

int32_t ActionRegistryCount() noexcept { return static_cast<int32_t>(Registry().size()); }

// ---- TAction ----

TAction::TAction(TActionsSet* set, int32_t id, const TByteString& name) : fSet(set), fId(id), fName(name) {
  // Every action has a slot from construction on; menu item ids depend on it.
  RegisterAction(this, fRegistryIndex);
}

// Detach may already have run through the set; the registry step then does nothing.
void TAction::Cleanup() {
  Detach();
  fNext.Reset();
  TRefObject::Cleanup();
}

void TAction::Detach() {
  DetachActionFromRegistry(this);
  fSet = nullptr;
  // A submenu may list this very action: letting go of it here breaks the
  // cycle.
  TRef<TActionObject> submenu = std::move(fSubmenu);
  // fSubmenu is already empty when the old submenu is released, so anything run by that release
  // finds no submenu here.
  submenu.Reset();
}

// Example: "Del, ,BkSpc" with ',' gives the parts "Del", " " and "BkSpc"; the blank part trims to
// empty and is skipped. An empty text gives one empty part and so clears the shortcuts.
void TAction::SetShortcuts(const UString& text, char16_t separator) {
  std::vector<TShortcut> codes;
  std::size_t start = 0;
  // `<=` visits the part after the last separator, even when it is empty.
  while (start <= text.size()) {
    std::size_t end = text.find(separator, start);
    if (end == UString::npos) end = text.size();
    TParsedShortcut parsed;
    const UString part = TrimRightBlanks(TrimLeftBlanks(text.substr(start, end - start)));
    if (!part.empty() && ParseShortcut(part, parsed))
      codes.push_back(MakeShortcut(parsed.Key, parsed.Modifiers, parsed.Mask));
    // Past the end once the last part is read, which ends the loop.
    start = end + 1;
  }
  fShortcuts = std::move(codes);
}

UString TAction::GetShortcutsText(char16_t separator) const {
  UString text;
  for (std::size_t i = 0; i < fShortcuts.size(); ++i) {
    if (i > 0) text += separator;
    text += ShortcutToText(fShortcuts[i]);
  }
  return text;
}

// Examples with set section "Actions" and name "Menu_File_Add": spec "=Add" gives "Add"; spec
// "Menu:Menu_File_Add" looks up key Menu_File_Add in section Menu; an empty spec looks up
// Menu_File_Add in Actions.
UString TAction::GetCaption(bool keepAmpersands) const {
  if (!fCaptionSpec.empty() && fCaptionSpec[0] == u'=') return fCaptionSpec.substr(1);
  UString section;
  UString key;
  if (const std::size_t colon = fCaptionSpec.find(u':'); colon != UString::npos) {
    section = fCaptionSpec.substr(0, colon);
    key = fCaptionSpec.substr(colon + 1);
  } else {
    section = fSet ? fSet->Section() : UString();
    key = fCaptionSpec.empty() ? fName.ToText() : fCaptionSpec;
  }
  UString text = Translate(section, key, kNoCaption);
  // Only the lookup default can equal the sentinel, so this is a missing key: "?Menu_File_Add" in
  // the example above.
  if (text == kNoCaption) return u"?" + fName.ToText();
  // Without keepAmpersands, "&File" becomes "File".
  if (!keepAmpersands) std::erase(text, u'&');
  return text;
}

void TAction::SetSubmenu(TRef<TActionObject> submenu) {
  // The old submenu stays held until the new one is stored, then is released.
  TRef<TActionObject> old = std::exchange(fSubmenu, std::move(submenu));
  old.Reset();
}

bool TAction::Update() {
  if (fSet && fSet->UpdateHandler()) {
    // Keeps the action alive while the handler runs, as the handler may drop the set's last
    // reference to it.
    TRef<TAction> hold = TRef<TAction>::Share(this);
    fSet->UpdateHandler()(fSet, this);
  }
  // With no handler, the result is just the current Disabled flag.
  return !Disabled;
}

bool TAction::Execute() {
  TRef<TAction> hold = TRef<TAction>::Share(this);
  // A disabled action neither toggles nor reaches the execute handler.
  if (!Update()) return false;
  // A toggle never reaches the execute handler; flipping Checked counts as having run.
  if (Toggle) {
    Checked = !Checked;
    return true;
  }
  if (!fSet || !fSet->ExecuteHandler()) return false;
  fSet->ExecuteHandler()(fSet, this);
  return true;
}

// ---- TActionObject and TActionsList ----

TActionObject::TActionObject(TActionsSet* set) : fSet(set) {
  // Gets its slot in the set's object list; a nil set leaves fObjectIndex at -1.
  if (set) set->AddObject(this);
}

void TActionObject::Cleanup() {
  // A set cleaned up first has already set fSet to nil, so nothing is removed from a set that is
  // gone.
  if (TActionsSet* set = std::exchange(fSet, nullptr)) set->RemoveObject(this);
  TRefObject::Cleanup();
}

TActionsList::TActionsList(TActionsSet* set) : TActionObject(set) { fEntries.reserve(kFirstListCapacity); }

void TActionsList::Cleanup() {
  // Entries are moved out first, so the list is already empty while their references are released.
  std::vector<TEntry> entries = std::move(fEntries);
  entries.clear();
  DefaultAction.Reset();
  TActionObject::Cleanup();
}

void TActionsList::Add(TAction* action, TRef<TActionObject> submenu) {
  // A nil action is stored as is and shows as a separator.
  fEntries.push_back({TRef<TAction>::Share(action), std::move(submenu)});
}

const TActionsList::TEntry* TActionsList::ItemAt(int32_t index) const noexcept {
  return index >= 0 && index < Count() ? &fEntries[static_cast<std::size_t>(index)] : nullptr;
}

// Only the first entry of the action gets the submenu; later duplicates keep theirs.
bool TActionsList::SetSubmenu(TAction* action, TRef<TActionObject> submenu) {
  for (TEntry& entry : fEntries)
    if (entry.Action.Get() == action) {
      entry.Submenu = std::move(submenu);
      return true;
    }
  return false;
}

// ---- TActionsSet ----

TActionsSet::TActionsSet(TActionsSet* parent, const UString& section) : fSection(section) {
  // Made first, so it ends last in the newest-first chain and holds id 0 in the table until an
  // action with id 0 is added.
  fUnknown = AddAction(0, u"Unknown");
  if (parent) {
    fParent = parent;
    // Only a raw pointer: the child takes itself out in its clean-up.
    parent->fChildren.push_back(this);
  }
}

void TActionsSet::Cleanup() {
  if (TActionsSet* parent = std::exchange(fParent, nullptr)) parent->RemoveChild(this);
  // Children survive the parent and see no parent afterwards.
  for (TActionsSet* child : std::exchange(fChildren, {})) child->fParent = nullptr;
  for (TActionObject* object : std::exchange(fObjects, {})) {
    // Index -1 makes a later RemoveObject on this object return at once.
    object->fSet = nullptr;
    object->fObjectIndex = -1;
  }
  // The buckets, id table and name map point at actions the chain owns, so they are cleared before
  // the chain goes.
  for (std::vector<TAction*>& bucket : fShortcutIndex) bucket.clear();
  fById.clear();
  fByName.Clear();
  fUnknown = nullptr;
  // Walked, not recursed: each action lets go of the next one first.
  TRef<TAction> action = std::move(fHead);
  while (action) {
    // Each link is moved out before Detach, so releasing one action never releases the rest of the
    // chain inside it.
    TRef<TAction> next = std::move(action->fNext);
    action->Detach();
    action = std::move(next);
  }
  TEventHandler::Cleanup();
}

void TActionsSet::RemoveChild(TActionsSet* child) noexcept { std::erase(fChildren, child); }

void TActionsSet::AddObject(TActionObject* object) {
  object->fObjectIndex = static_cast<int32_t>(fObjects.size());
  fObjects.push_back(object);
}

void TActionsSet::RemoveObject(TActionObject* object) noexcept {
  const int32_t index = object->fObjectIndex;
  object->fObjectIndex = -1;
  // Returns unless that slot still holds this object.
  if (index < 0 || index >= ObjectCount() || fObjects[static_cast<std::size_t>(index)] != object) return;
  TActionObject* last = fObjects.back();
  fObjects[static_cast<std::size_t>(index)] = last;
  // Even when last is the object itself, which the pop then drops.
  last->fObjectIndex = index;
  fObjects.pop_back();
}

TActionObject* TActionsSet::ObjectAt(int32_t index) const noexcept {
  return index >= 0 && index < ObjectCount() ? fObjects[static_cast<std::size_t>(index)] : nullptr;
}

TAction* TActionsSet::AddAction(int32_t id, const UString& name, const UString& captionSpec) {
  auto* action = new TAction(this, id, TByteString::FromText(name));
  // Prepended: FirstAction is the newest action and the unknown action comes last.
  action->fNext = std::move(fHead);
  fHead = TRef<TAction>::Adopt(action);
  // Negative ids stay out of the table but are still in the chain and the name map.
  if (id >= 0) {
    // Example: id 8196 from an empty table: 32 doubles to 16384, the first size above 8196; the
    // table only grows.
    std::size_t capacity = std::max(fById.size(), kFirstIdTableCapacity);
    while (capacity <= static_cast<std::size_t>(id)) capacity *= 2;
    if (capacity != fById.size()) fById.resize(capacity, nullptr);
    fById[static_cast<std::size_t>(id)] = action;
  }
  fByName.Replace(action->Name(), action, true);
  if (!captionSpec.empty()) action->SetCaption(captionSpec);
  return action;
}

TActionsSet* TActionsSet::SetHandlers(TActionProc execute, TActionProc update) {
  fExecute = execute;
  fUpdate = update;
  return this;
}

// A nil slot or an id outside the table falls through to the child sets, in their order, depth
// first.
TAction* TActionsSet::FindById(int32_t id) const {
  if (id >= 0 && static_cast<std::size_t>(id) < fById.size())
    if (TAction* action = fById[static_cast<std::size_t>(id)]) return action;
  for (TActionsSet* child : fChildren)
    if (TAction* action = child->FindById(id)) return action;
  return nullptr;
}

TAction* TActionsSet::FindByName(const UString& name) const {
  if (auto* action = static_cast<TAction*>(fByName.FindText(name, true))) return action;
  for (TActionsSet* child : fChildren)
    if (TAction* action = child->FindByName(name)) return action;
  return nullptr;
}

TRef<TActionsList> TActionsSet::ListFromIds(std::initializer_list<int32_t> ids) {
  auto list = MakeRef<TActionsList>(this);
  // An id that finds nothing adds nil, a separator.
  for (int32_t id : ids) list->Add(FindById(id));
  return list;
}

TRef<TActionsList> TActionsSet::ListFromNames(std::initializer_list<const char16_t*> names) {
  auto list = MakeRef<TActionsList>(this);
  for (const char16_t* name : names) {
    const UString text = name ? UString(name) : UString();
    if (text.empty() || text == kMenuSeparatorCaption) {
      list->AddSeparator();
      continue;
    }
    TAction* action = FindByName(text);
    // Unknown names still take a place, as the unknown action.
    list->Add(action ? action : fUnknown);
  }
  return list;
}

TRef<TMenuDesc> TActionsSet::MenuFromIds(std::initializer_list<int32_t> ids) {
  TRef<TActionsList> list = ListFromIds(ids);
  return BuildMenu(list.Get());
}

bool TActionsSet::LoadShortcuts(const UString& fileName, const UString& section) {
  TRef<TIniFile> document = IniLoadFileObject(fileName);
  if (!document) return false;
  TIniList* keys = IniFindSection(document.Get(), section);
  if (!keys) return false;
  // Every action is set, so one whose key is absent gets an empty text and loses its shortcuts.
  for (TAction* action = FirstAction(); action; action = action->Next())
    action->SetShortcuts(IniReadString(keys, action->Name().ToText(), UString()), u',');
  return true;
}

void TActionsSet::RebuildShortcutIndex() {
  for (std::vector<TAction*>& bucket : fShortcutIndex) bucket.clear();
  for (TAction* action = FirstAction(); action; action = action->Next())
    for (TShortcut shortcut : action->Shortcuts()) fShortcutIndex[shortcut & kShortcutBucketMask].push_back(action);
}

bool TActionsSet::RunShortcut(uint16_t key, uint8_t shift) {
  // Actions may change shortcuts at any time, so the index is never trusted.
  RebuildShortcutIndex();
  // Copied, so a handler that changes shortcuts or rebuilds the index does not disturb this loop.
  const std::vector<TAction*> bucket = fShortcutIndex[key & kShortcutBucketMask];
  for (TAction* action : bucket) {
    const auto& shortcuts = action->Shortcuts();
    const bool matches = std::any_of(shortcuts.begin(), shortcuts.end(),
                                     [&](TShortcut shortcut) { return ShortcutMatches(shortcut, key, shift); });
    // A matching but disabled action does not stop the search; the next match is tried.
    if (!matches || !action->Update()) continue;
    if (action->Toggle)
      action->Checked = !action->Checked;
    else if (fExecute)
      fExecute(this, action);
    return true;
  }
  return false;
}

bool TActionsSet::HandleShortcut(uint16_t key, uint8_t shift) {
  // Keeps the set alive through handlers that may drop it.
  TRef<TActionsSet> hold = TRef<TActionsSet>::Share(this);
  if (RunShortcut(key, shift)) return true;
  // Copied, as a handler may add or remove child sets during the walk.
  const std::vector<TActionsSet*> children = fChildren;
  for (TActionsSet* child : children)
    if (child->HandleShortcut(key, shift)) return true;
  return false;
}

void TActionsSet::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (eventId == kMenuItemChosen) {
    auto* desc = dynamic_cast<TMenuDesc*>(data);
    // A nil or non-menu data gives -1, so desc is not used when it is nil.
    const int32_t chosen = desc ? desc->Selected() : -1;
    if (chosen >= 0 && chosen < desc->Count()) {
      const int32_t command = desc->Item(chosen).Id;
      if (TAction* action = ActionAtRegistryIndex(command)) {
        // A multi-item action's items are consecutive items of one command.
        int32_t item = 0;
        // Example: the items at positions 2, 3 and 4 carry command 5; choosing 4 counts 3 and 2,
        // stops at 1, and gives item 2.
        if (action->ItemCount > 0)
          for (int32_t i = chosen - 1; i >= 0 && desc->Item(i).Id == command; --i) ++item;
        action->SelectedItem = item;
        action->Execute();
      }
    }
  }
  TEventHandler::HandleEvent(sender, eventId, data);
}

// ---- menus ----

TRef<TMenuDesc> BuildMenu(TActionsList* list) {
  if (!list) return {};
  auto desc = MakeRef<TMenuDesc>(list->Title);
  TActionsSet* handler = nullptr;
  // Separators wait for the next shown item: leading ones are dropped, a run collapses to one and
  // trailing ones never appear.
  bool separatorPending = false;
  for (int32_t i = 0; i < list->Count(); ++i) {
    const TActionsList::TEntry& entry = *list->ItemAt(i);
    TAction* action = entry.Action.Get();
    if (!action) {
      separatorPending = separatorPending || desc->Count() > 0;
      continue;
    }
    TRef<TAction> hold = entry.Action;
    // Update runs before the hidden check, so the handler can set Hidden or Disabled for this
    // build.
    const bool enabled = action->Update();
    if (action->Hidden || (!enabled && action->HideWhenDisabled)) continue;
    // Both a count and a caption procedure are needed; otherwise the action gives one item.
    const bool multiItem = action->ItemCount > 0 && action->ItemCaption;
    const int32_t itemCount = multiItem ? action->ItemCount : 1;
    // The entry's own submenu wins over the action's.
    auto* submenuList = dynamic_cast<TActionsList*>(entry.Submenu ? entry.Submenu.Get() : action->Submenu());
    for (int32_t item = 0; item < itemCount; ++item) {
      if (std::exchange(separatorPending, false)) desc->AddSeparator();
      UString caption;
      bool isDefault = false;
      if (multiItem)
        action->ItemCaption(caption, action, item, isDefault);
      else
        caption = action->GetCaption(true);
      desc->AddItem(caption, action->Name(), enabled);
      const int32_t index = desc->Count() - 1;
      // The registry index, which HandleEvent maps back to the action.
      desc->SetItemId(action->RegistryIndex(), index);
      if (action->Radio)
        desc->SetChecked(index, action->Checked, true);
      else if (action->Checked || isDefault)
        // A multi-item action's default item is its current one (the
        // language in use): it shows checked, as the drawn menu marks no
        // default item.
        desc->SetChecked(index, true, false);
      if (isDefault || action == list->DefaultAction.Get()) desc->SetDefaultIndex(index);
      if (!action->Shortcuts().empty()) {
        const TShortcut first = action->Shortcuts().front();
        // Only the first shortcut is shown in the menu.
        desc->SetShortcut(ShortcutKey(first), ShortcutModifiers(first), index);
      }
      // A submenu list that shows nothing builds to nil and attaches no submenu.
      if (TRef<TMenuDesc> submenu = BuildMenu(submenuList)) desc->SetSubMenu(std::move(submenu), index);
    }
    // The first shown action's set takes every click of this menu.
    if (!handler) handler = action->Set();
  }
  if (desc->Count() == 0) return {};
  // Each submenu subscribed its own set when it was built.
  if (handler) desc->AddClickHandler(handler, false);
  return desc;
}

// ---- TMainMenuActionsHelper ----

TMainMenuActionsHelper::TMainMenuActionsHelper(TFormServices* window, TMenuServices* menu)
    : fList(MakeRef<TActionsList>(nullptr)) {
  if (!menu && window) menu = window->GetMenuServices();
  fMenu = TRef<TMenuServices>::Share(menu);
  // The helper learns of every opening through this binding; clean-up removes it.
  if (fMenu) fMenu->OnMenuOpening = TMethod<void(TMenuServices*)>::Bind<&TMainMenuActionsHelper::MenuOpening>(this);
}

void TMainMenuActionsHelper::Cleanup() {
  // Cleared only while it still points at this helper, so a later helper's binding stays.
  if (fMenu && fMenu->OnMenuOpening == TMethod<void(TMenuServices*)>::Bind<&TMainMenuActionsHelper::MenuOpening>(this))
    fMenu->OnMenuOpening = {};
  fMenu.Reset();
  fList.Reset();
  TEventHandler::Cleanup();
}

void TMainMenuActionsHelper::AddTopItem(TAction* action, TRef<TActionsList> submenu) {
  if (!fList) return;
  fList->Add(action, std::move(submenu));
  RebuildUnlessUpdating();
}

void TMainMenuActionsHelper::SetList(TRef<TActionsList> list) {
  // A nil list becomes an empty one, so a set list is never nil.
  fList = list ? std::move(list) : MakeRef<TActionsList>(nullptr);
  RebuildUnlessUpdating();
}

void TMainMenuActionsHelper::BeginUpdate() {
  ++fUpdateCount;
  if (fMenu) fMenu->BeginUpdate();
}

void TMainMenuActionsHelper::EndUpdate() {
  // An end without a begin is ignored.
  if (fUpdateCount <= 0) return;
  --fUpdateCount;
  // Rebuilds before the menu's own end, so the changes land inside the menu's update bracket.
  if (fUpdateCount == 0) Rebuild();
  if (fMenu) fMenu->EndUpdate();
}

void TMainMenuActionsHelper::RebuildUnlessUpdating() {
  if (fUpdateCount == 0) Rebuild();
}

void TMainMenuActionsHelper::TopItemClicked(int32_t index) {
  const TActionsList::TEntry* entry = fList ? fList->ItemAt(index) : nullptr;
  if (!entry || !fMenu) return;
  TRef<TMainMenuActionsHelper> hold = TRef<TMainMenuActionsHelper>::Share(this);
  if (auto* submenu = dynamic_cast<TActionsList*>(entry->Submenu.Get())) {
    if (TMainMenuItem* item = fMenu->MainItemAt(index)) item->SetMenu(BuildMenu(submenu).Detach(), true);
  } else if (TRef<TAction> action = entry->Action) {
    action->Execute();
  }
}

// The bar cannot tell which title opens: every title's menu is built afresh,
// which costs little and keeps them all current.
void TMainMenuActionsHelper::MenuOpening(TMenuServices*) { Rebuild(); }

void TMainMenuActionsHelper::Rebuild() {
  if (!fMenu || !fList) return;
  // The helper, menu and list are held locally, as handlers called during the rebuild may replace
  // or drop them.
  TRef<TMainMenuActionsHelper> hold = TRef<TMainMenuActionsHelper>::Share(this);
  TRef<TMenuServices> menu = fMenu;
  TRef<TActionsList> list = fList;
  menu->BeginUpdate();
  // Closes the menu's update bracket on every way out, an exception included.
  struct TEnd {
    TMenuServices* Menu;
    ~TEnd() { Menu->EndUpdate(); }
  } end{menu.Get()};
  for (int32_t i = 0; i < list->Count(); ++i) {
    const TActionsList::TEntry& entry = *list->ItemAt(i);
    TRef<TAction> action = entry.Action;
    // A separator entry is always enabled and never hidden.
    const UString caption = action ? action->GetCaption(true) : UString(kMenuSeparatorCaption);
    const bool enabled = !action || action->Update();
    const bool hidden = action && (action->Hidden || (!enabled && action->HideWhenDisabled));
    const bool hasSubmenu = action && entry.Submenu;
    TRef<TMenuDesc> submenu = hasSubmenu ? BuildMenu(dynamic_cast<TActionsList*>(entry.Submenu.Get())) : nullptr;
    TMainMenuItem* item = menu->MainItemAt(i);
    // An existing title is reused; its menu is replaced only when the entry has a submenu.
    if (item) {
      item->SetCaption(caption);
      if (hasSubmenu) item->SetMenu(submenu.Detach(), true);
    } else {
      item = menu->AddMainMenuItem(caption, submenu.Detach(), true);
    }
    if (!item) continue;
    item->SetEnabled(enabled);
    item->SetVisible(!hidden);
  }
  // Titles past the list are deleted from the last one down, so lower indexes stay valid.
  for (int32_t i = menu->MainItemCount() - 1; i >= list->Count(); --i) menu->DeleteMainMenuItem(i);
}

// ---- the converter's commands ----

namespace {

struct TActionDef {
  int32_t Id;
  const char16_t* Name;
};

// In the order the set is built: later names win the name map, so the
// context menu's 8194 and 8196 are what lookups by name find.
constexpr TActionDef kConverterActions[] = {
    {kActionFile, u"Menu_File"},
    {kActionFileAdd, u"Menu_File_Add"},
    {kActionFileInfo, u"Menu_File_Info"},
    {kActionFileConvert, u"Menu_File_Convert"},
    {kActionFileExtractAudio, u"Menu_File_ExtractAudio"},
    {kActionFileExit, u"Menu_File_Exit"},
    {kActionSettings, u"Menu_Settings"},
    {kActionDarkMode, u"Menu_DarkMode"},
    {kActionDarkModeFalse, u"Menu_DarkMode_False"},
    {kActionDarkModeTrue, u"Menu_DarkMode_True"},
    {kActionLanguage, u"Menu_Language"},
    {kActionLanguageItems, u"Menu_Language_Items"},
    {kActionHelpMenu, u"Menu_Help"},
    {kActionHelpWebsite, u"Menu_Help_Website"},
    {kActionHelpAbout, u"Menu_Help_About"},
    {kActionAppMenu, u"Menu_VCMacMenu"},
    {kActionHide, u"MacMenu_HideVC"},
    {kActionHideOthers, u"MacMenu_HideOthers"},
    {kActionShowAll, u"MacMenu_ShowAll"},
    {kActionFileRemove, u"Menu_File_Remove"},
    {kActionItemExtractAudio, u"Menu_File_ExtractAudio"},
    {kActionItemInfo, u"Menu_File_Info"},
};

// These replace whatever the shortcut file gave their commands.
struct TDefaultShortcut {
  const char16_t* Name;
  const char16_t* Shortcuts;
};
constexpr TDefaultShortcut kDefaultShortcuts[] = {
    {u"Menu_File_Remove", u"Del,BkSpc"},
    {u"Menu_File_Exit", u"Ctrl+Q"},
    {u"MacMenu_HideVC", u"Ctrl+H"},
    {u"MacMenu_HideOthers", u"Alt+Ctrl+H"},
};

// Menu_Language_Items is not here: its caption stays the lookup of its name in section "Actions".
constexpr int32_t kTranslatedActions[] = {
    kActionFile,     kActionHelpMenu,       kActionSettings,       kActionFileAdd,       kActionFileInfo,
    kActionFileConvert, kActionFileExtractAudio, kActionFileExit, kActionLanguage, kActionDarkMode,
    kActionDarkModeTrue, kActionDarkModeFalse, kActionHelpWebsite, kActionHelpAbout, kActionFileRemove,
    kActionItemExtractAudio, kActionItemInfo, kActionAppMenu, kActionHide, kActionHideOthers, kActionShowAll,
};

}  // namespace

UString DefaultShortcutFile() { return GetCurrentFolder(true) + u"ShortCut.ini"; }

// Order matters: the file's shortcuts come first, the defaults then replace theirs, and the
// captions last.
TRef<TActionsSet> CreateMainMenuActions(const UString& shortcutFile) {
  auto set = MakeRef<TActionsSet>(nullptr, u"Actions");
  for (const TActionDef& def : kConverterActions) set->AddAction(def.Id, def.Name);
  // The read's result is ignored: a missing file or section leaves only the defaults.
  set->LoadShortcuts(shortcutFile, u"SortCuts");
  for (const TDefaultShortcut& shortcut : kDefaultShortcuts)
    if (TAction* action = set->FindByName(shortcut.Name)) action->SetShortcuts(shortcut.Shortcuts, u',');
  RetranslateMainMenuActions(set.Get());
  return set;
}

void RetranslateMainMenuActions(TActionsSet* set) {
  if (!set) return;
  for (int32_t id : kTranslatedActions)
    if (TAction* action = set->FindById(id)) {
      const UString name = action->Name().ToText();
      // The name is the default, so a missing translation shows the plain name rather than "?" and
      // the name.
      action->SetLiteralCaption(Translate(u"Menu", name, name));
    }
}

}  // namespace tamrel
