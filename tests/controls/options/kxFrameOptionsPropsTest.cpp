/*
 * Tests for option-list properties: each test adds a property through a factory to a fresh line,
 * writes values, drives its editor, and checks what the property reads back. The fixture builds
 * the options list on the owner window's root control in SetUp and releases it in TearDown before
 * the base fixture takes the window down. FocusElsewhere makes a second edit on first use so that
 * leaving a field can trigger its normalisation. Later tests save the whole list to an INI-backed
 * store and reload it, and drive pointer and wheel through the fake form controller.
 */
#include "controls/options/kxFrameOptionsProps.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "controls/color/kxFrameColorHelper.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameMemo.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/options/kxZylFrameOptionsProps.h"
#include "controls/options/zylEffectProps.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "formats/options/kxFrameOptionsUtils.h"
#include "tests/controls/popup/PopupTestKit.h"
#include "tests/controls/standard/StdControlsTestKit.h"
#include "tests/fakeplatform/FakeFormController.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"
#include "ui/forms/kxForms.h"

namespace tamrel {
namespace {

// Restores the locale's decimal separator after a test changed it.
class TSeparatorScope {
public:
  // The current separator is read before it is overwritten, so the destructor puts back whatever
  // was in force when the scope began, even when an assertion leaves the test early.
  explicit TSeparatorScope(char16_t separator) : fSaved(DecimalSeparator()) { SetDecimalSeparator(separator); }
  ~TSeparatorScope() { SetDecimalSeparator(fSaved); }

private:
  char16_t fSaved;
};

// An options list filling the shown owner window of the fake platform.
class OptionsPropsTest : public PopupWindowTest {
protected:
  void SetUp() override {
    PopupWindowTest::SetUp();
    // Every line made by Add uses line format 1, so this format needs its two columns (12 and 150)
    // before any property is added.
    list = NewFrameOptionsList(owner->RootControl());
    const int32_t columns[] = {12, 150};
    list->GetLineFormat(1)->AddColumns(columns, 2);
  }
  void TearDown() override {
    // The list hangs off the owner's root control, so it is released while that window still
    // exists.
    list.Reset();
    PopupWindowTest::TearDown();
  }
  TOptionsProp* Add(TOptionsPropFactory factory, std::optional<UString> caption = std::nullopt,
                    std::optional<UString> value = std::nullopt) {
    // An absent caption or value is passed on as nullopt, which differs from an empty string: the
    // grid test passes empty captions on purpose.
    return list->AddLine(1)->AddProp(factory, std::move(caption), std::move(value));
  }
  // Takes the focus away from the property's editors to another edit.
  void FocusElsewhere() {
    // Made once per test and reused; the creation reference is dropped, so the fixture keeps only
    // a plain pointer and never releases it in TearDown.
    if (!other) {
      other = NewFrameEdit(owner->RootControl()->NewChildFrame());
      TRefObject::DropReference(other);
    }
    // Giving this edit's text the focus is what makes the field that had it lose the focus.
    other->Text()->TakeFocus();
  }

