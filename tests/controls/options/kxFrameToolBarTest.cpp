/*
 * Tests the tool bar helper, which lays out item controls on a panel, and the tool bar store,
 * which builds bars from ini layouts. Most tests put a panel on a test window through
 * TToolBarWindow, wrap it with NewToolBarHelper, and check positions after inserting, moving,
 * hiding or removing items. HoldRealign and ReleaseRealign nest. While the bar is held, layout
 * waits and clicks are swallowed. The store tests use TStoreWindow, which registers two bars with
 * a counting item provider, so a test can tell reused controls from new ones.
 */
#include "controls/options/kxFrameToolBar.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/options/kxFrameHint.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {
namespace {

// A 300 x 30 panel on the test window (scale 1: margins 6, separators 10
// wide).
struct TToolBarWindow {
  TControlWindow Window;
  TFramePanel* Bar = nullptr;
  // The panel is 300 x 30 by default. Items added later are its children and get their place from
  // the bar's layout, not from their own bounds.
  TToolBarWindow(int32_t width = 300, int32_t height = 30) {
    Bar = Window.Add<TFramePanel>(Window.Root.Get(), "bar", false, {0, 0, width, height});
  }
  // Every item starts 10 tall at the origin, so any other height or position a test sees comes
  // from the bar.
  TFrameControl* Item(const char* name, int32_t width) {
    return Window.Add<TFrameControl>(Bar, name, false, {0, 0, width, 10});
  }
};

int32_t XOf(const TFrameControl* control) { return control->GetPosition().X; }

// Right alignment traced: the items take 40 + 5 + 30 = 75. b ends at 189, which is 5 short of the
// margin edge 200 - 6 = 194, so a spacing also follows the last item. That puts b at 159 and a at
// 159 - 5 - 40 = 114.
TEST(ToolBar, RightAlignmentMarginsAndSpacing) {
  TToolBarWindow w(200);
  TToolBarHelper* bar = NewToolBarHelper(w.Bar, u"bottom", true);
  // Holding makes all the setup calls below lead to a single layout, done at ReleaseRealign.
  bar->HoldRealign();
  bar->SetAlignment(2);
  bar->SetMargins(6, 0, 6, 0);
  bar->SetSpacing(5);
  TFrameControl* a = w.Item("a", 40);
  TFrameControl* b = w.Item("b", 30);
  EXPECT_EQ(bar->InsertItem(0, u"a", a, true, false), 0);
  // An index past the end appends, and InsertItem returns the index the item actually got.
  EXPECT_EQ(bar->InsertItem(99, u"b", b, true, false), 1);
  bar->ReleaseRealign();
  EXPECT_EQ(XOf(a), 114);
  EXPECT_EQ(XOf(b), 159);
  // With top and bottom margins of 0, every item is stretched to the bar's full height of 30.
  EXPECT_EQ(a->Height(), 30);
  // Left alignment starts at the left margin; alignment 1 at 0.
  bar->SetAlignment(0);
  EXPECT_EQ(XOf(a), 6);
  // 6 + 40 + 5 = 51.
  EXPECT_EQ(XOf(b), 51);
  bar->SetAlignment(1);
  EXPECT_EQ(XOf(a), 0);
}

// The bar is 52 tall, so items get 52 less two default margins of 6.
TEST(ToolBar, ANarrowButtonBecomesSquareAndItemsAreCentred) {
  TToolBarWindow w(300, 52);
  TToolBarHelper* bar = NewToolBarHelper(w.Bar, u"bottom", true);
  TFrameButton* button = MakeStd<TFrameButton>(&NewButton, w.Bar, "btn", {0, 0, 4, 4});
  ASSERT_NE(button, nullptr);
  // Free sizes: the default size limits of push buttons stay out of it.
  button->SetWidthMode(0);
  button->SetHeightMode(0);
  button->SetSize(4, 4);
  bar->InsertItem(0, u"btn", button, true, false);
  // Item height 52 - 12 = 40: the button is 40 square, at the top margin.
  EXPECT_EQ(button->Height(), 40);
  EXPECT_EQ(button->Width(), 40);
  EXPECT_EQ(button->GetPosition().Y, 6);
  // A control that is not a button keeps its width.
  TFrameControl* plain = w.Item("plain", 4);
  bar->InsertItem(1, u"plain", plain, false, false);
  EXPECT_EQ(plain->Width(), 4);
  // 6 + 40 with no gap, so the default spacing is 0.
  EXPECT_EQ(XOf(plain), 46);
}

// Realign on a bar with no items changes nothing. Two holds need two releases before the item
// moves from 77 to the left margin.
TEST(ToolBar, AnEmptyBarIsNeverLaidOutAndTheFirstItemLaysItOutUnlessHeld) {
  TToolBarWindow w;
  TToolBarHelper* bar = NewToolBarHelper(w.Bar, u"bottom", true);
  bar->Realign();
  TFrameControl* a = w.Item("a", 40);
  a->SetPosition(77, 77);
  bar->HoldRealign();
  bar->HoldRealign();
  bar->InsertItem(0, u"a", a, false, false);
  EXPECT_EQ(XOf(a), 77);
  bar->ReleaseRealign();
  EXPECT_EQ(XOf(a), 77);
  bar->ReleaseRealign();
  EXPECT_EQ(XOf(a), 6);
  // Releases never go below zero.
  bar->ReleaseRealign();
  EXPECT_EQ(bar->HoldCount(), 0);
  // Unheld, an insert lays out at once.
  TFrameControl* b = w.Item("b", 20);
  bar->InsertItem(0, u"b", b, false, false);
  EXPECT_EQ(XOf(b), 6);
  // Inserting b at the front pushes a right by b's width: 6 + 20 = 26.
  EXPECT_EQ(XOf(a), 26);
}

TEST(ToolBar, ReinsertingMovesAndBadInputChangesNothing) {
  TToolBarWindow w;
  TToolBarHelper* bar = NewToolBarHelper(w.Bar, u"bottom", true);
  TFrameControl* a = w.Item("a", 10);
  TFrameControl* b = w.Item("b", 10);
  bar->InsertItem(0, u"a", a, false, false);
  bar->InsertItem(1, u"b", b, false, false);
  // Reinserting an existing control moves it instead of adding it twice. Index 2 becomes 1 because
  // a's old slot is gone.
  EXPECT_EQ(bar->InsertItem(2, u"a", a, false, false), 1);
  EXPECT_EQ(bar->GetCount(), 2);
  EXPECT_EQ(bar->GetItemControl(0), b);
  EXPECT_EQ(bar->GetItemControl(1), a);
  EXPECT_EQ(bar->FindItemControl(u"a"), a);

  // A null control or a negative index is refused with -1, and the list stays the same.
  EXPECT_EQ(bar->InsertItem(0, u"x", nullptr, false, false), -1);
  EXPECT_EQ(bar->InsertItem(-1, u"c", w.Item("c", 10), false, false), -1);
  EXPECT_EQ(bar->GetCount(), 2);
  EXPECT_EQ(bar->FindItemControl(u"c"), nullptr);
  EXPECT_EQ(bar->GetItemName(5), u"");
  EXPECT_EQ(bar->GetItemControl(-1), nullptr);
  // IndexOfName ignores case, and its second argument is where the search starts, so starting at 2
  // skips a at 1.
  EXPECT_EQ(bar->IndexOfName(u"A"), 1);
  EXPECT_EQ(bar->IndexOfName(u"a", 2), -1);
  EXPECT_EQ(bar->IndexOfControl(nullptr), -1);
  // The name index compares exactly.
  EXPECT_EQ(bar->FindItemControl(u"A"), nullptr);

  // The second removal fails because the control is no longer listed.
  EXPECT_TRUE(bar->RemoveControl(a));
  EXPECT_FALSE(bar->RemoveControl(a));
  EXPECT_EQ(bar->FindItemControl(u"a"), nullptr);
  // RemoveByName ignores case like IndexOfName and hands back the removed control.
  EXPECT_EQ(bar->RemoveByName(u"B"), b);
  EXPECT_EQ(bar->FindItemControl(u"b"), nullptr);
  EXPECT_EQ(bar->GetCount(), 0);
  EXPECT_EQ(bar->RemoveByName(u"b"), nullptr);
}

// A right-aligned status bar of items 50, 40 and 30 wide on a 300-wide bar.
struct TStatusWindow : TToolBarWindow {
  TToolBarHelper_StatusBar* Status = nullptr;
  std::vector<TFrameControl*> Items;
  TStatusWindow() {
    // The helper comes back as its base type. The cast gives access to the per-item separators.
    Status = static_cast<TToolBarHelper_StatusBar*>(NewStatusBarHelper(Bar, u"status", true));
    Status->HoldRealign();
    Status->SetAlignment(2);
    const char* names[] = {"s0", "s1", "s2"};
    const int32_t widths[] = {50, 40, 30};
    for (int32_t i = 0; i < 3; ++i) {
      Items.push_back(Item(names[i], widths[i]));
      // Each narrow name is turned into a UString one character at a time.
      Status->InsertItem(i, UString(names[i], names[i] + 2), Items.back(), true, false);
    }
    Status->ReleaseRealign();
  }
};

TEST(StatusBar, RightAlignedItemsWithSeparatorsBetween) {
  TStatusWindow w;
  auto* s = w.Status;
  // In right alignment each item i has SeparatorAt(i), 10 wide, on its left. Traced: s2 at 264,
  // separator 254, s1 at 214, separator 204, s0 at 154. There is no trailing spacing here.
  EXPECT_EQ(XOf(w.Items[2]), 300 - 6 - 30);
  ASSERT_NE(s->SeparatorAt(2), nullptr);
  EXPECT_TRUE(s->SeparatorAt(2)->IsVisible());
  EXPECT_EQ(XOf(s->SeparatorAt(2)), 254);
  EXPECT_EQ(XOf(w.Items[1]), 214);
  EXPECT_EQ(XOf(s->SeparatorAt(1)), 204);
  EXPECT_EQ(XOf(w.Items[0]), 154);
  // The first item's separator would stand before s0, at the bar's edge, so it is hidden.
  EXPECT_FALSE(s->SeparatorAt(0)->IsVisible());
  EXPECT_EQ(s->SeparatorAt(1)->Height(), w.Items[1]->Height());
  // The minimum width is the width the item had when it was inserted.
  EXPECT_EQ(s->MinimumWidthAt(1), 40);

  // A hidden item takes no room; a narrower item keeps its minimum width.
  w.Items[1]->SetVisible(false);
  w.Items[2]->SetSize(10, 10);
  s->Realign();
  // s2 is now only 10 wide but still takes its minimum of 30, so it stays at 264. s1 and its
  // separator take no room, so s0 follows s2's separator directly: 254 - 50 = 204.
  EXPECT_EQ(XOf(w.Items[2]), 264);
  EXPECT_EQ(XOf(w.Items[0]), 204);

  // Left alignment: separators after every item but the last.
  w.Items[1]->SetVisible(true);
  s->SetAlignment(0);
  EXPECT_EQ(XOf(w.Items[0]), 6);
  // Left alignment puts the separator after its item: s0 at 6 to 56, separator 56 to 66, s1 at 66.
  // The last item's separator is hidden.
  EXPECT_EQ(XOf(s->SeparatorAt(0)), 56);
  EXPECT_EQ(XOf(w.Items[1]), 66);
  EXPECT_FALSE(s->SeparatorAt(2)->IsVisible());
}

TEST(StatusBar, DeletingAnItemReleasesItsSeparator) {
  TStatusWindow w;
  // After the removal the bar has one child fewer, the released separator. The removed control is
  // returned to the caller.
  const int32_t children = w.Bar->ChildCount();
  TFrameDivControl* third = w.Status->SeparatorAt(2);
  EXPECT_EQ(w.Status->RemoveByName(u"s1"), w.Items[1]);
  EXPECT_EQ(w.Bar->ChildCount(), children - 1);
  // Separators shift down with their items, so s2's separator moves from index 2 to 1, as does
  // s2's minimum width.
  EXPECT_EQ(w.Status->SeparatorAt(1), third);
  EXPECT_EQ(w.Status->MinimumWidthAt(1), 30);
}

// Follows the bar's relayed events.
class TRelayProbe : public TEventHandler {
public:
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) override {
    // Records each relayed event as the sending control and the event id.
    Seen.push_back({dynamic_cast<TFrameControl*>(sender), eventId});
  }
  std::vector<std::pair<TFrameControl*, int32_t>> Seen;
};

