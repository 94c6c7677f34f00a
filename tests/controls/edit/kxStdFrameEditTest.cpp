// The single-line edit on the fake platform: a test window whose text
// elements are 10 pixels per character, the fake clipboard, and fake form
// services that record the context menus and hold the input client.
#include "controls/edit/kxStdFrameEdit.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakeClipboard.h"
#include "tests/fakeplatform/FakeFormServices.h"
#include "tests/fakeplatform/FakePlatform.h"
#include "tests/fakeplatform/FixedWidthTextElement.h"
#include "tests/fakeplatform/RecordingDrawSurface.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/forms/kxForms.h"
#include "ui/menus/kxMenuServices.h"

namespace tamrel {
namespace {

// An edit of 100 x 20 pixels at (10, 10) in a window with form services.
struct TEditWindow {
  TFakePlatform Platform;
  TFakeClipboardInstall Clipboard;
  TControlWindow Window;
  TRef<TFakeFormServices> Services = MakeRef<TFakeFormServices>();
  TFrameEditText* Edit = nullptr;
  TFrameControl* Other = nullptr;

  // Without bounds the edit keeps the size it was born with.
  explicit TEditWindow(bool sized = true) {
    Services->SetRootControl(Window.Root.Get());
    Edit = NewFrameEditText(Window.Root->NewChildFrame(), NameOf("edit"));
    TRefObject::DropReference(Edit);
    if (sized) Edit->SetBoundsRect({10, 10, 110, 30});
    Other = Window.Add(Window.Root.Get(), "other", true, {200, 200, 220, 220});
  }
  ~TEditWindow() { Services->SetRootControl(nullptr); }

