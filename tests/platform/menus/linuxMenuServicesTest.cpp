// The menu model without windows: menus mirrored from descriptions, the
// key-equivalent table, key equivalents choosing items, the modal state of
// the bar, and where a context menu opens.
#include "platform/menus/linuxMenuServices.h"

#include <gtest/gtest.h>

#include <vector>

#include "ui/input/kxInputTypes.h"

namespace tamrel {
namespace {

// Records the selected index of every choice on a description.
class TChoiceRecorder : public TEventHandler {
public:
  // Any other event is ignored; -2 marks a choice whose data is not a menu description.
  void HandleEvent(TRefObject*, int32_t eventId, TRefObject* data) override {
    if (eventId != kMenuItemChosen) return;
    auto* desc = dynamic_cast<TMenuDesc*>(data);
    Choices.push_back(desc ? desc->Selected() : -2);
  }
  std::vector<int32_t> Choices;
};

// A caption equal to the separator caption becomes a separator; any other caption is added as an
// item, with the caption passed twice.
TRef<TMenuDesc> Desc(std::initializer_list<const char16_t*> captions) {
  auto desc = MakeRef<TMenuDesc>();
  for (const char16_t* caption : captions) {
    if (UString(caption) == kMenuSeparatorCaption)
      desc->AddSeparator();
    else
      desc->AddItem(caption, UString(caption));
  }
  return desc;
}

// Narrowed to uint8_t to match the modifier fields used below.
constexpr uint8_t kCtrl = kModifierCtrl;

TEST(LinuxMenuFill, ShorterDescriptionTrimsAndSameDescriptionKeepsObjects) {
  auto menu = MakeRef<TLinuxMenu>(true);
  // The ampersand marks a mnemonic and is stripped from the entry's Title.
  TRef<TMenuDesc> longer = Desc({u"&Open", u"-", u"Save", u"Quit"});
  menu->Fill(longer.Get(), {});
  ASSERT_EQ(menu->Count(), 4);
  ASSERT_EQ(menu->Entries().size(), 4u);
  EXPECT_EQ(menu->EntryAt(0)->Title, u"Open");
  EXPECT_TRUE(menu->EntryAt(1)->IsSeparator());

  // Pointers are saved so that later fills can be checked for reusing the same objects.
  std::vector<TLinuxMenuItem*> items;
  std::vector<TMenuEntry*> entries;
  for (int32_t i = 0; i < 2; ++i) {
    items.push_back(menu->ItemAt(i));
    entries.push_back(menu->EntryAt(i));
  }
  TRef<TMenuDesc> shorter = Desc({u"&Open", u"-"});
  // Filling with a shorter description trims both the items and the entries; position 2 no longer
  // exists.
  menu->Fill(shorter.Get(), {});
  EXPECT_EQ(menu->Count(), 2);
  EXPECT_EQ(menu->Entries().size(), 2u);
  EXPECT_EQ(menu->ItemAt(2), nullptr);

  // A second fill with the same description keeps every item and entry object.
  menu->Fill(shorter.Get(), {});
  for (int32_t i = 0; i < 2; ++i) {
    EXPECT_EQ(menu->ItemAt(i), items[i]) << i;
    EXPECT_EQ(menu->EntryAt(i), entries[i]) << i;
  }
  EXPECT_EQ(menu->Description(), shorter.Get());
}

TEST(LinuxMenuFill, PositionSwapsBetweenItemAndSeparator) {
  auto menu = MakeRef<TLinuxMenu>(true);
  TRef<TMenuDesc> items = Desc({u"A", u"B", u"C"});
  TRef<TMenuDesc> withSeparator = Desc({u"A", u"-", u"C"});
  menu->Fill(items.Get(), {});
  TLinuxMenuItem* item = menu->ItemAt(1);
  // Held, so that no later entry can be made at its address.
  const TRef<TMenuEntry> plain = TRef<TMenuEntry>::Share(menu->EntryAt(1));
  TMenuEntry* first = menu->EntryAt(0);

  // The item at position 1 survives the swap, but its entry is replaced by a separator entry and
  // its Flags are cleared.
  menu->Fill(withSeparator.Get(), {});
  EXPECT_EQ(menu->ItemAt(1), item);
  ASSERT_NE(menu->EntryAt(1), nullptr);
  EXPECT_TRUE(menu->EntryAt(1)->IsSeparator());
  EXPECT_TRUE(item->IsSeparator());
  EXPECT_EQ(item->Flags, 0);
  EXPECT_EQ(menu->EntryAt(0), first);
  EXPECT_EQ(plain->Owner, nullptr) << "the replaced entry forgets its item";

  // Swapping back gives position 1 a fresh item entry owned by the same item, not the held one.
  menu->Fill(items.Get(), {});
  ASSERT_NE(menu->EntryAt(1), nullptr);
  EXPECT_FALSE(menu->EntryAt(1)->IsSeparator());
  EXPECT_NE(menu->EntryAt(1), plain.Get()) << "a separator's position gets a new item entry back";
  EXPECT_EQ(menu->EntryAt(1)->Owner, item);
  EXPECT_EQ(menu->EntryAt(1)->Title, u"B");
}

TEST(LinuxMenuFill, SubmenusOnlyForNonEmptyDescriptions) {
  auto desc = Desc({u"Plain", u"Parent"});
  desc->SetShortcut('P', kCtrl, 0);
  desc->SetShortcut('Q', kCtrl, 1);
  // An empty submenu description produces no submenu, so item 0 stays plain and keeps its Ctrl+P
  // shortcut.
  desc->SetSubMenu(MakeRef<TMenuDesc>(), 0);  // empty
  desc->SetSubMenu(Desc({u"Child 1", u"Child 2"}), 1);
  desc->SetEnabled(false, 0);
  desc->SetChecked(1, true, false);
  auto menu = MakeRef<TLinuxMenu>(true);
  menu->Fill(desc.Get(), {});

  TLinuxMenuItem* plain = menu->ItemAt(0);
  EXPECT_EQ(plain->SubMenu(), nullptr);
  EXPECT_EQ(ShortcutKey(plain->Shortcut), 'P');
  EXPECT_EQ(plain->Entry()->Shortcut, plain->Shortcut);
  EXPECT_FALSE(plain->Entry()->Enabled);

  TLinuxMenuItem* parent = menu->ItemAt(1);
  ASSERT_NE(parent->SubMenu(), nullptr);
  // An item with a submenu shows no shortcut, and the submenu's OwnerEntry links back to that
  // item's entry.
  EXPECT_EQ(parent->Shortcut, 0u);
  EXPECT_EQ(parent->SubMenu()->Count(), 2);
  EXPECT_EQ(parent->SubMenu()->OwnerEntry, parent->Entry());
  EXPECT_TRUE(parent->Entry()->Checked);

  // The submenu empties: the item becomes plain and takes its shortcut.
  desc->SetSubMenu(MakeRef<TMenuDesc>(), 1);
  menu->Fill(desc.Get(), {});
  EXPECT_EQ(parent->SubMenu(), nullptr);
  EXPECT_EQ(ShortcutKey(parent->Shortcut), 'Q');
}

TEST(LinuxMenuFill, ReleasedDescriptionIsForgotten) {
  auto menu = MakeRef<TLinuxMenu>(true);
  TRef<TMenuDesc> desc = Desc({u"A"});
  menu->Fill(desc.Get(), {});
  // The menu does not keep its description alive: once the last reference goes, Description() is
  // null.
  desc.Reset();
  EXPECT_EQ(menu->Description(), nullptr);
  // A click on an item of a menu without description does nothing.
  auto services = MakeRef<TLinuxMenuServices>(nullptr, nullptr);
  // Passes as long as the click does not crash.
  services->ItemClicked(menu->ItemAt(0));
}

TEST(LinuxMenuHelpers, StripAmpersands) {
  const struct {
    const char16_t* In;
    const char16_t* Out;
  } cases[] = {{u"&File", u"File"}, {u"Save && Quit", u"Save  Quit"}, {u"&&", u""}, {u"Plain", u"Plain"}, {u"", u""}};
  for (const auto& c : cases) EXPECT_EQ(StripAmpersands(c.In), UString(c.Out));
}

TEST(LinuxMenuHelpers, KeyEquivalentTable) {
  const struct {
    uint16_t Code;
    char32_t Expected;
  } cases[] = {{0, 0},          {13, 0},          {32, 0},          {33, 0xF72C}, {34, 0xF72D}, {37, 0xF702},
               {38, 0xF700},    {39, 0xF703},     {40, 0xF701},     {45, 0xF727}, {46, 0xF728}, {48, U'0'},
               {57, U'9'},      {65, U'a'},       {90, U'z'},       {112, 0xF704}, {135, 0xF71B}, {186, U';'},
               {187, U'+'},     {188, U','},      {189, U'-'},      {190, U'.'},  {35, U'?'},   {91, U'?'},
               {136, U'?'},     {191, U'?'}};
  // HasKeyEquivalent is true exactly when the table gives neither 0 nor '?'.
  for (const auto& c : cases) {
    EXPECT_EQ(KeyEquivalentOf(c.Code), c.Expected) << c.Code;
    EXPECT_EQ(HasKeyEquivalent(c.Code), c.Expected != 0 && c.Expected != U'?') << c.Code;
  }
}

TEST(LinuxMenuHelpers, PopupPlacementKeepsTwoPixelsAboveTheBottom) {
  // Room below: the top-left is 2 pixels above the point.
  EXPECT_EQ(TLinuxMenuServices::PopupPlacement({30, 40}, 100, 300).Y, 38);
  EXPECT_EQ(TLinuxMenuServices::PopupPlacement({30, 40}, 100, 300).X, 30);
  // Exactly fits.
  EXPECT_EQ(TLinuxMenuServices::PopupPlacement({30, 200}, 100, 300).Y, 198);
  // Would pass the bottom: bottom edge 2 pixels above the window's.
  const TPoint moved = TLinuxMenuServices::PopupPlacement({30, 250}, 100, 300);
  EXPECT_EQ(moved.Y + 100, 298);
}

// ---- services ----

class LinuxMenuServices : public ::testing::Test {
protected:
  // The Application description is handed over detached with true, while File and Edit stay held
  // by the fixture and are passed with false. File holds Ctrl+O, a separator, a disabled Ctrl+D
  // item and Ctrl+Enter; Edit holds Ctrl+A and a submenu with Ctrl+Shift+E.
  void SetUp() override {
    services = MakeRef<TLinuxMenuServices>(nullptr, nullptr);
    fileDesc = Desc({u"&Open", u"-", u"Disabled", u"Enter"});
    fileDesc->SetShortcut('O', kCtrl, 0);
    fileDesc->SetShortcut('D', kCtrl, 2);
    fileDesc->SetEnabled(false, 2);
    fileDesc->SetShortcut(kKeyEnter, kCtrl, 3);
    editDesc = Desc({u"Select &All", u"More"});
    editDesc->SetShortcut('A', kCtrl, 0);
    editDesc->SetSubMenu(Desc({u"Deeper"}), 1);
    editDesc->Item(1).SubMenu->SetShortcut('E', kCtrl | kModifierShift, 0);
    services->AddMainMenuItem(u"&Application", Desc({u"About"}).Detach(), true);
    services->AddMainMenuItem(u"&File", fileDesc.Get(), false);
    services->AddMainMenuItem(u"&Edit", editDesc.Get(), false);
    fileDesc->AddClickHandler(fileRecorder.Get(), true);
    editDesc->AddClickHandler(editRecorder.Get(), true);
  }
  // The recorders are unsubscribed from every description, the submenu included, before the
  // services are released.
  void TearDown() override {
    fileDesc->UnsubscribeAll(fileRecorder.Get());
    editDesc->UnsubscribeAll(editRecorder.Get());
    if (TMenuDesc* sub = editDesc->Item(1).SubMenu.Get()) sub->UnsubscribeAll(editRecorder.Get());
    services.Reset();
  }

