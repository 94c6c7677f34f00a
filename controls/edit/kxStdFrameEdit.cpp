/*
 * A single-line text edit: TTextStore keeps the text, font and metrics and builds a text element
 * on demand for measuring and drawing, while TFrameEditText holds the caret, anchor, scroll
 * offset, undo object and input client around one store. Keys, mouse, menu commands and the
 * platform input client all end in SetSelection and ReplaceSelection, which tell the undo object
 * first and then rescroll, inform the input client and redraw. TStdUndo keeps records of position,
 * inserted length and removed text, joins runs of typing or Backspaces, and swaps a record's
 * contents each time it is applied, so one record serves both undo and redo. A shared context-menu
 * template is built by InitializeStdFrameEdit and copied for each popup; before that call or after
 * FinalizeStdFrameEdit no menu pops up.
 */
#include "controls/edit/kxStdFrameEdit.h"

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "core/time/kxClock.h"
#include "ui/clipboard/kxClipbrd.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/forms/kxForms.h"
#include "ui/menus/kxMenuServices.h"
#include "ui/services/kxFormServices.h"

namespace tamrel {

namespace {

// An edit narrower than this never scrolls: it has not been laid out yet.
constexpr int32_t kUnlimitedVisibleWidth = 134217727;

// Template for every edit context menu; nil outside InitializeStdFrameEdit and
// FinalizeStdFrameEdit, and then PopupEditContextMenu returns false.
TRef<TMenuDesc> gEditMenu;

// Clamps into 0..high, a negative high counting as 0: Clamp(7, 5) is 5, Clamp(3, -2) is 0.
int32_t Clamp(int32_t value, int32_t high) noexcept { return std::clamp(value, 0, std::max(high, 0)); }

// Colors are left out, so a font that differs only in colors keeps the built text element.
bool SameFontShape(const TFontParams& a, const TFontParams& b) noexcept {
  return a.Name == b.Name && a.Size == b.Size && a.Style == b.Style;
}

uint8_t ModifiersOf(const TKeyboardData* key) noexcept { return ShiftBitsOf(key->Shift); }

TColor StdEditOpaqueInverse(TColor color) noexcept { return SetColorAlpha(InvertColor(color), 255); }

}  // namespace

// Control characters, space and ASCII punctuation split words; digits, letters and every character
// above 127 belong to words.
bool IsEditDelimiter(char16_t c) noexcept {
  return c <= 47 || (c >= 58 && c <= 64) || (c >= 91 && c <= 96) || (c >= 123 && c <= 127);
}

// --- TTextStore ---

TTextStore::TTextStore(TFrameHandler* owner, const TFontParams& font) : fOwner(owner), fFont(font) {
  // Without an owner frame the metrics stay zeroed.
  FetchMetrics();
}

// With the owner cleared, Element builds no new text element.
void TTextStore::Cleanup() {
  fElement.Reset();
  fOwner = nullptr;
  TRefObject::Cleanup();
}

// A negative length ends the range at position: on "hello", Replace(4, -2, "X") clamps to start 2,
// count 2, gives "heXo" and returns 3, the position after the inserted text.
int32_t TTextStore::Replace(int32_t position, int32_t length, const UString& text) {
  int32_t start = length < 0 ? position + length : position;
  int32_t count = std::abs(length);
  start = Clamp(start, Length());
  count = std::min(count, Length() - start);
  fText.replace(static_cast<std::size_t>(start), static_cast<std::size_t>(count), text);
  fElement.Reset();
  return start + static_cast<int32_t>(text.size());
}

// Built lazily and dropped whenever text, font shape or mask changes; nil with no owner frame or
// empty text, which callers read as zero width. A mask character replaces every character, so
// widths are those of the masked text.
TTextElement* TTextStore::Element() {
  if (fElement || !fOwner || !fOwner->Frame() || fText.empty()) return fElement.Get();
  const UString shown = fPasswordChar ? UString(fText.size(), fPasswordChar) : fText;
  fElement = TDrawFrame::CreateTextElement(fOwner->Frame(), shown, 1, static_cast<int32_t>(shown.size()), fFont, 0);
  return fElement.Get();
}

int32_t TTextStore::GetCaretX(int32_t position) {
  position = Clamp(position, Length());
  if (position == 0) return 0;
  TTextElement* element = Element();
  return element ? element->GetSubTextWidth(1, position) : 0;
}

int32_t TTextStore::GetTextWidth() {
  TTextElement* element = Element();
  return element ? element->GetTextWidth() : 0;
}

// A font of the same shape only recolors the kept element; another shape drops it and refetches
// metrics.
void TTextStore::SetFont(const TFontParams& font) {
  if (SameFontShape(font, fFont)) {
    SetColors(font.Colors);
    return;
  }
  fElement.Reset();
  fFont = font;
  FetchMetrics();
}

void TTextStore::SetColors(const TFontColors& colors) {
  fFont.Colors = colors;
  if (fElement) fElement->Font().Colors = colors;
}

// Characters below 32 switch masking off.
void TTextStore::SetPasswordChar(char16_t character) {
  if (character < 32) character = 0;
  if (character == fPasswordChar) return;
  fPasswordChar = character;
  fElement.Reset();
}

void TTextStore::Draw(TDrawSurface* surface, TPoint origin, const TRect& clip) {
  TTextElement* element = Element();
  if (surface && element) surface->DrawTextElement(element, origin, {clip.Left, clip.Top}, {clip.Right, clip.Bottom});
}

void TTextStore::FetchMetrics() {
  fMetrics = {};
  if (fOwner && fOwner->Frame()) TDrawFrame::GetFontMetrics(fOwner->Frame(), fMetrics, fFont);
}

// --- TFrameEditText ---

TFrameEditText::TFrameEditText(TDrawFrame* frame) : TFrameControl(frame) {
  // The store takes the parent's font; the caret's base color comes from the style's text
  // background.
  TFontParams font;
  GetFontParams(font);
  fStore = MakeRef<TTextStore>(this, font);
  UpdateBaseline();
  if (TControlStyles* styles = GetStyles()) fCaretBaseColor = styles->TextBackground;
  SetTabStop(true);
  fInputClient = MakeRef<TEditInputClient>(this);
}

void TFrameEditText::Cleanup() {
  // Gives back this edit's blink request so the frame-tick chain stops.
  if (fBlinkRequests > 0) StopBlink();
  if (fStore) fStore->Cleanup();
  fStore.Reset();
  if (fUndo) fUndo->Detach();
  fUndo.Reset();
  if (fInputClient) {
    TFormServices* services = FormServicesOfControl(this);
    // Another control's input client is left registered.
    if (services && services->GetInputClient() == fInputClient.Get()) services->SetInputClient(nullptr);
    fInputClient->Detach();
    fInputClient.Reset();
  }
  TFrameControl::Cleanup();
}

void TFrameEditText::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  // Clicks on the context menu arrive under kEditMenuTag, with the menu either as data or as
  // sender.
  if (eventId == kEditMenuTag) {
    if (auto* menu = dynamic_cast<TMenuDesc*>(data ? data : sender)) {
      RunCommand(menu->GetSelectedId());
      return;
    }
  }
  TFrameControl::HandleEvent(sender, eventId, data);
}

