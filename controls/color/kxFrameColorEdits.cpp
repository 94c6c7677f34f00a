/*
 * Builds the numeric colour editor out of rows that each keep a spin edit and a slider on one
 * whole value. Each control counts its own updates in fUpdateDepth through TNestingScope.
 * HandleEvent ignores change events raised while that count is above zero, so only user input
 * fires kCtlChanged. The panel holds the colour in fColor as alpha in the top byte over red, green
 * and blue. When a row, the hex text or the alpha text changes, the panel rewrites fColor and
 * refreshes the other views under its own guard, then fires one change. Resized lays out the rows
 * and then the hex and alpha edits, and stores the size that GetWidth and GetHeight report.
 */
#include "controls/color/kxFrameColorEdits.h"

#include <algorithm>
#include <cmath>

#include "controls/edit/kxFloatEditHelper.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameSpinEditHelper.h"
#include "controls/media/kxFrameMediaControls.h"
#include "core/base/NestingScope.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

namespace {

constexpr double kMarginPixels = 10;
constexpr double kMinimumEditPixels = 75;


// trunc(pixels * the window's horizontal scale).
int32_t ColorEditPixels(TFrameControl* control, double pixels) {
  TControlStyles* styles = control->GetStyles();
  // The scaled value is truncated; for example, 75 at scale 1.25 gives 93.
  return static_cast<int32_t>(pixels * (styles ? styles->ScaleX : 1.0));
}

template <class T>
T* Adopted(T* control) {
  // The parent's list holds the control.
  TRefObject::DropReference(control);
  return control;
}

TFrameCaption* NewCaption(TFrameControl* parent, const UString& text) {
  auto* caption = Adopted(new TFrameCaption(parent->NewChildFrame()));
  caption->SetText(text);
  // Gives the caption its natural size for the text.
  caption->SetSize(caption->GetWidth(), caption->GetHeight());
  return caption;
}

// The natural width of the edit showing text, then the text cleared.
void SizeEditToText(TFrameEdit* edit, const UString& text) {
  edit->SetText(text);
  edit->SetSize(edit->GetWidth(), edit->GetHeight());
  // Only the width is kept; the real text comes later from SetValue.
  edit->SetText(UString());
}

// A whole-number spin field with range checking while typing.
TSpinEditHelper* AttachWholeNumberSpin(TFrameEdit* edit, double minimum, double maximum) {
  TSpinEditHelper* spin = GetSpinEditHelper(edit);
  spin->SetRange(minimum, maximum);
  spin->SetNumberKind(kSpinInteger);
  spin->Decimals = 0;
  spin->StepSize = 1;
  spin->Live = true;
  return spin;
}

// Vertically centred on the reference control, right edge at right.
void PlaceCaption(TFrameCaption* caption, int32_t right, const TFrameControl* reference) {
  const int32_t width = caption->GetWidth();
  const int32_t height = caption->GetHeight();
  const TRect bounds = reference->GetBounds();
  const int32_t y = bounds.Top + (bounds.Bottom - bounds.Top - height) / 2;
  caption->SetBoundsRect(MakeRect(right - width, y, right, y + height));
}

UString HexDigits(TColor color) { return ColorToStr(color, cfHex, false).substr(1); }

bool SameTextIgnoringCase(const UString& a, const UString& b) {
  // Folds only A to Z, which is enough for hexadecimal digits.
  auto lower = [](char16_t c) { return c >= u'A' && c <= u'Z' ? static_cast<char16_t>(c + 32) : c; };
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(),
                                            [&](char16_t x, char16_t y) { return lower(x) == lower(y); });
}

}  // namespace

// --- TColorComponentEdit ---

TColorComponentEdit::TColorComponentEdit(TDrawFrame* frame) : TFrameControl(frame) {
  // The parts' own events while they are set up are no user changes.
  TNestingScope scope(fUpdateDepth);
  fCaption = NewCaption(this, UString());
  fEdit = Adopted(NewFrameEdit(NewChildFrame()));
  TEventsWithTags* editEvents = GetEvents(fEdit);
  // Focus changes are watched so the text can be selected when the edit gains focus.
  for (int32_t code : {kCtlChanged, kCtlFocusState}) editEvents->Subscribe(code, this);
  fSlider = Adopted(NewFrameMediaTracker(NewChildFrame(), 1, 1));
  fSlider->InsetTrack = 1;
  GetEvents(fSlider)->Subscribe(kCtlChanged, this);
  // The range is 0..255 until SetRange replaces it.
  fSpin = AttachWholeNumberSpin(fEdit, 0, 255);
  SetValue(255);
  // The text matches the widest value any row shows, the hue's 360, plus a space of room.
  SizeEditToText(fEdit, u"360 ");
}

