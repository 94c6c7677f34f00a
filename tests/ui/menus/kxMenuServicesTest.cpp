// Menu descriptions (items, separators, default index, choosing, copies)
// and the menu services (main items, rebuild brackets, pop-ups through the
// application's queue), on the fake platform's pumped application.
#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "tests/fakeplatform/FakePlatform.h"
#include "tests/ui/styles/StyleTestHelpers.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/menus/kxMenuServices.h"

namespace tamrel {
namespace {

// Sets a flag when the description it follows is cleaned up.
class TReleaseProbe : public TEventHandler {
public:
  // Subscribing in the constructor means a probe must be made while the description is alive;
  // Released turns true on its kMenuDestroying event.
  explicit TReleaseProbe(TMenuDesc* desc) { desc->Subscribe(kMenuDestroying, this); }
  void HandleEvent(TRefObject*, int32_t, TRefObject*) override { Released = true; }
  bool Released = false;
};

// Calls a function on every item chosen.
class TClickProbe : public TEventHandler {
public:
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override {
    // The data is the description whose item was chosen, so the selection is read while the event
    // runs; the throw comes after everything is recorded.
    auto* desc = static_cast<TMenuDesc*>(data);
    Ids.push_back(desc->GetSelectedId());
    Names.push_back(desc->GetSelectedName().ToAnsi());
    Senders.push_back(sender);
    Tags.push_back(eventId);
    if (Raise) throw std::runtime_error("handler failed");
  }
  std::vector<int32_t> Ids;
  std::vector<std::string> Names;
  std::vector<TRefObject*> Senders;
  std::vector<int32_t> Tags;
  bool Raise = false;
};

std::string Captions(const TMenuDesc& desc) {
  std::string text;
  for (int32_t i = 0; i < desc.Count(); ++i) {
    if (i) text += ' ';
    // Each UTF-16 unit is narrowed to a char, which only suits the ASCII captions these tests use.
    for (char16_t c : desc.Item(i).Caption) text += static_cast<char>(c);
  }
  return text;
}

TRef<TMenuDesc> MenuOf(std::initializer_list<const char16_t*> captions) {
  auto desc = MakeRef<TMenuDesc>(u"menu");
  // Each caption is also the item's name; a caption of - counts as a separator in the tidy tests.
  for (const char16_t* caption : captions) desc->AddItem(caption, UString(caption));
  return desc;
}

TEST(MenuDescTest, SelectedIdIsTheChosenItemsOnlyWhileItsEventRuns) {
  auto desc = MakeRef<TMenuDesc>(u"File");
  desc->AddItemWithId(u"Open", 11)->AddItemWithId(u"Save", 12);
  desc->AddItem(u"Quit", u"quit");
  auto probe = MakeRef<TClickProbe>();
  desc->AddClickHandler(probe.Get(), false);

  // Nothing is selected outside a choose.
  EXPECT_EQ(desc->GetSelectedId(), -1);
  TMenuDesc::Choose(desc.Get(), 1);
  TMenuDesc::Choose(desc.Get(), 2);
  // Save has id 12; Quit was added by name only, so its id is 0 and its name quit, while the items
  // added by id have empty names.
  EXPECT_EQ(probe->Ids, (std::vector<int32_t>{12, 0}));
  EXPECT_EQ(probe->Names, (std::vector<std::string>{"", "quit"}));
  EXPECT_EQ(desc->GetSelectedId(), -1);
  EXPECT_EQ(desc->Selected(), -1);
}

TEST(MenuDescTest, ChooseRestoresSelectedWhenAHandlerRaises) {
  auto desc = MakeRef<TMenuDesc>(u"File");
  desc->AddItemWithId(u"Open", 11);
  auto probe = MakeRef<TClickProbe>();
  probe->Raise = true;
  desc->AddClickHandler(probe.Get(), false);
  // The exception passes through Choose, yet the selection is back at -1 and the handler saw id 11
  // first.
  EXPECT_THROW(TMenuDesc::Choose(desc.Get(), 0), std::runtime_error);
  EXPECT_EQ(desc->Selected(), -1);
  EXPECT_EQ(probe->Ids, (std::vector<int32_t>{11}));
}

TEST(MenuDescTest, RecursiveClickHandlersFollowSubmenusAtAnyDepth) {
  auto inner = MakeRef<TMenuDesc>(u"inner");
  inner->AddItemWithId(u"Deep", 3);
  auto middle = MakeRef<TMenuDesc>(u"middle");
  middle->AddSubMenu(inner, u"Inner", u"inner");
  auto top = MakeRef<TMenuDesc>(u"top");
  top->AddSubMenu(middle, u"Middle", u"middle");
  auto flat = MakeRef<TClickProbe>();
  auto deep = MakeRef<TClickProbe>();
  top->AddClickHandler(flat.Get(), false);
  top->AddClickHandler(deep.Get(), true);

  // Choosing in the innermost menu reaches only the recursive handler, with inner as sender and
  // kMenuItemChosen as event id.
  TMenuDesc::Choose(inner.Get(), 0);
  EXPECT_TRUE(flat->Ids.empty());
  EXPECT_EQ(deep->Ids, (std::vector<int32_t>{3}));
  EXPECT_EQ(deep->Senders, (std::vector<TRefObject*>{inner.Get()}));
  EXPECT_EQ(deep->Tags, (std::vector<int32_t>{kMenuItemChosen}));
}

// One handler serving two menus tells them apart by the tags it gave, also
// in submenus.
TEST(MenuDescTest, ClickHandlersReceiveTheirTag) {
  auto sub = MakeRef<TMenuDesc>(u"sub");
  sub->AddItemWithId(u"Deep", 7);
  auto file = MakeRef<TMenuDesc>(u"File");
  file->AddItemWithId(u"Open", 1);
  file->AddSubMenu(sub, u"More", u"more");
  auto edit = MakeRef<TMenuDesc>(u"Edit");
  edit->AddItemWithId(u"Copy", 2);
  auto probe = MakeRef<TClickProbe>();
  file->AddClickHandler(probe.Get(), true, 100);
  edit->AddClickHandler(probe.Get(), false, 200);

  TMenuDesc::Choose(edit.Get(), 0);
  TMenuDesc::Choose(sub.Get(), 0);
  TMenuDesc::Choose(file.Get(), 0);
  // The tag arrives as the event id: 200 from edit, and 100 from file both for its own item and
  // for its submenu's.
  EXPECT_EQ(probe->Tags, (std::vector<int32_t>{200, 100, 100}));
  EXPECT_EQ(probe->Ids, (std::vector<int32_t>{2, 7, 1}));
}

struct TTidyCase {
  std::initializer_list<const char16_t*> Items;
  int32_t Delete;
  const char* Left;
};

TEST(MenuDescTest, DeletingTidiesTheSeparatorsItLeftBehind) {
  // Deleting B from A - B - C leaves two separators side by side and one goes; in A - - B - -,
  // deleting B leaves only separators after A, so all of them go.
  const TTidyCase cases[] = {
      {{u"A", u"-", u"B", u"-", u"C"}, 2, "A - C"},  // the only item between two
      {{u"A", u"-", u"B"}, 2, "A"},                  // the last item after a separator
      {{u"A", u"-", u"B"}, 0, "B"},                  // a leading separator
      {{u"A", u"-", u"-", u"B", u"-", u"-"}, 3, "A"},  // repeats on what it deletes
      {{u"A", u"B", u"C"}, 1, "A C"},
  };
  for (const TTidyCase& c : cases) {
    auto desc = MenuOf(c.Items);
    EXPECT_TRUE(desc->DeleteItem(c.Delete, true));
    EXPECT_EQ(Captions(*desc), c.Left) << "deleting " << c.Delete;
  }
  auto untidy = MenuOf({u"A", u"-", u"B", u"-", u"C"});
  untidy->DeleteItem(2, false);
  // Without tidying, the neighbouring separators stay.
  EXPECT_EQ(Captions(*untidy), "A - - C");
  // Index 4 is past the four items left.
  EXPECT_FALSE(untidy->DeleteItem(4, true));
  EXPECT_FALSE(untidy->DeleteItem(-1, true));
}

TEST(MenuDescTest, DefaultIndexStaysOnItsItemAndIsClamped) {
  auto desc = MenuOf({u"A", u"B", u"C", u"D"});
  desc->SetDefaultIndex(2);
  // The default follows its item through deletes and inserts: C moves from 2 to 1, back to 2 after
  // an insert at the front, keeps 2 when D behind it goes, and becomes -1 when C itself is
  // deleted.
  desc->DeleteItem(0, false);
  EXPECT_EQ(desc->DefaultIndex(), 1);  // still "C"
  desc->InsertItem(0, u"Z", u"z");
  EXPECT_EQ(desc->DefaultIndex(), 2);
  desc->DeleteItem(3, false);
  EXPECT_EQ(desc->DefaultIndex(), 2);
  desc->DeleteItem(2, false);
  EXPECT_EQ(desc->DefaultIndex(), -1);

  desc->SetDefaultIndex(99);
  // Too large an index goes to the last item and a negative one to -1.
  EXPECT_EQ(desc->DefaultIndex(), desc->Count() - 1);
  desc->SetDefaultIndex(-7);
  EXPECT_EQ(desc->DefaultIndex(), -1);
}

TEST(MenuDescTest, IndexSettersClampLargeIndexesAndIgnoreNegativesAndEmptyMenus) {
  auto desc = MenuOf({u"A", u"B"});
  // Index 99 is taken as the last item, so item 1 gets id 5; index -1 is ignored.
  desc->SetItemId(5, 99);
  desc->SetItemId(7, -1);
  EXPECT_EQ(desc->Item(0).Id, 0);
  EXPECT_EQ(desc->Item(1).Id, 5);
  desc->SetChecked(0, true, true);
  EXPECT_TRUE(desc->IsChecked(0));
  EXPECT_TRUE(desc->IsRadio(0));
  desc->SetChecked(0, false, true);
  EXPECT_FALSE(desc->IsChecked(0));
  // Unchecking keeps the radio flag, which is then the only flag left.
  EXPECT_EQ(desc->Item(0).Flags, kMenuItemRadio);

  auto empty = MakeRef<TMenuDesc>(u"empty");
  // Every setter does nothing on an empty menu; inserting succeeds only at index 0, the end of the
  // list.
  empty->SetItemId(1, 0);
  empty->SetShortcut('A', kModifierCtrl, 0);
  empty->SetChecked(0, true, false);
  EXPECT_FALSE(empty->IsChecked(0));
  EXPECT_EQ(empty->Count(), 0);
  EXPECT_FALSE(empty->InsertItem(1, u"X", u"x"));
  EXPECT_TRUE(empty->InsertItem(0, u"X", u"x"));
}

TEST(MenuDescTest, ShortcutTextsSetTheShortcutAndUnparsableTextClearsIt) {
  auto desc = MenuOf({u"Open"});
  desc->SetShortcutText(u"Ctrl+O", 0);
  // The parsed text gives the same shortcut as MakeShortcut with kModifierMask.
  EXPECT_EQ(desc->Item(0).Shortcut, MakeShortcut('O', kModifierCtrl, kModifierMask));
  desc->SetShortcutText(u"Ctrl+NoSuchKey", 0);
  // Text that does not parse clears the shortcut instead of keeping the old one.
  EXPECT_EQ(desc->Item(0).Shortcut, 0u);
  desc->SetShortcut('S', kModifierCtrl | kModifierShift, 0);
  EXPECT_TRUE(ShortcutMatches(desc->Item(0).Shortcut, 'S', kModifierCtrl | kModifierShift));
  desc->ClearShortcut(0);
  EXPECT_EQ(desc->Item(0).Shortcut, 0u);
}

TEST(MenuDescTest, SubmenusAreOwnedByTheirItems) {
  auto desc = MenuOf({u"A", u"B"});
  auto first = MakeRef<TMenuDesc>(u"first");
  auto firstProbe = MakeRef<TReleaseProbe>(first.Get());
  // The item takes ownership, so the probe fires only once the item lets go.
  desc->SetSubMenu(std::move(first), 0);
  EXPECT_FALSE(firstProbe->Released);

  // Replacing frees the one the item had.
  auto second = MakeRef<TMenuDesc>(u"second");
  desc->SetSubMenu(std::move(second), 0);
  EXPECT_TRUE(firstProbe->Released);

  // An index that finds no item frees the submenu given.
  auto stray = MakeRef<TMenuDesc>(u"stray");
  auto strayProbe = MakeRef<TReleaseProbe>(stray.Get());
  desc->SetSubMenu(std::move(stray), -1);
  EXPECT_TRUE(strayProbe->Released);
  auto unnamed = MakeRef<TMenuDesc>(u"unnamed");
  auto unnamedProbe = MakeRef<TReleaseProbe>(unnamed.Get());
  desc->SetSubMenuByName(u"nobody", std::move(unnamed));
  EXPECT_TRUE(unnamedProbe->Released);

  auto byName = MakeRef<TMenuDesc>(u"byName");
  TMenuDesc* byNameRaw = byName.Get();
  desc->SetSubMenuByName(u"B", std::move(byName));
  // SetSubMenuByName finds the item whose name is B.
  EXPECT_EQ(desc->Item(1).SubMenu.Get(), byNameRaw);

  auto secondProbe = MakeRef<TReleaseProbe>(desc->Item(0).SubMenu.Get());
  desc->Clear();
  // Clear releases the submenus along with the items.
  EXPECT_TRUE(secondProbe->Released);
  EXPECT_EQ(desc->Count(), 0);
}

TEST(MenuDescTest, AssignCopiesSubmenusDeeply) {
  auto sub = MakeRef<TMenuDesc>(u"Recent");
  sub->AddItemWithId(u"one.txt", 7);
  auto source = MakeRef<TMenuDesc>(u"File");
  source->AddItemWithId(u"Open", 1, false);
  source->SetShortcut('O', kModifierCtrl, 0);
  source->AddSubMenu(sub, u"Recent", u"recent");

  auto copy = MakeRef<TMenuDesc>(u"Copy");
  copy->AddItem(u"old", u"old");
  // Assign replaces the items, the old one included, but keeps the copy's own title.
  copy->Assign(source.Get());
  ASSERT_EQ(copy->Count(), 2);
  EXPECT_EQ(copy->Title(), u"Copy");
  EXPECT_EQ(copy->Item(0).Id, 1);
  // Adding Open with false made it disabled, and Assign carries that over.
  EXPECT_EQ(copy->Item(0).Disabled, 1);
  EXPECT_EQ(copy->Item(0).Shortcut, source->Item(0).Shortcut);
  TMenuDesc* copiedSub = copy->Item(1).SubMenu.Get();
  ASSERT_NE(copiedSub, nullptr);
  EXPECT_NE(copiedSub, sub.Get());
  EXPECT_EQ(copiedSub->Title(), u"Recent");
  ASSERT_EQ(copiedSub->Count(), 1);
  EXPECT_EQ(copiedSub->Item(0).Id, 7);

  sub->Clear();
  // Clearing the source's submenu leaves the copy's alone, since the copy has its own.
  EXPECT_EQ(copiedSub->Count(), 1);
}

TEST(MenuDescTest, IndexOfNameComparesCodePointsOrSimpleFolds) {
  auto desc = MakeRef<TMenuDesc>(u"m");
  desc->AddItem(u"1", u"Stra\u00DFe")->AddItem(u"2", u"\u00C4pfel")->AddItem(u"3", u"\u00E4pfel");
  EXPECT_EQ(desc->IndexOfName(u"\u00E4pfel"), 2);
  // By default names are compared code point by code point.
  EXPECT_EQ(desc->IndexOfName(u"\u00E4PFEL"), -1);
  // Folding maps single code points, so the first match, the capitalised name at index 1, is
  // found.
  EXPECT_EQ(desc->IndexOfName(u"\u00E4PFEL", true), 1);
  EXPECT_EQ(desc->IndexOfName(u"STRASSE", true), -1);  // no full folding
  int32_t index = -5;
  EXPECT_TRUE(desc->FindByName(u"stra\u00DFE", index, true));
  EXPECT_EQ(index, 0);
  EXPECT_FALSE(desc->FindByName(u"", index));
  // An empty name finds nothing and sets index to -1.
  EXPECT_EQ(index, -1);
}

// ---- menu services ----

class TTestMainItem : public TMainMenuItem {
public:
  using TMainMenuItem::TMainMenuItem;
  void Update() override { ++Updates; }
  void MenuChanged() override { ++MenuChanges; }
  int32_t Updates = 0;
  int32_t MenuChanges = 0;
};

class TTestMenuServices : public TMenuServices {
public:
  TRef<TMainMenuItem> NewMainMenuItem(TMainMenuItem* existing, const UString& caption, bool) override {
    // Records the item passed as existing: null for appends, and for an insert the item then at
    // the insert index, as the first services test shows.
    Existing.push_back(existing);
    return MakeRef<TTestMainItem>(caption);
  }
  void ShowPopupMenu(int32_t x, int32_t y, TMenuDesc* desc) override {
    Shown.push_back({x, y});
    ShownDescs.push_back(desc);
    // Records whether the popup counts as open while it is shown, then chooses an item if
    // ChooseInPopup asks for one.
    OpenDuringShow = IsPopupOpen();
    if (ChooseInPopup >= 0) TMenuDesc::Choose(desc, ChooseInPopup);
  }
  void RebuildMenuBar() override { ++Rebuilds; }