const UString& TFrameEditText::GetText() const noexcept {
  // Gives a reference that stays valid after the store is gone.
  static const UString kEmpty;
  return fStore ? fStore->Text() : kEmpty;
}

int32_t TFrameEditText::TextLength() const noexcept { return fStore ? fStore->Length() : 0; }

void TFrameEditText::SetText(const UString& text) {
  // Goes through ReplaceRange, so undo records the change and the caret ends after the new text.
  fScroll = 0;
  ReplaceRange(0, TextLength(), text);
  ScrollToCaret();
}

void TFrameEditText::SetPasswordChar(char16_t character) {
  fPasswordChar = character < 32 ? 0 : character;
  if (fStore) fStore->SetPasswordChar(fPasswordChar);
  ScrollToCaret();
}

// --- Selection and editing ---

bool TFrameEditText::StoreSelection(int32_t caret, int32_t anchor) {
  // False when nothing changes, so callers skip rescrolling and notifications.
  if (caret == fCaret && anchor == fAnchor) return false;
  // The undo history hears of the change before it happens.
  if (fUndo) fUndo->SelectionChanging(caret, anchor);
  fCaret = caret;
  fAnchor = anchor;
  return true;
}

void TFrameEditText::SetSelection(int32_t caret, int32_t anchor) {
  // Holds the edit alive across Changed and the calls before it.
  TRef<TFrameEditText> keep = TRef<TFrameEditText>::Share(this);
  if (!StoreSelection(Clamp(caret, TextLength()), Clamp(anchor, TextLength()))) return;
  // Scrolled first: the platform places its candidate window from the
  // caret report when it hears of the selection.
  ScrollToCaret();
  TellInputClient();
  Changed(nullptr);
}

void TFrameEditText::SelectAll() { SetSelection(TextLength(), 0); }

// Shift keeps the anchor and extends the selection; otherwise it collapses at position. Unlike
// SetSelection it raises no Changed.
void TFrameEditText::MoveCaret(uint8_t modifiers, int32_t position) {
  position = Clamp(position, TextLength());
  StoreSelection(position, (modifiers & kModifierShift) ? fAnchor : position);
  ScrollToCaret();
  TellInputClient();
}

void TFrameEditText::ReplaceSelection(const UString& text) {
  if (!fStore) return;
  TRef<TFrameEditText> keep = TRef<TFrameEditText>::Share(this);
  // The undo object is created on the first edit; BeforeReplace returning false leaves text and
  // selection untouched.
  if (!fUndo) fUndo = MakeRef<TStdUndo>(this);
  // The undo object may be replaced by its own call: keep the one asked.
  TRef<TEditTextUndo> undo = fUndo;
  if (!undo->BeforeReplace(text)) return;
  const int32_t start = std::min(fCaret, fAnchor);
  const int32_t end = fStore->Replace(start, std::abs(fCaret - fAnchor), text);
  // Both ends collapse after the inserted text.
  fCaret = fAnchor = end;
  ScrollToCaret();
  TellInputClient();
  Changed(nullptr);
}

