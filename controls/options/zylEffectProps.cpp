/*
 * Builds the options-list properties of effect settings. The factories make a property, put one
 * control on its child frame and set a value accessor, and each accessor turns the control's state
 * into the string value the list stores and back. Numbers pass through ParseLooseFloat, which
 * takes a comma as the decimal point and falls back to 0. Button tables map their visible buttons,
 * other than the 'all' cell, to strings of '0' and '1'. Position tables are set up from descriptor
 * texts with col, row, used and icons entries, and icon tables from scaled embedded pictures.
 * Adopted controls drop their creation reference, leaving the property's child list to hold them.
 */
#include "controls/options/zylEffectProps.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameSpinEditHelper.h"
#include "controls/effects/kxEffectControls.h"
#include "controls/effects/kxEffectPictures.h"
#include "controls/options/kxFrameOptionsProps.h"
#include "controls/popup/kxFrameComboBox.h"
#include "controls/popup/kxFrameSliderCombobox.h"
#include "controls/standard/kxStdFrameControls.h"
#include "core/text/kxByteStringLists.h"
#include "core/text/kxStringUtils.h"
#include "formats/local/kxLocal.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

constexpr int32_t kTableSpacing = 3;
// Multiplied by the style scale: at scale 1.5 the edit is 112 wide.
constexpr double kSliderEditWidth = 75;
constexpr int32_t kStripColumns = 8;
constexpr int32_t kStripRows = 3;
// Icon numbers at or above this count are rejected in IconIndexes.
constexpr int32_t kStripIcons = kStripColumns * kStripRows;

using TSliderHelper = kxFrameSliderCombobox::TScrollHelper;

double StyleScale(TFrameControl* control) {
  // No control or no styles means a scale of 1.
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  return styles ? styles->ScaleX : 1.0;
}

// Adopts a control made on one of the property's frames: the property's
// child list holds it.
template <class T>
T* AdoptedEffectProp(T* control) {
  // A null control passes through unchanged.
  if (control) TRefObject::DropReference(control);
  return control;
}

template <class TProp>
TProp* NewAccessorProp(TDrawFrame* frame, TOptionsValueAccessor accessor) {
  auto* prop = new TProp(frame);
  prop->ValueAccessor = accessor;
  return prop;
}

TFrameEdit* AddEdit(TOptionsProp* prop) {
  TFrameEdit* edit = AdoptedEffectProp(NewFrameEdit(prop->NewChildFrame()));
  prop->SetControls(edit, nullptr);
  return edit;
}

TSpinEditHelper* AddSpinEdit(TOptionsProp* prop, uint8_t kind, int32_t decimals, double step) {
  TSpinEditHelper* spin = GetSpinEditHelper(AddEdit(prop));
  spin->NumberKind = kind;
  // Bounded below by 0 and above by the largest int32.
  spin->SetRange(0, 2147483647.0);
  spin->Decimals = decimals;
  spin->StepSize = step;
  spin->Live = false;
  return spin;
}

TSliderHelper* AddSliderEdit(TOptionsProp* prop, double minimum, double maximum, int32_t decimals) {
  TFrameEdit* edit = AddEdit(prop);
  edit->SetWidth(static_cast<int32_t>(kSliderEditWidth * StyleScale(prop)));
  TSliderHelper* slider = AttachEditSlider(prop, edit);
  slider->Minimum = minimum;
  slider->Maximum = maximum;
  slider->SetDecimals(decimals);
  slider->Live = true;
  return slider;
}

int32_t SliderDecimals(TFrameControl* control) {
  TSliderHelper* slider = GetScrollHelper(control);
  // Gives 0 when no slider is attached.
  return slider ? slider->Decimals() : 0;
}

// The text as the editor shows numbers.
UString ShownNumber(double value, int32_t decimals) { return FloatToTextSep(decimals, 0, value); }

// Null for any other control; the bit and cross accessors then return and leave value untouched.
TFrameButtonTable* TableOf(TFrameControl* control) { return dynamic_cast<TFrameButtonTable*>(control); }

