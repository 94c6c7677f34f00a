/*
 * Draws a framed edit box around a text child, with no buttons, a drop-down button or an up/down
 * pair, and repeats button clicks. TEditStyle computes the part rectangles and builds one cached
 * image per part, named by a key of size, fade step, pressed and enabled state. TFrameEdit lays
 * out the parts when its size or button kind changes. It forwards the text child's change and
 * hover events, tracks the hot and pressed part from mouse events, and animates a fade per part
 * through frame ticks, rebuilding the images in UpdatePictures before painting. TRepeatHelper,
 * tagged on an edit, turns one click into repeated kCtlClick notifications for as long as the same
 * part stays pressed, firing only while that part is also hot, paced by frame ticks.
 */
#include "controls/edit/kxFrameEdit.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "core/time/kxClock.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/images/SysImage.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

constexpr TColor OpaqueEditColor(TColor color) noexcept { return SetColorAlpha(color, 255); }
// Only Color1 of the font is used, and its alpha is replaced by 255.
TColor ColorOfFont(const TFontParams& font) noexcept {
  const TFColor& c = font.Colors.Color1;
  return MakeColor(c.R, c.G, c.B, 255);
}
// Half-open test: the right and bottom edges are outside, matching FillRect rectangles.
bool Contains(const TRect& r, TPoint p) noexcept { return p.X >= r.Left && p.X < r.Right && p.Y >= r.Top && p.Y < r.Bottom; }
// Maps a fade of 0..1 to 0..256, so 0.5 gives 128; out-of-range fades are clamped. The step also
// goes into the image key, so fades that round to the same step share one image.
int32_t FadeStep(float fade) noexcept {
  return std::clamp(static_cast<int32_t>(std::nearbyint(fade * 256.0f)), 0, 256);
}
UString Ascii(const std::string& text) { return UString(text.begin(), text.end()); }

void HorizontalLine(TDirectBitmap* bitmap, int32_t x0, int32_t x1, int32_t y, TColor color) {
  bitmap->FillRect(MakeRect(x0, y, x1, y + 1), color);
}
void VerticalLine(TDirectBitmap* bitmap, int32_t x, int32_t y0, int32_t y1, TColor color) {
  bitmap->FillRect(MakeRect(x, y0, x + 1, y1), color);
}

// Rows r = 0..n of a solid triangle centred in inner; up points upward.
void DrawTriangle(TDirectBitmap* bitmap, const TRect& inner, bool up, int32_t shift, TColor color) {
  const int32_t innerHeight = inner.Bottom - inner.Top;
  // Row count scales with height: an inner height of 14 gives n = min(12, max(2, 3)) = 3, so four
  // rows of widths 1, 3, 5, 7. Height 2 gives a single pixel; height 1 gives n = -1 and nothing is
  // drawn.
  const int32_t n = std::min(innerHeight - 2, std::max(2, innerHeight / 4));
  if (n < 0) return;
  // Centres the n rows vertically; an upward arrow sits one pixel higher, and shift (1 when
  // pressed) moves the arrow right and down.
  const int32_t top = (inner.Top + inner.Bottom - n) / 2 - (up ? 1 : 0) + shift;
  for (int32_t r = 0; r <= n; ++r) {
    const int32_t width = up ? 2 * r + 1 : 2 * (n - r) + 1;
    const int32_t left = (inner.Left + inner.Right - width) / 2 + shift;
    HorizontalLine(bitmap, left, left + width, top + r, color);
  }
}

}  // namespace

// Kinds 0 to 2 are kept; any other value becomes kEditButtonsNone, and Layout relies on kind + 1
// being the part count.
int32_t ValidButtonKind(int32_t kind) noexcept { return kind >= 0 && kind <= 2 ? kind : kEditButtonsNone; }

// --- TEditStyle ---