UString TFrameEditText::ReplaceRange(int32_t start, int32_t length, const UString& text) {
  // 64 bits: start + length must not wrap before it is clamped.
  const int64_t anchor = int64_t{start} + length;
  // Caret at start and anchor at start + length, clamped: on "abcdef", ReplaceRange(1, 3, "X")
  // selects 1..4, returns "bcd" and leaves "aXef". A negative length selects backwards.
  SetSelection(start, static_cast<int32_t>(std::clamp<int64_t>(anchor, 0, TextLength())));
  UString replaced = GetSelectedText();
  ReplaceSelection(text);
  return replaced;
}

UString TFrameEditText::GetSelectedText() const {
  const int32_t low = std::min(fCaret, fAnchor);
  const int32_t high = std::max(fCaret, fAnchor);
  return GetText().substr(static_cast<std::size_t>(low), static_cast<std::size_t>(high - low));
}

// --- Words and positions ---

int32_t TFrameEditText::WordStartBefore(int32_t position) const {
  const UString& text = GetText();
  // Skips delimiters backwards, then the word: "foo " from 4 gives 0, "foo bar" from 7 gives 4.
  int32_t i = Clamp(position, TextLength());
  while (i > 0 && IsEditDelimiter(text[static_cast<std::size_t>(i - 1)])) --i;
  while (i > 0 && !IsEditDelimiter(text[static_cast<std::size_t>(i - 1)])) --i;
  return i;
}

int32_t TFrameEditText::NextWordPosition(int32_t position) const {
  const UString& text = GetText();
  const int32_t length = TextLength();
  // Skips delimiters, a word, then the delimiters after it: "foo bar" from 0 gives 4.
  int32_t i = Clamp(position, length);
  while (i < length && IsEditDelimiter(text[static_cast<std::size_t>(i)])) ++i;
  while (i < length && !IsEditDelimiter(text[static_cast<std::size_t>(i)])) ++i;
  while (i < length && IsEditDelimiter(text[static_cast<std::size_t>(i)])) ++i;
  return i;
}

int32_t TFrameEditText::PositionAtX(int32_t x) {
  const int32_t length = TextLength();
  if (!fStore) return 0;
  // e is x in text coordinates, after alignment and scroll.
  const int32_t e = x - TextLeft() + fScroll;
  int32_t previous = 0;
  for (int32_t i = 0; i <= length; ++i) {
    const int32_t xi = fStore->GetCaretX(i);
    // Picks the nearer of the two caret boundaries, the left one on a tie: boundaries at 0, 10, 20
    // and e of 14 give 1, since 20 - 14 is not below 14 - 10.
    if (xi >= e) return (i > 0 && xi - e >= e - previous) ? i - 1 : i;
    previous = xi;
  }
  return length;
}

void TFrameEditText::SetAlignment(uint8_t code) {
  if (code == fAlignment) return;
  fAlignment = code;
  ScrollToCaret();
}

int32_t TFrameEditText::TextLeft() {
  // Only centered text is offset, by half the free width, and by 0 once the text is wider than the
  // edit.
  if (fAlignment != kEditAlignCenter || !fStore) return 0;
  return std::max(0, (Width() - fStore->GetTextWidth()) / 2);
}

void TFrameEditText::ScrollToCaret() {
  if (!fStore) return;
  const bool focused = Focused();
  if (focused) {
    const int32_t c = std::max(fStore->GetCaretX(fCaret), 0);
    // v is the visible width and m the largest scroll. Example: width 100 gives v 99; text 300
    // wide gives m 201; a caret at 250 needs scroll of at least 151, so the second loop raises it
    // in steps, stopping at 201.
    const int32_t v = Width() <= 1 ? kUnlimitedVisibleWidth : Width() - 1;
    const int32_t m = fStore->GetTextWidth() - v;
    if (m <= 0) {
      fScroll = 0;
    } else {
      fScroll = std::min(fScroll, m);
      const int32_t step = std::min(kEditScrollStep, v);
      while (fScroll > std::min(c, m)) fScroll = std::max(fScroll - step, 0);
      while (fScroll < std::min(m, c - v)) fScroll = std::min(m, fScroll + step);
    }
    fCaretX = c - fScroll + TextLeft();
    // Restarting the blink phase shows the caret right after each move.
    fBlinkStart = ClockMs();
    fCaretShown = true;
  } else {
    fCaretShown = false;
  }
  ReportCaret(focused);
  RequestRedraw();
}

void TFrameEditText::ReportCaret(bool focused) {
  TFormServices* services = FormServicesOfControl(this);
  // Unfocused and not reported before: nothing to tell. On losing focus only Active is cleared.
  if (!services || !(focused || fCaretReport.Active)) return;
  fCaretReport.Active = focused;
  if (focused) {
    const TPoint caret = LocalToForm(this, fCaretX, 0);
    const TPoint window = LocalToForm(RootControlOf(this), 0, 0);
    // Relative to the root control, so the report is in window coordinates.
    fCaretReport.Position = {caret.X - window.X, caret.Y - window.Y};
    GetFontParams(fCaretReport.Font);
  }
}