int32_t TColorComponentEdit::GetHeight() { return fEdit ? fEdit->Height() : 0; }

void TColorComponentEdit::SetCaption(const UString& text) {
  fCaption->SetText(text);
  fCaption->SetSize(fCaption->GetWidth(), fCaption->GetHeight());
  Resized();
}

// The bounds may come in either order; SetRange(360, 0) gives 0..360.
void TColorComponentEdit::SetRange(double a, double b) { fSpin->SetRange(std::min(a, b), std::max(a, b)); }

double TColorComponentEdit::SliderPosition() const {
  const double span = fSpin->Maximum - fSpin->Minimum;
  // With a zero span the slider sits at its end.
  if (span == 0) return 1;
  // Example: with range 0..360, a value of 90 gives 0.25. Values outside the range clamp to 0 or
  // 1.
  return std::clamp((fValue - fSpin->Minimum) / span, 0.0, 1.0);
}

void TColorComponentEdit::MoveSlider() { fSlider->SetPositionQuiet(static_cast<float>(SliderPosition())); }

void TColorComponentEdit::SetValue(double value) {
  fValue = value;
  TNestingScope scope(fUpdateDepth);
  // nearbyint follows the current rounding mode; under the default, 127.5 shows as 128 and 126.5
  // as 126.
  fEdit->SetText(IntegerToText(static_cast<int32_t>(std::nearbyint(value))));
  MoveSlider();
}

void TColorComponentEdit::ShowText(const UString& text) {
  TNestingScope scope(fUpdateDepth);
  fEdit->SetText(text);
}

void TColorComponentEdit::SetCaptionWidth(int32_t width) {
  fCaptionWidth = width;
  Resized();
}

void TColorComponentEdit::SetEditSize(int32_t width, int32_t height) {
  fEdit->SetSize(width, height);
  Resized();
}

void TColorComponentEdit::EditChanged() {
  {
    TNestingScope scope(fUpdateDepth);
    // The value is read back from the spin helper as a whole number, not taken from the raw text.
    fValue = fSpin->GetIntValue();
    MoveSlider();
  }
  // Fires after the scope closes, once for each edit the user makes.
  NotifyEvent(kCtlChanged, nullptr);
}

void TColorComponentEdit::SliderChanged() {
  const double before = fValue;
  {
    TNestingScope scope(fUpdateDepth);
    const double span = fSpin->Maximum - fSpin->Minimum;
    // Example: with range 0..100, slider position 0.333 gives 33.3, shown as "33", and then read
    // back as 33.
    fValue = fSlider->Position() * span + fSpin->Minimum;
    fEdit->SetText(IntegerToText(static_cast<int32_t>(std::nearbyint(fValue))));
    // Read back so that the value is whole.
    fValue = fSpin->GetIntValue();
  }
  // The tracker reports a final position twice; one whole value is one change.
  if (fValue != before) NotifyEvent(kCtlChanged, nullptr);
}

void TColorComponentEdit::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  if (sender == fEdit && eventId == kCtlFocusState) {
    // Selecting all on focus lets typing replace the old number.
    if (fEdit->Focused() && fEdit->Text()) fEdit->Text()->SelectAll();
    return;
  }
  if (eventId != kCtlChanged) return;
  // The watch is updated even during the control's own updates, so it always holds the latest
  // text. Otherwise a later event that only changes the selection would look like new text.
  const bool newText = sender == fEdit && fEditText.Update(fEdit->GetText());
  if (fUpdateDepth > 0 || !fSpin) return;
  // Holds a reference while listeners run, because they may release this row.
  TRef<TColorComponentEdit> keep = TRef<TColorComponentEdit>::Share(this);
  if (sender == fEdit) {
    if (newText) EditChanged();
  }
  else if (sender == fSlider) SliderChanged();
}

void TColorComponentEdit::Resized() {
  TFrameControl::Resized();
  if (!fEdit || !fSlider) return;
  const int32_t margin = ColorEditPixels(this, kMarginPixels);
  const int32_t captionWidth = fCaption->GetWidth();
  // A fixed caption column is used when one is set; otherwise the caption's width plus the margin.
  // For example, caption 14 and margin 10 put the edit at x 24.
  const int32_t x = fCaptionWidth > 0 ? fCaptionWidth : captionWidth + margin;
  fEdit->SetPosition(x, 0);
  PlaceCaption(fCaption, x - margin, fEdit);
  const int32_t left = x + fEdit->Width() + margin;
  int32_t height = fSlider->GetHeight();
  // A slider with no height of its own fills the row's height.
  if (height <= 0) height = Height();
  const int32_t top = (Height() - height) / 2;
  // The slider runs from after the edit to the row's right edge; max keeps its width from going
  // negative in a narrow row.
  fSlider->SetBoundsRect(MakeRect(left, top, std::max(left, Width()), top + height));
}