struct TClickSink {
  std::vector<int32_t> Indexes;
  void OnClick(TToolBarHelper*, int32_t index) { Indexes.push_back(index); }
};

TEST(ToolBar, ClicksReachTheHandlerOrTheListenersAndAreSwallowedWhileHeld) {
  TToolBarWindow w;
  TToolBarHelper* bar = NewToolBarHelper(w.Bar, u"bottom", true);
  TFrameControl* a = w.Item("a", 10);
  TFrameControl* b = w.Item("b", 10);
  // Both items pass true as the fourth argument. Only b passes true as the fifth, and only b
  // relays changes below.
  bar->InsertItem(0, u"a", a, true, false);
  bar->InsertItem(1, u"b", b, true, true);
  auto probe = MakeRef<TRelayProbe>();
  bar->Listeners()->Subscribe(kCtlClick, probe.Get());
  bar->Listeners()->Subscribe(kCtlChanged, probe.Get());

  b->Click();
  ASSERT_EQ(probe->Seen.size(), 1u);
  EXPECT_EQ(probe->Seen[0].first, b);
  b->Changed(nullptr);
  ASSERT_EQ(probe->Seen.size(), 2u);
  EXPECT_EQ(probe->Seen[1].second, kCtlChanged);
  // a does not relay changes.
  a->Changed(nullptr);
  EXPECT_EQ(probe->Seen.size(), 2u);

  // A click on a held bar reaches no one.
  bar->HoldRealign();
  b->Click();
  EXPECT_EQ(probe->Seen.size(), 2u);
  bar->ReleaseRealign();

  TClickSink sink;
  // Once a click handler is set, clicks go to it with the item's index. The listeners stop seeing
  // them, so the probe count stays at 2.
  bar->SetClickHandler(TToolClickHandler::Bind<&TClickSink::OnClick>(&sink));
  b->Click();
  a->Click();
  EXPECT_EQ(sink.Indexes, (std::vector<int32_t>{1, 0}));
  EXPECT_EQ(probe->Seen.size(), 2u);
  // The probe is unsubscribed before its reference dies, so the bar's listener list keeps no stale
  // handler.
  bar->Listeners()->UnsubscribeAll(probe.Get());
}