void TEditStyle::Layout(TEditLayout& layout, int32_t width, int32_t height, int32_t buttonKind) {
  const int32_t kind = ValidButtonKind(buttonKind);
  layout.PartCount = kind + 1;
  layout.Parts = {};
  layout.Parts[0].Rect = MakeRect(0, 0, width, height);
  // The text always keeps a 5-pixel horizontal and 4-pixel vertical inset inside the border part.
  layout.TextRect = MakeRect(5, 4, width - 5, height - 4);
  if (kind == kEditButtonsNone) return;
  // The button column is as wide as the height less 6. For 80×22 the column is 16, left = 62, and
  // the text right edge drops from 75 to 59.
  const int32_t column = height - 6;
  const int32_t left = std::max(2, width - 2 - column);
  layout.TextRect.Right -= column;
  if (kind == kEditButtonDropDown) {
    layout.Parts[kEditPartDown].Rect = MakeRect(left, 2, width - 2, height - 2);
    return;
  }
  // For spin buttons, height 22 gives half = 9: up spans y 2..11 and down spans y 11..20, both
  // inside the 2-pixel frame.
  const int32_t half = (height - 4) / 2;
  layout.Parts[kEditPartUp].Rect = MakeRect(left, 2, width - 2, 2 + half);
  layout.Parts[kEditPartDown].Rect = MakeRect(left, height - 2 - half, width - 2, height - 2);
}

TPoint TEditStyle::SizeForText(int32_t textWidth, int32_t textHeight, int32_t buttonKind) {
  TEditLayout layout;
  // Example: text 50×14 with spin buttons gives a trial of 60×22, whose text rectangle is 34 wide,
  // so the width grows by 16 to 76 and the height stays 22.
  TPoint size{textWidth + 10, textHeight + 8};
  Layout(layout, size.X, size.Y, buttonKind);
  // The trial's text rectangle tells how much the frame and buttons take.
  size.X += textWidth - (layout.TextRect.Right - layout.TextRect.Left);
  size.Y += textHeight - (layout.TextRect.Bottom - layout.TextRect.Top);
  Layout(layout, size.X, size.Y, buttonKind);
  return size;
}

UString EditPartImageKey(int32_t width, int32_t height, float fade, bool pressed, bool enabled) {
  return Ascii("DefEditTh:" + std::to_string(width) + "," + std::to_string(height) + "," +
               std::to_string(FadeStep(fade)) + "," + (pressed ? "1" : "0") + (enabled ? "1" : "0"));
}

bool TEditStyle::GetPartImage(TRef<TImage>& picture, int32_t part, int32_t width, int32_t height, int32_t,
                              float fade, bool pressed, bool enabled) {
  // Returns true only when the picture changed, whether rebuilt or cleared; a picture already
  // named with this key is kept.
  const UString key = EditPartImageKey(width, height, fade, pressed, enabled);
  if (picture && picture->Params().Name == key) return false;
  // With no size or no colour styles the picture is dropped, and a change is reported only if one
  // was held.
  if (width <= 0 || height <= 0 || !ControlStyles) {
    const bool had = static_cast<bool>(picture);
    picture.Reset();
    return had;
  }
  const TColorStyles& styles = *ControlStyles;
  const int32_t step = FadeStep(fade);
  const TColor highlight = OpaqueEditColor(Store()->GetColor(u"selfone", styles.SelectionBackground));
  const TColor textColor = ColorOfFont(styles.TextFont);
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  const TRect inner = MakeRect(1, 1, width - 1, height - 1);
  // Border: a solid frame blended from the text colour toward the highlight by the fade step,
  // filled with the text background; when disabled it is Shadow3D and does not fade.
  if (part == kEditPartBorder) {
    const TColor frame = enabled ? OpaqueEditColor(MixColors(textColor, highlight, step)) : OpaqueEditColor(styles.Shadow3D);
    bitmap->FillRect(MakeRect(0, 0, width, height), frame);
    bitmap->FillRect(inner, OpaqueEditColor(styles.TextBackground));
  } else {
    // Buttons use a one-pixel bevel, light at top-left and shadow at bottom-right, both fading
    // toward the highlight. Pressed swaps them for a sunken look; disabled stays flat Light3D.
    TColor topLeft = OpaqueEditColor(styles.Light3D), bottomRight = OpaqueEditColor(styles.Light3D);
    if (enabled) {
      topLeft = OpaqueEditColor(MixColors(styles.Light3D, highlight, step));
      bottomRight = OpaqueEditColor(MixColors(styles.Shadow3D, highlight, step));
      if (pressed) std::swap(topLeft, bottomRight);
    }
    bitmap->FillRect(MakeRect(0, 0, width, height), bottomRight);
    HorizontalLine(bitmap.Get(), 0, width - 1, 0, topLeft);
    VerticalLine(bitmap.Get(), 0, 0, height - 1, topLeft);
    const TColor background = OpaqueEditColor(styles.DefaultBackground);
    bitmap->FillRect(inner, background);
    const TColor arrow = enabled ? textColor : OpaqueEditColor(AverageColors(textColor, background));
    DrawTriangle(bitmap.Get(), inner, part == kEditPartUp, pressed ? 1 : 0, arrow);
  }
  // The key becomes the image name, which is what lets the next call with the same parameters
  // return early.
  picture = ImageFromBitmap(bitmap.Detach(), true, key);
  return true;
}

