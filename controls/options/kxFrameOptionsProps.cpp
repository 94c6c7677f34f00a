/*
 * Builds the standard property cells of the options list. Each factory creates a property on a
 * frame, makes its editor on a child frame, drops the creator's reference so the property's child
 * list keeps the editor, and registers it with SetControls. Values travel as text through
 * AccessValue. For the proxy kinds they travel through an accessor that gets the control. Each
 * call first reads the control's current text into value and, when write is set, pushes newText
 * into the control; most kinds skip the push when the text is unchanged. Numeric kinds parse their
 * caption as a descriptor through ApplyParam against process-wide keyword tables filled on first
 * use. Combos and list boxes split their caption on '|'.
 */
#include "controls/options/kxFrameOptionsProps.h"

#include <algorithm>
#include <utility>

#include "controls/color/kxFrameColorHelper.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameMemo.h"
#include "controls/edit/kxStdFrameEdit.h"
#include "controls/media/kxFadeKeywords.h"
#include "controls/media/kxFrameMediaControls.h"
#include "controls/options/kxFrameListBox.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/base/kpTypes.h"
#include "core/text/kxStringUtils.h"
#include "formats/local/kxLocal.h"
#include "formats/objtext/kxIni.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameList.h"
#include "ui/controls/kxFrameListItem.h"

namespace tamrel {

namespace {

using TEditorProxy = kxFrameOptionsProps::TOptionsPropProxy;

// Design heights at 96 DPI of the editors that have none of their own.
constexpr double kMemoPropHeight = 64;
constexpr double kListBoxPropHeight = 72;

// Both tables start empty and are filled by the first TrackBarKeys or FloatEditKeys call.
// FinalizeFrameOptionsProps empties them again, and the next call refills them.
TKeywordTable gTrackBarKeys;
TKeywordTable gFloatEditKeys;

TByteString PropsNameOf(const char16_t* text) { return TByteString::FromText(text); }

// "Dec" and "Decimals" map to the same id, so either spelling sets the decimals.
void AddNumberKeys(TKeywordTable& keys) {
  KeywordAdd(keys, u"Min", kNumberKeyMin);
  KeywordAdd(keys, u"Max", kNumberKeyMax);
  KeywordAdd(keys, u"Dec", kNumberKeyDecimals);
  KeywordAdd(keys, u"Decimals", kNumberKeyDecimals);
}

// A descriptor number: 0 when malformed.
double ParamNumber(const TByteString& value) {
  double number = 0;
  // A parse failure gives 0, so for example "max:abc" makes Max 0.
  return TextToFloatAnySep(value.ToText(), number) ? number : 0;
}

int32_t ParamInteger(const TByteString& value) {
  int32_t number = 0;
  // Any non-zero result of TryTextToInt counts as failure, so a malformed "dec" key gives 0
  // decimals.
  return TryTextToInt(value.ToText(), number) == 0 ? number : 0;
}

// The keys both numeric kinds share; false for any other id.
bool ApplyRangeParam(int32_t id, const TByteString& value, double& min, double& max, int32_t& decimals) {
  switch (id) {
    case kNumberKeyMin: min = ParamNumber(value); return true;
    case kNumberKeyMax: max = ParamNumber(value); return true;
    case kNumberKeyDecimals: decimals = ParamInteger(value); return true;
    default: return false;
  }
}

// Parses a descriptor into the property through ApplyParam.
template <class TProp>
void ParseDescriptor(TProp* prop, const UString& text) {
  // Each key of the text is looked up in prop->Keys and passed to prop->ApplyParam with the key's
  // id, so the table the factory assigned decides which keys are recognised.
  ParseKeyValueList(prop->Keys, text, TKeyValueCallback::Bind<&TProp::ApplyParam>(prop));
}

// The index of the last item equal to text (exact case), -1 when none.
int32_t LastIndexOf(const TCommaList& items, const UString& text) {
  // Scanning from the end makes a duplicated item answer its last position: items "A|B|A" with
  // text "A" give 2.
  for (int32_t i = items.Count() - 1; i >= 0; --i)
    if (items.ItemText(i) == text) return i;
  return -1;
}

// A miss (-1) becomes the empty text, so a shown text that matches no item reads as no value.
UString PropsIndexText(int32_t index) { return index >= 0 ? IntegerToText(index) : UString(); }

// Adopts a control made on one of the property's frames: the property's
// child list holds it.
template <class T>
T* AdoptedProp(T* control) {
  if (control) TRefObject::DropReference(control);
  return control;
}

// The maker's return value is ignored because the maker calls SetControls itself. A maker that
// fails leaves the proxy without a control. The accessor, stored afterwards, static_casts the
// control, so each maker must be paired with the accessor of its own control type.
TEditorProxy* NewProxy(TDrawFrame* frame, TFrameControl* (*makeEditor)(TEditorProxy* prop),
                            TOptionsValueAccessor accessor) {
  auto* prop = new TEditorProxy(frame);
  makeEditor(prop);
  prop->ValueAccessor = accessor;
  return prop;
}

// --- Value accessors of the proxy kinds ---

void AccessEditValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* edit = static_cast<TFrameEdit*>(control);
  // The value is read before any write, so the caller gets the text shown before the change.
  value = edit->GetText();
  if (write && newText != value) edit->SetText(newText);
}

void AccessEditTextValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* edit = static_cast<TFrameEditText*>(control);
  value = edit->GetText();
  if (write && newText != value) edit->SetText(newText);
}

void AccessCheckBoxValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* box = static_cast<TFrameCheckBox*>(control);
  // Indeterminate reads "2", checked "1", and every other state "0".
  switch (box->State()) {
    case kCheckIndeterminate: value = u"2"; break;
    case kCheckChecked: value = u"1"; break;
    default: value = u"0"; break;
  }
  if (!write || newText == value) return;
  // Any text other than "1" or "2" unchecks the box, so "yes" is stored as "0".
  if (newText == u"2")
    box->SetState(kCheckIndeterminate);
  else
    box->SetChecked(newText == u"1");
}

void AccessRadioValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* radio = static_cast<TFrameRadioButton*>(control);
  value = radio->Checked() ? u"1" : u"0";
  // Any text but "1" unchecks the radio, even though the list's radio-group rule may check
  // another.
  if (write && newText != value) radio->SetChecked(newText == u"1");
}

void AccessSpeedButtonValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* button = static_cast<TFrameSpeedButton*>(control);
  value = button->Down() ? u"1" : u"0";
  if (write && newText != value) button->SetDown(newText == u"1");
}

void AccessCaptionValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* caption = static_cast<TFrameCaption*>(control);
  value = caption->Text();
  if (write && newText != value) caption->SetText(newText);
}

void AccessMultilineValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* multiline = static_cast<TFrameMultiline*>(control);
  value = multiline->Text();
  if (!write || newText == value) return;
  // The whole text is replaced through a selection rather than set outright.
  multiline->SetSelection(1, multiline->GetTextLength());
  // The selection, and so the caret, ends behind the new text.
  multiline->ReplaceSelection(newText);
}

void AccessMemoValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* memo = static_cast<TFrameMemo*>(control);
  TByteString escaped;
  // The value is the memo text in escaped form, so a caller's newText is compared in the same
  // escaped form.
  IniEscapeText(escaped, memo->GetText());
  value = escaped.ToText();
  if (!write || newText == value) return;
  UString text;
  // A text with a broken escape is taken as it stands rather than lost.
  if (!IniUnescapeText(text, TByteString::FromText(newText))) text = newText;
  memo->SelectAll();
  memo->ReplaceSelection(text);
  // After the replace, the caret moves to a default-constructed position instead of staying behind
  // the inserted text.
  memo->SetCaret(TMemoPosition{});
}