bool IsCounted(const TFrameButtonTable* table, int32_t index) {
  TFrameButton* button = table->ButtonAt(index);
  // Hidden buttons and the 'all' cell are not part of the value.
  return button && button->IsVisible() && index != table->AllCellIndex();
}

// The counted buttons row by row, or from the last cell backwards.
std::vector<TFrameButton*> CountedButtons(const TFrameButtonTable* table, bool reversed) {
  std::vector<TFrameButton*> buttons;
  for (int32_t i = 0; i < table->ButtonCount(); ++i)
    if (IsCounted(table, i)) buttons.push_back(table->ButtonAt(i));
  if (reversed) std::reverse(buttons.begin(), buttons.end());
  return buttons;
}

// Positions past the text's end read as '0', so a short text releases the remaining buttons.
bool CharIsOne(const UString& text, std::size_t index) { return index < text.size() && text[index] == u'1'; }

UString BitsOf(const std::vector<TFrameButton*>& buttons) {
  UString bits;
  for (TFrameButton* button : buttons) bits.push_back(button->Down() ? u'1' : u'0');
  return bits;
}

void AccessButtonBits(UString& value, TFrameControl* control, const UString& newText, bool write, bool reversed) {
  TFrameButtonTable* table = TableOf(control);
  if (!table) return;
  const std::vector<TFrameButton*> buttons = CountedButtons(table, reversed);
  // Read before the write, so value reports the old state.
  value = BitsOf(buttons);
  if (!write) return;
  bool all = true;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    buttons[i]->SetDown(CharIsOne(newText, i));
    all = all && buttons[i]->Down();
  }
  // The 'all' cell is pressed only when every counted button ended up down, and also when there
  // are no counted buttons; bits 1101 leave it up.
  if (TFrameButton* allCell = table->GetAllCellButton()) allCell->SetDown(all);
}

// Left, top, right, bottom of a 3 x 3 table.
constexpr TPoint kCrossCells[4] = {{0, 1}, {1, 0}, {2, 1}, {1, 2}};

std::vector<int32_t> IconIndexes(const UString& icons, int32_t cells) {
  std::vector<int32_t> indexes(static_cast<std::size_t>(std::max(cells, 0)));
  // By default cell j shows icon j modulo the strip size, so cell 25 shows icon 1.
  for (int32_t j = 0; j < cells; ++j) indexes[static_cast<std::size_t>(j)] = j % kStripIcons;
  if (icons.empty()) return indexes;
  TCommaList fields;
  // Split on '-': an empty field, as between the dashes of 3--4, gives -1, which is how the
  // nine-position descriptor gives its centre cell -1.
  fields.SplitText(icons, u'-');
  // Cells beyond the field count keep their defaults, and fields beyond the cell count are
  // ignored.
  for (int32_t k = 0; k < std::min(fields.Count(), cells); ++k) {
    const UString field = fields.ItemText(k);
    int32_t icon = -1;
    if (!field.empty()) {
      const double number = ParseLooseFloat(field);
      // Negative or too large numbers give -1, and fractions truncate, so 2,7 is icon 2;
      // unparseable text reads as 0 and so gives icon 0.
      icon = number >= 0 && number < kStripIcons ? static_cast<int32_t>(number) : -1;
    }
    indexes[static_cast<std::size_t>(k)] = icon;
  }
  return indexes;
}

// One icon table: its pictures, each the first of a group of four scale
// variants, and how its cells grow around the first icon's larger side m.
struct TIconTable {
  int32_t Columns, Rows;
  TEmbeddedPictureSet Set;
  int32_t FirstGroup;
  int32_t CellGrowth;  // added to m
  // Used for both the horizontal and the vertical padding.
  int32_t Padding;
};