void TFrameEditText::TellInputClient() {
  // The base's bookkeeping only: the client's own override would set the
  // edit's selection again.
  if (fInputClient) fInputClient->TTextInputClient::SetSelection(MakeTextRange(fAnchor, fCaret));
}

// --- Undo ---

void TFrameEditText::SetUndo(TRef<TEditTextUndo> undo) {
  if (fUndo == undo) return;
  // The replaced undo object is detached before it is dropped.
  if (fUndo) fUndo->Detach();
  fUndo = std::move(undo);
}

bool TFrameEditText::UndoStep(bool redo) {
  if (fReadOnly || !fUndo) return false;
  // The local reference keeps the undo object alive while Apply runs.
  TRef<TEditTextUndo> undo = fUndo;
  return undo->Apply(redo);
}

// --- Clipboard ---

void TFrameEditText::CopySelection() {
  TClipbrd* clipboard = ClipboardInstance();
  if (!clipboard) return;
  // A password never leaves the edit.
  clipboard->SetText(fPasswordChar ? UString() : GetSelectedText());
}

void TFrameEditText::PasteClipboard() {
  TClipbrd* clipboard = ClipboardInstance();
  // Read-only is checked by the callers; the paste goes through ReplaceSelection, so undo records
  // it.
  if (clipboard) ReplaceSelection(clipboard->GetText());
}

void TFrameEditText::DeleteRange(int32_t caret, int32_t anchor) {
  // Argument order matters: DeleteKey passes the caret one above the anchor so TStdUndo can join
  // Backspaces.
  SetSelection(caret, anchor);
  ReplaceSelection(UString());
}

// --- Context menu ---

bool TFrameEditText::ShowContextMenu(TPoint point) {
  // Item states come from IsCommandEnabled; clicks come back through HandleEvent with
  // kEditMenuTag.
  return PopupEditContextMenu(this, point, TEditCommandEnabled::Bind<&TFrameEditText::IsCommandEnabled>(this),
                              kEditMenuTag);
}

bool TFrameEditText::IsCommandEnabled(int32_t command) {
  // A read-only edit offers nothing that would change its text.
  switch (command) {
    // Id 0 is reported enabled, but RunCommand does nothing for it.
    case 0:
      return true;
    case kEditCmdUndo:
    case kEditCmdRedo:
      return !fReadOnly && fUndo && fUndo->CanApply(command == kEditCmdRedo);
    case kEditCmdCut:
    case kEditCmdDelete:
      return !fReadOnly && !SelectionEmpty();
    case kEditCmdCopy:
      return !SelectionEmpty();
    case kEditCmdPaste: {
      TClipbrd* clipboard = ClipboardInstance();
      return !fReadOnly && clipboard && !clipboard->GetText().empty();
    }
    case kEditCmdSelectAll:
      // Disabled when everything is already selected, which includes an empty text.
      return !(std::min(fCaret, fAnchor) == 0 && std::max(fCaret, fAnchor) == TextLength());
    default:
      return false;
  }
}

void TFrameEditText::RunCommand(int32_t command) {
  // Checked again, so a stale menu cannot change a read-only edit.
  if (!IsCommandEnabled(command) || command == 0) return;
  TRef<TFrameEditText> keep = TRef<TFrameEditText>::Share(this);
  switch (command) {
    case kEditCmdUndo:
    case kEditCmdRedo:
      UndoStep(command == kEditCmdRedo);
      break;
    case kEditCmdCut:
      // Copies before deleting, so the cut text reaches the clipboard.
      CopySelection();
      ReplaceSelection(UString());
      break;
    case kEditCmdCopy:
      CopySelection();
      break;
    case kEditCmdPaste:
      PasteClipboard();
      break;
    case kEditCmdDelete:
      ReplaceSelection(UString());
      break;
    case kEditCmdSelectAll:
      SelectAll();
      break;
    default:
      break;
  }
}

// --- Painting ---

TRect TFrameEditText::TextPaintRect() {
  // One scaled pixel wider, split around both edges so a caret at 0 or at Width still paints: d 2
  // gives -1 to Width + 1.
  const int32_t d = ScaleX(1);
  const int32_t h = d / 2;
  return MakeRect(-h, 0, Width() + d - h, Height());
}

void TFrameEditText::GetPaintRect(TRect& rect) {
  TFrameControl::GetPaintRect(rect);
  ExtendRect(rect, TextPaintRect());
}

int32_t TFrameEditText::LineHeight() const {
  const int32_t height = fStore ? fStore->Metrics().Height : 0;
  // Metrics are zero without a frame; the control height stands in then.
  return height != 0 ? height : Height();
}

void TFrameEditText::DrawTextIn(TDrawSurface* surface, int32_t x0, const TRect& clip) {
  fStore->Draw(surface, {x0, 0}, clip);
}

