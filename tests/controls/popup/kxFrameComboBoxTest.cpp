/*
 * A combo helper attaches a drop-down list of strings to edits and buttons, and these tests drive
 * it. It covers the one-helper-per-control tagging, the placement of the arrow, the caption
 * ellipsis, the prefix search, and opening and closing by click with a 200 ms guard. Choosing
 * rows, the live preview with its restore on Escape, stepping by keys and the wheel without
 * opening, type-ahead, and placing the list above or below the control are checked as well. Click
 * sends kCtlClick straight to the control, while Key goes through the owner window's controller to
 * whatever has the focus. Time-dependent steps move the fake platform clock by hand.
 */
#include "controls/popup/kxFrameComboBox.h"

#include <gtest/gtest.h>

#include <string>

#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/standard/kxStdFrameControls.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "text/TextInit.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"

namespace tamrel {
namespace {

// Every caption text is replaced by "filtered", which shows whether the filter ran.
UString FilterAll(const UString&) { return u"filtered"; }

class ComboTest : public PopupWindowTest {
protected:
  // By default the edit is 150 x 24, near the owner's top-left.
  TFrameEdit* Edit(TRect bounds = {10, 10, 160, 34}) {
    TFrameEdit* edit = NewFrameEdit(owner->RootControl()->NewChildFrame());
    TRefObject::DropReference(edit);
    edit->SetBoundsRect(bounds);
    return edit;
  }
  TFrameButton* Button(const UString& caption, TRect bounds = {10, 60, 160, 84}) {
    TFrameButton* button = NewButton(owner->RootControl()->NewChildFrame(), TByteString::FromText(u"combo"));
    TRefObject::DropReference(button);
    button->SetBoundsRect(bounds);
    button->GetCaption()->SetText(caption);
    return button;
  }
  static void Fill(TComboHelper* helper, std::initializer_list<const char16_t*> texts) {
    // Items are appended in the order given, and the row indices in the tests follow that order.
    for (const char16_t* text : texts) helper->Items.AppendString(text);
  }
  // The shift argument carries the modifier bits, such as kModifierAlt, into the key-down record.
  void Key(uint16_t key, uint8_t shift = 0) { OwnerController()->Key(shift, key, kKeyboardDown); }
  static void Click(TFrameControl* control) { control->NotifyEvent(kCtlClick, nullptr); }
  static std::string TextOf(TFrameEdit* edit) { return Utf8Of(edit->GetText()); }
};

TEST_F(ComboTest, AttachingTagsOneHelperPerControl) {
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(edit->ButtonKind(), kEditButtonDropDown);
  // Attaching the same edit again returns the helper it already has.
  EXPECT_EQ(AttachEditCombo(nullptr, edit, true), helper);
  EXPECT_EQ(GetComboHelper(edit), helper);
  EXPECT_EQ(helper->ControlCount(), 1);
  EXPECT_EQ(helper->OwnerControl, owner->RootControl());
  // Registering again is refused; an unknown control is ignored.
  EXPECT_EQ(helper->AddControl(edit, edit->Text(), {}, {}, {}, false), nullptr);
  EXPECT_EQ(helper->GetItemIndex(owner->RootControl()), -1);
  helper->RemoveControl(owner->RootControl());
  EXPECT_EQ(helper->ControlCount(), 1);
}

TEST_F(ComboTest, TheArrowSitsAtTheButtonsRightEdge) {
  TFrameButton* button = Button(u"Pick", {10, 60, 110, 84});
  TComboHelper* helper = AttachButtonCombo(nullptr, button, true);
  ASSERT_NE(helper->ArrowImage, nullptr);
  TFrameControl* arrow = static_cast<TFrameControl*>(helper->ArrowImage);
  EXPECT_EQ(arrow->Parent(), button);
  EXPECT_EQ(arrow->Width(), 7);
  EXPECT_EQ(arrow->Height(), 4);
  // The arrow is 7 x 4, with its right edge 8 px from the control's right edge and centred
  // vertically. For the 100 x 24 button that gives x = 85 and y = 10.
  EXPECT_EQ(arrow->GetPosition().X, button->Width() - 7 - 8);
  EXPECT_EQ(arrow->GetPosition().Y, (button->Height() - 4) / 2);
  // The anchor follows resizes of its control.
  TFrameControl* panel = Panel({0, 0, 100, 20});
  TFrameImage* second = NewDropDownArrow(panel);
  ASSERT_NE(second, nullptr);
  // After the panel is resized to 140 x 30, the arrow is at x = 140 - 15 = 125 and y = (30 - 4) /
  // 2 = 13.
  panel->SetSize(140, 30);
  EXPECT_EQ(second->GetPosition().X, 140 - 7 - 8);
  EXPECT_EQ(second->GetPosition().Y, 13);
}

// A text too long for the button ends with an ellipsis a gap before the
// arrow, whatever the caption's alignment, after a choice writes another
// text and after the button is resized; a short one stays whole.
TEST_F(ComboTest, ALongTextEndsWithAnEllipsisBeforeTheArrow) {
  // The captions measure with the pinned test fonts.
  InitializeText();
  struct TTextStop {
    // The destructor finalizes text even when an ASSERT returns early from the test body.
    ~TTextStop() { FinalizeText(); }
  } stop;
  for (uint8_t alignment : {kCaptionAlignLeft, kCaptionAlignCentre}) {
    TFrameButton* button = Button(u"H.264 (рекомендуется)", {10, 60, 130, 84});
    button->SetWidthMode(0);
    button->SetBoundsRect({10, 60, 130, 84});
    button->GetCaption()->SetAlignment(alignment);
    TComboHelper* helper = AttachButtonCombo(nullptr, button, true);
    TFrameControl* arrow = helper->ArrowImage;
    ASSERT_NE(arrow, nullptr);
    TFrameCaption* caption = button->GetCaption();
    // The caption must end at least 2 px left of the arrow and keep a non-zero width.
    const auto expectClear = [&](const char* when) {
      EXPECT_LE(caption->GetBounds().Right, arrow->GetPosition().X - 2) << when << ", alignment " << int(alignment);
      EXPECT_GT(caption->Width(), 0) << when;
    };
    expectClear("attached");
    EXPECT_EQ(caption->LayoutMode(), kCaptionEllipsis);

    // The true argument is passed with the second text; the caption must stay clear of the arrow
    // and keep the ellipsis.
    WriteCaptionText(button, caption, u"MPEG-4 Part 2 (совместимость)", true);
    expectClear("another text written");
    EXPECT_EQ(caption->LayoutMode(), kCaptionEllipsis);

    // Narrowing to 100 must still keep the caption clear. At 600 the whole text fits and the
    // ellipsis is dropped.
    button->SetSize(100, 24);
    expectClear("narrower");
    button->SetSize(600, 24);
    expectClear("wide");
    EXPECT_EQ(caption->LayoutMode(), kCaptionWholeText) << "room enough: the whole text";
  }
}

TEST_F(ComboTest, IndexOfPrefixIgnoresCaseFromTheStart) {
  TStringList items;
  items.SetIgnoreCase(true);
  for (const char16_t* t : {u"Alpha", u"beta", u"Bravo", u"-"}) items.AppendString(t);
  // The search starts at the given index and never wraps: "b" from 0 finds "beta", from 2 it finds
  // "Bravo", and "alpha" from 1 finds nothing. The empty prefix matches the first item, a start
  // past the end gives -1, and a prefix longer than the item does not match.
  EXPECT_EQ(IndexOfPrefix(items, u"b", 0), 1);
  EXPECT_EQ(IndexOfPrefix(items, u"BR", 0), 2);
  EXPECT_EQ(IndexOfPrefix(items, u"b", 2), 2);
  EXPECT_EQ(IndexOfPrefix(items, u"alpha", 1), -1);
  EXPECT_EQ(IndexOfPrefix(items, u"", 0), 0);
  EXPECT_EQ(IndexOfPrefix(items, u"a", 9), -1);
  EXPECT_EQ(IndexOfPrefix(items, u"Alphabet", 0), -1);
}

TEST_F(ComboTest, ASecondClickClosesAndTheGuardHoldsFor200Ms) {
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  Fill(helper, {u"Alpha", u"Beta"});
  Click(edit);
  ASSERT_TRUE(helper->IsOpen());
  EXPECT_EQ(helper->CurrentControl(), edit);
  // The second click closes the list. Clicks within 199 ms of closing are ignored, and at 200 ms a
  // click opens it again.
  Click(edit);
  EXPECT_FALSE(helper->IsOpen()) << "the click closes the list and does not reopen it";
  platform.Clock.Advance(199);
  Click(edit);
  EXPECT_FALSE(helper->IsOpen());
  platform.Clock.Advance(1);
  Click(edit);
  EXPECT_TRUE(helper->IsOpen());
  // Without the drop-down button the edit does not open.
  Key(kKeyEscape);
  ASSERT_FALSE(helper->IsOpen());
  // The clock moves 500 ms past the guard, so only the missing drop-down button can keep the list
  // closed.
  platform.Clock.Advance(500);
  edit->SetButtonKind(kEditButtonsNone);
  Click(edit);
  EXPECT_FALSE(helper->IsOpen());
}

TEST_F(ComboTest, AClickOnARowWritesItAndCloses) {
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  Fill(helper, {u"Alpha", u"Beta", u"Gamma"});
  edit->SetText(u"Beta");
  Click(edit);
  ASSERT_TRUE(helper->IsOpen());
  // On opening, the row that matches the edit's text takes the focus, and the list is at least as
  // wide as the edit.
  EXPECT_EQ(helper->Popup()->List()->FocusedItem(), helper->Popup()->List()->ItemAt(1)) << "the current text is focused";
  EXPECT_GE(helper->Popup()->Width(), edit->Width());
  ClickRow(helper->Popup(), 2);
  EXPECT_FALSE(helper->IsOpen());
  EXPECT_EQ(TextOf(edit), "Gamma");
  EXPECT_EQ(Utf8Of(helper->ChosenText()), "Gamma");
  // After a choice the helper no longer has a current control.
  EXPECT_EQ(helper->CurrentControl(), nullptr);
}

TEST_F(ComboTest, EscapeAfterPreviewingWritesBackTheOpeningText) {
  TFrameButton* button = Button(u"Beta");
  TComboHelper* helper = AttachButtonCombo(nullptr, button, false);
  Fill(helper, {u"Alpha", u"Beta", u"Gamma"});
  // With live selection, each focus move in the open list writes that item to the caption at once.
  helper->LiveSelection = true;
  Click(button);
  ASSERT_TRUE(helper->IsOpen());
  EXPECT_TRUE(button->Down()) << "pressed while its list is open";
  TFrameList* list = helper->Popup()->List();
  list->FocusItem(list->ItemAt(2));
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Gamma");
  list->FocusItem(list->ItemAt(0));
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Alpha");
  Key(kKeyEscape);
  EXPECT_FALSE(helper->IsOpen());
  // Escape marks the pop-up as cancelled, restores the caption it had at opening and releases the
  // button.
  EXPECT_TRUE(helper->Popup()->Cancelled);
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Beta");
  EXPECT_FALSE(button->Down());
}

TEST_F(ComboTest, HoveringPreviewsOnlyWithoutTheNoHoverSwitch) {
  TFrameButton* button = Button(u"Alpha");
  TComboHelper* helper = AttachButtonCombo(nullptr, button, false);
  Fill(helper, {u"Alpha", u"Beta", u"Gamma"});
  helper->LiveSelection = true;
  // NoHoverPreview stops only the preview from the pointer. A focus move made by code still
  // previews.
  helper->NoHoverPreview = true;
  Click(button);
  ASSERT_TRUE(helper->IsOpen());
  TPopupMenu* menu = helper->Popup();
  TFrameListItem* row = menu->List()->ItemAt(2);
  const TPoint at = TFrameControl::LocalToForm(row, row->Width() / 2, row->Height() / 2);
  const TPoint origin = TFrameControl::LocalToForm(menu->Window()->RootControl(), 0, 0);
  ControllerOf(menu->Window())->Mouse(0, at.X - origin.X, at.Y - origin.Y, 0, kMouseEventMove);
  ASSERT_EQ(menu->List()->FocusedItem(), row) << "the row under the pointer takes the focus";
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Alpha") << "no preview from hovering";
  menu->List()->FocusItem(menu->List()->ItemAt(1));
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Beta") << "a key-driven focus move previews";
  Key(kKeyEscape);
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Alpha");
}

TEST_F(ComboTest, TypingIntoTheEditMovesTheListsFocus) {
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  Fill(helper, {u"Alpha", u"Beta", u"Bravo", u"Gamma"});
  // Editing the text moves the focus to the first row, from FirstIndex, that begins with the text.
  helper->FirstIndex = 0;
  Click(edit);
  ASSERT_TRUE(helper->IsOpen());
  TFrameList* list = helper->Popup()->List();
  edit->Text()->SetText(u"br");
  EXPECT_EQ(list->FocusedItem(), list->ItemAt(2));
  edit->Text()->SetText(u"B");
  // "B" also matches "Beta", but the focused "Bravo" still begins with it, so the focus stays.
  EXPECT_EQ(list->FocusedItem(), list->ItemAt(2)) << "the focused row still begins with the text";
  edit->Text()->SetText(u"g");
  EXPECT_EQ(list->FocusedItem(), list->ItemAt(3));
}

TEST_F(ComboTest, TheCaptionWriterKeepsAmpersands) {
  TFrameButton* button = Button(u"x");
  TFrameCaption* caption = button->GetCaption();
  caption->SetTextFilter(TCaptionTextFilter::Of<&FilterAll>());
  // The text is written as given, with the ampersand kept and the filter bypassed, and the filter
  // works again for later SetText calls.
  WriteCaptionText(button, caption, u"R&D", true);
  EXPECT_EQ(Utf8Of(caption->Text()), "R&D");
  caption->SetText(u"again");
  EXPECT_EQ(Utf8Of(caption->Text()), "filtered") << "the filter is back after the call";
}

// Start is the edit's text before the key, and FirstIndex is the lowest item the helper may write.
struct TComboStepCase {
  const char16_t* Start;
  uint16_t Key;
  int32_t FirstIndex;
  const char* Expected;
};

TEST_F(ComboTest, KeysStepTheValueWithoutOpening) {
  // Down on the last item stays there. A text that is no item goes to FirstIndex on Up, or to the
  // first item on Down. Page keys jump to the ends. "al" is matched as a prefix of "Alpha", so
  // Down writes "Beta".
  const TComboStepCase cases[] = {
      {u"Gamma", kKeyDown, 0, "Gamma"},     // the last item stays
      {u"Unknown", kKeyUp, 1, "Beta"},      // not item 0
      {u"Unknown", kKeyDown, 0, "Alpha"},
      {u"Alpha", kKeyPageDown, 0, "Gamma"},
      {u"Gamma", kKeyPageUp, 0, "Alpha"},
      {u"al", kKeyDown, 0, "Beta"},         // the text is taken as a prefix
  };
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  Fill(helper, {u"Alpha", u"Beta", u"Gamma"});
  edit->Text()->TakeFocus();
  for (const TComboStepCase& c : cases) {
    SCOPED_TRACE(Utf8Of(c.Start) + " key " + std::to_string(c.Key));
    helper->FirstIndex = c.FirstIndex;
    edit->SetText(c.Start);
    Key(c.Key);
    EXPECT_EQ(TextOf(edit), c.Expected);
    EXPECT_FALSE(helper->IsOpen());
  }
  // No items: the empty text.
  helper->Items.ReleaseItems();
  edit->SetText(u"Beta");
  Key(kKeyDown);
  EXPECT_EQ(TextOf(edit), "");
}

TEST_F(ComboTest, HomeAndEndStepAButtonToTheEnds) {
  TFrameButton* button = Button(u"Beta");
  TComboHelper* helper = AttachButtonCombo(nullptr, button, false);
  Fill(helper, {u"Alpha", u"Beta", u"Gamma"});
  button->TakeFocus();
  // End writes the last item. Home writes the item at FirstIndex, which is "Beta" once FirstIndex
  // is 1.
  Key(kKeyEnd);
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Gamma");
  Key(kKeyHome);
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Alpha");
  helper->FirstIndex = 1;
  Key(kKeyHome);
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Beta") << "Home writes the item at first index";
  // The wheel steps too.
  TRef<kxDrawFrameUtils::TMouseData> wheel = MakeRef<kxDrawFrameUtils::TMouseData>();
  wheel->Kind = kxDrawFrameUtils::kMouseWheel;
  wheel->Wheel.VertSteps = 1;
  // One positive vertical wheel step moves one item toward the end, from "Beta" to "Gamma", and
  // the list stays closed.
  button->NotifyEvent(kCtlMouseEvent, wheel.Get());
  EXPECT_EQ(Utf8Of(button->GetCaption()->Text()), "Gamma");
  EXPECT_FALSE(helper->IsOpen());
}

TEST_F(ComboTest, AltDownOpensAndCloses) {
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  Fill(helper, {u"Alpha", u"Beta"});
  edit->SetText(u"Beta");
  edit->Text()->TakeFocus();
  Key(kKeyDown, kModifierAlt);
  ASSERT_TRUE(helper->IsOpen());
  platform.Clock.Advance(10);
  // The second Alt+Down closes the list as a cancel, so the edit's text stays "Beta".
  Key(kKeyDown, kModifierAlt);
  EXPECT_FALSE(helper->IsOpen());
  EXPECT_TRUE(helper->Popup()->Cancelled);
  EXPECT_EQ(TextOf(edit), "Beta");
}

TEST_F(ComboTest, ADividerIsNeverChosen) {
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  // A "-" item becomes a divider row.
  Fill(helper, {u"Alpha", u"-", u"Beta"});
  edit->SetText(u"Alpha");
  Click(edit);
  ASSERT_TRUE(helper->IsOpen());
  ASSERT_NE(dynamic_cast<TDivItem*>(helper->Popup()->List()->ItemAt(1)), nullptr);
  ClickRow(helper->Popup(), 1);
  // A click on the divider chooses nothing. If the list is still open, Escape closes it so that
  // the text can be checked.
  if (helper->IsOpen()) Key(kKeyEscape);
  EXPECT_FALSE(helper->IsOpen());
  EXPECT_EQ(TextOf(edit), "Alpha");
}

TEST_F(ComboTest, TypeAheadJoinsCharactersWithin1000Ms) {
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  Fill(helper, {u"Apple", u"Cherry", u"Carrot", u"Avocado"});
  Click(edit);
  ASSERT_TRUE(helper->IsOpen());
  TFrameList* list = helper->Popup()->List();
  auto type = [&](char16_t c) {
    TRef<TKeyboardData> key = MakeRef<TKeyboardData>();
    key->Key = c;
    key->Kind = kKeyboardChar;
    helper->TypeAhead(edit, key.Get());
  };
  // 'c' focuses "Cherry", the first row that begins with it.
  type(u'c');
  EXPECT_EQ(list->FocusedItem(), list->ItemAt(1));
  platform.Clock.Advance(1000);
  // At exactly 1000 ms the characters still join, and "ca" finds "Carrot".
  type(u'a');
  EXPECT_EQ(Utf8Of(helper->TypeAheadText()), "ca");
  EXPECT_EQ(list->FocusedItem(), list->ItemAt(2));
  platform.Clock.Advance(1001);
  // After 1001 ms the type-ahead text restarts at "a", which finds "Apple".
  type(u'a');
  EXPECT_EQ(Utf8Of(helper->TypeAheadText()), "a");
  EXPECT_EQ(list->FocusedItem(), list->ItemAt(0));
}

TEST_F(ComboTest, TheListOpensAboveOnlyWhenItFits) {
  TFrameEdit* edit = Edit({10, 60, 160, 84});
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  Fill(helper, {u"Alpha", u"Beta", u"Gamma"});
  // Move the owner so that the short list would cross the display's bottom.
  TPopupMenu* menu = helper->GetPopupMenu(true);
  menu->AdjustSize(edit->Width());
  const int32_t listHeight = menu->Height();
  // The owner moves so that the edit's bottom plus the list would cross the display's bottom at
  // 1080 by half the list's height, while there is room above.
  MoveOwner({100, 1080 - listHeight / 2 - 60 - edit->Height()});
  const TPoint top = TFrameControl::LocalToForm(edit, 0, 0);
  ASSERT_GT(top.Y + edit->Height() + listHeight, 1080);
  Click(edit);
  ASSERT_TRUE(helper->IsOpen());
  EXPECT_EQ(helper->Popup()->Window()->GetBounds().Bottom, top.Y) << "above, ending at the control's top";
  Key(kKeyEscape);

  // A list taller than the room above stays below, clamped to the bottom.
  for (int i = 0; i < 400; ++i) helper->Items.AppendString(u"More");
  // After 400 more items the list is too tall for the room above the edit. The clock moves 300 ms,
  // past the guard left by Escape.
  MoveOwner({100, 300});
  platform.Clock.Advance(300);
  Click(edit);
  ASSERT_TRUE(helper->IsOpen());
  const TRect bounds = helper->Popup()->Window()->GetBounds();
  // (1078 / 3) * 2 + 2 = 359 * 2 + 2 = 720. The list is placed below and shifted up so that it
  // ends at the display's bottom.
  EXPECT_EQ(RectHeight(bounds), (1078 / 3) * 2 + 2) << "a third shorter than the display";
  const int32_t editTop = TFrameControl::LocalToForm(edit, 0, 0).Y;
  ASSERT_LT(editTop, RectHeight(bounds));
  EXPECT_EQ(bounds.Bottom, 1080);
}

TEST_F(ComboTest, DestroyingTheOpenControlClosesTheList) {
  TFrameEdit* edit = Edit();
  TComboHelper* helper = AttachEditCombo(nullptr, edit, true);
  // The extra reference keeps the helper alive while the button it serves is destroyed.
  TRef<TComboHelper> hold = TRef<TComboHelper>::Share(helper);
  Fill(helper, {u"Alpha"});
  TFrameButton* button = Button(u"x");
  // The button becomes the helper's second control, and the click opens the list for it.
  helper->AddControl(button, button->GetCaption(), {}, {}, {}, false);
  Click(button);
  ASSERT_TRUE(helper->IsOpen());
  // Removing the open control from its parent closes the list and unregisters that control, which
  // leaves only the edit.
  owner->RootControl()->RemoveChildAt(button->IndexInParent());
  EXPECT_FALSE(helper->IsOpen());
  EXPECT_EQ(helper->CurrentControl(), nullptr);
  EXPECT_EQ(helper->ControlCount(), 1);
}

}  // namespace
}  // namespace tamrel