TEST(StatusBar, AnItemDestroyedOnItsOwnLeavesNoTrace) {
  TStatusWindow w;
  TFrameDivControl* third = w.Status->SeparatorAt(2);
  // Release probe: the control goes with the bar's reference.
  ReleaseItemControl(w.Items[1]);
  // When an item's control is destroyed on its own, the bar drops its entry and its separator.
  // s2's separator takes slot 1, and the layout matches the hidden-item case: 264, 254, 204.
  EXPECT_EQ(w.Status->GetCount(), 2);
  EXPECT_EQ(w.Status->FindItemControl(u"s1"), nullptr);
  EXPECT_EQ(w.Status->SeparatorAt(1), third);
  EXPECT_EQ(w.Status->SeparatorAt(2), nullptr);
  w.Status->Realign();
  EXPECT_EQ(XOf(w.Items[2]), 264);
  EXPECT_EQ(XOf(third), 254);
  EXPECT_EQ(XOf(w.Items[0]), 204);

  // Also while the bar is held.
  w.Status->HoldRealign();
  ReleaseItemControl(w.Items[0]);
  EXPECT_EQ(w.Status->GetCount(), 1);
  EXPECT_EQ(w.Status->FindItemControl(u"s0"), nullptr);
  // On a held bar the entry is still dropped at once, without waiting for the release.
  EXPECT_EQ(w.Status->SeparatorAt(0), third);
  w.Status->ReleaseRealign();
}