constexpr TIconTable kTwoButtonTable{2, 1, TEmbeddedPictureSet::EffectControlPictures, 0, 10, 10};
constexpr TIconTable kNineButtonTable{3, 3, TEmbeddedPictureSet::EffectControlPictures, 8, 0, 10};
constexpr TIconTable kThreeButtonTable{3, 1, TEmbeddedPictureSet::EditorIconPictures, 1, 0, 20};

TOptionsProp* NewIconTableProp(TDrawFrame* frame, const TIconTable& layout, bool recolor) {
  TOptionsProp* prop = NewButtonTableProp(frame);
  // The control is the button table that NewButtonTableProp set.
  auto* table = static_cast<TFrameButtonTable*>(prop->Control());
  table->SetGridSize(layout.Columns, layout.Rows);
  const double scale = StyleScale(prop);
  // Without styles or a store the icons are not recoloured.
  TStylesStore* store = prop->GetStyles() ? prop->GetStyles()->Store() : nullptr;
  std::vector<TRef<TImage>> icons;
  for (int32_t i = 0; i < layout.Columns * layout.Rows; ++i) {
    // Cell i takes picture FirstGroup + i * kScaleVariantCount, skipping the other scale variants
    // of each group.
    TRef<TImage> icon = TRef<TImage>::Share(
        ScaledEffectPicture(layout.Set, layout.FirstGroup + i * kScaleVariantCount, scale));
    if (recolor && icon && store) icon = store->RecolorImage(icon);
    icons.push_back(std::move(icon));
  }
  std::vector<TImage*> pictures;
  // icons keeps the references alive while the table receives the raw pointers.
  for (const TRef<TImage>& icon : icons) pictures.push_back(icon.Get());
  table->SetCellImages(pictures);
  // The cell side comes from the first icon only; without that icon, m is CellGrowth. A 24 x 20
  // icon in the two-button table gives m = 34.
  const TPoint first = icons.empty() || !icons[0] ? kZeroPoint : icons[0]->Params().Size;
  const int32_t m = std::max(first.X, first.Y) + layout.CellGrowth;
  table->SetCellSize({m, m}, {layout.Padding, layout.Padding});
  table->SetWidth(table->GetWidth());
  return prop;
}

TOptionsProp* NewPositionProp(TDrawFrame* frame, const char16_t* descriptor) {
  TOptionsProp* prop = NewButtonTableProp(frame);
  ApplyButtonTableDescriptor(TableOf(prop->Control()), descriptor);
  return prop;
}

}  // namespace

// --- Classes and text helpers ----------------------------------------------------------------

void TOptionsPropProxyEx::SetCaption(const UString& text) {
  TOptionsPropProxy::SetCaption(text);
  // Only the caption text 1 hides the table's 'all' cell; other captions just pass through.
  if (text != u"1") return;
  if (TFrameButtonTable* table = TableOf(Control()))
    if (TFrameButton* all = table->GetAllCellButton()) all->SetVisible(false);
}

double ParseLooseFloat(const UString& text) {
  if (text.empty()) return 0;
  UString dotted = text;
  // A comma counts as the decimal point, so 2,5 reads as 2.5.
  std::replace(dotted.begin(), dotted.end(), u',', u'.');
  try {
    const double value = TextToFloat(dotted);
    // NaN and infinities give 0, as does unparseable text below.
    return std::isfinite(value) ? value : 0;
  } catch (const EConvertError&) {
    return 0;
  }
}