  // The menu a bar title opens; it is null when the title has no non-empty description.
  TLinuxMenu* TitleMenu(int32_t index) { return services->MainMenu()->ItemAt(index)->SubMenu(); }

  TRef<TLinuxMenuServices> services;
  TRef<TMenuDesc> fileDesc;
  TRef<TMenuDesc> editDesc;
  TRef<TChoiceRecorder> fileRecorder = MakeRef<TChoiceRecorder>();
  TRef<TChoiceRecorder> editRecorder = MakeRef<TChoiceRecorder>();
  // These references rely on the recorders declared just above, which are initialized first and
  // live as long as the fixture.
  std::vector<int32_t>& fileChoices = fileRecorder->Choices;
  std::vector<int32_t>& editChoices = editRecorder->Choices;
};

TEST_F(LinuxMenuServices, MainMenuMirrorsTheTitles) {
  TLinuxMenu* main = services->MainMenu();
  ASSERT_EQ(main->Count(), 3);
  EXPECT_EQ(main->EntryAt(1)->Title, u"File");
  ASSERT_NE(TitleMenu(1), nullptr);
  EXPECT_EQ(TitleMenu(1)->Count(), 4);
  EXPECT_EQ(TitleMenu(1)->Title, u"File");

  // Changing a caption updates the bar entry, with the ampersand stripped again.
  services->MainItemAt(1)->SetCaption(u"&Document");
  EXPECT_EQ(main->EntryAt(1)->Title, u"Document");

  // A title whose description empties has no menu any more.
  services->MainItemAt(2)->SetMenu(MakeRef<TMenuDesc>().Detach(), true);
  EXPECT_EQ(TitleMenu(2), nullptr);

  // Inserting before a title keeps positions in step with the services.
  services->InsertMainMenuItem(1, u"&View", nullptr, false);
  ASSERT_EQ(main->Count(), 4);
  EXPECT_EQ(main->EntryAt(1)->Title, u"View");
  EXPECT_EQ(main->EntryAt(2)->Title, u"Document");

  services->DeleteMainMenuItem(1);
  ASSERT_EQ(main->Count(), 3);
  EXPECT_EQ(main->EntryAt(1)->Title, u"Document");
}

TEST_F(LinuxMenuServices, KeyEquivalentsChooseEnabledItems) {
  const struct {
    uint16_t Key;
    uint8_t Shift;
    bool Used;
    std::vector<int32_t> File;
    std::vector<int32_t> Edit;
  } cases[] = {
      {'O', kCtrl, true, {0}, {}},                       // Ctrl+O
      {'O', 0, false, {}, {}},                           // no modifier
      {'O', kCtrl | kModifierShift, false, {}, {}},      // an extra modifier
      {'O', kCtrl | 0x10, true, {0}, {}},                // a held mouse button does not count
      {'A', kCtrl, true, {}, {0}},                       // Ctrl+A
      {'D', kCtrl, false, {}, {}},                       // disabled item
      {kKeyEnter, kCtrl, false, {}, {}},                 // Return gives no key equivalent
      {'E', kCtrl | kModifierShift, true, {}, {0}},      // in a submenu
  };
  for (const auto& c : cases) {
    // Cleared for each case so every row checks only its own choices.
    fileChoices.clear();
    editChoices.clear();
    EXPECT_EQ(services->HandleKeyEquivalent(c.Key, c.Shift), c.Used) << c.Key << " " << int(c.Shift);
    EXPECT_EQ(fileChoices, c.File) << c.Key;
    EXPECT_EQ(editChoices, c.Edit) << c.Key;
  }
}

TEST_F(LinuxMenuServices, ModalRunHidesEveryTitleButTheFirst) {
  // While modal, every title after the first is hidden and every menu is inert, with actions and
  // shortcuts removed and key equivalents refused.
  services->ModalChanged(true);
  EXPECT_TRUE(services->Modal());
  TLinuxMenu* main = services->MainMenu();
  EXPECT_FALSE(main->EntryAt(0)->Hidden);
  EXPECT_TRUE(main->EntryAt(1)->Hidden);
  EXPECT_TRUE(main->EntryAt(2)->Hidden);
  EXPECT_TRUE(TitleMenu(1)->Inert);
  EXPECT_FALSE(TitleMenu(1)->EntryAt(0)->HasAction);
  EXPECT_EQ(TitleMenu(1)->EntryAt(0)->Shortcut, 0u);
  EXPECT_TRUE(TitleMenu(2)->ItemAt(1)->SubMenu()->Inert) << "inert passes down to submenus";
  EXPECT_FALSE(services->HandleKeyEquivalent('O', kCtrl));
  EXPECT_FALSE(services->HandleKeyEquivalent('E', kCtrl | kModifierShift));
  EXPECT_TRUE(fileChoices.empty());

  // Nested runs: the titles stay hidden until the last one ends.
  services->ModalChanged(true);
  services->ModalChanged(false);
  EXPECT_TRUE(main->EntryAt(1)->Hidden);
  services->ModalChanged(false);
  EXPECT_FALSE(services->Modal());
  EXPECT_FALSE(main->EntryAt(1)->Hidden);
  EXPECT_FALSE(TitleMenu(1)->Inert);
  EXPECT_TRUE(TitleMenu(1)->EntryAt(0)->HasAction);
  EXPECT_TRUE(services->HandleKeyEquivalent('O', kCtrl));
  EXPECT_EQ(fileChoices, std::vector<int32_t>{0});
}

TEST_F(LinuxMenuServices, HiddenTitleGivesNoKeyEquivalents) {
  // Hiding a title also turns off the key equivalents of its menu until it is shown again.
  services->MainItemAt(1)->SetVisible(false);
  EXPECT_TRUE(services->MainMenu()->EntryAt(1)->Hidden);
  EXPECT_FALSE(services->HandleKeyEquivalent('O', kCtrl));
  services->MainItemAt(1)->SetVisible(true);
  EXPECT_TRUE(services->HandleKeyEquivalent('O', kCtrl));
}

TEST_F(LinuxMenuServices, OnlyBarTitlesCallTheOpeningHandler) {
  int opened = 0;
  struct TCounter {
    int* Count;
    void Opened(TMenuServices*) { ++*Count; }
  } counter{&opened};
  // Only a click on a bar title calls OnMenuOpening.
  services->OnMenuOpening = TMethod<void(TMenuServices*)>::Bind<&TCounter::Opened>(&counter);
  services->ItemClicked(services->MainMenu()->ItemAt(1));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(fileChoices.empty());
  // A plain item chooses instead.
  services->ItemClicked(TitleMenu(1)->ItemAt(3));
  EXPECT_EQ(opened, 1);
  EXPECT_EQ(fileChoices, std::vector<int32_t>{3});
  // A submenu within a title's menu opens without the handler.
  ASSERT_NE(TitleMenu(2)->ItemAt(1)->SubMenu(), nullptr);
  services->ItemClicked(TitleMenu(2)->ItemAt(1));
  EXPECT_EQ(opened, 1);
  // So does a submenu of a context menu (without a window it is only filled).
  TRef<TMenuDesc> context = Desc({u"Cut", u"More"});
  context->SetSubMenu(Desc({u"Deeper"}), 1);
  // Without a window the popup is only filled, yet its items exist to be clicked.
  services->ShowPopupMenu(10, 10, context.Get());
  ASSERT_NE(services->PopupMenu(), nullptr);
  ASSERT_NE(services->PopupMenu()->ItemAt(1)->SubMenu(), nullptr);
  services->ItemClicked(services->PopupMenu()->ItemAt(1));
  EXPECT_EQ(opened, 1);
  EXPECT_TRUE(editChoices.empty());
}

TEST_F(LinuxMenuServices, PopupWithoutWindowOrItemsOpensNothing) {
  TRef<TMenuDesc> empty = MakeRef<TMenuDesc>();
  // An empty description, like a null one, leaves no popup menu and nothing open.
  services->ShowPopupMenu(10, 10, empty.Get());
  EXPECT_EQ(services->PopupMenu(), nullptr);
  EXPECT_FALSE(services->IsPopupOpen());
  services->ShowPopupMenu(10, 10, nullptr);
  EXPECT_EQ(services->PopupMenu(), nullptr);
}

}  // namespace
}  // namespace tamrel
