// The command model of the program's windows. A command is a TAction (id,
// name, caption, shortcuts, state flags) living in a TActionsSet, which
// routes key presses and menu choices to one execute handler and asks one
// update handler for the current state before every use. Menus are never
// stored: a TActionsList (actions, separators, submenus) becomes a fresh
// TMenuDesc each time it is shown (BuildMenu), and TMainMenuActionsHelper
// keeps a window's menu bar in step with a list of top-level actions.
//
// Every action sits in one process-wide registry; built menu items carry the
// action's registry index as their command id. The registry stays dense: a
// released action's slot is taken by the last registered action, so indexes
// are only good for the menus built since.
//
// CreateMainMenuActions builds the converter's set "Actions" with its ids,
// names, default shortcuts, the user's "ShortCut.ini" and the menu captions.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/containers/kxMaps.h"
#include "core/events/kxEvents.h"
#include "core/text/kxByteString.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {

class TAction;
class TActionObject;
class TActionsList;
class TActionsSet;
class TFormServices;
class TMenuDesc;
class TMenuServices;

// Run a command, or refresh its state (Disabled, Checked ...) before use.
using TActionProc = TMethod<void(TActionsSet* set, TAction* action)>;
// The caption of item `item` of a multi-item action, and whether that item
// is the menu's default, the one in use now (its entry shows checked).
using TActionItemCaptionProc = TMethod<void(UString& caption, TAction* action, int32_t item, bool& isDefault)>;

class TAction : public TRefObject {
public:
  TAction(TActionsSet* set, int32_t id, const TByteString& name);
  // Leaves the registry and releases the submenu.
  void Cleanup() override;

  int32_t RegistryIndex() const noexcept { return fRegistryIndex; }
  TAction* Next() const noexcept { return fNext.Get(); }
  TActionsSet* Set() const noexcept { return fSet; }
  int32_t Id() const noexcept { return fId; }
  const TByteString& Name() const noexcept { return fName; }
  // The name as text; empty for nil.
  static UString GetName(const TAction* action) { return action ? action->fName.ToText() : UString(); }
  const std::vector<TShortcut>& Shortcuts() const noexcept { return fShortcuts; }
  const UString& CaptionSpec() const noexcept { return fCaptionSpec; }
  TActionObject* Submenu() const noexcept { return fSubmenu.Get(); }

  // Replaces the shortcuts by the parsed parts of the text; parts that do
  // not parse are skipped.
  void SetShortcuts(const UString& text, char16_t separator);
  void SetShortcutCodes(std::vector<TShortcut> codes) { fShortcuts = std::move(codes); }
  // The shortcuts as texts ("Ctrl+Q"), joined by the separator.
  UString GetShortcutsText(char16_t separator) const;
  // "=text" is literal; "section:key" and "key" (in the set's section) are
  // translated; empty means the action's name in the set's section. A
  // missing translation shows "?" and the name.
  UString GetCaption(bool keepAmpersands) const;
  void SetCaption(const UString& spec) { fCaptionSpec = spec; }
  void SetLiteralCaption(const UString& text) { fCaptionSpec = u"=" + text; }
  void SetSubmenu(TRef<TActionObject> submenu);
  // Asks the set's update handler; true when the action is enabled.
  bool Update();
  // A toggle flips Checked; any other action goes to the set's execute
  // handler. True when it ran.
  bool Execute();

  bool Checked = false;
  bool Hidden = false;  // left out of menus; a main-menu title is hidden
  bool Radio = false;
  bool Disabled = false;
  bool HideWhenDisabled = false;
  bool Toggle = false;
  int32_t SelectedItem = 0;  // the item of a multi-item action chosen last
  int32_t ItemCount = 0;     // N > 0: one menu item per item
  TActionItemCaptionProc ItemCaption;

private:
  friend class TActionsSet;
  friend void DetachActionFromRegistry(TAction* action) noexcept;
  // The set lets go of the action: out of the registry, submenu released.
  void Detach();