TEST(ToolBar, UpdateCaptionsTranslatesAndShowsTheSpacerBesideText) {
  TToolBarWindow w;
  TToolBarHelper* bar = NewToolBarHelper(w.Bar, u"bottom", true);
  // The label's spacer child is the gap that UpdateCaptions shows or hides.
  TFrameCaption* label = w.Window.Add<TFrameCaption>(w.Bar, "Status_FPS", false, {0, 0, 40, 10});
  TFrameControl* spacer = w.Window.Add<TFrameControl>(label, "spacer", false, {0, 0, 4, 4});
  TFrameCaption* drive = w.Window.Add<TFrameCaption>(w.Bar, "drive", false, {0, 0, 40, 10});
  drive->SetText(u"C");
  bar->InsertItem(0, u"Status_FPS", label, false, false);
  bar->InsertItem(1, u"drive", drive, false, false);
  struct TFixed {
    UString Text;
    void Translate(UString& text, const UString&, const UString&) { text = Text; }
  } fixed{u"FPS"};
  // The translator returns Text for every request.
  bar->SetTranslator(TCaptionTranslator::Bind<&TFixed::Translate>(&fixed));
  bar->UpdateCaptions();
  EXPECT_EQ(label->Text(), u"FPS");
  EXPECT_TRUE(spacer->IsVisible());
  // drive keeps "C" even though the translator would give "FPS" for it, so UpdateCaptions leaves
  // that item alone.
  EXPECT_EQ(drive->Text(), u"C");
  fixed.Text.clear();
  bar->UpdateCaptions();
  // An empty translation hides the spacer, since there is no text to keep apart from.
  EXPECT_FALSE(spacer->IsVisible());
}