void TFrameEditText::Paint(TDrawSurface* surface) {
  if (!Frame() || !fStore || !surface) return;
  const int32_t lineHeight = LineHeight();
  const int32_t x0 = TextLeft() - fScroll;
  const TRect paintRect = TextPaintRect();

  TFontParams font;
  GetFontParams(font);
  // Normal colors first, then the selection and the caret area are drawn again in their own
  // colors, each restored afterwards.
  fStore->SetColors(font.Colors);
  DrawTextIn(surface, x0, paintRect);
  if (!Focused()) return;

  TControlStyles* styles = GetStyles();
  if (!SelectionEmpty() && styles) {
    const int32_t a = fStore->GetCaretX(fCaret);
    const int32_t b = fStore->GetCaretX(fAnchor);
    TRect selection;
    // The selection spans the caret positions of both ends, clipped to the paint rectangle.
    if (IntersectRect(selection, MakeRect(x0 + std::min(a, b), 0, x0 + std::max(a, b) - 1, lineHeight), paintRect)) {
      TFontColors colors = styles->SelectionFont.Colors;
      colors.Flag = 0;
      fStore->SetColors(colors);
      DrawTextIn(surface, x0, selection);
      fStore->SetColors(font.Colors);
    }
  }
  if (fCaretShown) {
    // One scaled pixel wide, centered on the caret x.
    const int32_t w = ScaleWidth(1);
    const int32_t x = fCaretX - w / 2;
    TRect caret;
    if (IntersectRect(caret, MakeRect(x, 0, x + w, lineHeight), paintRect)) {
      const TColor inverse = StdEditOpaqueInverse(fCaretBaseColor);
      surface->FillRect({caret.Left, caret.Top}, {caret.Right, caret.Bottom}, inverse);
      // Glyphs under the caret show inverted.
      fStore->SetColors({ColorToFColor(fCaretBaseColor), ColorToFColor(inverse), 0});
      DrawTextIn(surface, x0, caret);
      fStore->SetColors(font.Colors);
    }
  }
}

// --- Size, focus, blinking ---

void TFrameEditText::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameControl::ConstrainSize(width, height);
  width = std::max(width, kEditMinWidth);
}

void TFrameEditText::Resized() {
  ScrollToCaret();
  TFrameControl::Resized();
}

int32_t TFrameEditText::GetWidth() {
  // The natural text size; without frame or store the current width and a zero height are given.
  if (!Frame() || !fStore) return Width();
  return fStore->GetTextWidth();
}

int32_t TFrameEditText::GetHeight() {
  if (!Frame() || !fStore) return 0;
  return fStore->Metrics().Height;
}

void TFrameEditText::UpdateBaseline() {
  if (fStore) Baseline = fStore->Metrics().Ascent;
}

void TFrameEditText::TakeParentFont() {
  if (!fStore) return;
  TFontParams font;
  GetFontParams(font);
  fStore->SetFont(font);
  UpdateBaseline();
  RequestRedraw();
}

void TFrameEditText::ParentStyleChanged(bool& cont) {
  TFrameControl::ParentStyleChanged(cont);
  TakeParentFont();
}

void TFrameEditText::FocusStateChanged() {
  TFrameControl::FocusStateChanged();
  TRef<TFrameEditText> keep = TRef<TFrameEditText>::Share(this);
  const bool focused = Focused();
  if (TFormServices* services = FormServicesOfControl(this)) {
    // The input client is registered while focused and removed only if still the registered one.
    if (focused) services->SetInputClient(fInputClient.Get());
    else if (services->GetInputClient() == fInputClient.Get()) services->SetInputClient(nullptr);
  }
  // fLastFocused keeps repeated notifications from adding blink requests or selecting all again.
  if (focused != fLastFocused) {
    fLastFocused = focused;
    if (focused) {
      StartBlink();
      SelectAll();
    } else {
      StopBlink();
    }
  }
  ScrollToCaret();
}

void TFrameEditText::StartBlink() {
  // Requests are counted; a frame tick is asked for only on the first one and when none is
  // pending.
  if (fBlinkRequests++ == 0 && !fTickRequested) fTickRequested = RequestFrameTick();
}

void TFrameEditText::StopBlink() {
  if (fBlinkRequests > 0) --fBlinkRequests;
}

void TFrameEditText::FrameTick() {
  TFrameControl::FrameTick();
  fTickRequested = false;
  if (fBlinkRequests <= 0) return;
  // Visible in the first half of each double period from fBlinkStart: with 500, 0 to 499 ms shown,
  // 500 to 999 hidden.
  const bool shown = kEditBlinkPeriodMs <= 0 ||
                     (ClockMs() - fBlinkStart) % (2 * kEditBlinkPeriodMs) < kEditBlinkPeriodMs;
  if (shown != fCaretShown) {
    fCaretShown = shown;
    RequestRedraw();
  }
  // Each tick asks for the next one; when requests reach 0 the chain ends at the following tick.
  fTickRequested = RequestFrameTick();
}

// --- Keys ---

void TFrameEditText::KeyToFocused(TKeyboardData* key) {
  TFrameControl::KeyToFocused(key);
  // Keys the base already handled are left alone.
  if (!key || key->Handled) return;
  TRef<TFrameEditText> keep = TRef<TFrameEditText>::Share(this);
  switch (key->Kind) {
    case kKeyboardDown:
      KeyDown(key);
      break;
    case kKeyboardChar:
      CharKey(key);
      break;
    default:
      // Other kinds of Alt+Backspace are swallowed.
      if (ModifiersOf(key) == kModifierAlt && key->Key == kKeyBackSpace) key->Handled = 1;
      break;
  }
}