  std::vector<TMainMenuItem*> Existing;
  std::vector<TPoint> Shown;
  std::vector<TMenuDesc*> ShownDescs;
  bool OpenDuringShow = false;
  int32_t ChooseInPopup = -1;
  int32_t Rebuilds = 0;
};

std::string MainCaptions(TMenuServices& services) {
  std::string text;
  for (int32_t i = 0; i < services.MainItemCount(); ++i) {
    TMainMenuItem* item = services.MainItemAt(i);
    // Every item must know its own index and its services.
    EXPECT_EQ(item->Index(), i);
    EXPECT_EQ(item->Services(), &services);
    if (i) text += ' ';
    for (char16_t c : item->Caption()) text += static_cast<char>(c);
  }
  return text;
}

TEST(MenuServicesTest, MainItemsAreInsertedAndDeletedWithRenumbering) {
  auto services = MakeRef<TTestMenuServices>();
  auto file = MakeRef<TMenuDesc>(u"File");
  TMainMenuItem* fileItem = services->AddMainMenuItem(u"File", file.Get(), false);
  services->AddMainMenuItem(u"Help", MakeRef<TMenuDesc>(u"Help").Detach(), true);
  TMainMenuItem* edit = services->InsertMainMenuItem(1, u"Edit", MakeRef<TMenuDesc>(u"Edit").Detach(), true);
  EXPECT_EQ(MainCaptions(*services), "File Edit Help");
  // The insert at 1 received Help, the item then at index 1 and now at index 2.
  EXPECT_EQ(services->Existing, (std::vector<TMainMenuItem*>{nullptr, nullptr, services->MainItemAt(2)}));
  EXPECT_EQ(fileItem->Menu(), file.Get());
  EXPECT_EQ(static_cast<TTestMainItem*>(edit)->MenuChanges, 1);
  // Each of the three additions requested one rebuild.
  EXPECT_EQ(services->Rebuilds, 3);

  services->DeleteMainMenuItem(0);
  EXPECT_EQ(MainCaptions(*services), "Edit Help");
  EXPECT_EQ(services->Rebuilds, 4);
  services->DeleteMainMenuItem(5);
  // Deleting past the end does nothing, not even a rebuild.
  EXPECT_EQ(services->Rebuilds, 4);
}

TEST(MenuServicesTest, InsertOutsideTheListAnswersNilAndFreesAnOwnedDescription) {
  auto services = MakeRef<TTestMenuServices>();
  auto owned = MakeRef<TMenuDesc>(u"owned");
  auto probe = MakeRef<TReleaseProbe>(owned.Get());
  // Index 1 is out of range in an empty list, so the call answers null and releases the
  // description it was told to own; a description it does not own stays alive.
  EXPECT_EQ(services->InsertMainMenuItem(1, u"X", owned.Detach(), true), nullptr);
  EXPECT_TRUE(probe->Released);

  auto kept = MakeRef<TMenuDesc>(u"kept");
  auto keptProbe = MakeRef<TReleaseProbe>(kept.Get());
  EXPECT_EQ(services->InsertMainMenuItem(-1, u"X", kept.Get(), false), nullptr);
  EXPECT_FALSE(keptProbe->Released);
  EXPECT_EQ(services->MainItemCount(), 0);
  // A failed insert never asks for a new item.
  EXPECT_TRUE(services->Existing.empty());
}

TEST(MenuServicesTest, ItemSettersUpdateOnlyOnChange) {
  auto services = MakeRef<TTestMenuServices>();
  auto* item = static_cast<TTestMainItem*>(services->AddMainMenuItem(u"File", nullptr, false));
  const int32_t rebuilds = services->Rebuilds;
  item->SetCaption(u"File");
  item->SetEnabled(true);
  item->SetVisible(true);
  // Setting a value that does not change causes no Update.
  EXPECT_EQ(item->Updates, 0);
  item->SetCaption(u"Datei");
  item->SetEnabled(false);
  EXPECT_EQ(item->Updates, 2);
  EXPECT_EQ(services->Rebuilds, rebuilds);
  item->SetVisible(false);
  EXPECT_EQ(item->Updates, 3);
  // Caption and enablement only update the item; visibility also rebuilds the menu bar.
  EXPECT_EQ(services->Rebuilds, rebuilds + 1);

  // The old menu is released when replaced.
  auto first = MakeRef<TMenuDesc>(u"first");
  auto probe = MakeRef<TReleaseProbe>(first.Get());
  item->SetMenu(first.Detach(), true);
  item->SetMenu(nullptr, false);
  // Replacing an owned menu with null releases it.
  EXPECT_TRUE(probe->Released);
}

TEST(MenuServicesTest, RebuildsRequestedInsideABracketRunOnceAtItsEnd) {
  auto services = MakeRef<TTestMenuServices>();
  services->BeginUpdate();
  services->BeginUpdate();
  for (int i = 0; i < 3; ++i) services->RequestRebuild();
  services->EndUpdate();
  // The inner EndUpdate leaves the bracket open, so the three requests wait.
  EXPECT_EQ(services->Rebuilds, 0);
  services->EndUpdate();
  // The outer EndUpdate runs them as one rebuild.
  EXPECT_EQ(services->Rebuilds, 1);
  EXPECT_FALSE(services->RebuildPending());

  services->SetMenuFlag(true);
  services->SetMenuFlag(true);
  // Only the first call changes the flag, so only it rebuilds.
  EXPECT_EQ(services->Rebuilds, 2);
  EXPECT_TRUE(services->MenuFlag());
}

TEST(MenuServicesTest, ClearedItemsForgetTheirServices) {
  auto services = MakeRef<TTestMenuServices>();
  TRef<TMainMenuItem> held = TRef<TMainMenuItem>::Share(services->AddMainMenuItem(u"File", nullptr, false));
  services->ClearMainMenu();
  EXPECT_EQ(services->MainItemCount(), 0);
  // A held item outlives the clear but no longer points at its services.
  EXPECT_EQ(held->Services(), nullptr);
}

class MenuPopupTest : public ::testing::Test {
protected:
  TFakePlatform platform;
  TRef<TTestMenuServices> services = MakeRef<TTestMenuServices>();
};

// Bound with a pointer to the counter; counts the popup-closed callbacks.
void CountClosed(int32_t* count, TMenuServices*) { ++*count; }

struct TQueueProbe {
  TMenuDesc* Desc;
  TReleaseProbe* Release;
  std::vector<std::string> Seen;
};

// Records each item on the popup event: the popup data, and for the description whether it was
// already released when its own item arrived.
void RecordQueueItem(TQueueProbe* probe, TRefObject*, uint32_t, TRefObject* data) {
  if (dynamic_cast<TPopupData*>(data))
    probe->Seen.push_back("popup");
  else if (data == probe->Desc)
    probe->Seen.push_back(probe->Release->Released ? "desc released" : "desc alive");
}

TEST_F(MenuPopupTest, APopupIsShownFromTheQueueAndItsDescriptionReleasedAfterTheSecondItem) {
  auto desc = MakeRef<TMenuDesc>(u"ctx");
  desc->AddItemWithId(u"Copy", 5);
  auto release = MakeRef<TReleaseProbe>(desc.Get());
  auto click = MakeRef<TClickProbe>();
  desc->AddClickHandler(click.Get(), false);
  TMenuDesc* raw = desc.Get();
  int32_t closed = 0;
  services->OnPopupClosed = TPopupClosedProc::Of<&CountClosed>(&closed);
  services->ChooseInPopup = 0;

  services->Popup(30, 40, desc.Detach(), true);
  // Popup only queues: the popup counts as open at once, but nothing is shown before the pump.
  EXPECT_TRUE(services->IsPopupOpen());
  EXPECT_TRUE(services->Shown.empty());
  TQueueProbe queue{raw, release.Get(), {}};
  // The handler is added after Popup, on the event id it allocated, to watch the queued items.
  platform.App->AddHandler(services->PopupEventId(),
                           TEventCallBack::Of<&RecordQueueItem>(&queue));

  platform.App->Pump();
  ASSERT_EQ(services->Shown.size(), 1u);
  EXPECT_EQ(services->Shown[0].X, 30);
  EXPECT_EQ(services->Shown[0].Y, 40);
  EXPECT_EQ(services->ShownDescs[0], raw);
  EXPECT_TRUE(services->OpenDuringShow);
  EXPECT_EQ(click->Ids, (std::vector<int32_t>{5}));
  EXPECT_EQ(closed, 1);
  // The queue carried the popup and then the description, still alive; the release came after that
  // second item.
  EXPECT_EQ(queue.Seen, (std::vector<std::string>{"popup", "desc alive"}));
  EXPECT_TRUE(release->Released);
  EXPECT_FALSE(services->IsPopupOpen());
}

TEST_F(MenuPopupTest, APopupWithoutOwnershipLeavesTheCallersReference) {
  auto desc = MakeRef<TMenuDesc>(u"ctx");
  desc->AddItem(u"Copy", u"copy");
  auto release = MakeRef<TReleaseProbe>(desc.Get());
  services->Popup(1, 2, desc.Get(), false);
  platform.App->Pump();
  EXPECT_EQ(services->Shown.size(), 1u);
  // Without ownership the caller's reference is the last one, so dropping it releases the
  // description.
  EXPECT_FALSE(release->Released);
  desc.Reset();
  EXPECT_TRUE(release->Released);
}

TEST_F(MenuPopupTest, AnEmptyOrNilDescriptionOpensNothing) {
  auto empty = MakeRef<TMenuDesc>(u"empty");
  auto release = MakeRef<TReleaseProbe>(empty.Get());
  services->Popup(0, 0, empty.Detach(), true);
  services->Popup(0, 0, nullptr, true);
  // An empty owned description is released at once and a null one is ignored; neither allocates a
  // popup event id.
  EXPECT_TRUE(release->Released);
  EXPECT_FALSE(services->IsPopupOpen());
  platform.App->Pump();
  EXPECT_TRUE(services->Shown.empty());
  EXPECT_EQ(services->PopupEventId(), 0u);
}

TEST_F(MenuPopupTest, ServicesReleasedWithAPopupQueuedLeaveItBehindSafely) {
  auto desc = MakeRef<TMenuDesc>(u"ctx");
  desc->AddItem(u"Copy", u"copy");
  auto release = MakeRef<TReleaseProbe>(desc.Get());
  services->Popup(0, 0, desc.Detach(), true);
  services.Reset();
  // With the services released before the pump, the pump still releases the queued description.
  platform.App->Pump();
  EXPECT_TRUE(release->Released);
}

TEST(DitherPatternTest, EverySecondPixelCarriesTheRampsMaxColourAndItIsMadeOnce) {
  auto store = BuiltInStore(0);
  auto styles = MakeRef<TControlStyles>(store.Get(), nullptr);
  TImage* pattern = GetDitherPattern(styles.Get());
  ASSERT_NE(pattern, nullptr);
  EXPECT_EQ(pattern->Params().Size.X, 32);
  EXPECT_EQ(pattern->Params().Size.Y, 32);
  const TColor max = store->RampColor(1.0f);
  // The 32 x 32 pattern is a checkerboard: pixels whose x + y is even hold the ramp's colour at
  // 1.0, the others are transparent.
  EXPECT_EQ(PixelOf(pattern, 0, 0), max);
  EXPECT_EQ(PixelOf(pattern, 1, 0), kTransparentColor);
  EXPECT_EQ(PixelOf(pattern, 0, 1), kTransparentColor);
  EXPECT_EQ(PixelOf(pattern, 1, 1), max);
  EXPECT_EQ(PixelOf(pattern, 31, 31), max);
  EXPECT_EQ(PixelOf(pattern, 30, 31), kTransparentColor);
  // A second call answers the same image; null styles answer null.
  EXPECT_EQ(GetDitherPattern(styles.Get()), pattern);
  EXPECT_EQ(GetDitherPattern(nullptr), nullptr);
}

}  // namespace
}  // namespace tamrel