// --- Store ---

// Makes plain 20-wide controls and counts them.
struct TProvider {
  // Made counts factory lookups, which lets a test tell whether a layout made new controls.
  int32_t Made = 0;
  // Ignores the parameter and makes a bare 20 x 10 control.
  static TFrameControl* Make(TEventHandler*, TDrawFrame* frame, const UString&) {
    auto* control = new TFrameControl(frame);
    control->SetSize(20, 10);
    return control;
  }
  TToolItemFactory Factory(const UString& item, const UString& /*bar*/, UString& param) {
    ++Made;
    // Sets the parameter for every item, so the factory is not left with whatever the caller
    // passed.
    param = u"p";
    if (item == u"separator") return &NewSeparatorControl;
    return &Make;
  }
};

// Writes the entries under the keys bar1, bar2 and so on, matching the prefix "bar" that the tests
// pass to LoadBar.
TRef<TIniSection> Layout(std::initializer_list<const char*> entries) {
  auto layout = MakeRef<TIniSection>();
  int32_t n = 0;
  for (const char* entry : entries) {
    const std::string value(entry);
    // Each narrow character is widened byte by byte.
    IniWriteString(layout.Get(), u"bar" + IntegerToText(++n), UString(value.begin(), value.end()));
  }
  return layout;
}