bool ApplyButtonTableDescriptor(TFrameButtonTable* table, const UString& descriptor) {
  // A null table or an empty descriptor changes nothing and returns false.
  if (!table || descriptor.empty()) return false;
  TCommaList items;
  items.SplitText(descriptor, u';');
  // Each count is the number after key: in the ';' list, truncated and floored at 0; an empty
  // value gives 0.
  const auto count = [&](const char16_t* key) { return std::max(0, static_cast<int32_t>(ParseLooseFloat(LookupColonValue(items, key)))); };
  const int32_t columns = count(u"col"), rows = count(u"row");
  table->SetGridSize(columns, rows);
  const int32_t cells = columns * rows;
  const UString used = LookupColonValue(items, u"used");
  // used has one character per cell in ButtonAt order: 0 hides the cell, 1 shows it, and 2 makes
  // it the 'all' cell. Other characters, and cells past the end of used, are left as they are;
  // 111121111 makes cell 4 the 'all' cell.
  for (int32_t i = 0; i < cells && i < static_cast<int32_t>(used.size()); ++i) {
    const TPoint cell = table->CellOf(i);
    switch (used[static_cast<std::size_t>(i)]) {
      case u'0': table->ButtonAt(i)->SetVisible(false); break;
      case u'1': table->ButtonAt(i)->SetVisible(true); break;
      case u'2': table->SetAllCell(cell.X, cell.Y); break;
      default: break;
    }
  }
  const std::vector<int32_t> icons = IconIndexes(LookupColonValue(items, u"icons"), cells);
  table->SetImages(PositionStrips(), kStripColumns, kStripRows, icons);
  table->SetSpacing(kTableSpacing);
  return true;
}

// --- Value accessors -------------------------------------------------------------------------

void SecondsValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* edit = static_cast<TFrameEdit*>(control);
  TSpinEditHelper* spin = GetSpinEditHelper(edit);
  // The spin holds seconds; value is whole milliseconds, rounded to nearest, so 1.5 s reads as
  // 1500.
  value = IntegerToText(static_cast<int32_t>(std::nearbyint(spin->GetFloatValue() * 1000.0)));
  if (!write) return;
  // A written value is milliseconds, truncated and shown as seconds with up to 3 decimals, so 2500
  // shows 2.5.
  const double ms = std::trunc(ParseLooseFloat(newText));
  edit->SetText(FloatToTextTrimmed(ms * 0.001, 3));
}

void IntegerValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* edit = static_cast<TFrameEdit*>(control);
  value = IntegerToText(GetSpinEditHelper(edit)->GetIntValue());
  // Written text is truncated, so 12,9 sets 12.
  if (write) edit->SetText(IntegerToText(static_cast<int32_t>(std::trunc(ParseLooseFloat(newText)))));
}

void FloatValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* edit = static_cast<TFrameEdit*>(control);
  // Read from the edit's text rather than a spin helper, and trimmed to 3 decimals.
  value = FloatToTextTrimmed(ParseLooseFloat(edit->GetText()), 3);
  if (write) edit->SetText(FloatToTextTrimmed(ParseLooseFloat(newText), 3));
}

void SliderValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* edit = static_cast<TFrameEdit*>(control);
  const int32_t decimals = SliderDecimals(edit);
  // Read back with the slider's decimals, and written in the editor's number form with the same
  // decimals.
  value = FloatToTextTrimmed(ParseLooseFloat(edit->GetText()), decimals);
  if (write) edit->SetText(ShownNumber(ParseLooseFloat(newText), decimals));
}

void PercentValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* edit = static_cast<TFrameEdit*>(control);
  // The edit shows a percent and the value is a fraction: a shown 50 reads as 0.5, and writing
  // 0.25 shows 25.
  value = FloatToTextTrimmed(ParseLooseFloat(edit->GetText()) * 0.01, 3);
  if (write) edit->SetText(ShownNumber(ParseLooseFloat(newText) * 100.0, 3));
}

void ButtonBitsValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  AccessButtonBits(value, control, newText, write, false);
}

void ButtonBitsReversedValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  AccessButtonBits(value, control, newText, write, true);
}

void CrossValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  TFrameButtonTable* table = TableOf(control);
  if (!table) return;
  value.clear();
  // Four characters in kCrossCells order (left, top, right, bottom); a missing button reads 0.
  for (const TPoint& cell : kCrossCells) {
    TFrameButton* button = table->ButtonAt(cell.X, cell.Y);
    value.push_back(button && button->Down() ? u'1' : u'0');
  }
  // Empty text leaves the buttons as they are, unlike the bit accessors, which release them all.
  if (!write || newText.empty()) return;
  bool all = true;
  for (std::size_t i = 0; i < 4; ++i) {
    const bool down = CharIsOne(newText, i);
    if (TFrameButton* button = table->ButtonAt(kCrossCells[i].X, kCrossCells[i].Y)) button->SetDown(down);
    all = all && down;
  }
  // The centre follows the edges: it is pressed only when all four are set.
  if (TFrameButton* centre = table->ButtonAt(1, 1)) centre->SetDown(all);
}

void CheckListValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* list = dynamic_cast<TFrameCheckList*>(control);
  if (!list) return;
  value.clear();
  for (int32_t i = 0; i < list->Count(); ++i) value.push_back(list->IsChecked(i) ? u'1' : u'0');
  if (!write) return;
  // The list length decides: extra characters are ignored, and missing ones uncheck their items.
  for (int32_t i = 0; i < list->Count(); ++i) list->SetChecked(i, CharIsOne(newText, static_cast<std::size_t>(i)));
}

void ComboIndexValueAccessor(UString& value, TFrameControl* control, const UString& newText, bool write) {
  auto* button = dynamic_cast<TFrameButton*>(control);
  if (!button) return;
  TComboHelper* combo = GetComboHelper(button);
  // A combo is attached on first use when the button has none.
  if (!combo) combo = AttachButtonCombo(button->Parent(), button, true);
  if (!combo) return;
  TFrameCaption* caption = button->GetCaption();
  const UString shown = caption->Text();
  value.clear();
  // value is the 1-based index of the first item equal to the caption, or empty when no item
  // matches.
  for (int32_t i = 0; i < combo->Items.ItemCount(); ++i)
    if (combo->Items.TextAt(i) == shown) {
      value = IntegerToText(i + 1);
      break;
    }
  if (!write) return;
  // Empty text keeps a non-empty caption; an empty caption is filled with item 1.
  if (newText.empty() && !shown.empty()) return;
  int32_t n = 1;
  if (!newText.empty()) {
    try {
      // Unparseable text and numbers below 1 both select item 1.
      n = TextToInt(newText);
    } catch (const EConvertError&) {
      n = 1;
    }
  }
  n = std::max(n, 1);
  // Out of range, TextAt answers the empty caption.
  caption->SetText(combo->Items.TextAt(n - 1));
}

// --- Factories -------------------------------------------------------------------------------

TOptionsProp* NewSecondsEditProp(TDrawFrame* frame) {
  auto* prop = NewAccessorProp<TOptionsPropProxy_>(frame, TOptionsValueAccessor::Of<&SecondsValueAccessor>());
  TSpinEditHelper* spin = AddSpinEdit(prop, kSpinDecimal, 1, 0.5);
  spin->Separator = u'.';
  spin->KeptDigits = 3;
  return prop;
}

TOptionsProp* NewIntegerEditProp(TDrawFrame* frame) {
  auto* prop = NewAccessorProp<kxFrameOptionsProps::TOptionsPropProxy>(
      frame, TOptionsValueAccessor::Of<&IntegerValueAccessor>());
  AddSpinEdit(prop, kSpinInteger, 0, 1);
  static_cast<TFrameEdit*>(prop->Control())->SetText(u"0");
  return prop;
}

TOptionsProp* NewSliderValueProp(TDrawFrame* frame) {
  auto* prop = NewAccessorProp<kxFrameOptionsProps::TOptionsPropProxy>(
      frame, TOptionsValueAccessor::Of<&SliderValueAccessor>());
  AddSliderEdit(prop, 0, 100, 0);
  return prop;
}

TOptionsProp* NewPercentProp(TDrawFrame* frame) {
  auto* prop = NewAccessorProp<kxFrameOptionsProps::TOptionsPropProxy>(
      frame, TOptionsValueAccessor::Of<&PercentValueAccessor>());
  AddSliderEdit(prop, 0, 100, 0);
  return prop;
}

