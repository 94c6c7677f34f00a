// Commands, shortcuts and menus: the converter's set with a shortcut file
// written by the test, menus built from lists, key and menu routing through
// sets and child sets, the dense registry, and a window's menu bar kept by
// TMainMenuActionsHelper over the Linux menu services (without a window).
#include "app/actions/kxActions.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "formats/local/kxLocal.h"
#include "platform/menus/linuxMenuServices.h"
#include "slides/objects/ZylActionTypes.h"
#include "tests/app/ScopedTranslations.h"
#include "tests/core/TestFolder.h"
#include "tests/core/TextHelpers.h"
#include "ui/menus/kxMenuServices.h"

namespace tamrel {
namespace {

// Records what the set's handlers were asked, and disables or hides the
// actions whose ids the test lists.
struct TRecorder {
  std::vector<int32_t> Executed;
  std::vector<int32_t> Disabled;
  int32_t Updates = 0;

  static void Execute(TRecorder* self, TActionsSet*, TAction* action) { self->Executed.push_back(action->Id()); }
  static void Update(TRecorder* self, TActionsSet*, TAction* action) {
    ++self->Updates;
    action->Disabled = std::find(self->Disabled.begin(), self->Disabled.end(), action->Id()) != self->Disabled.end();
  }
  void Attach(TActionsSet* set) {
    set->SetHandlers(TActionProc::Of<&TRecorder::Execute>(this), TActionProc::Of<&TRecorder::Update>(this));
  }
};

std::vector<std::string> Captions(const TMenuDesc* desc) {
  std::vector<std::string> captions;
  for (int32_t i = 0; desc && i < desc->Count(); ++i) captions.push_back(Narrow(desc->Item(i).Caption));
  return captions;
}

class ConverterActionsTest : public TestFolder {};

TEST_F(ConverterActionsTest, ShortcutFileAddsShortcutsButTheFourDefaultsAlwaysWin) {
  MakeFile("ShortCut.ini",
           "[SortCuts]\r\n"
           "Menu_File_Exit=Ctrl+W\r\n"
           "Menu_File_Info=Ctrl+I\r\n"
           "Menu_File_Add=Ctrl+O, Bogus+X,,Ctrl+Shift+O,\r\n"
           "Menu_File_Remove=Ctrl+R\r\n");
  TRef<TActionsSet> set = CreateMainMenuActions(Path("ShortCut.ini"));

  struct TCase {
    int32_t Id;
    const char* Shortcuts;
  };
  for (const TCase& expected : {TCase{kActionFileExit, "Ctrl+Q"}, TCase{kActionFileInfo, "Ctrl+I"},
                                TCase{kActionItemInfo, "Ctrl+I"}, TCase{kActionFileAdd, "Ctrl+O|Ctrl+Shift+O"},
                                TCase{kActionFileRemove, "Del|BkSpc"}, TCase{kActionHide, "Ctrl+H"},
                                TCase{kActionHideOthers, "Ctrl+Alt+H"}, TCase{kActionFileConvert, ""}}) {
    TAction* action = set->FindById(expected.Id);
    ASSERT_NE(action, nullptr) << expected.Id;
    EXPECT_EQ(Narrow(action->GetShortcutsText(u'|')), expected.Shortcuts) << expected.Id;
  }
}

TEST_F(ConverterActionsTest, WithoutAUsableShortcutFileOnlyTheFourDefaultsAreSet) {
  MakeFile("NoSection.ini", "[Other]\r\nMenu_File_Info=Ctrl+I\r\n");
  std::filesystem::create_directory(Native("Folder.ini"));
  for (const char* file : {"Missing.ini", "NoSection.ini", "Folder.ini"}) {
    TRef<TActionsSet> set = CreateMainMenuActions(Path(file));
    int32_t withShortcuts = 0;
    for (TAction* action = set->FirstAction(); action; action = action->Next())
      if (!action->Shortcuts().empty()) ++withShortcuts;
    EXPECT_EQ(withShortcuts, 4) << file;
    EXPECT_EQ(Narrow(set->FindById(kActionFileExit)->GetShortcutsText(u',')), "Ctrl+Q") << file;
    EXPECT_FALSE(set->LoadShortcuts(Path(file), u"SortCuts")) << file;
  }
}

TEST_F(ConverterActionsTest, IdsNamesCreationOrderAndMenuCaptions) {
  ScopedTranslations texts({{u"Menu/Menu_File_Exit", u"&Quit"}, {u"Menu/Menu_Help_About", u"About…"}});
  TRef<TActionsSet> set = CreateMainMenuActions(Path("none.ini"));
  // Newest first: the reverse of the creation order, after the unknown action.
  std::vector<int32_t> ids;
  for (TAction* action = set->FirstAction(); action; action = action->Next()) ids.push_back(action->Id());
  const std::vector<int32_t> expected = {8194, 8196, 8193, 1027, 1026, 1025, 1024, 4131, 4129, 32,   6528, 6400,
                                         6657, 6658, 6656, 6144, 8191, 4100, 4099, 4097, 4098, 4096, 0};
  EXPECT_EQ(ids, expected);
  // Lookups by name find the context menu's commands.
  EXPECT_EQ(set->FindByName(u"menu_file_info")->Id(), kActionItemInfo);
  EXPECT_EQ(set->FindByName(u"Menu_File_ExtractAudio")->Id(), kActionItemExtractAudio);
  EXPECT_EQ(set->FindByName(u"NoSuchCommand"), nullptr);
  EXPECT_EQ(set->FindById(-1), nullptr);
  EXPECT_EQ(set->FindById(100000), nullptr);
  // The help menu's id lives beside the slide engine's help command, which
  // this unit also sees.
  EXPECT_EQ(Narrow(TAction::GetName(set->FindById(kActionHelpMenu))), "Menu_Help");
  EXPECT_NE(static_cast<int32_t>(kActionHelp), kActionHelpMenu);
  // Captions are literal texts of "Menu", the name where it has none; the
  // language items are the only command left to its callback.
  EXPECT_EQ(Narrow(set->FindById(kActionFileExit)->GetCaption(false)), "&Quit");
  EXPECT_EQ(set->FindById(kActionHelpAbout)->GetCaption(false), u"About…");
  EXPECT_EQ(Narrow(set->FindById(kActionFileConvert)->GetCaption(false)), "Menu_File_Convert");
  EXPECT_EQ(Narrow(set->FindById(kActionLanguageItems)->GetCaption(false)), "?Menu_Language_Items");
}

TEST(ActionCaptions, LiteralKeepsAmpersandsTranslatedLosesThemUnlessKept) {
  ScopedTranslations texts({{u"Test/Open", u"&Open && go"}, {u"Other/Key", u"O&ther"}});
  auto set = MakeRef<TActionsSet>(nullptr, u"Test");
  TAction* literal = set->AddAction(1, u"Literal", u"=Save & Exit");
  TAction* byName = set->AddAction(2, u"Open");
  TAction* byKey = set->AddAction(3, u"Anything", u"Open");
  TAction* bySection = set->AddAction(4, u"Third", u"Other:Key");
  TAction* missing = set->AddAction(5, u"Missing");
  struct TCase {
    TAction* Action;
    bool Keep;
    const char* Caption;
  };
  for (const TCase& c : {TCase{literal, false, "Save & Exit"}, TCase{byName, false, "Open  go"},
                         TCase{byName, true, "&Open && go"}, TCase{byKey, false, "Open  go"},
                         TCase{bySection, false, "Other"}, TCase{missing, false, "?Missing"}})
    EXPECT_EQ(Narrow(c.Action->GetCaption(c.Keep)), c.Caption) << Narrow(c.Action->Name().ToText());
}

TEST(ActionMenus, SeparatorsAtTheEdgesAndDoubledOnesVanish) {
  auto set = MakeRef<TActionsSet>(nullptr, u"Test");
  TRecorder recorder;
  recorder.Attach(set.Get());
  set->AddAction(1, u"One", u"=One");
  set->AddAction(2, u"Two", u"=Two");
  set->AddAction(3, u"Hidden", u"=Hidden")->Hidden = true;
  TAction* gone = set->AddAction(4, u"Gone", u"=Gone");
  gone->HideWhenDisabled = true;
  set->AddAction(5, u"Greyed", u"=Greyed");
  recorder.Disabled = {4, 5};

  struct TCase {
    std::initializer_list<int32_t> Ids;
    std::vector<std::string> Captions;
  };
  for (const TCase& c : {TCase{{-1, 1, -1, -1, 2, -1, 3}, {"One", "-", "Two"}},
                         TCase{{-1, -1, 1, -1, 4, -1, 2}, {"One", "-", "Two"}},
                         TCase{{1, -1, 4, 3, -1}, {"One"}},
                         TCase{{5, 1}, {"Greyed", "One"}}}) {
    TRef<TMenuDesc> menu = set->MenuFromIds(c.Ids);
    EXPECT_EQ(Captions(menu.Get()), c.Captions);
  }
  TRef<TMenuDesc> greyed = set->MenuFromIds({5});
  EXPECT_TRUE(greyed->Item(0).Disabled);
  EXPECT_EQ(set->MenuFromIds({-1, 3, 4, -1}), nullptr) << "nothing shown: no menu";
}

TEST(ActionMenus, ItemsCarryRegistryIndexMarksShortcutDefaultAndSubmenus) {
  auto set = MakeRef<TActionsSet>(nullptr, u"Test");
  TAction* plain = set->AddAction(1, u"Plain", u"=Plain");
  plain->SetShortcuts(u"Ctrl+P,Ctrl+Shift+P", u',');
  TAction* checked = set->AddAction(2, u"Checked", u"=Checked");
  checked->Checked = true;
  TAction* radioOn = set->AddAction(3, u"RadioOn", u"=On");
  radioOn->Radio = radioOn->Checked = true;
  TAction* radioOff = set->AddAction(4, u"RadioOff", u"=Off");
  radioOff->Radio = true;
  TAction* parent = set->AddAction(5, u"Parent", u"=Parent");
  parent->SetSubmenu(set->ListFromIds({1}));

  TRef<TActionsList> list = set->ListFromIds({1, 2, 3, 4, 5});
  list->Title = u"Title";
  list->DefaultAction = TRef<TAction>::Share(checked);
  TRef<TMenuDesc> menu = BuildMenu(list.Get());
  ASSERT_EQ(menu->Count(), 5);
  EXPECT_EQ(Narrow(menu->Title()), "Title");
  EXPECT_EQ(menu->Item(0).Id, plain->RegistryIndex());
  EXPECT_EQ(Narrow(menu->Item(0).Name.ToText()), "Plain");
  EXPECT_EQ(menu->Item(0).Shortcut, MakeShortcut('P', kModifierCtrl, kModifierMask)) << "the first shortcut";
  EXPECT_EQ(menu->Item(0).Flags, 0);
  EXPECT_EQ(menu->Item(1).Flags, kMenuItemChecked);
  EXPECT_EQ(menu->Item(2).Flags, kMenuItemChecked | kMenuItemRadio);
  EXPECT_EQ(menu->Item(3).Flags, kMenuItemRadio);
  EXPECT_EQ(menu->DefaultIndex(), 1);
  ASSERT_NE(menu->Item(4).SubMenu, nullptr) << "the action's own submenu";
  EXPECT_EQ(Captions(menu->Item(4).SubMenu.Get()), std::vector<std::string>{"Plain"});

  // A list entry's own submenu wins over the action's.
  auto withOwn = MakeRef<TActionsList>(set.Get());
  withOwn->Add(parent, set->ListFromIds({2}));
  TRef<TMenuDesc> own = BuildMenu(withOwn.Get());
  EXPECT_EQ(Captions(own->Item(0).SubMenu.Get()), std::vector<std::string>{"Checked"});
}

void LanguageCaption(UString& caption, TAction*, int32_t item, bool& isDefault) {
  static const char16_t* const kNames[] = {u"English", u"Deutsch", u"Русский"};
  caption = kNames[item];
  isDefault = item == 1;
}

TEST(ActionMenus, ChoosingRunsTheActionAndTellsAMultiItemActionWhichItem) {
  auto set = MakeRef<TActionsSet>(nullptr, u"Test");
  TRecorder recorder;
  recorder.Attach(set.Get());
  set->AddAction(1, u"First", u"=First");
  TAction* languages = set->AddAction(2, u"Languages");
  languages->ItemCount = 3;
  languages->ItemCaption = TActionItemCaptionProc::Of<&LanguageCaption>();
  TAction* toggle = set->AddAction(3, u"Toggle", u"=Toggle");
  toggle->Toggle = true;

  TRef<TMenuDesc> menu = set->MenuFromIds({1, -1, 2, 3});
  ASSERT_EQ(menu->Count(), 6);
  EXPECT_EQ(Narrow(menu->Item(0).Caption), "First");
  EXPECT_TRUE(menu->Item(1).IsSeparator());
  EXPECT_EQ(Narrow(menu->Item(2).Caption), "English");
  EXPECT_EQ(Narrow(menu->Item(3).Caption), "Deutsch");
  EXPECT_EQ(menu->Item(4).Caption, u"Русский");
  EXPECT_EQ(menu->Item(2).Id, menu->Item(4).Id);
  // The caption proc's item is the menu's default and shows checked.
  EXPECT_EQ(menu->DefaultIndex(), 3);
  EXPECT_EQ(menu->Item(2).Flags, 0u);
  EXPECT_EQ(menu->Item(3).Flags, kMenuItemChecked);
  EXPECT_EQ(menu->Item(4).Flags, 0u);

  TMenuDesc::Choose(menu.Get(), 4);
  EXPECT_EQ(languages->SelectedItem, 2);
  TMenuDesc::Choose(menu.Get(), 0);
  EXPECT_EQ(recorder.Executed, (std::vector<int32_t>{2, 1}));
  TMenuDesc::Choose(menu.Get(), 5);
  EXPECT_TRUE(toggle->Checked) << "a toggle only flips";
  EXPECT_EQ(recorder.Executed.size(), 2u);

  // A disabled action does not run from a menu built while it was enabled.
  recorder.Disabled = {1};
  TMenuDesc::Choose(menu.Get(), 0);
  EXPECT_EQ(recorder.Executed.size(), 2u);
}

TEST(ActionRegistry, ReleasedSlotsAreTakenByTheLastActionAndStaleChoicesDoNothing) {
  const int32_t before = ActionRegistryCount();
  auto first = MakeRef<TActionsSet>(nullptr, u"A");
  first->AddAction(1, u"A1");
  auto second = MakeRef<TActionsSet>(nullptr, u"B");
  TRecorder recorder;
  recorder.Attach(second.Get());
  std::vector<TAction*> kept;
  for (int32_t id = 1; id <= 4; ++id) kept.push_back(second->AddAction(id, u"B" + std::u16string(1, u'0' + id)));
  EXPECT_EQ(ActionRegistryCount(), before + 7);
  TRef<TMenuDesc> stale = second->MenuFromIds({4});
  const int32_t staleIndex = kept.back()->RegistryIndex();

  first.Reset();
  EXPECT_EQ(ActionRegistryCount(), before + 5);
  for (TAction* action : kept) EXPECT_EQ(ActionAtRegistryIndex(action->RegistryIndex()), action);
  EXPECT_LT(kept.back()->RegistryIndex(), staleIndex) << "the last action moved into a released slot";
  EXPECT_EQ(ActionAtRegistryIndex(staleIndex), nullptr);
  TMenuDesc::Choose(stale.Get(), 0);
  EXPECT_TRUE(recorder.Executed.empty());

  second.Reset();
  EXPECT_EQ(ActionRegistryCount(), before);
}

TEST(ActionShortcuts, FirstEnabledMatchRunsHereOrInAChildSet) {
  auto parent = MakeRef<TActionsSet>(nullptr, u"Parent");
  auto child = MakeRef<TActionsSet>(parent.Get(), u"Child");
  TRecorder parentRecorder;
  TRecorder childRecorder;
  parentRecorder.Attach(parent.Get());
  childRecorder.Attach(child.Get());
  parent->AddAction(1, u"Quit")->SetShortcuts(u"Ctrl+Q", u',');
  parent->AddAction(2, u"AlsoQuit")->SetShortcuts(u"Ctrl+Q", u',');
  TAction* toggle = parent->AddAction(3, u"Toggle");
  toggle->Toggle = true;
  toggle->SetShortcuts(u"Ctrl+T", u',');
  child->AddAction(10, u"Delete")->SetShortcuts(u"Del,BkSpc", u',');
  // 'A' (65) and code 97 share a bucket of the shortcut index.
  child->AddAction(11, u"Other")->SetShortcuts(u"Ctrl+A", u',');

  EXPECT_EQ(parent->FindByName(u"delete")->Id(), 10) << "names are found in child sets";
  EXPECT_EQ(parent->FindById(11)->Name().ToText(), u"Other");

  parentRecorder.Disabled = {2};  // the newest match is disabled: the next one runs
  EXPECT_TRUE(parent->HandleShortcut('Q', kModifierCtrl));
  EXPECT_EQ(parentRecorder.Executed, std::vector<int32_t>{1});
  EXPECT_TRUE(parent->HandleShortcut(kKeyBackSpace, 0));
  EXPECT_EQ(childRecorder.Executed, std::vector<int32_t>{10});
  EXPECT_TRUE(parent->HandleShortcut('T', kModifierCtrl));
  EXPECT_TRUE(toggle->Checked);

  struct TKey {
    uint16_t Key;
    uint8_t Shift;
  };
  for (const TKey& key : {TKey{'Q', 0}, TKey{'Q', kModifierCtrl | kModifierShift}, TKey{'W', kModifierCtrl},
                          TKey{'A' + 32, kModifierCtrl}, TKey{kKeyDelete, kModifierAlt}})
    EXPECT_FALSE(parent->HandleShortcut(key.Key, key.Shift)) << key.Key << "/" << int(key.Shift);
  EXPECT_EQ(parentRecorder.Executed.size(), 1u);
  EXPECT_EQ(childRecorder.Executed.size(), 1u);

  // A child released first leaves its parent.
  child.Reset();
  EXPECT_FALSE(parent->HandleShortcut(kKeyDelete, 0));
}

// ---- the menu bar ----

class MainMenuHelperTest : public ::testing::Test {
protected:
  void SetUp() override {
    services = MakeRef<TLinuxMenuServices>(nullptr, nullptr);
    set = MakeRef<TActionsSet>(nullptr, u"Test");
    recorder.Attach(set.Get());
    file = set->AddAction(1, u"File", u"=&File");
    help = set->AddAction(2, u"Help", u"=Help");
    set->AddAction(10, u"Exit", u"=Exit");
    set->AddAction(11, u"Tidy", u"=Tidy")->HideWhenDisabled = true;
    set->AddAction(20, u"About", u"=About");
    help->HideWhenDisabled = true;
    helper = MakeRef<TMainMenuActionsHelper>(nullptr, services.Get());
    helper->BeginUpdate();
    helper->AddTopItem(file, set->ListFromIds({10, -1, 11}));
    helper->AddTopItem(help, set->ListFromIds({20}));
    helper->EndUpdate();
  }
  void TearDown() override {
    helper.Reset();
    services.Reset();
    set.Reset();
  }
  TMenuDesc* MenuOf(int32_t title) { return services->MainItemAt(title)->Menu(); }
  void OpenTitle(int32_t title) {
    services->ItemClicked(dynamic_cast<TLinuxMainMenuItem*>(services->MainItemAt(title))->Item());
  }