  int32_t fRegistryIndex = -1;
  TRef<TAction> fNext;
  TActionsSet* fSet;  // the set owns the action; nil once it let go
  int32_t fId;
  TByteString fName;
  std::vector<TShortcut> fShortcuts;
  UString fCaptionSpec;
  TRef<TActionObject> fSubmenu;
};

// The registry: the action at an index, nil outside or for an empty slot.
TAction* ActionAtRegistryIndex(int32_t index) noexcept;
int32_t ActionRegistryCount() noexcept;

// An object that belongs to a set (it sits in the set's object list while
// both live).
class TActionObject : public TRefObject {
public:
  explicit TActionObject(TActionsSet* set);
  // Leaves the set's object list (the last object takes its place).
  void Cleanup() override;
  TActionsSet* Set() const noexcept { return fSet; }
  int32_t ObjectIndex() const noexcept { return fObjectIndex; }

private:
  friend class TActionsSet;
  TActionsSet* fSet;
  int32_t fObjectIndex = -1;
};

// An ordered list of actions, separators (nil actions) and submenus.
class TActionsList : public TActionObject {
public:
  struct TEntry {
    TRef<TAction> Action;
    TRef<TActionObject> Submenu;
  };

  explicit TActionsList(TActionsSet* set);
  void Cleanup() override;

  void Add(TAction* action, TRef<TActionObject> submenu = {});
  void AddSeparator() { Add(nullptr); }
  int32_t Count() const noexcept { return static_cast<int32_t>(fEntries.size()); }
  // Nil out of range.
  const TEntry* ItemAt(int32_t index) const noexcept;
  // The first entry of the action gets the submenu; false when the action is
  // not in the list.
  bool SetSubmenu(TAction* action, TRef<TActionObject> submenu);

  UString Title;
  TRef<TAction> DefaultAction;  // the menu's default item

private:
  std::vector<TEntry> fEntries;
};

class TActionsSet : public TEventHandler {
public:
  // Makes the unknown action (id 0, "Unknown") and joins the parent's child
  // sets.
  TActionsSet(TActionsSet* parent, const UString& section);
  // Leaves the parent, lets go of the child sets and of the lists made for
  // it (their set becomes nil), then releases every action.
  void Cleanup() override;
  // A choice from a menu built from this set runs its action.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;

  // A new action, first in the action list; the name map finds it from now
  // on (replacing an earlier action of that name).
  TAction* AddAction(int32_t id, const UString& name, const UString& captionSpec = UString());
  TActionsSet* SetHandlers(TActionProc execute, TActionProc update);

  // Here, else in the child sets depth first; nil for ids outside the table.
  TAction* FindById(int32_t id) const;
  TAction* FindByName(const UString& name) const;
  // Ids that find nothing (-1) and names that are empty or "-" give
  // separators; unknown names give the unknown action.
  TRef<TActionsList> ListFromIds(std::initializer_list<int32_t> ids);
  TRef<TActionsList> ListFromNames(std::initializer_list<const char16_t*> names);
  TRef<TMenuDesc> MenuFromIds(std::initializer_list<int32_t> ids);

  // Every action (the unknown one too) takes the shortcuts of its key in the
  // section; false when the file cannot be read or lacks the section.
  bool LoadShortcuts(const UString& fileName, const UString& section);
  // Runs the first enabled action whose shortcut matches, here or in a
  // child set; true when one ran.
  bool HandleShortcut(uint16_t key, uint8_t shift);

  const UString& Section() const noexcept { return fSection; }
  TAction* UnknownAction() const noexcept { return fUnknown; }
  TAction* FirstAction() const noexcept { return fHead.Get(); }
  TActionsSet* Parent() const noexcept { return fParent; }
  int32_t ObjectCount() const noexcept { return static_cast<int32_t>(fObjects.size()); }
  TActionObject* ObjectAt(int32_t index) const noexcept;
  const TActionProc& ExecuteHandler() const noexcept { return fExecute; }
  const TActionProc& UpdateHandler() const noexcept { return fUpdate; }

private:
  friend class TActionObject;
  void RebuildShortcutIndex();
  bool RunShortcut(uint16_t key, uint8_t shift);
  void AddObject(TActionObject* object);
  void RemoveObject(TActionObject* object) noexcept;
  void RemoveChild(TActionsSet* child) noexcept;