bool TFrameEditText::DeleteKey(uint16_t code, uint8_t modifiers) {
  const bool backspace = code == kKeyBackSpace;
  // Alt: with Shift swallowed; on an empty selection Backspace deletes to the word start and
  // Delete to the next word; a selection is deleted only by Delete.
  if (modifiers & kModifierAlt) {
    if (modifiers & kModifierShift) return true;
    if (SelectionEmpty()) {
      if (backspace) DeleteRange(fCaret, WordStartBefore(fCaret));
      else DeleteRange(fCaret, NextWordPosition(fCaret));
    } else if (!backspace) {
      ReplaceSelection(UString());
    }
    return true;
  }
  if (!SelectionEmpty()) {
    // Without Alt, deleting a selection also copies it, as Cut does.
    CopySelection();
    ReplaceSelection(UString());
    return true;
  }
  // The selection of a Backspace (caret one above the anchor) lets the undo
  // history join consecutive Backspaces into one step.
  if (backspace || (modifiers & kModifierShift)) {
    // Shift makes Delete act as Backspace; at either end of the text nothing is deleted, though
    // the key counts as handled.
    if (fCaret > 0) DeleteRange(fCaret, fCaret - 1);
  } else if (fCaret < TextLength()) {
    DeleteRange(fCaret, fCaret + 1);
  }
  return true;
}

bool TFrameEditText::NavigationKey(uint16_t code, uint8_t modifiers) {
  int32_t target = 0;
  switch (CaretCommandForKey(code, modifiers)) {
    case kCaretLeft:
      // Going past either end is clamped by MoveCaret.
      target = fCaret - 1;
      break;
    case kCaretRight:
      target = fCaret + 1;
      break;
    case kCaretWordLeft:
      target = WordStartBefore(fCaret);
      break;
    case kCaretWordRight:
      target = NextWordPosition(fCaret);
      break;
    // A single line: line and text start and end are the same position.
    case kCaretLineStart:
    case kCaretTextStart:
      target = 0;
      break;
    case kCaretLineEnd:
    case kCaretTextEnd:
      target = TextLength();
      break;
    default:
      return false;
  }
  MoveCaret(modifiers, target);
  return true;
}

void TFrameEditText::KeyDown(TKeyboardData* key) {
  const uint16_t code = key->Key;
  const uint8_t modifiers = ModifiersOf(key);
  const bool command = (modifiers & kModifierCtrl) != 0;
  const bool commandOnly = modifiers == kModifierCtrl;
  TClipbrd* clipboard = ClipboardInstance();
  bool handled = false;

  if (code == kKeyContextMenu && Focused()) {
    handled = ShowContextMenu(LocalToForm(this, Width() / 2, Height() / 2));
  } else if ((code == kKeyBackSpace || code == kKeyDelete) && !fReadOnly) {
    handled = DeleteKey(code, modifiers);
  } else if (commandOnly && code == 'A') {
    SelectAll();
    handled = true;
  } else if (command && code == 'Z' && (modifiers & ~kModifierShift) == kModifierCtrl) {
    handled = UndoStep((modifiers & kModifierShift) != 0);
  } else if (commandOnly && code == 'Y') {
    handled = UndoStep(true);
  } else if (commandOnly && (code == 'C' || code == kKeyInsert)) {
    // Ctrl+C with an empty selection is still handled when a clipboard exists.
    if (clipboard) {
      if (!SelectionEmpty()) CopySelection();
      handled = true;
    }
  } else if ((commandOnly && code == 'V') || (modifiers == kModifierShift && code == kKeyInsert)) {
    if (clipboard && !fReadOnly) {
      PasteClipboard();
      handled = true;
    }
  }
  // Unhandled keys fall to caret navigation, then to the input client as text.
  if (!handled) handled = NavigationKey(code, modifiers);
  if (!handled) handled = TryKeyAsText(fInputClient.Get(), code, modifiers);
  if (handled) key->Handled = 1;
}

void TFrameEditText::CharKey(TKeyboardData* key) {
  const uint8_t modifiers = ModifiersOf(key);
  // Alt+Backspace as a character undoes; every other Alt character is swallowed.
  if (modifiers == kModifierAlt) {
    if (key->Key == kKeyBackSpace) UndoStep(false);
    key->Handled = 1;
  } else if (modifiers == kModifierCtrl && key->Key == kKeyBackSpace) {
    // Ctrl+Backspace deletes one character only when nothing is selected.
    if (SelectionEmpty() && !fReadOnly && fCaret > 0) DeleteRange(fCaret, fCaret - 1);
    key->Handled = 1;
  } else if (!fReadOnly && key->Key > 31) {
    ReplaceSelection(UString(1, static_cast<char16_t>(key->Key)));
    key->Handled = 1;
  }
}

// --- Mouse ---