struct TStoreWindow {
  TControlWindow Window;
  TFramePanel* Top = nullptr;
  TFramePanel* Bottom = nullptr;
  TProvider Provider;
  TRef<TToolBarStore> Store = MakeRef<TToolBarStore>(nullptr);
  TStoreWindow() {
    Top = Window.Add<TFramePanel>(Window.Root.Get(), "top", false, {0, 0, 300, 30});
    Bottom = Window.Add<TFramePanel>(Window.Root.Get(), "bottom", false, {0, 40, 300, 70});
    Store->AddBar(u"top", Top, 0, 0);
    // The bottom bar is later cast to a status bar and found to hold separators.
    Store->AddBar(u"bottom", Bottom, 1, 2);
    Store->SetProvider(TItemFactoryProvider::Bind<&TProvider::Factory>(&Provider));
  }
  // Cleanup runs before the window and its panels go away.
  ~TStoreWindow() { Store->Cleanup(); }
  // Returns the named bar's item controls in bar order. The bar must exist.
  std::vector<TFrameControl*> Controls(const char* bar) {
    std::vector<TFrameControl*> out;
    TToolBarHelper* helper = Store->FindBar(UString(bar, bar + std::char_traits<char>::length(bar)));
    for (int32_t i = 0; i < helper->GetCount(); ++i) out.push_back(helper->GetItemControl(i));
    return out;
  }
};

TEST(ToolBarStore, ALayoutInCurrentOrderChangesNoControl) {
  TStoreWindow w;
  w.Store->LoadBar(u"top", Layout({"a,1", "b,1", "c,1"}).Get(), u"bar");
  const std::vector<TFrameControl*> before = w.Controls("top");
  ASSERT_EQ(before.size(), 3u);
  EXPECT_EQ(w.Provider.Made, 3);
  // The controls are 20 wide, so b stands at 6 + 20 = 26.
  EXPECT_EQ(XOf(before[1]), 26);
  // Loading the same layout again makes no new control: Made stays at 3.
  w.Store->LoadBar(u"top", Layout({"a,1", "b,1", "c,1"}).Get(), u"bar");
  EXPECT_EQ(w.Controls("top"), before);
  EXPECT_EQ(w.Provider.Made, 3);
  // Reordered: the same controls swap places.
  w.Store->LoadBar(u"top", Layout({"c,1", "a,1", "b,1"}).Get(), u"bar");
  EXPECT_EQ(w.Controls("top"), (std::vector<TFrameControl*>{before[2], before[0], before[1]}));
}

TEST(ToolBarStore, OmittedAndHiddenItemsAreReleasedAndSeparatorsRepeat) {
  TStoreWindow w;
  w.Store->LoadBar(u"top", Layout({"a,1", "b,1", "c,1"}).Get(), u"bar");
  const int32_t children = w.Top->ChildCount();
  // c is left out and b has the flag 0. Both controls are released, leaving two fewer children.
  w.Store->LoadBar(u"top", Layout({"a,1", "b,0"}).Get(), u"bar");
  EXPECT_EQ(w.Top->ChildCount(), children - 2);
  EXPECT_EQ(w.Store->FindItemControl(u"b"), nullptr);
  EXPECT_EQ(w.Store->FindItemControl(u"c"), nullptr);
  // Each separator entry gets its own control. "d,x" has a flag that is not a number, and no item
  // is made for it, which leaves a count of 3.
  w.Store->LoadBar(u"top", Layout({"a,1", "separator,1", "separator,1", "d,x"}).Get(), u"bar");
  TToolBarHelper* top = w.Store->FindBar(u"top");
  ASSERT_EQ(top->GetCount(), 3);
  EXPECT_EQ(top->GetItemName(1), u"separator");
  EXPECT_EQ(top->GetItemName(2), u"separator");
  EXPECT_NE(top->GetItemControl(1), top->GetItemControl(2));
  // An unknown bar does nothing.
  w.Store->LoadBar(u"nope", Layout({"z,1"}).Get(), u"bar");
  EXPECT_EQ(w.Store->FindItemControl(u"z"), nullptr);
}