  TRef<TLinuxMenuServices> services;
  TRef<TActionsSet> set;
  TRecorder recorder;
  TAction* file = nullptr;
  TAction* help = nullptr;
  TRef<TMainMenuActionsHelper> helper;
};

TEST_F(MainMenuHelperTest, TitlesFollowTheListAndDisabledHideWhenDisabledGoes) {
  ASSERT_EQ(services->MainItemCount(), 2);
  EXPECT_EQ(Narrow(services->MainItemAt(0)->Caption()), "&File");
  EXPECT_EQ(Narrow(services->MainMenu()->EntryAt(0)->Title), "File");
  EXPECT_EQ(Captions(MenuOf(0)), (std::vector<std::string>{"Exit", "-", "Tidy"}));

  recorder.Disabled = {2, 11};
  helper->Rebuild();
  EXPECT_EQ(Captions(MenuOf(0)), std::vector<std::string>{"Exit"}) << "no trailing separator";
  EXPECT_FALSE(services->MainItemAt(1)->Visible());
  EXPECT_TRUE(services->MainMenu()->EntryAt(1)->Hidden) << "the bar title is hidden";

  // Choosing from a title's menu runs the command.
  TMenuDesc::Choose(MenuOf(0), 0);
  EXPECT_EQ(recorder.Executed, std::vector<int32_t>{10});

  // A shorter list releases the surplus titles.
  auto shorter = MakeRef<TActionsList>(set.Get());
  shorter->Add(file, set->ListFromIds({10}));
  helper->SetList(shorter);
  EXPECT_EQ(services->MainItemCount(), 1);
}

TEST_F(MainMenuHelperTest, ATitlesMenuIsBuiltAfreshOnEveryOpen) {
  TMenuDesc* before = MenuOf(0);
  recorder.Disabled = {11};
  set->FindById(10)->SetLiteralCaption(u"Quit");
  const int32_t updates = recorder.Updates;
  OpenTitle(0);
  EXPECT_GT(recorder.Updates, updates);
  EXPECT_NE(MenuOf(0), before);
  EXPECT_EQ(Captions(MenuOf(0)), std::vector<std::string>{"Quit"});
  recorder.Disabled = {};
  OpenTitle(0);
  EXPECT_EQ(Captions(MenuOf(0)), (std::vector<std::string>{"Quit", "-", "Tidy"}));

  // A click on a title: its menu afresh, or the action of a title without one.
  recorder.Disabled = {11};
  helper->TopItemClicked(0);
  EXPECT_EQ(Captions(MenuOf(0)), std::vector<std::string>{"Quit"});
  TAction* plain = set->AddAction(30, u"Plain", u"=Plain");
  helper->AddTopItem(plain, nullptr);
  helper->TopItemClicked(2);
  EXPECT_EQ(recorder.Executed, std::vector<int32_t>{30});
  helper->TopItemClicked(7);  // no such title

  // Once the helper is gone, opening leaves the menu as it is.
  helper.Reset();
  EXPECT_FALSE(services->OnMenuOpening);
}

}  // namespace
}  // namespace tamrel