int32_t EditMouseHitTest(TFrameControl* edit, kxDrawFrameUtils::TMouseData* mouse) {
  if (!edit || !mouse || !edit->ContainsPoint(mouse->Pos.X, mouse->Pos.Y)) return 0;
  // Buttons and moves hit anywhere inside; the wheel only a focused edit that no other object has
  // claimed.
  if (mouse->Kind != kxDrawFrameUtils::kMouseWheel) return 1;
  const TRefObject* claimant = mouse->Wheel.Claimant;
  return edit->Focused() && (!claimant || claimant == edit) ? 1 : 0;
}

int32_t TFrameEditText::MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) { return EditMouseHitTest(this, mouse); }

void TFrameEditText::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse || !IsVisible()) return;
  TRef<TFrameEditText> keep = TRef<TFrameEditText>::Share(this);
  mouse->Result = kCursorIBeam;
  const uint8_t modifiers = MouseShiftBits(*mouse);
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseMove:
      // Dragging with the left button extends the selection unless the focusing click suppressed
      // it.
      if (mouse->Captured && mouse->CaptureButton == kMouseButtonLeft && !fDragSuppressed)
        MoveCaret(kModifierShift, PositionAtX(mouse->Pos.X));
      break;
    case kxDrawFrameUtils::kMouseDown:
      if (Focused()) {
        if (mouse->Button == kMouseButtonLeft) MoveCaret(modifiers, PositionAtX(mouse->Pos.X));
      } else if (mouse->Button != kMouseButtonLeft || (modifiers & (kModifierShift | kModifierCtrl))) {
        TakeFocus();
      } else {
        MoveCaret(0, PositionAtX(mouse->Pos.X));
        // Until a captured button release clears it, drags do not undo the select-all from
        // focusing.
        if (!mouse->Captured) fDragSuppressed = true;
        // Taking the focus selects all: the focusing click selects the text.
        TakeFocus();
      }
      break;
    case kxDrawFrameUtils::kMouseUp:
      if (mouse->Captured && mouse->Button == mouse->CaptureButton) {
        fDragSuppressed = false;
        if (mouse->Button == kMouseButtonRight) ShowContextMenu(LocalToForm(this, mouse->Pos.X, mouse->Pos.Y));
      }
      break;
    case kxDrawFrameUtils::kMouseDoubleClick:
      if (mouse->Button == kMouseButtonLeft) {
        // Uses the caret placed by the first click's button-down.
        const int32_t start = WordStartBefore(fCaret);
        MoveCaret(0, start);
        MoveCaret(kModifierShift, NextWordPosition(start));
      }
      break;
    default:
      break;
  }
}

TFrameEditText* NewFrameEditText(TDrawFrame* frame, const TByteString& name) {
  auto* edit = new TFrameEditText(frame);
  edit->SetNameText(name);
  return edit;
}

// --- TEditInputClient ---

bool TEditInputClient::SetSelection(TTextRange range) {
  // End becomes the caret and Start the anchor; the edit then calls back only the base
  // bookkeeping, so no loop arises.
  const bool answer = TTextInputClient::SetSelection(range);
  if (fEdit) fEdit->SetSelection(range.End, range.Start);
  return answer;
}

bool TEditInputClient::ReplaceText(const UString& text, int32_t start, int32_t length) {
  // Refused while read-only; ReplaceRange lets undo record the change.
  if (!fEdit || fEdit->ReadOnly()) return false;
  fEdit->ReplaceRange(start, length, text);
  return true;
}

TRect TEditInputClient::InputRect() {
  // One pixel wide and a line high at the reported caret; empty while no report is active.
  if (!fEdit || !fEdit->Store()) return {0, 0, 0, 0};
  const TCaretReport& report = fEdit->CaretReport();
  if (!report.Active) return {0, 0, 0, 0};
  const int32_t height = fEdit->Store()->Metrics().Height;
  return {report.Position.X, report.Position.Y, report.Position.X + 1, report.Position.Y + height};
}

UString TEditInputClient::GetSubText(int32_t start, int32_t length) const {
  if (!fEdit) return {};
  const int32_t total = fEdit->TextLength();
  const int32_t first = Clamp(start, total);
  // 64 bits keep start + length from wrapping: total 5, start 3, length 10 give 3..5, two
  // characters.
  const int32_t last = Clamp(static_cast<int32_t>(std::clamp<int64_t>(int64_t{start} + length, 0, total)), total);
  if (last <= first) return {};
  return fEdit->GetText().substr(static_cast<std::size_t>(first), static_cast<std::size_t>(last - first));
}

int32_t TEditInputClient::GetTextLength() const { return fEdit ? fEdit->TextLength() : 0; }

// --- TStdUndo ---

void TStdUndo::DropRedo() {
  // Redo records are the last fRedoCount entries; any new change drops them.
  fRecords.resize(fRecords.size() - static_cast<std::size_t>(fRedoCount));
  fRedoCount = 0;
}

void TStdUndo::SelectionChanging(int32_t newCaret, int32_t newAnchor) {
  if (fApplying > 0 || !fEdit) return;
  DropRedo();
  // A Backspace selection: caret one above anchor, starting from an empty selection at the same
  // caret. Caret 5 becoming caret 5, anchor 4 qualifies.
  const bool backspaceSelection =
      newCaret == newAnchor + 1 && fEdit->SelectionEmpty() && fEdit->Caret() == newCaret;
  fGroupState = backspaceSelection ? kUndoGroupBackspace : kUndoGroupNone;
}