void AccessButtonValue(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* button = static_cast<TFrameButton*>(control);
  value = button->GetCaption()->Text();
  // Unlike the other accessors, the caption is rewritten even when newText equals the current
  // text.
  if (write) button->GetCaption()->SetText(newText);
}

// --- Editors of the proxy kinds ---

TFrameControl* MakeEdit(TEditorProxy* prop) {
  TFrameEdit* edit = AdoptedProp(NewFrameEdit(prop->NewChildFrame()));
  prop->SetControls(edit, nullptr);
  return edit;
}

TFrameControl* MakeEditText(TEditorProxy* prop) {
  TFrameEditText* edit = AdoptedProp(NewFrameEditText(prop->NewChildFrame(), PropsNameOf(u"edit")));
  prop->SetControls(edit, nullptr);
  return edit;
}

TFrameControl* MakeCheckBox(TEditorProxy* prop) {
  TFrameCheckBox* box = AdoptedProp(NewCheckBox(prop->NewChildFrame(), PropsNameOf(u"checkbox")));
  // On failure the maker returns before SetControls, so the proxy gets no control.
  if (!box) return nullptr;
  box->SetAutoSize(false);
  box->GetCaption()->SetAlignment(kCaptionAlignLeft);
  prop->SetControls(box, box->GetCaption());
  return box;
}

TFrameControl* MakeRadioButton(TEditorProxy* prop) {
  TFrameRadioButton* radio = AdoptedProp(NewRadioButton(prop->NewChildFrame(), PropsNameOf(u"radio")));
  if (!radio) return nullptr;
  radio->SetAutoSize(false);
  radio->GetCaption()->SetAlignment(kCaptionAlignLeft);
  // A new radio starts unchecked and so reads "0".
  radio->SetChecked(false);
  // SetControls follows its event 1: the radio-group rule of the list.
  prop->SetControls(radio, radio->GetCaption());
  return radio;
}

TFrameControl* MakeCaption(TEditorProxy* prop) { return AddLabelCaption(prop); }

TFrameControl* MakeMultiline(TEditorProxy* prop) {
  auto* multiline = AdoptedProp(new TFrameMultiline(prop->NewChildFrame()));
  multiline->SetWordWrap(true);
  multiline->SetAlignment(1);
  prop->SetControls(multiline, nullptr);
  return multiline;
}

TFrameControl* MakeMemo(TEditorProxy* prop) {
  TFrameMemo* memo = AdoptedProp(NewFrameMemo(prop->NewChildFrame(), PropsNameOf(u"memo")));
  memo->SetWordWrap(true);
  memo->SetAlignment(1);
  // The memo scrolls itself: the wheel over it does not reach the list.
  memo->SetAcceptsWheel(true);
  prop->SetControls(memo, nullptr);
  // A memo has no height of its own: the cell, whose size its editor
  // follows, starts a few lines high.
  prop->SetSize(prop->Width(), prop->ScaleY(kMemoPropHeight));
  return memo;
}

TFrameControl* MakeButton(TEditorProxy* prop) {
  TFrameButton* button = AdoptedProp(NewButton(prop->NewChildFrame(), PropsNameOf(u"button")));
  if (!button) return nullptr;
  button->SetWidthMode(0);
  prop->SetControls(button, button->GetCaption());
  return button;
}

TFrameControl* MakeSpeedButton(TEditorProxy* prop) {
  TFrameSpeedButton* button = AdoptedProp(NewSpeedButton(prop->NewChildFrame(), PropsNameOf(u"speedbutton")));
  if (!button) return nullptr;
  // Toggle mode keeps the button down between clicks, and AccessSpeedButtonValue reads that state
  // as "1".
  button->Toggle = 1;
  prop->SetControls(button, button->GetCaption());
  return button;
}

}  // namespace