  TRef<TFrameOptionsList> list;
  TFrameEdit* other = nullptr;
};

TEST_F(OptionsPropsTest, TrackBarReadsItsDescriptorUntilAnUnknownKey) {
  // "def" is no track-bar key, so reading stops there; "min" never appears and stays 0.
  auto* bar = static_cast<TOptionsPropTrackBar*>(Add(&NewTrackBarProp, u"max:360;dec:1;def:45"));
  EXPECT_EQ(bar->Min, 0);
  EXPECT_EQ(bar->Max, 360);
  EXPECT_EQ(bar->Decimals, 1) << "pairs before the unknown key stay";
  EXPECT_EQ(bar->GetCaption(), u"");
  EXPECT_EQ(bar->GetValue(), u"") << "no number until one is written or the slider moves";
  bar->SetValue(u"90");
  // 90 in the range 0..360 is 90 / 360 = 0.25 of the slider.
  EXPECT_FLOAT_EQ(bar->Slider()->Position(), 0.25f);
  EXPECT_EQ(bar->GetValue(), u"90");
  bar->SetValue(u"12,5");
  // "12,5" is read as 12.5 and shown with the one decimal that "dec:1" asks for.
  EXPECT_EQ(bar->GetValue(), u"12.5") << "a comma counts as the point";
  bar->SetValue(u"");
  EXPECT_EQ(bar->GetValue(), u"");
  EXPECT_EQ(bar->Slider()->Position(), 0);
  // The slider moved by the user reads as a number.
  bar->Slider()->SetPosition(true, 0.5f);
  // 0.5 of 360 is 180; the number reads without a trailing ".0" although one decimal is allowed.
  EXPECT_EQ(bar->GetValue(), u"180");
  // Keys ignore case; a malformed number gives 0.
  auto* other = static_cast<TOptionsPropTrackBar*>(Add(&NewTrackBarProp, u"MIN: 10 ; Decimals:2;Max:x"));
  EXPECT_EQ(other->Min, 10);
  EXPECT_EQ(other->Decimals, 2);
  EXPECT_EQ(other->Max, 0);
  other->SetValue(u"20");
  EXPECT_EQ(other->GetValue(), u"") << "no range: nothing to show";
}

// Typed is the text entered, Shown the edit's text after the focus leaves, Value what the property
// then reads.
struct TFocusCase {
  const char16_t* Typed;
  const char* Shown;
  const char* Value;
};

TEST_F(OptionsPropsTest, FloatEditNormalisesWhenTheFocusLeaves) {
  auto* prop = static_cast<TOptionsPropFloatEdit*>(Add(&NewFloatEditProp, u"min:0;max:1000;dec:1;def:15"));
  EXPECT_EQ(prop->Min, 0);
  EXPECT_EQ(prop->Max, 1000);
  EXPECT_EQ(prop->Default, 15);
  EXPECT_EQ(prop->Decimals, 1);
  EXPECT_EQ(prop->GetValue(), u"") << "an empty edit has no number";
  TFrameEdit* edit = prop->Edit();
  // In order: junk falls back to the default 15; 2500 clamps to max 1000; -3 clamps to min 0;
  // 12.34 rounds to one decimal; "7,26" reads as 7.26 and rounds to 7.3.
  const TFocusCase cases[] = {
      {u"junk", "15", "15"}, {u"2500", "1000", "1000"}, {u"-3", "0", "0"},
      {u"12.34", "12.3", "12.3"}, {u"7,26", "7.3", "7.3"},
  };
  for (const TFocusCase& c : cases) {
    SCOPED_TRACE(Utf8Of(c.Typed));
    // The edit takes the focus before the text is set, so that FocusElsewhere has a focus to take
    // away and normalisation runs.
    edit->Text()->TakeFocus();
    edit->SetText(c.Typed);
    FocusElsewhere();
    EXPECT_EQ(Utf8Of(edit->GetText()), c.Shown);
    EXPECT_EQ(Utf8Of(prop->GetValue()), c.Value);
  }
  // An empty value empties the edit instead of showing the default 15.
  prop->SetValue(u"");
  EXPECT_EQ(edit->GetText(), u"");
  prop->SetValue(u"99999");
  EXPECT_EQ(edit->GetText(), u"1000") << "writes are clamped";
}

TEST_F(OptionsPropsTest, FloatEditShowsTheLocaleSeparator) {
  TSeparatorScope comma(u',');
  auto* fixed = static_cast<TOptionsPropFloatEdit*>(Add(&NewFloatEditProp, u"dec:2"));
  fixed->SetValue(u"1.5");
  // With "dec:2" the edit shows "1,5" and not "1,50"; the value itself keeps the point.
  EXPECT_EQ(fixed->Edit()->GetText(), u"1,5");
  EXPECT_EQ(fixed->GetValue(), u"1.5");
  // Without "Dec" the text stays free: only its first separator swaps.
  auto* free = static_cast<TOptionsPropFloatEdit*>(Add(&NewFloatEditProp, u"min:1;max:2"));
  EXPECT_EQ(free->Decimals, -1);
  free->SetValue(u"1.5.7 px");
  EXPECT_EQ(free->Edit()->GetText(), u"1,5.7 px");
  EXPECT_EQ(free->GetValue(), u"1.5.7 px");
  // Reading works the other way: only the first comma turns into a point, the second stays.
  free->Edit()->SetText(u"2,5,1");
  EXPECT_EQ(free->GetValue(), u"2.5,1");
  // A new descriptor starts from the defaults.
  fixed->SetCaption(u"def:3");
  EXPECT_EQ(fixed->Decimals, -1);
  EXPECT_EQ(fixed->Default, 3);
}

TEST_F(OptionsPropsTest, ComboShowsItemsByIndex) {
  // The value is an item index: with no value given it reads "0" and the button shows the first
  // item.
  auto* combo = static_cast<TComboProp*>(Add(&NewComboProp, u"MP3|WAV"));
  TFrameCaption* caption = combo->Button()->GetCaption();
  EXPECT_EQ(combo->GetValue(), u"0");
  EXPECT_EQ(caption->Text(), u"MP3");
  EXPECT_EQ(combo->GetCaption(), u"MP3|WAV");
  ASSERT_NE(combo->Combo(), nullptr);
  EXPECT_EQ(combo->Combo()->Items.ItemCount(), 2);
  // Each item's object is its own index, stored as a pointer.
  EXPECT_EQ(combo->Combo()->Items.ObjectAt(1), reinterpret_cast<void*>(1));
  combo->SetValue(u"1");
  EXPECT_EQ(caption->Text(), u"WAV");
  combo->SetValue(u"WAV?");
  EXPECT_EQ(caption->Text(), u"WAV") << "a text that is no number changes nothing";
  // Index 7 lies past both items: the caption empties and the value reads "".
  combo->SetValue(u"7");
  EXPECT_EQ(caption->Text(), u"");
  EXPECT_EQ(combo->GetValue(), u"");
  // Equal items: the last one wins; "&" stays in the caption.
  auto* twins = static_cast<TComboProp*>(Add(&NewComboProp, u"R&D|x|R&D"));
  EXPECT_EQ(twins->Button()->GetCaption()->Text(), u"R&D");
  EXPECT_EQ(twins->GetValue(), u"2");
}

TEST_F(OptionsPropsTest, ColorReadsItsTextFormAndTheNoColourState) {
  // The descriptor picks the RGB text form and turns the alpha flag on.
  auto* color = static_cast<TOptionsProp_Color*>(Add(&NewColorProp, u"Color_RGB,usealpha"));
  TColorDlgHelper* helper = color->ColorHelper();
  ASSERT_NE(helper, nullptr);
  EXPECT_EQ(helper->UseAlpha, 1);
  color->SetValue(u"255,0,0,128");
  // Alpha 128 is 0x80 in the top byte, then red 0xFF, green 0x00, blue 0x00: 0x80FF0000.
  EXPECT_EQ(helper->Color(), 0x80FF0000u);
  EXPECT_EQ(color->GetValue(), u"255,0,0,128");
  color->SetValue(u"255,0,0");
  // A value given in three parts reads back in three parts, with no alpha added.
  EXPECT_EQ(color->GetValue(), u"255,0,0");
  color->SetValue(u"");
  // An empty value puts the helper into its mixed, no-colour state, which reads back as "".
  EXPECT_TRUE(helper->Mixed());
  EXPECT_EQ(color->GetValue(), u"");
  color->SetValue(u"0,0,255");
  EXPECT_FALSE(helper->Mixed());
  EXPECT_EQ(color->GetValue(), u"0,0,255");
  // Hexadecimal without a descriptor; alpha is off, so colours are opaque.
  auto* hex = static_cast<TOptionsProp_Color*>(Add(&NewColorProp, std::nullopt, u"#00FF00"));
  EXPECT_EQ(hex->GetValue(), u"#00FF00");
  hex->SetCaption(u"Color_INT");
  // Green alone is 0x00FF00, and 0xFF00 is 65280; no alpha bits are added since alpha is off.
  EXPECT_EQ(hex->GetValue(), u"65280");
  hex->SetCaption(u"Color_XYZ");
  EXPECT_EQ(hex->TextForm, cfInt) << "an unknown form keeps the form";
}

TEST_F(OptionsPropsTest, CheckBoxesRadiosAndSpeedButtonsReadTheirStates) {
  // The "&" is dropped from a check box's caption, unlike in the combo items below, and value "2"
  // means the third, indeterminate state.
  TOptionsProp* box = Add(&NewCheckBoxProp, u"&Normalise", u"2");
  auto* check = static_cast<TFrameCheckBox*>(box->Control());
  EXPECT_EQ(check->State(), kCheckIndeterminate);
  EXPECT_EQ(box->GetValue(), u"2");
  EXPECT_EQ(box->GetCaption(), u"Normalise");
  EXPECT_FALSE(check->AutoSize());
  box->SetValue(u"1");
  EXPECT_TRUE(check->IsChecked());
  box->SetValue(u"yes");
  // "yes" is no number, so the box is cleared and reads "0".
  EXPECT_EQ(box->GetValue(), u"0");

  TOptionsProp* speed = Add(&NewSpeedButtonProp, u"Loop");
  auto* button = static_cast<TFrameSpeedButton*>(speed->Control());
  EXPECT_EQ(speed->GetValue(), u"0");
  // DoClick latches the button down, and the down state reads as "1".
  button->DoClick();
  EXPECT_EQ(speed->GetValue(), u"1") << "a toggle button";
  speed->SetValue(u"0");
  EXPECT_FALSE(button->Down());

  TOptionsProp* radio = Add(&NewRadioButtonProp, u"Left", u"1");
  EXPECT_EQ(radio->GetValue(), u"1");
  radio->SetValue(u"0");
  EXPECT_FALSE(static_cast<TFrameRadioButton*>(radio->Control())->Checked());
}

TEST_F(OptionsPropsTest, MemoValueIsOneEscapedLine) {
  TOptionsProp* memo = Add(&NewMemoProp, std::nullopt, u"first\\nsecond \\\\ end");
  auto* control = static_cast<TFrameMemo*>(memo->Control());
  EXPECT_EQ(control->GetParagraphCount(), 2);
  EXPECT_EQ(control->GetParagraphText(1), u"second \\ end");
  EXPECT_EQ(memo->GetValue(), u"first\\nsecond \\\\ end");
  // Setting the value leaves the caret at the start of the first paragraph.
  EXPECT_EQ(control->Caret(), (TMemoPosition{0, 0}));
  // A broken escape is kept as typed rather than lost.
  memo->SetValue(u"C:\\path");
  EXPECT_EQ(control->GetText(), u"C:\\path");
}

TEST_F(OptionsPropsTest, ListBoxReadsTheFocusedIndex) {
  auto* prop = static_cast<TOptionsProp_ListBox*>(Add(&NewListBoxProp, u"Low|Mid|High"));
  TFrameList* list = prop->ListBox()->List();
  EXPECT_EQ(list->Count(), 3);
  EXPECT_TRUE(prop->ListBox()->Fill);
  EXPECT_EQ(prop->GetCaption(), u"Low|Mid|High");
  // No item is focused until a value is written, so the value reads "".
  EXPECT_EQ(prop->GetValue(), u"");
  prop->SetValue(u"2");
  EXPECT_EQ(list->FocusedItem(), list->ItemAt(2));
  EXPECT_EQ(prop->GetValue(), u"2");
  prop->SetValue(u"high?");
  // A text that is no number leaves the focused item, and so the value, as it was.
  EXPECT_EQ(prop->GetValue(), u"2");
  prop->SetCaption(u"A|B");
  // A new caption rebuilds the items from its "|"-separated parts.
  EXPECT_EQ(list->Count(), 2);
}

// Every factory, named with option paths, saved, changed and reloaded.
TEST_F(OptionsPropsTest, AGridOfEveryKindRoundTripsThroughAStore) {
  // Factory and Caption build the property; Path becomes its name and so its key in the store;
  // Value is saved first and Changed is written afterwards.
  struct TEntry {
    TOptionsPropFactory Factory;
    const char16_t* Caption;
    const char16_t* Path;
    const char16_t* Value;
    const char16_t* Changed;
  };
  const TEntry entries[] = {
      {&NewTrackBarProp, u"max:10;dec:1", u":Preset:volume", u"2.5", u"7"},
      {&NewFloatEditProp, u"min:0;max:320;dec:0;def:128", u":Preset:bitrate", u"192", u"64"},
      {&NewEditProp, u"", u":Preset:title", u"Holiday", u"Work"},
      {&NewEditTextProp, u"", u":Preset:artist", u"Me", u"You"},
      {&NewCheckBoxProp, u"Stereo", u":Preset:stereo", u"1", u"0"},
      {&NewRadioButtonProp, u"Mono", u":Preset:mono", u"1", u"0"},
      {&NewCaptionProp, u"caption", u":Preset:note", u"note", u"other"},
      {&NewMultilineProp, u"", u":Preset:summary", u"a short summary", u"changed"},
      {&NewMemoProp, u"", u":Preset:comment", u"line 1\\nline 2", u"one line"},
      {&NewButtonProp, u"Button", u":Preset:button", u"Browse", u"Open"},
      {&NewSpeedButtonProp, u"Loop", u":Preset:loop", u"1", u"0"},
      {&NewComboProp, u"MP3|WAV", u":Preset:format", u"1", u"0"},
      {&NewColorProp, u"Color_RGB,usealpha", u":Preset:color", u"255,0,0,128", u"0,0,255"},
      {&NewListBoxProp, u"Low|Mid|High", u":Preset:quality", u"2", u"0"},
  };
  list->AddGroup(u"Audio", 0);
  std::vector<TOptionsProp*> props;
  for (const TEntry& e : entries) {
    TOptionsProp* prop = Add(e.Factory, UString(e.Caption), UString(e.Value));
    ASSERT_NE(prop, nullptr);
    prop->SetName(TByteString::FromText(e.Path));
    // Each factory is expected to report a value once one is given.
    EXPECT_TRUE(prop->HasValue());
    EXPECT_EQ(prop->GetValue(), e.Value) << Utf8Of(e.Path);
    props.push_back(prop);
  }
  list->Realign(0);
  auto store = MakeRef<TIniOptionsStore>(MakeRef<TIniFile>());
  store->SaveOptionsList(list.Get());
  // Straight after saving, the store sees the list as matching what it holds.
  EXPECT_FALSE(store->OptionsListChanged(list.Get()));
  for (size_t i = 0; i < props.size(); ++i) {
    SCOPED_TRACE(Utf8Of(entries[i].Path));
    EXPECT_EQ(store->ReadString(entries[i].Path), entries[i].Value);
    // One property at a time is changed; reloading puts it back before the next iteration, so each
    // check of "changed" sees only that one difference.
    props[i]->SetValue(entries[i].Changed);
    EXPECT_EQ(props[i]->GetValue(), entries[i].Changed);
    EXPECT_TRUE(store->OptionsListChanged(list.Get()));
    store->LoadOptionsList(list.Get());
    EXPECT_EQ(props[i]->GetValue(), entries[i].Value);
    EXPECT_FALSE(store->OptionsListChanged(list.Get()));
  }
}

TEST_F(OptionsPropsTest, EditorsLetTheWheelThroughAndKeepTheirHeights) {
  TOptionsProp* edit = Add(&NewEditProp);
  TOptionsProp* memo = Add(&NewMemoProp);
  EXPECT_FALSE(edit->Control()->AcceptsWheel());
  EXPECT_TRUE(memo->Control()->AcceptsWheel());
  // Editors without a height of their own start a few lines high.
  TOptionsProp* box = Add(&NewListBoxProp, u"A|B");
  list->Realign(0);
  // The memo starts 64 high and the list box 72, from the properties' own defaults.
  EXPECT_EQ(memo->Control()->Height(), 64);
  EXPECT_EQ(box->Control()->Height(), 72);
  // A line is as tall as its control plus the property's top and bottom margins.
  EXPECT_EQ(memo->Line()->Height(), 64 + memo->MarginTop + memo->MarginBottom);
  // The key maps are shared by properties of a kind and filled once.
  EXPECT_EQ(KeywordCount(TrackBarKeys()), 4);
  EXPECT_EQ(KeywordCount(FloatEditKeys()), 6);
}

// Number, spin and time fields in a list taller than its view, driven by
// the window's own pointer and wheel: the wheel steps the focused field only
// with the pointer over it; over another line the list scrolls and the
// focused field keeps its value.
TEST_F(OptionsPropsTest, TheWheelStepsAFocusedFieldOnlyUnderThePointerAndElsewhereScrollsTheList) {
  struct TCase {
    const char* Name;
    TOptionsPropFactory Factory;
    const char16_t* Value;
    const char* Stepped;  // after one notch down over the field
  };
  // One notch down lowers each field by its own step: 1 for the integer spin (5 to 4), 500 for the
  // seconds spin (4000 to 3500), 100 for the time field (4000 to 3900).
  const TCase cases[] = {
      {"integer spin", &NewIntegerEditProp, u"5", "4"},
      {"seconds spin", &NewSecondsEditProp, u"4000", "3500"},
      {"time", &NewTimeEditProp, u"4000", "3900"},
  };
  std::vector<TOptionsProp*> fields;
  for (const TCase& c : cases) {
    fields.push_back(Add(c.Factory));
    fields.back()->SetValue(c.Value);
  }
  // Sixty label lines make the list taller than its view so that it can scroll.
  for (int32_t i = 0; i < 60; ++i) Add(&NewLabelProp, u"Line " + IntegerToText(i));
  list->Realign(0);
  ASSERT_TRUE(list->ScrollBarVisible());
  TOptionsLine* below = list->Line(20);
  TFakeFormController* controller = OwnerController();
  // In the window's client coordinates, as the controller takes them.
  auto centreOf = [&](TFrameControl* control) {
    return owner->RootControl()->FormToLocalPoint(
        TFrameControl::LocalToForm(control, control->Width() / 2, control->Height() / 2));
  };
  auto wheelOver = [&](TFrameControl* control, int32_t steps) {
    const TPoint at = centreOf(control);
    // The pointer is moved first, so the wheel lands under a known pointer position; which control
    // is under the pointer decides what the wheel does.
    controller->Mouse(0, at.X, at.Y, 0, kMouseEventMove);
    controller->Wheel(0, at.X, at.Y, steps, 0);
  };
  auto contentY = [&] { return list->Content()->GetPosition().Y; };
  for (size_t i = 0; i < fields.size(); ++i) {
    const TCase& c = cases[i];
    SCOPED_TRACE(c.Name);
    auto* field = static_cast<TFrameEdit*>(fields[i]->Control());
    // Scrolling a 1-by-1 rectangle at the origin into view brings the content back to the top
    // before each case.
    list->ScrollRectIntoView(MakeRect(0, 0, 1, 1));
    field->Text()->TakeFocus();
    ASSERT_EQ(contentY(), 0);

    wheelOver(below, -3);
    // Three notches scroll the content up by 96 pixels, 32 per notch, while the focused field
    // keeps its value and its focus.
    EXPECT_EQ(contentY(), -96);
    EXPECT_EQ(Utf8Of(fields[i]->GetValue()), Utf8Of(c.Value));
    EXPECT_TRUE(field->Focused());

    list->ScrollRectIntoView(MakeRect(0, 0, 1, 1));
    wheelOver(field, -1);
    // Over the focused field the list does not scroll; the notch steps the field's value instead.
    EXPECT_EQ(contentY(), 0);
    EXPECT_EQ(Utf8Of(fields[i]->GetValue()), c.Stepped);
  }
}

}  // namespace
}  // namespace tamrel