// --- TFrameColorPanel_Edits ---

TFrameColorPanel_Edits::TFrameColorPanel_Edits(TDrawFrame* frame) : TFrameControl(frame) {
  // The default row spacing is the scaled margin, which SetRowSpacing may replace.
  fRowSpacing = ColorEditPixels(this, kMarginPixels);
  fRows[kRed] = AddRow(u"R:", 255);
  fRows[kGreen] = AddRow(u"G:", 255);
  fRows[kBlue] = AddRow(u"B:", 255);
  fRows[kHue] = AddRow(u"H:", 360);
  fRows[kHue]->SetNameText(TByteString::FromText(u"edit_hue"));
  fRows[kSaturation] = AddRow(u"S:", 100);
  fRows[kBrightness] = AddRow(u"B:", 100);
  fHexEdit = AddEdit(fHexCaption, u"#:", kEditButtonsNone);
  fHexEdit->SetText(u"FFFFFF");
  MakeAlphaEdit();
  // ShowColor then fills every row and the hex text under the guard, so construction fires
  // nothing.
  fColor = MakeColor(0, 0, 0, 255);
  {
    TNestingScope scope(fUpdateDepth);
    ShowColor(true, true, true);
  }
  // The alpha edit is built but stays disabled until SetAlphaEnabled(true).
  SetAlphaEnabled(false);
}

TColorComponentEdit* TFrameColorPanel_Edits::AddRow(const char16_t* caption, double maximum) {
  auto* row = Adopted(new TColorComponentEdit(NewChildFrame()));
  row->SetCaption(caption);
  row->SetRange(0, maximum);
  GetEvents(row)->Subscribe(kCtlChanged, this);
  return row;
}

TFrameEdit* TFrameColorPanel_Edits::AddEdit(TFrameCaption*& caption, const char16_t* captionText,
                                            int32_t buttonKind) {
  auto* edit = Adopted(NewFrameEdit(NewChildFrame()));
  edit->SetButtonKind(buttonKind);
  TEventsWithTags* events = GetEvents(edit);
  for (int32_t code : {kCtlChanged, kCtlFocusState}) events->Subscribe(code, this);
  caption = NewCaption(this, captionText);
  return edit;
}

void TFrameColorPanel_Edits::MakeAlphaEdit() {
  if (fAlphaEdit) return;
  TFrameEdit* edit = AddEdit(fAlphaCaption, u"A:", kEditButtonsNone);
  // The alpha edit accepts whole numbers in 0..255.
  AttachWholeNumberSpin(edit, 0, 255);
  SizeEditToText(edit, u"255");
  TFloatEditHelper* drag = AttachFloatEditHelper(edit, fAlphaCaption, 0, 0, true);
  // Limits both dragging and the value to 0..255; DefaultValue is 255.
  drag->SetLimits(kFloatLimitDrag | kFloatLimitValue, 0, 255);
  drag->DefaultValue = 255;
  {
    TNestingScope scope(fUpdateDepth);
    // Shows the current alpha without it being taken as user input.
    edit->SetText(IntegerToText(ColorAlpha(fColor)));
  }
  fAlphaEdit = edit;
}

int32_t TFrameColorPanel_Edits::RowIndex(TRefObject* sender) const {
  for (int32_t i = 0; i < kRowCount; ++i)
    if (sender == fRows[i]) return i;
  // Any sender other than a row (the hex edit, the alpha edit) gives -1.
  return -1;
}

void TFrameColorPanel_Edits::ShowColor(bool rgbRows, bool hsbRows, bool hex) {
  if (rgbRows) {
    fRows[kRed]->SetValue(ColorRed(fColor));
    fRows[kGreen]->SetValue(ColorGreen(fColor));
    fRows[kBlue]->SetValue(ColorBlue(fColor));
  }
  if (hsbRows) {
    const THSB hsb = ColorToHSB(fColor);
    // ColorToHSB reports a negative hue for a colour without one. ShowText shows "-1" but keeps
    // the row's stored value.
    if (hsb.Hue < 0) fRows[kHue]->ShowText(u"-1");
    else fRows[kHue]->SetValue(hsb.Hue);
    // Saturation and brightness are shown on a 0..100 scale.
    fRows[kSaturation]->SetValue(hsb.Saturation * 100);
    fRows[kBrightness]->SetValue(hsb.Brightness * 100);
  }
  if (hex) fHexEdit->SetText(HexDigits(fColor));
}