TKeywordTable& TrackBarKeys() {
  // An empty table (the first call, or a call after FinalizeFrameOptionsProps) is filled. Later
  // calls return it unchanged.
  if (KeywordCount(gTrackBarKeys) == 0) AddNumberKeys(gTrackBarKeys);
  return gTrackBarKeys;
}

TKeywordTable& FloatEditKeys() {
  // The float edit's keys are the shared number keys plus "Def" and "Default", both mapping to the
  // default id.
  if (KeywordCount(gFloatEditKeys) == 0) {
    AddNumberKeys(gFloatEditKeys);
    KeywordAdd(gFloatEditKeys, u"Def", kNumberKeyDefault);
    KeywordAdd(gFloatEditKeys, u"Default", kNumberKeyDefault);
  }
  return gFloatEditKeys;
}

void FinalizeFrameOptionsProps() {
  // Assigning empty tables releases the entries; the getters refill them on next use.
  gTrackBarKeys = TKeywordTable();
  gFloatEditKeys = TKeywordTable();
}

// --- TOptionsPropTrackBar ---

TFrameMediaTracker* TOptionsPropTrackBar::Slider() const { return dynamic_cast<TFrameMediaTracker*>(Control()); }

void TOptionsPropTrackBar::AccessValue(UString& value, const UString& newText, bool write) {
  value.clear();
  TFrameMediaTracker* slider = Slider();
  if (!slider) return;
  const double position = slider->Position();
  // The position is a fraction of Min..Max. With the defaults 0..100 and 0 decimals, position 0.25
  // reads "25". Position 0 reads empty until HasNumber is set; once any non-zero position has been
  // read, HasNumber stays set, so 0 then reads as Min.
  if (HasNumber || position > 0) {
    value = FloatToTextTrimmed(position * (Max - Min) + Min, Decimals);
    HasNumber = true;
  }
  if (!write || newText == value) return;
  double number = 0;
  // Empty text, an unparsable number, or a range with Max not above Min clears HasNumber and parks
  // the slider at 0, so the next read is empty again. With 0..100, writing "40" sets position 0.4.
  HasNumber = !newText.empty() && Max > Min && TextToFloatAnySep(newText, number);
  slider->SetPosition(false, HasNumber ? static_cast<float>((number - Min) / (Max - Min)) : 0.0f);
}

// Unlike the float edit, nothing is reset first, so keys missing from the descriptor keep their
// previous values.
void TOptionsPropTrackBar::SetCaption(const UString& text) { ParseDescriptor(this, text); }

bool TOptionsPropTrackBar::ApplyParam(int32_t id, const TByteString& value) {
  return ApplyRangeParam(id, value, Min, Max, Decimals);
}

TOptionsProp* NewTrackBarProp(TDrawFrame* frame) {
  auto* prop = new TOptionsPropTrackBar(frame);
  // Keys is assigned before any SetCaption, because the descriptor's keys resolve through it.
  KeywordAssign(prop->Keys, TrackBarKeys());
  TFrameMediaTracker* slider = AdoptedProp(NewFrameMediaTracker(prop->NewChildFrame(), 1, 1));
  slider->SetNameText(PropsNameOf(u"trackbar"));
  prop->SetControls(slider, nullptr);
  return prop;
}

// --- TOptionsPropFloatEdit ---

TFrameEdit* TOptionsPropFloatEdit::Edit() const { return dynamic_cast<TFrameEdit*>(Control()); }

double TOptionsPropFloatEdit::Clamp(const UString& text) const {
  double number = 0;
  // Unparsable text falls back to Default, which is then clamped too: with Min 0, Max 10 and
  // Default 15, "abc" gives 10. With Min equal to Max, which is the reset state, nothing is
  // clamped.
  if (!TextToFloatAnySep(text, number)) number = Default;
  if (Min < Max) number = std::clamp(number, Min, Max);
  return number;
}