  TActionsSet* fParent = nullptr;
  UString fSection;
  std::vector<TAction*> fById;  // the action list owns them
  TObjMap fByName;
  TRef<TAction> fHead;
  TAction* fUnknown = nullptr;
  std::vector<TActionsSet*> fChildren;   // each leaves at its clean-up
  std::vector<TActionObject*> fObjects;  // each leaves at its clean-up
  std::array<std::vector<TAction*>, 32> fShortcutIndex;
  TActionProc fExecute;
  TActionProc fUpdate;
};

// A fresh menu for the list; nil when nothing in it is shown. The set of
// the first item's action handles the menu's choices.
TRef<TMenuDesc> BuildMenu(TActionsList* list);

// Keeps a window's menu bar in step with a list of top-level actions; the
// bar is rebuilt whenever one of its menus opens, so captions and states are
// current.
class TMainMenuActionsHelper : public TEventHandler {
public:
  // The window's menu services when none are given.
  TMainMenuActionsHelper(TFormServices* window, TMenuServices* menu);
  void Cleanup() override;

  void AddTopItem(TAction* action, TRef<TActionsList> submenu);
  void SetList(TRef<TActionsList> list);
  void Rebuild();
  // A click on top item i: a title with a submenu list gets its menu built
  // afresh; one without runs its action.
  void TopItemClicked(int32_t index);
  // The menu's update bracket; the outermost end rebuilds.
  void BeginUpdate();
  void EndUpdate();

  TActionsList* List() const noexcept { return fList.Get(); }
  TMenuServices* Menu() const noexcept { return fMenu.Get(); }

private:
  void MenuOpening(TMenuServices* sender);
  void RebuildUnlessUpdating();

  TRef<TMenuServices> fMenu;
  TRef<TActionsList> fList;
  int32_t fUpdateCount = 0;
};

// ---- the converter's commands ----

inline constexpr int32_t kActionHelpMenu = 32;
inline constexpr int32_t kActionAppMenu = 1024;
inline constexpr int32_t kActionHide = 1025;
inline constexpr int32_t kActionHideOthers = 1026;
inline constexpr int32_t kActionShowAll = 1027;
inline constexpr int32_t kActionFile = 4096;
inline constexpr int32_t kActionFileInfo = 4097;
inline constexpr int32_t kActionFileAdd = 4098;
inline constexpr int32_t kActionFileConvert = 4099;
inline constexpr int32_t kActionFileExtractAudio = 4100;
inline constexpr int32_t kActionHelpWebsite = 4129;
inline constexpr int32_t kActionHelpAbout = 4131;
inline constexpr int32_t kActionSettings = 6144;
inline constexpr int32_t kActionLanguage = 6400;
inline constexpr int32_t kActionLanguageItems = 6528;
inline constexpr int32_t kActionDarkMode = 6656;
inline constexpr int32_t kActionDarkModeTrue = 6657;
inline constexpr int32_t kActionDarkModeFalse = 6658;
inline constexpr int32_t kActionFileExit = 8191;
inline constexpr int32_t kActionFileRemove = 8193;
// The file list's context menu: the item under the mouse.
inline constexpr int32_t kActionItemInfo = 8194;
inline constexpr int32_t kActionItemExtractAudio = 8196;

// "ShortCut.ini" in the current folder.
UString DefaultShortcutFile();
// The set "Actions" with the converter's commands; the shortcut file may
// add shortcuts, but the defaults of Remove, Exit, Hide and Hide others
// always win.
TRef<TActionsSet> CreateMainMenuActions(const UString& shortcutFile = DefaultShortcutFile());
// The literal captions from the current language's section "Menu".
void RetranslateMainMenuActions(TActionsSet* set);

}  // namespace tamrel