void TFrameColorPanel_Edits::RowChanged(int32_t row) {
  {
    TNestingScope scope(fUpdateDepth);
    if (row <= kBlue) {
      // Reaching here means row 0..2; the typed channel is rounded and clamped to a byte.
      const auto channel = static_cast<uint8_t>(std::clamp(std::nearbyint(fRows[row]->GetValue()), 0.0, 255.0));
      // The shift is 16 for red, 8 for green and 0 for blue. Example: green 0x80 into 0xFF102030
      // gives 0xFF108030.
      const int32_t shift = 16 - 8 * row;
      fColor = (fColor & ~(TColor{0xFF} << shift)) | (TColor{channel} << shift);
      // The RGB rows stay as typed; the HSB rows and the hex text follow.
      ShowColor(false, true, true);
    } else {
      const TColor rgb = HSBToColor(fRows[kHue]->GetValue(), fRows[kSaturation]->GetValue() / 100,
                                    fRows[kBrightness]->GetValue() / 100);
      // HSBToColor supplies the RGB while the alpha byte of fColor is kept.
      fColor = (rgb & 0xFFFFFFu) | (fColor & 0xFF000000u);
      ShowColor(true, false, true);
    }
  }
  // One change event after all views are refreshed, outside the guard.
  NotifyEvent(kCtlChanged, nullptr);
}

void TFrameColorPanel_Edits::HexChanged() {
  const UString text = u"#" + fHexEdit->GetText();
  const TColor parsed = ByteStrToColor(text);
  // Anything but six hex digits would read as black: the colour stays and
  // leaving the edit puts its digits back.
  if (!SameTextIgnoringCase(ColorToStr(parsed, cfHex, false), text)) return;
  {
    // ShowColor is called with hex false, so the user's own digits, such as lower-case ones, stay
    // in the edit.
    TNestingScope scope(fUpdateDepth);
    fColor = parsed;
    ShowColor(true, true, false);
  }
  NotifyEvent(kCtlChanged, nullptr);
}

void TFrameColorPanel_Edits::HexLeft() {
  const UString text = u"#" + fHexEdit->GetText();
  // A text that parses back the same, ignoring case, is left as typed. Any other text, such as
  // four digits, is replaced by the digits of fColor.
  if (SameTextIgnoringCase(ColorToStr(ByteStrToColor(text), cfHex, false), text)) return;
  TNestingScope scope(fUpdateDepth);
  fHexEdit->SetText(HexDigits(fColor));
}

void TFrameColorPanel_Edits::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Holds a reference, since listeners of the change may release the panel.
  TRef<TFrameColorPanel_Edits> keep = TRef<TFrameColorPanel_Edits>::Share(this);
  if (eventId == kCtlFocusState) {
    if (sender == fHexEdit && !fHexEdit->Focused()) {
      HexLeft();
    } else if (sender == fAlphaEdit && fAlphaEdit->Focused() && fAlphaEdit->Text()) {
      // Under the guard, events raised by the selection are ignored.
      TNestingScope scope(fUpdateDepth);
      fAlphaEdit->Text()->SelectAll();
    }
    return;
  }
  if (eventId != kCtlChanged) return;
  // As in the rows, both watches update before the guard check so they always hold the latest
  // text.
  const bool newHex = sender == fHexEdit && fHexText.Update(fHexEdit->GetText());
  const bool newAlpha = sender == fAlphaEdit && fAlphaText.Update(fAlphaEdit->GetText());
  if (fUpdateDepth > 0) return;
  // Rows fire only for user changes, so every row event is handled.
  if (const int32_t row = RowIndex(sender); row >= 0) {
    RowChanged(row);
  } else if (newHex) {
    HexChanged();
  } else if (newAlpha) {
    // Replaces only the alpha byte, read back from the alpha spin.
    fColor = SetColorAlpha(fColor, static_cast<uint8_t>(GetAlpha()));
    NotifyEvent(kCtlChanged, nullptr);
  }
}

void TFrameColorPanel_Edits::SetRGBColor(TColor color) {
  // Setting the hex text raises the edit's change event. Since no guard is held here, a new text
  // reaches HexChanged, which refreshes both row groups and fires the panel's change. Digits equal
  // to the last text seen cause no update.
  fColor = (color & 0xFFFFFFu) | (fColor & 0xFF000000u);
  fHexEdit->SetText(HexDigits(fColor));
}