void TOptionsPropFloatEdit::AccessValue(UString& value, const UString& newText, bool write) {
  value.clear();
  TFrameEdit* edit = Edit();
  if (!edit) return;
  const char16_t separator = DecimalSeparator();
  const UString shown = edit->GetText();
  if (Decimals < 0) {
    // In free-text mode (negative Decimals) the value is the shown text with its first locale
    // separator turned into '.'.
    value = ReplaceFirstChar(shown, separator, u'.');
  } else {
    // Once the edit has shown any text, HasNumber stays set. A cleared edit then reads as Default,
    // clamped, rather than empty.
    if (!shown.empty()) HasNumber = true;
    if (HasNumber) value = FloatToTextTrimmed(Clamp(shown), Decimals);
  }
  // There is no early return on equal text, because a write normalises the shown text and compares
  // against the shown text, not against the read value.
  if (!write) return;
  UString next;
  if (Decimals < 0) {
    next = ReplaceFirstChar(newText, u'.', separator);
  } else {
    // Writing empty text clears HasNumber and empties the edit.
    HasNumber = !newText.empty();
    if (HasNumber) next = FloatToTextSep(Decimals, separator, Clamp(newText));
  }
  if (next != shown) edit->SetText(next);
}

void TOptionsPropFloatEdit::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameEdit* edit = Edit();
  // Only events from this property's own edit are handled here; every event still reaches the
  // base.
  if (edit && sender == static_cast<TRefObject*>(edit)) {
    if (eventId == kCtlChanged) {
      // Typing into the edit marks it as holding a number, so later reads format it instead of
      // returning empty.
      if (!edit->GetText().empty()) HasNumber = true;
    } else if (eventId == kCtlFocusState) {
      // Writing the read value back clamps and formats the shown text.
      UString value;
      AccessValue(value, UString(), false);
      UString old;
      // The first call only reads and the second writes that value back. With Max 100 and 0
      // decimals, a typed "150" is read as "100", and writing "100" replaces the shown "150".
      AccessValue(old, value, true);
    }
  }
  TOptionsProp::HandleEvent(sender, eventId, data);
}

void TOptionsPropFloatEdit::SetCaption(const UString& text) {
  Min = 0;
  Max = 0;
  Default = 0;
  // Without a "dec" key the edit stays in free-text mode, and without "min" and "max" it stays
  // unclamped.
  Decimals = -1;
  ParseDescriptor(this, text);
}

bool TOptionsPropFloatEdit::ApplyParam(int32_t id, const TByteString& value) {
  // Only the default key is handled here; the range keys go through ApplyRangeParam.
  if (id != kNumberKeyDefault) return ApplyRangeParam(id, value, Min, Max, Decimals);
  Default = ParamNumber(value);
  return true;
}

TOptionsProp* NewFloatEditProp(TDrawFrame* frame) {
  auto* prop = new TOptionsPropFloatEdit(frame);
  KeywordAssign(prop->Keys, FloatEditKeys());
  TFrameEdit* edit = AdoptedProp(NewFrameEdit(prop->NewChildFrame()));
  edit->SetNameText(PropsNameOf(u"floatedit"));
  prop->SetControls(edit, nullptr);
  // SetControls follows events 0 and 1; the focus state normalises.
  TFrameControl::GetEvents(edit)->Subscribe(kCtlFocusState, prop);
  return prop;
}

// --- TComboProp ---

TFrameButton* TComboProp::Button() const { return dynamic_cast<TFrameButton*>(Control()); }

TComboHelper* TComboProp::Combo() const { return GetComboHelper(Button()); }

void TComboProp::AccessValue(UString& value, const UString& newText, bool write) {
  value.clear();
  TFrameButton* button = Button();
  if (!button) return;
  // The value is the last index whose item text equals the button caption.
  value = PropsIndexText(LastIndexOf(ComboItems, button->GetCaption()->Text()));
  int32_t index = 0;
  // Any integer text is written, even when unchanged, and a negative index empties the caption.
  // Non-numeric text leaves the button as it is.
  if (write && TryTextToInt(newText, index) == 0)
    WriteCaptionText(button, button->GetCaption(), index >= 0 ? ComboItems.ItemText(index) : UString(), true);
}