bool TStdUndo::BeforeReplace(const UString& newText) {
  if (fApplying > 0 || !fEdit) return true;
  DropRedo();
  const int32_t caret = fEdit->Caret();
  const int32_t anchor = fEdit->Anchor();
  const int32_t start = std::min(caret, anchor);
  const int32_t added = static_cast<int32_t>(newText.size());
  TRecord* last = fRecords.empty() ? nullptr : &fRecords.back();
  // Typing joins while the insertion starts where the last record's inserted text ends: typing "a"
  // then "b" at 0 grows {0, 1, ""} to {0, 2, ""}.
  if (last && fGroupState == kUndoGroupTyping && caret == anchor && start == std::abs(last->Position) + last->Length) {
    last->Length += added;
  } else if (last && fGroupState == kUndoGroupBackspace && newText.empty() && last->Length == 0 &&
             last->Position == -caret) {
    last->Text = fEdit->GetSelectedText() + last->Text;
    last->Position += 1;
  } else {
    // A negative position marks a selection with the caret after the anchor, restored that way on
    // undo.
    fRecords.push_back({anchor < caret ? -start : start, added, fEdit->GetSelectedText()});
  }
  fGroupState = kUndoGroupTyping;
  return true;
}

bool TStdUndo::Apply(bool redo) {
  if (fApplying > 0 || !fEdit) return false;
  if (redo) {
    if (fRedoCount <= 0) return false;
    --fRedoCount;
  }
  // Undo takes the last record not yet undone; redo first lowers the count so the index points at
  // the oldest undone record.
  const int32_t index = Count() - fRedoCount - 1;
  if (index < 0) return false;
  TRef<TStdUndo> keep = TRef<TStdUndo>::Share(this);
  TRef<TFrameEditText> edit = TRef<TFrameEditText>::Share(fEdit);
  ++fApplying;
  struct TLower {
    int32_t& count;
    ~TLower() { --count; }
  } lower{fApplying};
  TRecord& record = fRecords[static_cast<std::size_t>(index)];
  const int32_t position = std::abs(record.Position);
  const UString text = record.Text;
  const int32_t n = static_cast<int32_t>(text.size());
  // Swaps contents: undoing {0, 2, ""} for typed "ab" leaves the record as {0, 0, "ab"}, and redo
  // swaps it back.
  UString replaced = edit->ReplaceRange(position, record.Length, text);
  if (record.Position < 0) edit->SetSelection(position + n, position);
  else edit->SetSelection(position, position + n);
  // The edit may have dropped records meanwhile only through this object,
  // which ignores its own calls while applying: the index still holds.
  TRecord& same = fRecords[static_cast<std::size_t>(index)];
  same.Text = std::move(replaced);
  same.Length = n;
  if (!redo) ++fRedoCount;
  fGroupState = kUndoGroupNone;
  return true;
}

bool TStdUndo::CanApply(bool redo) {
  if (fApplying > 0) return false;
  // The same tests as Apply, without changing anything.
  return redo ? fRedoCount > 0 : Count() - fRedoCount - 1 >= 0;
}

// --- Unit ---

TMenuDesc* EditContextMenu() noexcept { return gEditMenu.Get(); }

bool PopupEditContextMenu(TFrameControl* control, TPoint windowPoint, TEditCommandEnabled enabled, int32_t tag) {
  TFormServices* services = FormServicesOfControl(control);
  if (!services || !gEditMenu || !services->GetMenuServices()) return false;
  // A fresh copy for each popup, so setting item states never touches the template.
  auto menu = MakeRef<TMenuDesc>(gEditMenu->Title());
  menu->Assign(gEditMenu.Get());
  for (int32_t i = 0; i < menu->Count(); ++i) menu->SetEnabled(enabled(menu->Item(i).Id), i);
  menu->AddClickHandler(control, true, tag);
  PopupMenu(services, menu.Detach(), windowPoint.X, windowPoint.Y, true);
  return true;
}

void InitializeStdFrameEdit() {
  // Must run before any context menu can pop up.
  auto menu = MakeRef<TMenuDesc>(u"EditContextMenu");
  // The captions stand as they are: the menu is not translated.
  menu->AddItemWithId(u"Undo", kEditCmdUndo);
  menu->AddItemWithId(u"Redo", kEditCmdRedo);
  menu->AddSeparator();
  menu->AddItemWithId(u"Cut", kEditCmdCut);
  menu->AddItemWithId(u"Copy", kEditCmdCopy);
  menu->AddItemWithId(u"Paste", kEditCmdPaste);
  menu->AddItemWithId(u"Delete", kEditCmdDelete);
  menu->AddSeparator();
  menu->AddItemWithId(u"Select All", kEditCmdSelectAll);
  gEditMenu = std::move(menu);
}

void FinalizeStdFrameEdit() { gEditMenu.Reset(); }

}  // namespace tamrel