void TFrameColorPanel_Edits::SetHSB(double hue, double saturation, double brightness) {
  {
    TNestingScope scope(fUpdateDepth);
    // Only saturation and brightness are set here; RowChanged(kHue) then rebuilds the RGB from all
    // three HSB rows, refreshes the RGB rows and hex, and fires once.
    fRows[kSaturation]->SetValue(saturation * 100);
    fRows[kBrightness]->SetValue(brightness * 100);
  }
  fRows[kHue]->SetValue(hue);
  RowChanged(kHue);
}

void TFrameColorPanel_Edits::SetAlpha(int32_t alpha) {
  if (!fAlphaEdit) {
    // Builds the edit if needed, keeps it disabled, and lays the panel out again for the new edit.
    MakeAlphaEdit();
    SetAlphaEnabled(false);
    Resized();
  }
  // Set outside the guard, so a new alpha text updates the alpha of fColor and fires a change.
  fAlphaEdit->SetText(IntegerToText(alpha));
}

void TFrameColorPanel_Edits::SetAlphaEnabled(bool enabled) {
  if (enabled && !fAlphaEdit) MakeAlphaEdit();
  if (!fAlphaEdit) return;
  fAlphaEdit->SetEnabled(enabled);
  fAlphaCaption->SetEnabled(enabled);
}

int32_t TFrameColorPanel_Edits::GetAlpha() const {
  if (!fAlphaEdit) return 255;
  TSpinEditHelper* spin = fAlphaEdit->FindTagOfClass<TSpinEditHelper>();
  return spin ? spin->GetIntValue() : 255;
}

bool TFrameColorPanel_Edits::IsAlphaEnabled() const { return fAlphaEdit && fAlphaEdit->IsEnabled(); }

THSB TFrameColorPanel_Edits::GetHSB() const {
  // Saturation and brightness are scaled back to 0..1.
  return {fRows[kHue]->GetValue(), fRows[kSaturation]->GetValue() / 100, fRows[kBrightness]->GetValue() / 100};
}

void TFrameColorPanel_Edits::SetRowSpacing(int32_t pixels) {
  fRowSpacing = pixels;
  Resized();
}

void TFrameColorPanel_Edits::Resized() {
  TFrameControl::Resized();
  if (!fRows[kBrightness] || !fHexEdit) return;
  const int32_t margin = ColorEditPixels(this, kMarginPixels);
  const int32_t minimumEdit = ColorEditPixels(this, kMinimumEditPixels);
  const int32_t s = fRowSpacing;
  int32_t column = 0;
  // All rows share the widest caption as their caption column.
  for (TColorComponentEdit* row : fRows) column = std::max(column, row->Caption()->GetWidth());
  // Example with spacing 10 and row height 22: rows start at 5, 37 and 69; the extra gap puts hue
  // at 111, saturation at 143 and brightness at 175. The edits below then start at 217.
  int32_t y = s / 2;
  for (int32_t i = 0; i < kRowCount; ++i) {
    TColorComponentEdit* row = fRows[i];
    row->SetCaptionWidth(column);
    // Each row starts at x = s and is Width() minus margin wide.
    row->SetBoundsRect(MakeRect(s, y, s + Width() - margin, y + row->GetHeight()));
    y += row->GetHeight() + s;
    // The RGB and the HSB group stand apart, and the edits below them.
    if (i == kBlue || i == kBrightness) y += s;
  }
  fPreferredHeight = y;
  fPreferredWidth = minimumEdit;

  auto placeEdit = [&](TFrameEdit* edit, TFrameCaption* caption, int32_t x) {
    // Each edit is at least the scaled minimum width.
    const int32_t width = std::max(minimumEdit, edit->GetWidth());
    edit->SetBoundsRect(MakeRect(x, y, x + width, y + edit->Height()));
    PlaceCaption(caption, x - s, edit);
    fPreferredWidth = std::max(fPreferredWidth, x + width);
    fPreferredHeight = std::max(fPreferredHeight, y + edit->Height());
    return x + width;
  };
  // x = column + s lines the hex edit up with the rows' edits, which sit at the row's left s plus
  // the caption column.
  const int32_t hexRight = placeEdit(fHexEdit, fHexCaption, column + s);
  // The alpha edit follows the hex edit after two margins, the alpha caption's width and a
  // spacing.
  if (fAlphaEdit) placeEdit(fAlphaEdit, fAlphaCaption, hexRight + 2 * margin + fAlphaCaption->GetWidth() + s);
}

}  // namespace tamrel