TOptionsProp* NewScalePercentProp(TDrawFrame* frame) {
  TOptionsProp* prop = NewPercentProp(frame);
  if (TSliderHelper* slider = GetScrollHelper(prop->Control())) {
    // Shown from 0.1 to 200 with one decimal, so values run from 0.001 to 2.
    slider->Minimum = 0.1;
    slider->Maximum = 200;
    slider->SetDecimals(1);
  }
  return prop;
}

TOptionsProp* NewCheckListProp(TDrawFrame* frame) {
  auto* prop = NewAccessorProp<TOptionsPropProxyEx>(frame, TOptionsValueAccessor::Of<&CheckListValueAccessor>());
  prop->SetControls(AdoptedEffectProp(NewFrameCheckList(prop->NewChildFrame())), nullptr);
  return prop;
}

TOptionsProp* NewButtonTableProp(TDrawFrame* frame) {
  auto* prop = NewAccessorProp<TOptionsPropProxyEx>(frame, TOptionsValueAccessor::Of<&ButtonBitsValueAccessor>());
  TFrameButtonTable* table = AdoptedEffectProp(NewFrameButtonTable(prop->NewChildFrame()));
  table->SetSpacing(kTableSpacing);
  prop->SetControls(table, nullptr);
  return prop;
}

TOptionsProp* NewTwoButtonTableProp(TDrawFrame* frame) { return NewIconTableProp(frame, kTwoButtonTable, false); }

TOptionsProp* NewNineButtonTableProp(TDrawFrame* frame) { return NewIconTableProp(frame, kNineButtonTable, true); }

TOptionsProp* NewThreeButtonTableProp(TDrawFrame* frame) { return NewIconTableProp(frame, kThreeButtonTable, false); }

TOptionsProp* NewEightPositionProp(TDrawFrame* frame) {
  // Four by two cells, all shown, with icons 8 to 15 of the strip.
  return NewPositionProp(frame, u"col:4;row:2;used:11111111;icons:8-9-10-11-12-13-14-15");
}

TOptionsProp* NewNinePositionProp(TDrawFrame* frame) {
  // The centre is the 'all' cell with icon -1; the other eight cells take icons 0 to 7 in cell
  // order.
  return NewPositionProp(frame, u"col:3;row:3;used:111121111;icons:0-1-2-3--4-5-6-7");
}

TOptionsProp* NewNinePositionMirroredProp(TDrawFrame* frame) {
  // The same table, with icons 7 down to 0.
  return NewPositionProp(frame, u"col:3;row:3;used:111121111;icons:7-6-5-4--3-2-1-0");
}

TOptionsProp* NewCrossPositionProp(TDrawFrame* frame) {
  // Only cells 1, 3, 5 and 7 are shown, with cell 4 as the 'all' cell; those four cells take icons
  // 1, 3, 4 and 6.
  TOptionsProp* prop = NewPositionProp(frame, u"col:3;row:3;used:010121010;icons:-1--3--4--6-");
  // The cross accessor replaces the bit accessor that NewButtonTableProp set.
  static_cast<TOptionsPropProxy*>(prop)->ValueAccessor = TOptionsValueAccessor::Of<&CrossValueAccessor>();
  return prop;
}

TOptionsProp* NewComboIndexProp(TDrawFrame* frame) {
  auto* prop = NewAccessorProp<TOptionsPropProxyEx>(frame, TOptionsValueAccessor::Of<&ComboIndexValueAccessor>());
  TFrameButton* button = AdoptedEffectProp(NewButton(prop->NewChildFrame(), TByteString::FromText(u"button")));
  // Without a button, the property is returned with no control.
  if (!button) return prop;
  button->SetWidthMode(0);
  AttachButtonCombo(prop, button, true);
  prop->SetControls(button, nullptr);
  prop->MarginRight += static_cast<int32_t>(10 + StyleScale(prop));
  return prop;
}

}  // namespace tamrel
