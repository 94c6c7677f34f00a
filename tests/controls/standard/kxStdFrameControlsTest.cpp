#include "controls/standard/kxStdFrameControls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <stdexcept>
#include <utility>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "ui/controls/kxCommFrameControls.h"

namespace tamrel {
namespace {

// A focusable control that consumes Enter, as an edit does.
class TEnterEater : public TFrameControl {
public:
  using TFrameControl::TFrameControl;
  void KeyToFocused(TKeyboardData* key) override {
    TFrameControl::KeyToFocused(key);
    if (key->Key == kKeyEnter) key->Handled = 1;
  }
};

class TTestCheckBox : public TFrameCheckBox {
public:
  using TFrameCheckBox::TFrameCheckBox;
  TFrameCaption* GetCaption() override { return nullptr; }
};

class TTestRadioButton : public TFrameRadioButton {
public:
  using TFrameRadioButton::TFrameRadioButton;
  TFrameCaption* GetCaption() override { return nullptr; }
};

class TTestSpeedButton : public TFrameSpeedButton {
public:
  using TFrameSpeedButton::TFrameSpeedButton;
  TFrameCaption* GetCaption() override { return nullptr; }
};

// Three push buttons a, b, c, a plain tab stop "plain" and an Enter eater.
struct TButtonWindow {
  TControlWindow Window;
  TFrameButton* A = MakeStd<TFrameButton>(NewButton, Window.Root.Get(), "a", {0, 0, 80, 24});
  TFrameButton* B = MakeStd<TFrameButton>(NewButton, Window.Root.Get(), "b", {0, 30, 80, 54});
  TFrameButton* C = MakeStd<TFrameButton>(NewButton, Window.Root.Get(), "c", {0, 60, 80, 84});
  TFrameControl* Plain = Window.Add(Window.Root.Get(), "plain", true);
  TFrameControl* Eater = Window.Add<TEnterEater>(Window.Root.Get(), "eater", true);
  TRef<TClickCounter> Counter = MakeRef<TClickCounter>();