TEST(ToolBarStore, AnItemMovesBetweenBarsByBeingMadeAnew) {
  TStoreWindow w;
  w.Store->LoadBar(u"top", Layout({"a,1", "x,1"}).Get(), u"bar");
  TFrameControl* old = w.Store->FindItemControl(u"x");
  ASSERT_NE(old, nullptr);
  // Loading x into another bar takes it out of the first one and makes a new control there,
  // parented to that bar's panel.
  w.Store->LoadBar(u"bottom", Layout({"x,1"}).Get(), u"bar");
  EXPECT_EQ(w.Store->FindBar(u"top")->IndexOfName(u"x"), -1);
  TFrameControl* made = w.Store->FindBar(u"bottom")->FindItemControl(u"x");
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->Parent(), w.Bottom);
  // Status bars keep their separators with their items.
  EXPECT_NE(static_cast<TToolBarHelper_StatusBar*>(w.Store->FindBar(u"bottom"))->SeparatorAt(0), nullptr);
}

// A translator that writes "key|default".
void EchoTranslate(UString& result, const UString&, const UString& key, const UString& defaultText) {
  // Returns the key and the default text joined by a bar, so each case can see which key and
  // default were chosen.
  result = key + u"|" + defaultText;
}

TEST(ToolBarStore, LocalKeyCaptions) {
  TStoreWindow w;
  // Each localkey value is "key,default". An empty part falls back to the item name for the key or
  // to the default given by the caller. Traced: "n" with ",Text" gives "n|Text", and "e" with
  // "Key," gives "Key|".
  IniWriteString(w.Store->Texts(), u"localkey_k", u"OtherKey");
  IniWriteString(w.Store->Texts(), u"localkey_e", u"Key,");
  IniWriteString(w.Store->Texts(), u"localkey_n", u",Text");
  IniWriteString(w.Store->Texts(), u"localkey_f", u"Key,Full");
  const TTranslateProc previous = InstallTranslator(TTranslateProc::Of<&EchoTranslate>());
  struct TCase {
    const char16_t* Item;
    const char16_t* Expected;
  };
  // An item without a localkey entry gets "def" unchanged, without going through the translator.
  const TCase cases[] = {{u"k", u"OtherKey|def"}, {u"e", u"Key|"},     {u"n", u"n|Text"},
                         {u"f", u"Key|Full"},     {u"none", u"def"}};
  TToolBarHelper* top = w.Store->FindBar(u"top");
  for (const TCase& c : cases) EXPECT_EQ(top->TranslateCaption(c.Item, u"def"), c.Expected) << Utf8Of(c.Item);
  // Puts the global translator back so later tests keep their own.
  InstallTranslator(previous);
}

TEST(ToolBarStore, ByNameOperations) {
  TStoreWindow w;
  w.Store->LoadBar(u"top", Layout({"a,1"}).Get(), u"bar");
  TFrameCaption* label = w.Window.Add<TFrameCaption>(w.Bottom, "lbl", false, {0, 0, 5, 10});
  w.Store->FindBar(u"bottom")->InsertItem(0, u"lbl", label, false, false);
  w.Store->SetItemCaption(u"lbl", u"Hello");
  UString text = u"unchanged";
  w.Store->GetItemCaption(u"lbl", text);
  EXPECT_EQ(text, u"Hello");
  // Setting a caption also resizes the label to its preferred width.
  EXPECT_EQ(label->Width(), label->GetWidth());
  text = u"unchanged";
  // a is not a caption item, so GetItemCaption leaves text as it was.
  w.Store->GetItemCaption(u"a", text);
  EXPECT_EQ(text, u"unchanged");

  EXPECT_TRUE(w.Store->IsItemVisible(u"a"));
  w.Store->SetItemVisible(u"a", false);
  EXPECT_FALSE(w.Store->IsItemVisible(u"a"));
  w.Store->SetItemEnabled(u"a", false);
  EXPECT_FALSE(w.Store->IsItemEnabled(u"a"));
  // A missing item reads as disabled.
  EXPECT_FALSE(w.Store->IsItemEnabled(u"missing"));

  w.Store->SetItemHint(u"a", u"Adds files|long help");
  TFrameControlHint* hint = GetControlHint(w.Store->FindItemControl(u"a"));
  ASSERT_NE(hint, nullptr);
  // Only the part before "|" becomes the hint's line.
  EXPECT_EQ(hint->Lines(), (std::vector<UString>{u"Adds files"}));

  TFrameControl* removed = w.Store->RemoveItem(u"a");
  EXPECT_NE(removed, nullptr);
  EXPECT_EQ(w.Store->FindItemControl(u"a"), nullptr);
  // RemoveItem hands the control to the caller, who releases it.
  ReleaseItemControl(removed);
}