UString TComboProp::GetCaption() { return ComboItems.Text.ToText(); }

void TComboProp::SetCaption(const UString& text) {
  // The items are split even when there is no button, so GetCaption still returns them.
  ComboItems.SplitText(text, u'|');
  TFrameButton* button = Button();
  TComboHelper* combo = Combo();
  if (!button || !combo) return;
  combo->Items.ReleaseItems();
  for (int32_t i = 0; i < ComboItems.Count(); ++i)
    combo->Items.AppendWithObject(ComboItems.ItemText(i), reinterpret_cast<void*>(static_cast<intptr_t>(i)));
  // Every SetCaption shows item 0 again and discards the previous choice.
  WriteCaptionText(button, button->GetCaption(), ComboItems.ItemText(0), true);
}

TOptionsProp* NewComboProp(TDrawFrame* frame) {
  auto* prop = new TComboProp(frame);
  TFrameButton* button = AdoptedProp(NewButton(prop->NewChildFrame(), PropsNameOf(u"combo")));
  // Without a button the property has no control, and its AccessValue reads empty.
  if (!button) return prop;
  button->SetWidthMode(0);
  button->GetCaption()->SetAlignment(kCaptionAlignLeft);
  // Owner: the root of the button's window.
  AttachButtonCombo(nullptr, button, true);
  prop->SetControls(button, nullptr);
  return prop;
}

// --- TOptionsProp_Color ---

TFrameButton* TOptionsProp_Color::Button() const { return dynamic_cast<TFrameButton*>(Control()); }

TColorDlgHelper* TOptionsProp_Color::ColorHelper() const {
  TFrameButton* button = Button();
  return button ? GetColorDlgHelper(button) : nullptr;
}

void TOptionsProp_Color::AccessValue(UString& value, const UString& newText, bool write) {
  value.clear();
  TColorDlgHelper* helper = ColorHelper();
  if (!helper) return;
  // In the mixed (no-colour) state the value is the last text written, not a formatted colour.
  value = helper->Mixed() ? LastText : ColorToStr(helper->Color(), TextForm, helper->UseAlpha != 0);
  if (!write) return;
  if (newText.empty())
    helper->SetMixed(true);
  else
    helper->SetColor(StrToColor(TByteString::FromText(newText), helper->DefaultColor));
  // LastText is stored on every write, so after writing "" the mixed state reads back "".
  LastText = newText;
}

void TOptionsProp_Color::SetCaption(const UString& text) {
  TCommaList fields;
  fields.SplitText(text, u',');
  const UString form = fields.ItemText(0);
  // An unknown form leaves TextForm as it was, which is cfHex on a new property.
  if (form == u"Color_INT")
    TextForm = cfInt;
  else if (form == u"Color_HEX")
    TextForm = cfHex;
  else if (form == u"Color_RGB")
    TextForm = cfByteList;
  // Alpha can only be switched on here, never off, and it needs a helper to exist.
  if (fields.ItemText(1) == u"usealpha")
    if (TColorDlgHelper* helper = ColorHelper()) helper->UseAlpha = 1;
}

TOptionsProp* NewColorProp(TDrawFrame* frame) {
  auto* prop = new TOptionsProp_Color(frame);
  TFrameButton* button = AdoptedProp(NewButton(prop->NewChildFrame(), PropsNameOf(u"color")));
  if (!button) return prop;
  button->SetWidthMode(0);
  prop->SetControls(button, nullptr);
  GetColorDlgHelper(button);
  return prop;
}

// --- TOptionsProp_ListBox ---

TFrameListBox* TOptionsProp_ListBox::ListBox() const { return dynamic_cast<TFrameListBox*>(Control()); }