TEditStyle* GetEditStyle(TFrameControl* control) { return FindOrMakeStyle<TEditStyle>(control, u"edit"); }

// --- TFrameEdit ---

TFrameEdit::TFrameEdit(TDrawFrame* frame) : TFrameControl(frame) {
  fStyle = GetEditStyle(this);
  if (fStyle)
    if (TStyleState* def = fStyle->GetState(u"def")) fFont = def->Font();
  // The text lives in its own child frame; the creation reference is dropped because the child
  // list keeps the text alive.
  fText = NewFrameEditText(NewChildFrame(), TByteString::FromText(u"text"));
  // The child list holds the text.
  TRefObject::DropReference(fText);
  TEventsWithTags* events = GetEvents(fText);
  // These subscriptions route the text's changes and hover to HandleEvent below.
  for (int32_t code : {kCtlChanged, kCtlMouseEvent, kCtlMouseLeave}) events->Subscribe(code, this);
  // Resizing to the current size lets ConstrainSize apply the auto height before the first layout.
  SetSize(Width(), Height());
  LayoutParts();
}

TFrameEdit* NewFrameEdit(TDrawFrame* frame) { return new TFrameEdit(frame); }

void TFrameEdit::Cleanup() {
  for (TRef<TImage>& picture : fPictures) picture.Reset();
  // With fText cleared, HandleEvent ignores any further events from the text.
  fText = nullptr;
  TFrameControl::Cleanup();
}

void TFrameEdit::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Only events from the text child are dispatched here; every event still reaches the base class
  // first.
  if (!fText || sender != fText) return;
  switch (eventId) {
    case kCtlChanged: Changed(data); break;
    case kCtlMouseEvent: TextMouse(true); break;
    case kCtlMouseLeave: TextMouse(false); break;
    default: break;
  }
}

void TFrameEdit::TextMouse(bool over) {
  // Hovering the text counts as hovering the border, so the frame highlight follows the pointer
  // over the text too.
  fTextHot = over;
  fHotPart = over ? kEditPartBorder : kEditPartNone;
  RefreshBorder();
}

UString TFrameEdit::GetText() const { return fText ? fText->GetText() : UString(); }

void TFrameEdit::SetText(const UString& text) {
  if (fText) fText->SetText(text);
}

void TFrameEdit::SetButtonKind(int32_t kind) {
  kind = ValidButtonKind(kind);
  if (kind == fButtonKind) return;
  fButtonKind = kind;
  // The button kind changes the size needed for the text, so the auto height is reapplied.
  if (fAutoHeight) SetSize(Width(), Height());
  LayoutParts();
}

void TFrameEdit::SetAutoHeight(bool flag) {
  if (flag == fAutoHeight) return;
  fAutoHeight = flag;
  if (flag) SetSize(Width(), GetHeightForWidth(Width()));
}

void TFrameEdit::SetFont(const TFontParams& font) {
  // When SameFontParams reports the fonts equal, only Color2 is copied, with no style broadcast.
  if (SameFontParams(font, fFont)) {
    fFont.Colors.Color2 = font.Colors.Color2;
    return;
  }
  fFont = font;
  BroadcastStyleChange();
}