  TButtonWindow() {
    for (TFrameControl* button : {A, B, C}) Counter->Follow(button);
  }
  TFrameControl* ByName(const std::string& name) {
    return name.empty() ? nullptr : FindControlByName(Window.Root.Get(), NameOf(name.c_str()));
  }
  bool Press(uint16_t key) {
    auto record = KeyRecord(kKeyboardDown, key);
    DeliverKey(Window.Root.Get(), record.Get());
    return record->Handled != 0;
  }
};

TEST(StdFrameControls, EnterAndEscapeReachTheButtonsThroughTheHelper) {
  struct TCase {
    const char* focus;
    const char* defaultButton;
    const char* cancelButton;
    const char* disabled;
    uint16_t key;
    const char* clicked;
    bool handled;
    const char* hidden = "";
  };
  const TCase cases[] = {
      {"a", "b", "", "", kKeyEnter, "a", true},        // the focused push button wins
      {"plain", "b", "", "", kKeyEnter, "b", true},    // no push button focused: the default
      {"plain", "b", "", "b", kKeyEnter, "", false},   // a disabled target is not clicked
      {"a", "b", "", "a", kKeyEnter, "", false},       // ... not even for a focused one
      {"plain", "b", "", "", kKeyEnter, "", false, "b"},  // a hidden default is not clicked
      {"a", "b", "", "", kKeyEnter, "", false, "a"},      // ... nor a hidden focused one
      {"plain", "", "", "", kKeyEnter, "", false},     // no target at all
      {"eater", "b", "", "", kKeyEnter, "", true},     // a handled Enter never reaches the helper
      {"plain", "b", "c", "", kKeyEscape, "c", false}, // Escape clicks and travels on
      {"plain", "b", "c", "c", kKeyEscape, "", false},
      {"plain", "b", "c", "", kKeyEscape, "", false, "c"},  // a hidden cancel button is not clicked
      {"plain", "b", "", "", kKeyEscape, "", false},
      {"a", "b", "c", "", kKeySpace, "", false},       // other keys (here unfocused Space) are ignored
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::string(c.focus) + " default " + c.defaultButton + " key " + std::to_string(c.key));
    TButtonWindow w;
    if (auto* button = dynamic_cast<TFrameButton*>(w.ByName(c.defaultButton))) button->SetDefault(true);
    if (auto* button = dynamic_cast<TFrameButton*>(w.ByName(c.cancelButton))) button->SetCancel(true);
    if (TFrameControl* control = w.ByName(c.disabled)) control->SetEnabled(false);
    // Hidden before it takes the focus: a focused one keeps it.
    if (TFrameControl* control = w.ByName(c.hidden)) control->SetVisible(false);
    w.ByName(c.focus)->TakeFocus();
    // Space goes to the focused button itself: keep it away from a.
    if (c.key == kKeySpace) w.Plain->TakeFocus();
    EXPECT_EQ(w.Press(c.key), c.handled);
    EXPECT_EQ(w.Counter->Clicks, *c.clicked ? 1 : 0);
    EXPECT_EQ(w.Counter->Last, w.ByName(c.clicked));
  }
}

// A window that swaps its focused Cancel for Close once its work stopped:
// the focus goes to Close, and Return, Escape and Space press Close only.
TEST(StdFrameControls, AFocusedButtonHiddenHandsItsKeysToTheNext) {
  struct TCase {
    uint16_t key;
    bool upToo;  // Space clicks on its release
  };
  for (const TCase& c : {TCase{kKeyEnter, false}, TCase{kKeyEscape, false}, TCase{kKeySpace, true}}) {
    SCOPED_TRACE(c.key);
    TButtonWindow w;
    w.A->SetCancel(true);
    w.B->SetVisible(false);
    w.A->TakeFocus();
    // Stopped: Close comes and takes the cancel role, Cancel goes.
    w.B->SetVisible(true);
    w.B->SetCancel(true);
    w.A->SetVisible(false);
    EXPECT_FALSE(w.A->Focused());
    EXPECT_EQ(FocusEnd(w.Window.Root.Get()), w.B);
    w.Press(c.key);
    if (c.upToo) {
      auto up = KeyRecord(kKeyboardUp, c.key);
      DeliverKey(w.Window.Root.Get(), up.Get());
    }
    EXPECT_EQ(w.Counter->Clicks, 1);
    EXPECT_EQ(w.Counter->Last, w.B);
  }
}

// Space on a focused button that became hidden or disabled clicks nothing.
TEST(StdFrameControls, SpaceNeverPressesAButtonThatCannotTakeKeys) {
  for (bool hide : {true, false}) {
    SCOPED_TRACE(hide ? "hidden" : "disabled");
    TButtonWindow w;
    if (hide)
      w.A->SetVisible(false);
    else
      w.A->SetEnabled(false);
    w.A->TakeFocus();
    for (uint8_t kind : {kKeyboardDown, kKeyboardUp}) {
      auto space = KeyRecord(kind, kKeySpace);
      DeliverKey(w.Window.Root.Get(), space.Get());
    }
    EXPECT_EQ(w.Counter->Clicks, 0);
  }
}

TEST(StdFrameControls, TheHelperFollowsFocusAndCleanUp) {
  TButtonWindow w;
  TButtonHelper* helper = w.A->Helper();
  ASSERT_NE(helper, nullptr);
  // One helper per window, kept in the root's tag list.
  EXPECT_EQ(w.B->Helper(), helper);
  EXPECT_EQ(w.Window.Root->FindTagOfClass<TButtonHelper>(), helper);

  w.B->SetDefault(true);
  EXPECT_TRUE(w.B->IsHighlighted());
  w.A->TakeFocus();
  EXPECT_EQ(helper->FocusedButton(), w.A);
  EXPECT_TRUE(w.A->IsHighlighted());
  EXPECT_FALSE(w.B->IsHighlighted());
  w.Plain->TakeFocus();
  EXPECT_EQ(helper->FocusedButton(), nullptr);
  EXPECT_TRUE(w.B->IsHighlighted());

  // SetDefault(false) on another button leaves the default alone.
  w.A->SetDefault(false);
  EXPECT_TRUE(w.B->IsDefault());

  // A button cleaned up while default, cancel and focused clears all three.
  w.C->SetDefault(true);
  w.C->SetCancel(true);
  w.C->TakeFocus();
  ASSERT_EQ(helper->FocusedButton(), w.C);
  w.Window.Root->RemoveChildAt(w.C->IndexInParent()).Reset();
  EXPECT_EQ(helper->DefaultButton(), nullptr);
  EXPECT_EQ(helper->CancelButton(), nullptr);
  EXPECT_EQ(helper->FocusedButton(), nullptr);
  w.Plain->TakeFocus();
  EXPECT_FALSE(w.Press(kKeyEnter));
  EXPECT_EQ(w.Counter->Clicks, 0);
}

TEST(StdFrameControls, CheckBoxCycles) {
  struct TCase {
    bool allowIndeterminate;
    bool indeterminateFirst;
    uint8_t from;
    uint8_t to;
  };
  const TCase cases[] = {
      {true, true, 0, 1},  {true, true, 1, 2},  {true, true, 2, 0},     // unchecked, indeterminate, checked
      {true, false, 0, 2}, {true, false, 2, 1}, {true, false, 1, 0},    // unchecked, checked, indeterminate
      {false, false, 0, 2}, {false, false, 2, 0}, {false, false, 1, 0}, // two states: 1 leaves to 0 ...
      {false, true, 1, 2},  {false, true, 0, 2},  {false, true, 2, 0},  // ... or to 2 when asked
  };
  TControlWindow window;
  auto* box = window.Add<TTestCheckBox>(window.Root.Get(), "box", true);
  TLines log;
  TEventLogger logger(&log);
  logger.Follow(box, {kCtlChanged, kCtlClick});
  for (const TCase& c : cases) {
    SCOPED_TRACE(std::to_string(c.allowIndeterminate) + std::to_string(c.indeterminateFirst) + " from " +
                 std::to_string(c.from));
    EXPECT_EQ(NextCheckState(c.from, c.allowIndeterminate, c.indeterminateFirst), c.to);
    box->AllowIndeterminate = c.allowIndeterminate;
    box->IndeterminateFirst = c.indeterminateFirst;
    box->SetState(c.from);
    log.clear();
    box->Toggle();
    EXPECT_EQ(box->State(), c.to);
    EXPECT_EQ(log, (TLines{"box: 1", "box: 13"}));
  }

  // Without AutoToggle the state stays and only the click fires.
  box->AutoToggle = 0;
  box->SetState(kCheckChecked);
  log.clear();
  box->Toggle();
  EXPECT_EQ(box->State(), kCheckChecked);
  EXPECT_EQ(log, TLines{"box: 13"});

  // Space toggles the focused box; a disabled one leaves the key alone.
  box->AutoToggle = 1;
  box->AllowIndeterminate = 0;
  box->TakeFocus();
  auto space = KeyRecord(kKeyboardDown, kKeySpace);
  DeliverKey(window.Root.Get(), space.Get());
  EXPECT_TRUE(space->Handled);
  EXPECT_EQ(box->State(), kCheckUnchecked);
  box->SetEnabled(false);
  space = KeyRecord(kKeyboardDown, kKeySpace);
  DeliverKey(window.Root.Get(), space.Get());
  EXPECT_FALSE(space->Handled);
  EXPECT_EQ(box->State(), kCheckUnchecked);
}

TEST(StdFrameControls, RadioButtonsGroupByParent) {
  TControlWindow window;
  TFrameControl* groupA = window.Add(window.Root.Get(), "groupA", false, {0, 0, 100, 100});
  TFrameControl* groupB = window.Add(window.Root.Get(), "groupB", false, {0, 100, 100, 200});
  auto* r1 = window.Add<TTestRadioButton>(groupA, "r1", true);
  auto* r2 = window.Add<TTestRadioButton>(groupA, "r2", true);
  auto* r3 = window.Add<TTestRadioButton>(groupA, "r3", true);
  auto* other = window.Add<TTestRadioButton>(groupB, "other", true);
  TLines log;
  TEventLogger logger(&log);
  for (TFrameControl* r : {r1, r2, r3, other}) logger.Follow(r, {kCtlChanged});

  other->SetChecked(true);
  r1->SetChecked(true);
  log.clear();
  r2->SetChecked(true);
  EXPECT_FALSE(r1->Checked());
  EXPECT_TRUE(r2->Checked());
  EXPECT_TRUE(other->Checked());  // another parent, another group
  EXPECT_EQ(log, (TLines{"r1: 1", "r2: 1"}));
  EXPECT_EQ(FindCheckedRadioButton(groupA), r2);
  EXPECT_EQ(FindSiblingRadioButton(r2, true), r3);
  EXPECT_EQ(FindSiblingRadioButton(r1, false), nullptr);

  // Tab reaches only the checked button; the arrows reach every one.
  EXPECT_EQ(r2->NavigationKinds(), kNavigateTab | kNavigateArrows);
  EXPECT_EQ(r3->NavigationKinds(), kNavigateArrows);

  // Taking the focus checks; unchecking the focused button clears the focus.
  r3->TakeFocus();
  EXPECT_TRUE(r3->Checked());
  EXPECT_FALSE(r2->Checked());
  r3->SetChecked(false);
  EXPECT_EQ(groupA->FocusedChild(), nullptr);

  // Select takes the focus (checking) and clicks.
  TRef<TClickCounter> counter = MakeRef<TClickCounter>();
  counter->Follow(r1);
  r1->Select();
  EXPECT_TRUE(r1->Checked());
  EXPECT_EQ(groupA->FocusedChild(), r1);
  EXPECT_EQ(counter->Clicks, 1);
}

TEST(StdFrameControls, TabReachesOnlyTheCheckedRadioButton) {
  TControlWindow window;
  TFrameControl* first = window.Add(window.Root.Get(), "first", true);
  TFrameControl* group = window.Add(window.Root.Get(), "group", false, {0, 30, 100, 100});
  window.Add<TTestRadioButton>(group, "r1", true);
  auto* r2 = window.Add<TTestRadioButton>(group, "r2", true);
  window.Add<TTestRadioButton>(group, "r3", true);
  r2->SetChecked(true);
  first->TakeFocus();
  auto tab = KeyRecord(kKeyboardChar, kKeyTab);
  DeliverKey(window.Root.Get(), tab.Get());
  EXPECT_EQ(FocusEnd(window.Root.Get()), r2);
}

TEST(StdFrameControls, SpeedButtonClickParts) {
  TControlWindow window;
  auto* button = window.Add<TTestSpeedButton>(window.Root.Get(), "speed");
  EXPECT_TRUE(button->Flat());
  EXPECT_FALSE(button->TabStop());
  TRef<TClickCounter> counter = MakeRef<TClickCounter>();
  counter->Follow(button);

  button->Toggle = 1;
  button->DoClick();
  EXPECT_TRUE(button->Down());
  button->DoClick();
  EXPECT_FALSE(button->Down());

  // With a drop-down part a click never flips Down, even with Toggle.
  button->SetDropDown(true);
  button->DoClick();
  button->DropDownClick();
  EXPECT_FALSE(button->Down());
  EXPECT_EQ(counter->Parts, (std::vector<int32_t>{1, 1, 1, 2}));
  EXPECT_EQ(button->ClickedPart(), kSpeedPartNone);

  // A failing handler leaves ClickedPart reset; the failure passes on.
  struct TFailing : TEventHandler {
    void HandleEvent(TRefObject*, int32_t, TRefObject*) override { throw std::runtime_error("handler"); }
  };
  TRef<TFailing> failing = MakeRef<TFailing>();
  TFrameControl::GetEvents(button)->Subscribe(kCtlClick, failing.Get());
  EXPECT_THROW(button->DropDownClick(), std::runtime_error);
  EXPECT_EQ(button->ClickedPart(), kSpeedPartNone);
  EXPECT_THROW(button->Click(), std::runtime_error);
  EXPECT_EQ(button->ClickedPart(), kSpeedPartNone);
}

TEST(StdFrameControls, ScrollBarsThroughTheHooks) {
  TControlWindow window;
  TFrameScrollBar* vertical = NewVerticalScrollBar(window.Root->NewChildFrame(), NameOf("v"));
  TFrameScrollBar* horizontal = NewHorizontalScrollBar(window.Root->NewChildFrame(), NameOf("h"));
  ASSERT_TRUE(vertical && horizontal);
  TRefObject::DropReference(vertical);
  TRefObject::DropReference(horizontal);
  EXPECT_EQ(vertical->Kind(), kScrollBarVertical);
  EXPECT_EQ(horizontal->Kind(), kScrollBarHorizontal);
  EXPECT_EQ(Utf8Of(vertical->Name().ToText()), "v");
  // The wheel goes past a bar to the scrolled control.
  EXPECT_FALSE(vertical->AcceptsWheel());

  TLines log;
  TEventLogger logger(&log);
  logger.Follow(vertical, {kCtlChanged});
  vertical->SetParams(true, -0.5, 2);
  EXPECT_EQ(vertical->Position(), 0);
  EXPECT_EQ(vertical->PageSize(), 1);
  EXPECT_EQ(log.size(), 1u);
  vertical->SetParams(true, -0.5, 2);
  EXPECT_EQ(log.size(), 1u);
  vertical->SetParams(true, std::nan(""), 0.25);
  EXPECT_EQ(vertical->Position(), 0);
  EXPECT_EQ(vertical->PageSize(), 0.25);
  // Without notify nothing fires; a changed step does.
  vertical->SetParams(false, 0.5, 0.25);
  EXPECT_EQ(log.size(), 2u);
  vertical->SetSmallStep(0.05);
  vertical->SetSmallStep(0.05);
  vertical->SetLargeStep(0.2);
  EXPECT_EQ(log.size(), 4u);
  // Position and page are single-precision numbers: a change finer than a
  // float's resolution is no change and fires nothing.
  vertical->SetParams(true, 0.1, 0.25);
  EXPECT_EQ(vertical->Position(), 0.1f);
  EXPECT_EQ(log.size(), 5u);
  vertical->SetParams(true, 0.1 + 1e-12, 0.25);
  EXPECT_EQ(log.size(), 5u);
}

TEST(StdFrameControls, ScrollBarKindsZeroAndTwoAreVertical) {
  TControlWindow window;
  for (const auto& [kind, vertical] : {std::pair{0, true}, {1, false}, {2, true}, {3, false}, {7, false}}) {
    TFrameScrollBar* bar = CurrentScrollBarFactory()(window.Root->NewChildFrame(), kind, NameOf("bar"));
    ASSERT_TRUE(bar);
    TRefObject::DropReference(bar);
    EXPECT_EQ(bar->Kind(), kind);
    EXPECT_EQ(bar->Vertical(), vertical) << "kind " << kind;
  }
}

TEST(StdFrameControls, RemoveAmpersands) {
  const std::pair<const char16_t*, const char16_t*> cases[] = {
      {u"&Save", u"Save"}, {u"Fish && Chips", u"Fish & Chips"}, {u"plain", u"plain"},
      {u"a&", u"a"},       {u"&&&x", u"&x"},                    {u"", u""},
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(RemoveAmpersands(text), UString(shown)) << Utf8Of(text);
  // The hook holds it, and push-button captions hide the marks through it.
  TControlWindow window;
  auto* button = MakeStd<TFrameButton>(NewButton, window.Root.Get(), "button");
  button->GetCaption()->SetText(u"&Open && Close");
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Open & Close");
}

TEST(StdFrameControls, TheFocusHelperIsOnePerWindow) {
  TControlWindow window;
  TFrameControl* inner = window.Add(window.Root.Get(), "inner");
  EXPECT_EQ(GetFocusHelper(nullptr), nullptr);
  TFocusHelper* helper = FocusHelperHook(inner);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(GetFocusHelper(window.Root.Get()), helper);
  EXPECT_TRUE(helper->IsFocusShown());
}

#ifdef NDEBUG
TEST(StdFrameControls, AHookNoUnitInstalledAnswersNil) {
  // No unit of the library installs check boxes yet.
  TCheckBoxFactory saved = CheckBoxFactoryHook;
  CheckBoxFactoryHook = {};
  TControlWindow window;
  EXPECT_EQ(NewCheckBox(window.Root->NewChildFrame(), NameOf("box")), nullptr);
  CheckBoxFactoryHook = saved;
}
#endif

}  // namespace
}  // namespace tamrel