TEST(ToolControlHelper, FactoryTable) {
  auto section = MakeRef<TIniSection>();
  IniWriteString(section.Get(), u"undo", u"param");
  TToolControlHelper helper(section.Get());
  // The factory table is global, so it is saved here and put back at the end.
  TToolItemFactories saved = ToolItemFactories;
  auto tool = [](TEventHandler*, TDrawFrame*, const UString&) -> TFrameControl* { return nullptr; };
  auto large = [](TEventHandler*, TDrawFrame*, const UString&) -> TFrameControl* { return nullptr; };
  auto status = [](TEventHandler*, TDrawFrame*, const UString&) -> TFrameControl* { return nullptr; };
  ToolItemFactories.ToolButton = tool;
  ToolItemFactories.LargeButton = large;
  ToolItemFactories.StatusLabel = status;
  UString param = u"kept";
  // drive gives no factory and leaves param alone.
  EXPECT_EQ(helper.GetItemFactory(u"drive", u"bottom", param), nullptr);
  EXPECT_EQ(param, u"kept");
  // An item found in the section takes the large button, and its value becomes the parameter.
  EXPECT_EQ(helper.GetItemFactory(u"undo", u"bottom", param), static_cast<TToolItemFactory>(large));
  EXPECT_EQ(param, u"param");
  // Other items take the tool button on a bottom bar and clear param. On a bar whose name starts
  // with "TOP" they take the large button.
  EXPECT_EQ(helper.GetItemFactory(u"BtnAddFile", u"bottom", param), static_cast<TToolItemFactory>(tool));
  EXPECT_EQ(param, u"");
  EXPECT_EQ(helper.GetItemFactory(u"BtnAddFile", u"TOP-x", param), static_cast<TToolItemFactory>(large));
  EXPECT_EQ(helper.GetItemFactory(u"MediaSize", u"top", param), static_cast<TToolItemFactory>(status));
  EXPECT_EQ(helper.GetItemFactory(u"separator", u"top", param), &NewSeparatorControl);
  EXPECT_EQ(helper.GetItemFactory(u"spacer", u"top", param), &NewSpacerControl);
  ToolItemFactories = saved;
}

TEST(Separator, PaintsTwoGrooveColoursInTheMiddle) {
  TToolBarWindow w;
  TToolBarHelper* bar = NewToolBarHelper(w.Bar, u"bottom", true);
  bar->AddSeparator();
  bar->AddSpacer();
  auto* separator = dynamic_cast<TFrameDivControl*>(bar->GetItemControl(0));
  ASSERT_NE(separator, nullptr);
  // Separators and spacers are both 10 wide at scale 1.
  EXPECT_EQ(separator->Width(), 10);
  EXPECT_EQ(bar->GetItemControl(1)->Width(), 10);
  TColor a = 0, b = 0;
  TFrameDivControl::GrooveColors(separator, a, b);
  TStylesStore* store = w.Window.Store.Get();
  // The two groove colours are the style store's ramp at 0.4 and at -0.1.
  EXPECT_EQ(a, store->RampColor(0.4f));
  EXPECT_EQ(b, store->RampColor(-0.1f));
  EXPECT_NE(a, b);
}

}  // namespace
}  // namespace tamrel