void TFrameEdit::SetFontColors(const TFontColors& colors) {
  if (SameFontColors(colors, fFont.Colors)) {
    fFont.Colors.Color2 = colors.Color2;
    return;
  }
  fFont.Colors = colors;
  BroadcastStyleChange();
}

void TFrameEdit::GetFontParams(TFontParams& font) {
  font = fFont;
  // A disabled edit reports its font in the Shadow3D colour.
  if (!IsEnabled())
    if (TControlStyles* styles = GetStyles()) font.Colors.Color1 = ColorToFColor(styles->Shadow3D);
}

int32_t TFrameEdit::GetWidth() {
  if (!fStyle || !fText) return TFrameControl::GetWidth();
  return fStyle->SizeForText(fText->GetWidth(), fText->GetHeight(), fButtonKind).X;
}

int32_t TFrameEdit::GetHeight() { return GetHeightForWidth(Width()); }

int32_t TFrameEdit::GetHeightForWidth(int32_t width) {
  if (!fStyle || !fText) return Height();
  // The text is one line: its height does not depend on the width.
  return fStyle->SizeForText(width, fText->GetHeight(), fButtonKind).Y;
}

void TFrameEdit::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameControl::ConstrainSize(width, height);
  // With auto height the requested height is replaced by the one the text needs for this width.
  if (fAutoHeight && fText) height = GetHeightForWidth(width);
}

void TFrameEdit::Resized() {
  TFrameControl::Resized();
  LayoutParts();
}

void TFrameEdit::LayoutParts() {
  if (!fStyle) return;
  fStyle->Layout(fLayout, Width(), Height(), fButtonKind);
  // Parts beyond the new part count lose their fade and image, so switching from spin buttons to
  // none frees both button images.
  for (int32_t part = fLayout.PartCount; part < 3; ++part) {
    StopFade(part);
    fPictures[static_cast<size_t>(part)].Reset();
  }
  if (fText) {
    fText->SetBoundsRect(fLayout.TextRect);
    // The edit's baseline is the text's baseline moved down by the text rectangle's top.
    Baseline = fText->Baseline + fLayout.TextRect.Top;
  }
  if (UpdatePictures()) RequestRedraw();
}

float TFrameEdit::PartFade(int32_t part) const {
  if (part < 0 || part > 2) return 0;
  const TPartFade& fade = fFades[static_cast<size_t>(part)];
  if (!fade.Animating) return fade.Target;
  // Linear from From toward Target and clamped there. Example: 0 to 1 over 200 ms gives a rate of
  // 0.005 per ms, so 0.5 after 100 ms.
  const float moved = static_cast<float>(ClockMs() - fade.StartTick) * fade.RatePerMs;
  return fade.Target > fade.From ? std::min(fade.Target, fade.From + moved) : std::max(fade.Target, fade.From - moved);
}

TImage* TFrameEdit::PartPicture(int32_t part) const {
  return part >= 0 && part <= 2 ? fPictures[static_cast<size_t>(part)].Get() : nullptr;
}

void TFrameEdit::FadePartTo(int32_t part, float target) {
  TPartFade& fade = fFades[static_cast<size_t>(part)];
  if (fade.Target == target) return;
  // A fade cut short continues from where it was.
  const float now = PartFade(part);
  const TEditPartLayout& layout = fLayout.Parts[static_cast<size_t>(part)];
  const int32_t duration = target > now ? layout.FadeToHighlightMs : layout.FadeToNormalMs;
  fade.From = now;
  fade.Target = target;
  fade.StartTick = ClockMs();
  // The duration is chosen by direction; a duration of zero or less gives 1 per ms, which finishes
  // within one millisecond.
  fade.RatePerMs = duration > 0 ? 1.0f / static_cast<float>(duration) : 1.0f;
  fade.Animating = now != target;
  if (fade.Animating) RequestFrameTick();
}

void TFrameEdit::StopFade(int32_t part) {
  TPartFade& fade = fFades[static_cast<size_t>(part)];
  fade = TPartFade{};
}