void TOptionsProp_ListBox::AccessValue(UString& value, const UString& newText, bool write) {
  value.clear();
  TFrameListBox* box = ListBox();
  TFrameList* list = box ? box->List() : nullptr;
  if (!list) return;
  TFrameListItem* focused = list->FocusedItem();
  // The focused item's text is mapped through LastIndexOf, so with items "A|B|A" a focus on item 0
  // reads "2".
  if (focused) value = PropsIndexText(LastIndexOf(ListItems, ListItems.ItemText(focused->Index())));
  int32_t index = 0;
  // Nothing is written when the text is unchanged or not an integer.
  if (write && newText != value && TryTextToInt(newText, index) == 0) list->FocusItem(list->ItemAt(index));
}

UString TOptionsProp_ListBox::GetCaption() { return ListItems.Text.ToText(); }

void TOptionsProp_ListBox::SetCaption(const UString& text) {
  ListItems.SplitText(text, u'|');
  TFrameListBox* box = ListBox();
  TFrameList* list = box ? box->List() : nullptr;
  if (!list) return;
  // The hold lasts until the end of the scope, grouping the clear and the inserts into one update.
  TFrameList::TUpdateHold hold(list);
  list->Clear();
  for (int32_t i = 0; i < ListItems.Count(); ++i) list->InsertItem(i, ListItems.ItemText(i));
}

TOptionsProp* NewListBoxProp(TDrawFrame* frame) {
  auto* prop = new TOptionsProp_ListBox(frame);
  TFrameListBox* box = AdoptedProp(NewFrameListBox(prop->NewChildFrame(), PropsNameOf(u"listbox")));
  box->Fill = true;
  box->FitWidth = true;
  prop->SetControls(box, nullptr);
  // Like the memo, the list box starts at a scaled design height.
  prop->SetSize(prop->Width(), prop->ScaleY(kListBoxPropHeight));
  return prop;
}

// --- The proxy kinds ---

TOptionsProp* NewEditProp(TDrawFrame* frame) {
  // Each proxy factory pairs a maker with the accessor that casts to the same control type.
  return NewProxy(frame, &MakeEdit, TOptionsValueAccessor::Of<&AccessEditValue>());
}

TOptionsProp* NewEditTextProp(TDrawFrame* frame) {
  return NewProxy(frame, &MakeEditText, TOptionsValueAccessor::Of<&AccessEditTextValue>());
}

TOptionsProp* NewCheckBoxProp(TDrawFrame* frame) {
  return NewProxy(frame, &MakeCheckBox, TOptionsValueAccessor::Of<&AccessCheckBoxValue>());
}

TOptionsProp* NewRadioButtonProp(TDrawFrame* frame) {
  return NewProxy(frame, &MakeRadioButton, TOptionsValueAccessor::Of<&AccessRadioValue>());
}

TOptionsProp* NewCaptionProp(TDrawFrame* frame) {
  return NewProxy(frame, &MakeCaption, TOptionsValueAccessor::Of<&AccessCaptionValue>());
}

TOptionsProp* NewMultilineProp(TDrawFrame* frame) {
  return NewProxy(frame, &MakeMultiline, TOptionsValueAccessor::Of<&AccessMultilineValue>());
}

TOptionsProp* NewMemoProp(TDrawFrame* frame) {
  return NewProxy(frame, &MakeMemo, TOptionsValueAccessor::Of<&AccessMemoValue>());
}

TOptionsProp* NewButtonProp(TDrawFrame* frame) {
  return NewProxy(frame, &MakeButton, TOptionsValueAccessor::Of<&AccessButtonValue>());
}

TOptionsProp* NewSpeedButtonProp(TDrawFrame* frame) {
  return NewProxy(frame, &MakeSpeedButton, TOptionsValueAccessor::Of<&AccessSpeedButtonValue>());
}

}  // namespace tamrel