  void Set(const std::string& text, int32_t caret, int32_t anchor) {
    Edit->SetText(U(text));
    Edit->SetSelection(caret, anchor);
  }
  // A key event straight to the edit (the window's own navigation of
  // unhandled keys stays out of it); answers whether it was handled.
  bool Key(uint16_t key, uint8_t modifiers = 0, uint8_t kind = kKeyboardDown) {
    auto record = KeyRecord(kind, key, modifiers);
    Edit->KeyToFocused(record.Get());
    return record->Handled != 0;
  }
  void Type(const std::string& text) {
    for (char c : text) Key(static_cast<uint16_t>(c), 0, kKeyboardChar);
  }
  // Answers the cursor code the window shows.
  int32_t Mouse(uint8_t kind, int32_t x, int32_t y, int32_t button = kMouseButtonLeft, uint8_t held = 0) {
    return Window.Device->DispatchMouse(Window.Root->Frame(), {x, y}, {x, y}, held, kind, button, true);
  }
  std::string Text() const { return Utf8Of(Edit->GetText()); }
  // The enabled states of the menu shown last, as "1" / "0" per item.
  std::string LastMenuStates() const {
    if (Services->Menus->Shown.empty()) return "none";
    std::string states;
    TMenuDesc* menu = Services->Menus->Shown.back().Desc.Get();
    for (int32_t i = 0; i < menu->Count(); ++i)
      if (!menu->Item(i).IsSeparator()) states += menu->Item(i).Disabled ? '0' : '1';
    return states;
  }
};

struct TKeyCase {
  const char* Name;
  const char* Text;
  int32_t Caret;
  int32_t Anchor;
  uint16_t Key;
  uint8_t Modifiers;
  const char* Clipboard;  // before the key
  const char* ExpectedText;
  int32_t ExpectedCaret;
  int32_t ExpectedAnchor;
  bool Handled;
  const char* ExpectedClipboard;  // after the key
};

const TKeyCase kKeyCases[] = {
    {"backspace at 0", "abc", 0, 0, kKeyBackSpace, 0, "", "abc", 0, 0, true, ""},
    {"delete at the end", "abc", 3, 3, kKeyDelete, 0, "", "abc", 3, 3, true, ""},
    {"backspace", "abc", 2, 2, kKeyBackSpace, 0, "", "ac", 1, 1, true, ""},
    {"delete", "abc", 1, 1, kKeyDelete, 0, "", "ac", 1, 1, true, ""},
    {"shift+delete deletes backwards", "abc", 1, 1, kKeyDelete, kShift, "", "bc", 0, 0, true, ""},
    {"backspace copies the selection, then deletes", "abcd", 3, 1, kKeyBackSpace, 0, "", "ad", 1, 1, true, "bc"},
    {"alt+backspace to the word start", "ab cd", 5, 5, kKeyBackSpace, kAlt, "", "ab ", 3, 3, true, ""},
    {"alt+backspace over delimiters", "ab cd  ", 7, 7, kKeyBackSpace, kAlt, "", "ab ", 3, 3, true, ""},
    {"alt+delete to the next word", "ab cd", 0, 0, kKeyDelete, kAlt, "", "cd", 0, 0, true, ""},
    {"alt+delete removes a selection uncopied", "abcd", 3, 1, kKeyDelete, kAlt, "x", "ad", 1, 1, true, "x"},
    {"alt+backspace leaves a selection", "abcd", 3, 1, kKeyBackSpace, kAlt, "", "abcd", 3, 1, true, ""},
    {"alt+shift+backspace does nothing", "abcd", 4, 4, kKeyBackSpace, kAlt | kShift, "", "abcd", 4, 4, true, ""},
    {"ctrl+v with an empty clipboard deletes", "abcd", 3, 1, 'V', kCtrl, "", "ad", 1, 1, true, ""},
    {"ctrl+v pastes", "abcd", 3, 1, 'V', kCtrl, "XY", "aXYd", 3, 3, true, "XY"},
    {"shift+insert pastes", "ab", 2, 2, kKeyInsert, kShift, "Z", "abZ", 3, 3, true, "Z"},
    {"ctrl+c copies", "abcd", 1, 3, 'C', kCtrl, "", "abcd", 1, 3, true, "bc"},
    {"ctrl+insert copies", "abcd", 1, 3, kKeyInsert, kCtrl, "", "abcd", 1, 3, true, "bc"},
    {"ctrl+c without a selection keeps the clipboard", "abcd", 2, 2, 'C', kCtrl, "old", "abcd", 2, 2, true, "old"},
    {"ctrl+a", "abcd", 1, 1, 'A', kCtrl, "", "abcd", 4, 0, true, ""},
    {"home", "abcd", 2, 2, kKeyHome, 0, "", "abcd", 0, 0, true, ""},
    {"end", "abcd", 2, 2, kKeyEnd, 0, "", "abcd", 4, 4, true, ""},
    {"ctrl+left", "abcd", 2, 2, kKeyLeft, kCtrl, "", "abcd", 0, 0, true, ""},
    {"ctrl+right", "abcd", 2, 2, kKeyRight, kCtrl, "", "abcd", 4, 4, true, ""},
    {"ctrl+up", "abcd", 2, 2, kKeyUp, kCtrl, "", "abcd", 0, 0, true, ""},
    {"ctrl+down", "abcd", 2, 2, kKeyDown, kCtrl, "", "abcd", 4, 4, true, ""},
    {"shift+home extends", "abcd", 2, 2, kKeyHome, kShift, "", "abcd", 0, 2, true, ""},
    {"shift+right extends", "abcd", 2, 1, kKeyRight, kShift, "", "abcd", 3, 1, true, ""},
    {"left collapses at caret - 1", "abcd", 3, 1, kKeyLeft, 0, "", "abcd", 2, 2, true, ""},
    {"right at the end stays", "abcd", 4, 4, kKeyRight, 0, "", "abcd", 4, 4, true, ""},
    {"alt+right from 0", "a b", 0, 0, kKeyRight, kAlt, "", "a b", 2, 2, true, ""},
    {"alt+right from 1", "a b", 1, 1, kKeyRight, kAlt, "", "a b", 3, 3, true, ""},
    {"alt+left", "ab cd", 4, 4, kKeyLeft, kAlt, "", "ab cd", 3, 3, true, ""},
    {"up is not handled", "abcd", 2, 2, kKeyUp, 0, "", "abcd", 2, 2, false, ""},
    {"down is not handled", "abcd", 2, 2, kKeyDown, 0, "", "abcd", 2, 2, false, ""},
    {"page down is not handled", "abcd", 2, 2, kKeyPageDown, 0, "", "abcd", 2, 2, false, ""},
};

TEST(StdFrameEdit, KeyTable) {
  for (const TKeyCase& c : kKeyCases) {
    SCOPED_TRACE(c.Name);
    TEditWindow w;
    w.Edit->TakeFocus();
    w.Set(c.Text, c.Caret, c.Anchor);
    w.Clipboard->Text = U(c.Clipboard);
    EXPECT_EQ(w.Key(c.Key, c.Modifiers), c.Handled);
    EXPECT_EQ(w.Text(), c.ExpectedText);
    EXPECT_EQ(w.Edit->Caret(), c.ExpectedCaret);
    EXPECT_EQ(w.Edit->Anchor(), c.ExpectedAnchor);
    EXPECT_EQ(Utf8Of(w.Clipboard->Text), c.ExpectedClipboard);
  }
}

TEST(StdFrameEdit, CharactersAndKeyUps) {
  TEditWindow w;
  w.Edit->TakeFocus();
  w.Type("ab");
  EXPECT_EQ(w.Text(), "ab");
  // Control characters and Alt characters insert nothing; Alt+Backspace as
  // a character undoes, and its key-up is swallowed.
  EXPECT_FALSE(w.Key(9, 0, kKeyboardChar));
  EXPECT_TRUE(w.Key('x', kAlt, kKeyboardChar));
  EXPECT_EQ(w.Text(), "ab");
  EXPECT_TRUE(w.Key(kKeyBackSpace, kAlt, kKeyboardChar));
  EXPECT_EQ(w.Text(), "");
  EXPECT_TRUE(w.Key(kKeyBackSpace, kAlt, kKeyboardUp));
  EXPECT_FALSE(w.Key(kKeyBackSpace, 0, kKeyboardUp));
  // Ctrl+Backspace as a character deletes one character before the caret.
  w.Set("abc", 3, 3);
  EXPECT_TRUE(w.Key(kKeyBackSpace, kCtrl, kKeyboardChar));
  EXPECT_EQ(w.Text(), "ab");
  w.Set("abc", 3, 1);
  EXPECT_TRUE(w.Key(kKeyBackSpace, kCtrl, kKeyboardChar));
  EXPECT_EQ(w.Text(), "abc");
}

TEST(StdFrameEdit, EventOneFollowsTextAndSelectionButNotCaretMoves) {
  TEditWindow w;
  TLines log;
  auto logger = MakeRef<TEventLogger>(&log);
  logger->Follow(w.Edit, {kCtlChanged});
  w.Edit->SetText(u"abc");  // selection and replacement
  const size_t afterSetText = log.size();
  EXPECT_GE(afterSetText, 1u);
  w.Edit->MoveCaret(0, 1);
  EXPECT_EQ(log.size(), afterSetText);
  w.Edit->SetSelection(1, 1);  // unchanged
  EXPECT_EQ(log.size(), afterSetText);
  w.Edit->SetSelection(-5, 99);  // clamped to 0..3
  EXPECT_EQ(w.Edit->Caret(), 0);
  EXPECT_EQ(w.Edit->Anchor(), 3);
  EXPECT_EQ(log.size(), afterSetText + 1);
  // A negative length selects backwards and answers the text replaced.
  EXPECT_EQ(Utf8Of(w.Edit->ReplaceRange(3, -2, u"X")), "bc");
  EXPECT_EQ(w.Text(), "aX");
  EXPECT_EQ(Utf8Of(w.Edit->ReplaceRange(-4, 100, u"")), "aX");
  EXPECT_EQ(w.Text(), "");
}

// --- Undo ---

TEST(StdFrameEdit, TypingGroupsUntilTheCaretMoves) {
  TEditWindow w;
  w.Edit->TakeFocus();
  w.Type("abc");
  w.Key(kKeyLeft);
  w.Key(kKeyRight);
  w.Type("d");
  auto* undo = dynamic_cast<TStdUndo*>(w.Edit->Undo());
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->Count(), 2);
  EXPECT_TRUE(w.Key('Z', kCtrl));
  EXPECT_EQ(w.Text(), "abc");
  EXPECT_TRUE(w.Key('Z', kCtrl));
  EXPECT_EQ(w.Text(), "");
  EXPECT_FALSE(w.Key('Z', kCtrl));
  // Redo brings them back in order; Ctrl+Shift+Z and Ctrl+Y both redo.
  EXPECT_TRUE(w.Key('Z', kCtrl | kShift));
  EXPECT_EQ(w.Text(), "abc");
  EXPECT_TRUE(w.Key('Y', kCtrl));
  EXPECT_EQ(w.Text(), "abcd");
  EXPECT_FALSE(w.Key('Y', kCtrl));
}

TEST(StdFrameEdit, ConsecutiveBackspacesAreOneStepAndSetTextIsAStep) {
  TEditWindow w;
  w.Edit->TakeFocus();
  w.Edit->SetText(u"abcdef");
  w.Key(kKeyBackSpace);
  w.Key(kKeyBackSpace);
  w.Key(kKeyBackSpace);
  EXPECT_EQ(w.Text(), "abc");
  auto* undo = dynamic_cast<TStdUndo*>(w.Edit->Undo());
  ASSERT_NE(undo, nullptr);
  EXPECT_EQ(undo->Count(), 2);
  EXPECT_TRUE(w.Edit->UndoStep(false));
  EXPECT_EQ(w.Text(), "abcdef");
  // The restored text comes back selected, caret at its end.
  EXPECT_EQ(w.Edit->Caret(), 6);
  EXPECT_EQ(w.Edit->Anchor(), 3);
  EXPECT_TRUE(w.Edit->UndoStep(false));
  EXPECT_EQ(w.Text(), "");
  EXPECT_TRUE(w.Edit->UndoStep(true));
  EXPECT_EQ(w.Text(), "abcdef");
}

TEST(StdFrameEdit, AnySelectionChangeDropsRedo) {
  TEditWindow w;
  w.Edit->TakeFocus();
  w.Type("ab");
  w.Key(kKeyLeft);
  w.Type("c");
  ASSERT_TRUE(w.Edit->UndoStep(false));
  EXPECT_EQ(w.Text(), "ab");
  EXPECT_TRUE(w.Edit->Undo()->CanApply(true));
  w.Edit->SetSelection(0, 0);
  EXPECT_FALSE(w.Edit->Undo()->CanApply(true));
  EXPECT_FALSE(w.Edit->UndoStep(true));

  // A new edit after an undo drops it too.
  w.Type("xy");
  ASSERT_TRUE(w.Edit->UndoStep(false));
  w.Type("z");
  EXPECT_FALSE(w.Edit->Undo()->CanApply(true));
}

class TRefusingUndo : public TEditTextUndo {
public:
  using TEditTextUndo::TEditTextUndo;
  bool BeforeReplace(const UString&) override { return Allow; }
  void SelectionChanging(int32_t, int32_t) override {}
  bool Apply(bool) override { return false; }
  bool CanApply(bool) override { return false; }
  bool Allow = false;
};

TEST(StdFrameEdit, AnInstalledUndoObjectCanRefuseReplacements) {
  TEditWindow w;
  w.Edit->SetText(u"abc");
  auto refusing = MakeRef<TRefusingUndo>(w.Edit);
  w.Edit->SetUndo(refusing);
  w.Edit->SetText(u"other");
  EXPECT_EQ(w.Text(), "abc");
  refusing->Allow = true;
  w.Edit->SetText(u"other");
  EXPECT_EQ(w.Text(), "other");
}

// --- Mouse ---

TEST(StdFrameEdit, TheFocusingClickSelectsAllAndTheNextPlacesTheCaret) {
  TEditWindow w;
  w.Set("ab cd ef", 0, 0);
  w.Other->TakeFocus();
  EXPECT_EQ(w.Mouse(kxDrawFrameUtils::kMouseMove, 35, 20, 0), kCursorIBeam);
  w.Mouse(kxDrawFrameUtils::kMouseDown, 35, 20);
  // A drag during the focusing press changes nothing.
  w.Mouse(kxDrawFrameUtils::kMouseMove, 60, 20, 0, kMouseLeftBit);
  w.Mouse(kxDrawFrameUtils::kMouseUp, 60, 20);
  EXPECT_TRUE(w.Edit->Focused());
  EXPECT_EQ(w.Edit->Caret(), 8);
  EXPECT_EQ(w.Edit->Anchor(), 0);

  // x 25 lies halfway between boundaries 2 and 3: the left one wins.
  w.Mouse(kxDrawFrameUtils::kMouseDown, 35, 20);
  EXPECT_EQ(w.Edit->Caret(), 2);
  EXPECT_EQ(w.Edit->Anchor(), 2);
  // Dragging now extends the selection.
  w.Mouse(kxDrawFrameUtils::kMouseMove, 62, 20, 0, kMouseLeftBit);
  w.Mouse(kxDrawFrameUtils::kMouseUp, 62, 20);
  EXPECT_EQ(w.Edit->Caret(), 5);
  EXPECT_EQ(w.Edit->Anchor(), 2);
  // Shift+click extends from the anchor.
  w.Mouse(kxDrawFrameUtils::kMouseDown, 88, 20, kMouseButtonLeft, kShift);
  w.Mouse(kxDrawFrameUtils::kMouseUp, 88, 20, kMouseButtonLeft, kShift);
  EXPECT_EQ(w.Edit->Caret(), 8);
  EXPECT_EQ(w.Edit->Anchor(), 2);
}

TEST(StdFrameEdit, DoubleClickSelectsTheWordAndTheDelimitersAfterIt) {
  TEditWindow w;
  w.Set("ab cd ef", 0, 0);
  w.Edit->TakeFocus();
  w.Mouse(kxDrawFrameUtils::kMouseDown, 52, 20);  // inside "cd"
  w.Mouse(kxDrawFrameUtils::kMouseUp, 52, 20);
  w.Mouse(kxDrawFrameUtils::kMouseDoubleClick, 52, 20);
  EXPECT_EQ(w.Edit->Anchor(), 3);
  EXPECT_EQ(w.Edit->Caret(), 6);
  EXPECT_EQ(Utf8Of(w.Edit->GetSelectedText()), "cd ");

  // On the left half of a word's first letter after a space the caret lands
  // before the word: the previous word and the space are selected.
  w.Mouse(kxDrawFrameUtils::kMouseDown, 41, 20);
  w.Mouse(kxDrawFrameUtils::kMouseUp, 41, 20);
  w.Mouse(kxDrawFrameUtils::kMouseDoubleClick, 41, 20);
  EXPECT_EQ(Utf8Of(w.Edit->GetSelectedText()), "ab ");
}

TEST(StdFrameEdit, TheSecondaryButtonOpensTheMenuWithItsStates) {
  TEditWindow w;
  w.Set("abcd", 1, 3);
  w.Edit->TakeFocus();
  w.Edit->SetSelection(3, 1);
  w.Mouse(kxDrawFrameUtils::kMouseDown, 20, 20, kMouseButtonRight);
  w.Mouse(kxDrawFrameUtils::kMouseUp, 20, 20, kMouseButtonRight, kMouseRightBit);
  w.Platform.App->Pump();
  ASSERT_EQ(w.Services->Menus->Shown.size(), 1u);
  TMenuDesc* menu = w.Services->Menus->Shown[0].Desc.Get();
  EXPECT_EQ(Utf8Of(menu->Title()), "EditContextMenu");
  // Undo, Redo, Cut, Copy, Paste (empty clipboard), Delete, Select All.
  EXPECT_EQ(w.LastMenuStates(), "1011011");
  EXPECT_EQ(Utf8Of(menu->Item(8).Caption), "Select All");

  // The chosen item runs its command on the edit.
  w.Clipboard->Text = u"Q";
  w.Services->Menus->ChooseIndex = 3;  // Cut
  EXPECT_TRUE(w.Edit->ShowContextMenu({0, 0}));
  w.Platform.App->Pump();
  EXPECT_EQ(w.Text(), "ad");
  EXPECT_EQ(Utf8Of(w.Clipboard->Text), "bc");
  EXPECT_EQ(w.LastMenuStates(), "1011111");

  // The context-menu key opens it too; Select All greys out once all is.
  w.Services->Menus->ChooseIndex = -1;
  w.Edit->SelectAll();
  EXPECT_TRUE(w.Key(kKeyContextMenu));
  w.Platform.App->Pump();
  EXPECT_EQ(w.LastMenuStates(), "1011110");
}

TEST(StdFrameEdit, WithoutWindowServicesThereIsNoMenu) {
  TFakePlatform platform;
  TControlWindow window;
  auto* edit = MakeStd<TFrameEditText>(NewFrameEditText, window.Root.Get(), "edit", {0, 0, 100, 20});
  edit->TakeFocus();
  EXPECT_FALSE(edit->ShowContextMenu({0, 0}));
  EXPECT_FALSE(edit->CaretReport().Active);
  // And without a clipboard copy and paste do nothing.
  edit->SetText(u"ab");
  edit->SelectAll();
  auto record = KeyRecord(kKeyboardDown, 'V', kCtrl);
  edit->KeyToFocused(record.Get());
  EXPECT_EQ(Utf8Of(edit->GetText()), "ab");
}

// --- Read-only and password ---

TEST(StdFrameEdit, AReadOnlyEditSelectsAndCopiesButChangesNothing) {
  TEditWindow w;
  w.Edit->TakeFocus();
  w.Type("abcd");
  w.Edit->SetReadOnly(true);
  w.Edit->SetSelection(3, 1);
  w.Clipboard->Text = u"P";

  w.Type("x");
  EXPECT_FALSE(w.Key(kKeyBackSpace));
  EXPECT_FALSE(w.Key(kKeyDelete));
  EXPECT_FALSE(w.Key('V', kCtrl));
  EXPECT_FALSE(w.Key('Z', kCtrl));
  EXPECT_FALSE(w.Key(kKeyBackSpace, kAlt, kKeyboardChar) && w.Text() != "abcd");
  EXPECT_EQ(w.Text(), "abcd");
  EXPECT_TRUE(w.Key('C', kCtrl));
  EXPECT_EQ(Utf8Of(w.Clipboard->Text), "bc");
  EXPECT_TRUE(w.Key(kKeyRight, kShift));
  EXPECT_EQ(w.Edit->Caret(), 4);

  // The menu offers only Copy and Select All, and refuses the others.
  EXPECT_TRUE(w.Edit->ShowContextMenu({0, 0}));
  w.Platform.App->Pump();
  EXPECT_EQ(w.LastMenuStates(), "0001001");
  for (int32_t command : {kEditCmdUndo, kEditCmdCut, kEditCmdPaste, kEditCmdDelete}) w.Edit->RunCommand(command);
  EXPECT_EQ(w.Text(), "abcd");

  // Composed text is refused as well; the program may still set the text.
  EXPECT_FALSE(w.Edit->InputClient()->ReplaceText(u"z", 0, 0));
  w.Edit->SetText(u"set");
  EXPECT_EQ(w.Text(), "set");
}

TEST(StdFrameEdit, APasswordShowsOneCharacterPerUnitAndCopiesNothing) {
  TEditWindow w;
  w.Edit->TakeFocus();
  w.Edit->SetPasswordChar(u'*');
  w.Set("secret", 6, 0);
  auto* element = dynamic_cast<TFixedWidthTextElement*>(w.Edit->Store()->Element());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(Utf8Of(element->Text()), "******");
  EXPECT_EQ(w.Text(), "secret");

  w.Clipboard->Text = u"old";
  EXPECT_TRUE(w.Key('C', kCtrl));
  EXPECT_EQ(Utf8Of(w.Clipboard->Text), "");
  w.Clipboard->Text = u"old";
  EXPECT_TRUE(w.Key(kKeyBackSpace));
  EXPECT_EQ(Utf8Of(w.Clipboard->Text), "");
  EXPECT_EQ(w.Text(), "");

  // Codes below 32 switch the password off.
  w.Edit->SetPasswordChar(u'\t');
  w.Edit->SetText(u"ab");
  element = dynamic_cast<TFixedWidthTextElement*>(w.Edit->Store()->Element());
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(Utf8Of(element->Text()), "ab");
}

// --- Scrolling, caret and painting ---

TEST(StdFrameEdit, ScrollsInStepsOf64Pixels) {
  TEditWindow w;  // 100 wide: 99 visible, 30 characters are 300 pixels
  w.Edit->TakeFocus();
  w.Edit->SetText(U(std::string(30, 'x')));
  EXPECT_EQ(w.Edit->Scroll(), 201);  // the text's end at the right edge
  EXPECT_EQ(w.Edit->CaretX(), 99);
  w.Key(kKeyHome);
  EXPECT_EQ(w.Edit->Scroll(), 0);
  for (int i = 0; i < 10; ++i) w.Key(kKeyRight);
  EXPECT_EQ(w.Edit->Scroll(), 64);  // caret x 100 needs one step
  EXPECT_EQ(w.Edit->CaretX(), 36);
  for (int i = 0; i < 7; ++i) w.Key(kKeyRight);
  EXPECT_EQ(w.Edit->Scroll(), 128);
  for (int i = 0; i < 10; ++i) w.Key(kKeyLeft);
  EXPECT_EQ(w.Edit->Scroll(), 64);
  // A short text never scrolls.
  w.Edit->SetText(u"short");
  EXPECT_EQ(w.Edit->Scroll(), 0);
}

TEST(StdFrameEdit, AnEditWithoutASizeNeverScrollsAndIsAtLeastFourWide) {
  TEditWindow w(false);
  w.Edit->TakeFocus();
  w.Edit->SetText(U(std::string(300, 'x')));
  EXPECT_EQ(w.Edit->Width(), 0);
  EXPECT_EQ(w.Edit->Scroll(), 0);
  EXPECT_EQ(w.Edit->CaretX(), 3000);
  w.Edit->SetSize(0, 20);
  EXPECT_EQ(w.Edit->Width(), kEditMinWidth);
  EXPECT_GT(w.Edit->Scroll(), 0);
}

TEST(StdFrameEdit, TheCaretBlinksOnFrameTicksAndReportsItsPlace) {
  TEditWindow w;
  w.Edit->SetText(u"abc");
  EXPECT_EQ(w.Edit->BlinkRequests(), 0);
  w.Edit->TakeFocus();
  EXPECT_EQ(w.Edit->BlinkRequests(), 1);
  EXPECT_TRUE(w.Edit->CaretShown());
  EXPECT_EQ(w.Services->GetInputClient(), w.Edit->InputClient());
  const TCaretReport& report = w.Edit->CaretReport();
  EXPECT_TRUE(report.Active);
  EXPECT_EQ(report.Position, (TPoint{10 + 30, 10}));
  EXPECT_EQ(w.Edit->InputClient()->InputRect().Left, 40);

  w.Platform.Clock.Advance(kEditBlinkPeriodMs + 1);
  w.Window.Device->RunFrameTicks();
  EXPECT_FALSE(w.Edit->CaretShown());
  w.Platform.Clock.Advance(kEditBlinkPeriodMs);
  w.Window.Device->RunFrameTicks();
  EXPECT_TRUE(w.Edit->CaretShown());
  // A caret move restarts the phase.
  w.Platform.Clock.Advance(kEditBlinkPeriodMs - 10);
  w.Key(kKeyLeft);
  w.Platform.Clock.Advance(20);
  w.Window.Device->RunFrameTicks();
  EXPECT_TRUE(w.Edit->CaretShown());

  w.Other->TakeFocus();
  EXPECT_EQ(w.Edit->BlinkRequests(), 0);
  EXPECT_FALSE(w.Edit->CaretShown());
  EXPECT_FALSE(report.Active);
  EXPECT_EQ(w.Services->GetInputClient(), nullptr);
  // The selection survives the focus change.
  EXPECT_EQ(w.Edit->Caret(), 2);
}

TEST(StdFrameEdit, PaintsTheSelectionAndTheInvertedCaret) {
  TEditWindow w;
  w.Edit->TakeFocus();
  w.Set("abcd", 3, 1);
  auto surface = MakeRef<TRecordingDrawSurface>(200, 60);
  w.Edit->Paint(surface.Get());
  // The text, the selection (x 10 to 29) and the caret, each clipped.
  ASSERT_EQ(surface->Elements.size(), 3u);
  const std::vector<std::string> fills = surface->CallsOf("FillRect");
  ASSERT_EQ(fills.size(), 1u);
  const TColor inverse = SetColorAlpha(InvertColor(w.Edit->CaretBaseColor()), 255);
  EXPECT_EQ(surface->Pixel(30, 1), inverse);
  EXPECT_EQ(w.Edit->TextPaintRect().Left, 0);
  EXPECT_EQ(w.Edit->TextPaintRect().Right, 101);

  // Unfocused: the text only.
  w.Other->TakeFocus();
  auto plain = MakeRef<TRecordingDrawSurface>(200, 60);
  w.Edit->Paint(plain.Get());
  EXPECT_EQ(plain->Elements.size(), 1u);
  EXPECT_TRUE(plain->CallsOf("FillRect").empty());
}

// --- Input client ---

TEST(StdFrameEdit, TheInputClientReplacesAndSelects) {
  TEditWindow w;
  w.Edit->TakeFocus();
  w.Set("abcd", 2, 2);
  TEditInputClient* client = w.Edit->InputClient();
  EXPECT_EQ(client->Selection().Start, 2);
  // Composed text arrives as a replacement, then a selection after it.
  ReplaceSelection(client, u"XY");
  EXPECT_EQ(w.Text(), "abXYcd");
  EXPECT_EQ(w.Edit->Caret(), 4);
  EXPECT_TRUE(client->ReplaceText(u"Z", 4, 2));
  EXPECT_EQ(w.Text(), "abXYZ");
  client->SetSelection(MakeTextRange(1, 3));
  EXPECT_EQ(w.Edit->Anchor(), 1);
  EXPECT_EQ(w.Edit->Caret(), 3);
  EXPECT_EQ(Utf8Of(client->GetSubText(1, 2)), "bX");
  EXPECT_EQ(Utf8Of(client->GetSubText(4, 10)), "Z");
  EXPECT_EQ(Utf8Of(client->GetSubText(-3, 4)), "a");
  EXPECT_EQ(client->GetTextLength(), 5);
  // Positions outside the text clamp.
  client->SetSelection(MakeTextRange(-1, 99));
  EXPECT_EQ(w.Edit->Anchor(), 0);
  EXPECT_EQ(w.Edit->Caret(), 5);
}

TEST(StdFrameEdit, FollowsTheInheritedFont) {
  TEditWindow w;
  w.Edit->SetText(u"abc");
  const int32_t ascent = w.Edit->Store()->Metrics().Ascent;
  EXPECT_EQ(w.Edit->Baseline, ascent);
  EXPECT_EQ(w.Edit->GetHeight(), w.Edit->Store()->Metrics().Height);
  EXPECT_EQ(w.Edit->GetWidth(), 30);
  // The test device answers an ascent of the font's size.
  auto* panel = NewFramePanel(w.Window.Root->NewChildFrame(), NameOf("panel"));
  TRefObject::DropReference(panel);
  auto* inner = NewFrameEditText(panel->NewChildFrame(), NameOf("inner"));
  TRefObject::DropReference(inner);
  TFontParams font = w.Edit->Store()->Font();
  font.Size = 30;
  panel->SetFont(font);
  EXPECT_EQ(inner->Baseline, 30);
  EXPECT_EQ(inner->GetHeight(), 31);
}

TEST(StdFrameEdit, WordPositionsAndDelimiters) {
  EXPECT_TRUE(IsEditDelimiter(u'_'));
  EXPECT_TRUE(IsEditDelimiter(u' '));
  EXPECT_TRUE(IsEditDelimiter(u'~'));
  EXPECT_FALSE(IsEditDelimiter(u'7'));
  EXPECT_FALSE(IsEditDelimiter(u'\u00e9'));
  TEditWindow w;
  w.Edit->SetText(u"one, two_3 \u00e9t\u00e9");
  EXPECT_EQ(w.Edit->WordStartBefore(5), 0);
  EXPECT_EQ(w.Edit->WordStartBefore(8), 5);
  EXPECT_EQ(w.Edit->NextWordPosition(0), 5);
  EXPECT_EQ(w.Edit->NextWordPosition(5), 9);
  EXPECT_EQ(w.Edit->NextWordPosition(11), 14);
  EXPECT_EQ(w.Edit->WordStartBefore(-3), 0);
  EXPECT_EQ(w.Edit->NextWordPosition(99), 14);
}

TEST(StdFrameEdit, TheContextMenuDescriptionIsShared) {
  TMenuDesc* menu = EditContextMenu();
  ASSERT_NE(menu, nullptr);
  std::string captions;
  for (int32_t i = 0; i < menu->Count(); ++i) captions += Utf8Of(menu->Item(i).Caption) + "|";
  EXPECT_EQ(captions, "Undo|Redo|-|Cut|Copy|Paste|Delete|-|Select All|");
  EXPECT_EQ(menu->Item(8).Id, kEditCmdSelectAll);
}

TEST(StdFrameEdit, CentredTextPlacesCaretAndHitsByItsMargin) {
  TEditWindow w;
  w.Edit->SetText(u"abc");
  w.Edit->TakeFocus();
  EXPECT_EQ(w.Edit->PositionAtX(56), 3);
  w.Edit->SetAlignment(kEditAlignCenter);
  // 30 pixels of text in 100: a margin of 35 on the left.
  EXPECT_EQ(w.Edit->CaretX(), 65);
  EXPECT_EQ(w.Edit->PositionAtX(56), 2);
  EXPECT_EQ(w.Edit->PositionAtX(0), 0);
  // A text wider than the edit starts at the left and scrolls as before.
  w.Edit->SetText(u"abcdefghijklmn");
  EXPECT_EQ(w.Edit->PositionAtX(0), w.Edit->Scroll() / 10);
}

}  // namespace
}  // namespace tamrel