void TFrameEdit::RefreshBorder() { FadePartTo(kEditPartBorder, BorderHighlighted() ? 1.0f : 0.0f); }

bool TFrameEdit::UpdatePictures() {
  if (!fStyle) return false;
  bool changed = false;
  const bool enabled = IsEnabled();
  // The style is shared by every window of its scale: it draws with the
  // colours of the window asking.
  fStyle->ControlStyles = GetStyles();
  for (int32_t part = 0; part < fLayout.PartCount; ++part) {
    const TRect& r = fLayout.Parts[static_cast<size_t>(part)].Rect;
    // A button looks pressed only while it is both pressed and hot, so moving off a held button
    // shows it raised again.
    const bool pressed = part != kEditPartBorder && fPressedPart == part && fHotPart == part;
    if (fStyle->GetPartImage(fPictures[static_cast<size_t>(part)], part, r.Right - r.Left, r.Bottom - r.Top,
                             fButtonKind, PartFade(part), pressed, enabled)) {
      changed = true;
      ++fPictureBuilds;
    }
  }
  return changed;
}

void TFrameEdit::FrameTick() {
  TFrameControl::FrameTick();
  bool animating = false;
  for (int32_t part = 0; part < 3; ++part) {
    TPartFade& fade = fFades[static_cast<size_t>(part)];
    // An animation ends once its value reaches the target. Further ticks are requested only while
    // one is still running, but every tick redraws.
    if (fade.Animating && PartFade(part) == fade.Target) fade.Animating = false;
    animating = animating || fade.Animating;
  }
  if (animating) RequestFrameTick();
  RequestRedraw();
}

void TFrameEdit::Paint(TDrawSurface* surface) {
  // Pictures are rebuilt first, so the paint shows the fade value of this moment.
  UpdatePictures();
  if (!surface) return;
  for (int32_t part = 0; part < fLayout.PartCount; ++part) {
    TImage* picture = fPictures[static_cast<size_t>(part)].Get();
    const TRect& r = fLayout.Parts[static_cast<size_t>(part)].Rect;
    if (picture) surface->DrawImage(picture, {r.Left, r.Top}, {r.Right, r.Bottom}, r.Left, r.Top);
  }
}

int32_t TFrameEdit::MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) { return EditMouseHitTest(this, mouse); }

void TFrameEdit::ReleasePressed() {
  if (fPressedPart == kEditPartNone) return;
  fPressedPart = kEditPartNone;
  if (UpdatePictures()) RequestRedraw();
}

void TFrameEdit::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse) return;
  // The extra reference keeps the edit alive if a handler run by Click or the base class releases
  // it.
  TRef<TFrameEdit> keep = TRef<TFrameEdit>::Share(this);
  if (!IsEnabled()) {
    fHotPart = kEditPartBorder;
    ReleasePressed();
    TFrameControl::MouseEvent(mouse);
    return;
  }
  const bool wheel = mouse->Kind == kxDrawFrameUtils::kMouseWheel;
  // Wheel events leave hover and pressed state untouched.
  if (!wheel) {
    fHotPart = kEditPartBorder;
    for (int32_t part = 0; part < 3; ++part) {
      if (part >= fLayout.PartCount) {
        StopFade(part);
        continue;
      }
      const bool inside = Contains(fLayout.Parts[static_cast<size_t>(part)].Rect, mouse->Pos);
      if (inside) fHotPart = part;
      if (part == kEditPartBorder) {
        fFrameHot = inside;
        RefreshBorder();
      } else {
        FadePartTo(part, inside ? 1.0f : 0.0f);
      }
    }
    // Without the left button held, a pressed part is released even when its mouse-up was missed.
    if (!(MouseButtonsOf(*mouse) & kMouseLeftBit) && mouse->Kind != kxDrawFrameUtils::kMouseDown) ReleasePressed();
  }
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      // Click fires on the left press itself; captured presses are ignored.
      if (mouse->Button == kMouseButtonLeft && !mouse->Captured) {
        fPressedPart = fHotPart;
        if (UpdatePictures()) RequestRedraw();
        Click();
      }
      break;
    case kxDrawFrameUtils::kMouseUp:
      if (mouse->Button == kMouseButtonLeft) ReleasePressed();
      break;
    case kxDrawFrameUtils::kMouseMove:
      // The pressed look follows the mouse.
      if (fPressedPart != kEditPartNone && UpdatePictures()) RequestRedraw();
      break;
    default:
      break;
  }
  TFrameControl::MouseEvent(mouse);
}

void TFrameEdit::MouseLeave() {
  fHotPart = kEditPartNone;
  fFrameHot = false;
  RefreshBorder();
  // Part 0 is the border, already refreshed above; only the buttons fade out here.
  for (int32_t part = 1; part < fLayout.PartCount; ++part) FadePartTo(part, 0.0f);
  TFrameControl::MouseLeave();
}

void TFrameEdit::EnabledChanged() {
  TFrameControl::EnabledChanged();
  // A disabled edit makes its text read-only.
  if (fText) fText->SetReadOnly(!IsEnabled());
  if (!IsEnabled()) fPressedPart = kEditPartNone;
  BroadcastStyleChange();
  LayoutParts();
  RequestRedraw();
}

void TFrameEdit::FocusStateChanged() {
  TFrameControl::FocusStateChanged();
  RefreshBorder();
}

bool EditOfEditText(TFrameControl* control, TFrameEdit*& edit) {
  edit = nullptr;
  // True whenever the control is an edit text, even when its parent is not a TFrameEdit and edit
  // stays nil.
  if (!dynamic_cast<TFrameEditText*>(control)) return false;
  edit = dynamic_cast<TFrameEdit*>(control->Parent());
  return true;
}

// --- TRepeatHelper ---

void TRepeatHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) {
  if (!fControl || sender != fControl) return;
  // After cleanup the control is cleared, so every later event returns at the first check.
  if (eventId == kCtlCleanup) {
    fControl = nullptr;
    return;
  }
  if (eventId == kCtlClick) {
    // fDispatching keeps the helper's own re-sent click from restarting the repeat.
    if (fActive || fDispatching) return;
    fPart = fControl->HotPart();
    // Back-dating by one interval makes the first repeat come after FirstDelayMs. With 400 and 50,
    // a click at 1000 sets the base to 1350, so repeats fire at 1400 and then every 50 ms.
    fBaseTick = ClockMs() + FirstDelayMs - IntervalMs;
    fControl->RequestFrameTick();
    fActive = true;
    return;
  }
  if (eventId != kCtlFrameTick || !fActive) return;
  // A change of the pressed part, such as a release, ends the repeat.
  if (fControl->PressedPart() != fPart) {
    fActive = false;
    return;
  }
  fControl->RequestFrameTick();
  const int64_t now = ClockMs();
  // Ticks keep coming while the part is pressed, but firing pauses while the pointer is off that
  // part.
  if (fControl->HotPart() != fPart || now - fBaseTick < IntervalMs) return;
  fBaseTick = now;
  TRef<TFrameEdit> keep = TRef<TFrameEdit>::Share(fControl);
  fDispatching = true;
  fControl->NotifyEvent(kCtlClick, nullptr);
  fDispatching = false;
}

TRepeatHelper* SetAutoRepeat(TFrameEdit* control, int32_t firstDelayMs, int32_t intervalMs) {
  if (!control) return nullptr;
  // An existing helper is reused, so only the timings change on a repeated call.
  auto* helper = control->FindTagOfClass<TRepeatHelper>();
  if (!helper) {
    helper = new TRepeatHelper(control);
    // The tag list takes the birth reference.
    control->GetTagList()->Append(static_cast<TRefObject*>(helper));
    TEventsWithTags* events = TFrameControl::GetEvents(control);
    for (int32_t code : {kCtlCleanup, kCtlClick, kCtlFrameTick}) events->Subscribe(code, helper);
  }
  // A delay or interval of zero or less falls back to the module's default.
  helper->FirstDelayMs = firstDelayMs > 0 ? firstDelayMs : kRepeatFirstDelayMs;
  helper->IntervalMs = intervalMs > 0 ? intervalMs : kRepeatIntervalMs;
  return helper;
}

}  // namespace tamrel
