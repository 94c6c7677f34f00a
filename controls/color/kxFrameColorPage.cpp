/*
 * Builds the colour page from two bevel frames, a gradient strip with an arrow bar, and a colour
 * field with a ring caret, and keeps these parts in step. SetRGB, SetHSB and SetHSL convert a
 * colour into the field's model and end in SetComponents, which moves the field's bar value, the
 * strip components, the bar and the caret while fUpdateDepth mutes the page's own handling.
 * Reading goes the other way: Pick turns the caret position and bar value into fractions for
 * ColorFieldPick. User input arrives as change events from caret and bar, which HandleEvent passes
 * on to the field or strip before firing the page's change.
 */
#include "controls/color/kxFrameColorPage.h"

#include <algorithm>
#include <cmath>

#include "controls/bevels/kxFrameBevel.h"
#include "controls/color/kxColorPictures.h"
#include "core/base/NestingScope.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/frames/kxDrawFrames.h"

namespace tamrel {

namespace {

// Bevel style passed to CreateBevel for both the field frame and the bar frame.
inline constexpr int32_t kFrameBevelStyle = 15;

// The control's horizontal style scale, or 1 when it has no styles; the caret and every page
// length are sized through it.
double ScaleOf(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  return styles ? styles->ScaleX : 1.0;
}

// Rounds to the nearest integer in the current rounding mode, which is ties-to-even by default;
// used to put the caret on a pixel.
int32_t RoundToPixel(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// A child control made on a new frame of the host; the host's list holds it.
template <class T, class... Args>
T* AddPageChild(TFrameControl* host, Args... args) {
  // The creator's reference is dropped right after construction, so the caller gets a borrowed
  // pointer.
  auto* child = new T(host->NewChildFrame(), args...);
  TRefObject::DropReference(child);
  return child;
}


// True only for a left-button event with no other button held: the left bit is masked out of the
// held-button mask before testing for zero.
bool LeftPressAlone(const kxDrawFrameUtils::TMouseData& mouse) {
  return mouse.Button == kMouseButtonLeft && (MouseButtonsOf(mouse) & ~kMouseLeftBit) == 0;
}

}  // namespace

// --- Caret ---

TFrameColorBoxCaret::TFrameColorBoxCaret(TDrawFrame* frame) : TFrameControl(frame) {
  const double scale = ScaleOf(this);
  fPicture = LoadColorChooserPicture(TColorChooserPicture::BoxCaret, scale);
  // The side is trunc(10 * scale) + 1, e.g. 11 at scale 1 and 16 at scale 1.5.
  const auto side = static_cast<int32_t>(std::trunc(10 * scale)) + 1;
  SetSize(side, side);
  // ContainsPoint refuses every hit, so the caret subscribes to its parent field's mouse events;
  // without this it would never move.
  if (TFrameControl* field = Parent()) GetEvents(field)->Subscribe(kCtlMouseEvent, this);
}

void TFrameColorBoxCaret::Cleanup() {
  fPicture.Reset();
  TFrameControl::Cleanup();
}

TRect TFrameColorBoxCaret::PictureRect() const noexcept {
  TBitmap* bitmap = fPicture ? fPicture->GetBitmap() : nullptr;
  if (!bitmap) return kZeroRect;
  // Centres the bitmap on fPoint: an 11 by 11 bitmap at (50, 40) spans 45..56 by 35..46. The rect
  // is empty without a picture or bitmap.
  const int32_t left = fPoint.X - bitmap->Width() / 2, top = fPoint.Y - bitmap->Height() / 2;
  return MakeRect(left, top, left + bitmap->Width(), top + bitmap->Height());
}

void TFrameColorBoxCaret::GetPaintRect(TRect& rect) {
  // The ring is centred on a point that may lie anywhere in the field, well outside the caret's
  // own small bounds, so the paint rect is widened to cover it.
  TFrameControl::GetPaintRect(rect);
  ExtendRect(rect, PictureRect());
}

void TFrameColorBoxCaret::Paint(TDrawSurface* surface) {
  if (!fPicture) return;
  const TRect at = PictureRect();
  surface->DrawImage(fPicture.Get(), {at.Left, at.Top}, {at.Right, at.Bottom}, at.Left, at.Top);
}

void TFrameColorBoxCaret::SetCaretPoint(const TPoint& point) {
  TFrameControl* field = Parent();
  // A missing parent pins the caret to 0, 0. The max with 0 keeps each upper bound at or above the
  // lower one, as std::clamp requires. Both bounds are inclusive, so the caret can sit on the
  // right and bottom edges.
  const int32_t width = field ? field->Width() : 0, height = field ? field->Height() : 0;
  const TPoint clamped{std::clamp(point.X, 0, std::max(width, 0)), std::clamp(point.Y, 0, std::max(height, 0))};
  // An unchanged point returns here, with no redraw and no change event.
  if (clamped.X == fPoint.X && clamped.Y == fPoint.Y) return;
  // A redraw is requested both before and after the move, so the old and the new ring areas are
  // repainted.
  RequestRedraw();
  fPoint = clamped;
  RequestRedraw();
  // This is the change event the page subscribes to on the caret.
  Changed(this);
}

void TFrameColorBoxCaret::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  auto* mouse = dynamic_cast<kxDrawFrameUtils::TMouseData*>(data);
  auto* source = dynamic_cast<TFrameControl*>(sender);
  TFrameControl* field = Parent();
  if (eventId != kCtlMouseEvent || !mouse || !source || !field) return;
  // The position goes from the sender's coordinates to form coordinates and then into the field,
  // so events from the field frame and from the field land in one space.
  const TPoint form = LocalToForm(source, mouse->Pos.X, mouse->Pos.Y);
  const TPoint inField = field->FormToLocal(form.X, form.Y);
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      // Tracking starts only on a plain left press; any other press ends it.
      fTracking = LeftPressAlone(*mouse) ? 1 : 0;
      if (fTracking) SetCaretPoint(inField);
      break;
    case kxDrawFrameUtils::kMouseMove:
      // Moves are followed only while tracking.
      if (fTracking) SetCaretPoint(inField);
      break;
    case kxDrawFrameUtils::kMouseUp: fTracking = 0; break;
    default: break;
  }
}

// --- Page ---

TFrameColorPage::TFrameColorPage(TDrawFrame* frame, int32_t model, int32_t mode) : TFrameControl(frame) {
  // When CreateBevel gives no frame, the strip and the field are placed on the page itself, and
  // Resized offsets them by the margin instead.
  fBarFrame = CreateBevel(NewChildFrame(), kFrameBevelStyle);
  fFieldFrame = CreateBevel(NewChildFrame(), kFrameBevelStyle);
  TFrameControl* barHost = fBarFrame ? static_cast<TFrameControl*>(fBarFrame) : this;
  TFrameControl* fieldHost = fFieldFrame ? static_cast<TFrameControl*>(fFieldFrame) : this;
  // The field frame stays mouse-transparent while the children are built and takes the mouse again
  // only at the end, after the caret subscribes to it.
  if (fFieldFrame) fFieldFrame->SetMouseTransparent(true);

  fStrip = AddPageChild<TFrameColorLineEx>(barHost);
  fStrip->SetOrientation(kColorStripVertical);
  fStrip->SetModel(model);
  fStrip->SetMode(mode);

  fField = AddPageChild<TFrameColorPalette>(fieldHost);
  fField->SetSize(1, 1);
  fField->SetModel(model);
  fField->SetMode(mode);
  // An HSL lightness field starts at bar value 0.5; every other field starts at 0.
  fField->SetBarValue(fField->Model() == kColorModelHSL && fField->Mode() == kColorModeLightness ? 0.5 : 0);

  // The caret is created on the field's frame, so its coordinates are field coordinates. The bar
  // is created on the strip.
  fCaret = AddPageChild<TFrameColorBoxCaret>(fField);
  fBar = AddPageChild<TFrameZYLColorBar>(fStrip);
  // The bar starts at the field's bar value.
  fBar->SetValue(fField->BarValue());

  // The page listens to caret and bar changes; HandleEvent turns them into field and strip
  // updates.
  GetEvents(fCaret)->Subscribe(kCtlChanged, this);
  GetEvents(fBar)->Subscribe(kCtlChanged, this);
  if (fFieldFrame) {
    // Mouse events on the field frame go straight to the caret.
    GetEvents(fFieldFrame)->Subscribe(kCtlMouseEvent, fCaret);
    fFieldFrame->SetMouseTransparent(false);
  }
}

// Scales and truncates, e.g. 20 gives 30 at scale 1.5 and 25 at 1.25.
double TFrameColorPage::Scaled(double value) { return std::trunc(value * ScaleOf(this)); }

int32_t TFrameColorPage::GetWidth() {
  // At scale 1 this is 128 + 20 + 8 + 60 = 216.
  return static_cast<int32_t>(Scaled(128) + Scaled(20) + Scaled(4 * 2) + Scaled(6 * 10));
}

int32_t TFrameColorPage::HeightForWidth(int32_t width) {
  // At scale 1 this is the width less 44, so a width of 216 asks for 172.
  return width - static_cast<int32_t>(Scaled(20) + Scaled(2 * 10) + Scaled(2 * 2));
}

void TFrameColorPage::ConstrainSize(int32_t& width, int32_t& height) {
  // Both floors come from the minimum width, so the height floor does not depend on the width
  // asked for.
  width = std::max(width, GetWidth());
  height = std::max(height, HeightForWidth(GetWidth()));
}

void TFrameColorPage::Resized() {
  TDrawFrame::SetClip(Frame(), MakeRect(0, 0, Width(), Height()), true);
  const auto m = static_cast<int32_t>(Scaled(10)), g = static_cast<int32_t>(Scaled(2));
  const auto barWidth = static_cast<int32_t>(Scaled(20));
  // f is the side of the field frame: the smaller of the height and the wanted height, each less
  // both margins. At scale 1, a page of 216 by 172 gives f = 152.
  const int32_t f = std::min(Height() - 2 * m, HeightForWidth(Width()) - 2 * m);
  // Each part lies at its frame's offset, or at the page's when there is no frame.
  const TPoint fieldOrigin = fFieldFrame ? TPoint{0, 0} : TPoint{m, m};
  if (fFieldFrame) {
    fFieldFrame->SetBoundsRect(MakeRect(m, m, m + f, m + f));
    TDrawFrame::SetClip(fFieldFrame->Frame(), MakeRect(0, 0, f, f), true);
  }
  // The field sits g inside its frame on each side, so f = 152 and g = 2 make it 148 square.
  fField->SetBoundsRect(MakeRect(fieldOrigin.X + g, fieldOrigin.Y + g, fieldOrigin.X + f - g, fieldOrigin.Y + f - g));
  // The bar frame starts one and a half margins right of the field frame: 10 + 152 + 15 = 177 at
  // scale 1. It is 24 wide, which leaves 15 on the right of a 216 page.
  const int32_t barX = m + f + (3 * m) / 2;
  const TPoint stripOrigin = fBarFrame ? TPoint{0, 0} : TPoint{barX, m};
  if (fBarFrame) fBarFrame->SetBoundsRect(MakeRect(barX, m, barX + 2 * g + barWidth, m + f));
  fStrip->SetBoundsRect(
      MakeRect(stripOrigin.X + g, stripOrigin.Y + g, stripOrigin.X + g + barWidth, stripOrigin.Y + f - g));
  // The base Resized runs only after every child has its bounds.
  TFrameControl::Resized();
}

void TFrameColorPage::SetComponents(double a, double b, double c) {
  // The scope raises fUpdateDepth for this call, so HandleEvent ignores the change events that the
  // caret and bar setters below fire.
  TNestingScope update(fUpdateDepth);
  // These are the last pixel indices, so a fraction of 1 maps onto the last column and row.
  const int32_t w = fField->Width() - 1, h = fField->Height() - 1;
  double fieldBar = 0, first = 1, second = 1, barComponent = 0, x = 0, y = 0;
  // a, b and c are in model order. Each mode picks the bar component and the two field axes. Hue
  // mode leaves the strip's components at 1 and 1, saturation mode puts the hue in the first, and
  // brightness and lightness put hue and saturation in both.
  switch (Mode()) {
    case kColorModeRed: fieldBar = a, x = b, y = c; break;
    case kColorModeGreen: fieldBar = b, x = a, y = c; break;
    case kColorModeBlue: fieldBar = c, x = a, y = b; break;
    case kColorModeHue: fieldBar = a, x = b, y = c; break;
    case kColorModeSaturation: fieldBar = b, x = a, y = c, first = a; break;
    default: fieldBar = c, x = a, y = b, first = a, second = b; break;  // brightness, lightness
  }
  barComponent = fieldBar;
  // RGB modes show the two field axes on the strip. This test relies on those modes being numbered
  // no higher than blue.
  if (Mode() <= kColorModeBlue) first = x, second = y;
  // A lightness field always shows bar value 0.5; the lightness itself goes only to the bar.
  if (Mode() == kColorModeLightness) fieldBar = 0.5;
  fField->SetBarValue(fieldBar);
  fStrip->SetFirstComponent(first);
  fStrip->SetSecondComponent(second);
  // The bar runs the other way: value 0 at the top means component 1, so brightness 0.25 puts the
  // bar at 0.75.
  fBar->SetValue(1 - barComponent);
  // Y is flipped because field y grows downward. With w = h = 147, x 0.5 and y 0.25 land at (74,
  // 110).
  fCaret->SetCaretPoint({RoundToPixel(w * x), RoundToPixel(h * (1 - y))});
}

void TFrameColorPage::SetRGB(TColor color) {
  // RGB fractions are set directly. HSB and HSL go through their own setters, which end in
  // SetComponents.
  switch (Model()) {
    case kColorModelRGB:
      SetComponents(ColorRed(color) / 255.0, ColorGreen(color) / 255.0, ColorBlue(color) / 255.0);
      break;
    case kColorModelHSB: {
      const THSB hsb = ColorToHSB(color);
      SetHSB(hsb.Hue, hsb.Saturation, hsb.Brightness);
      break;
    }
    default: {
      const THSL hsl = ColorToHSL(color);
      SetHSL(hsl.Hue, hsl.Saturation, hsl.Lightness);
      break;
    }
  }
}

void TFrameColorPage::SetHSB(double hue, double saturation, double brightness) {
  switch (Model()) {
    // A negative hue (none) becomes 0, and degrees become a fraction, e.g. 90 gives 0.25.
    case kColorModelHSB: SetComponents(std::max(hue, 0.0) / 360, saturation, brightness); break;
    case kColorModelRGB: SetRGB(HSBToColor(hue, saturation, brightness)); break;
    default: {
      // Saturation and lightness are found through an RGB colour, but the caller's hue is passed
      // on rather than the converted one.
      const THSL hsl = ColorToHSL(HSBToColor(hue, saturation, brightness));
      SetHSL(hue, hsl.Saturation, hsl.Lightness);
      break;
    }
  }
}

void TFrameColorPage::SetHSL(double hue, double saturation, double lightness) {
  switch (Model()) {
    case kColorModelHSL: SetComponents(std::max(hue, 0.0) / 360, saturation, lightness); break;
    case kColorModelRGB: SetRGB(HSLToColor(hue, saturation, lightness)); break;
    default: {
      const THSB hsb = ColorToHSB(HSLToColor(hue, saturation, lightness));
      SetHSB(hue, hsb.Saturation, hsb.Brightness);
      break;
    }
  }
}

bool TFrameColorPage::Pick(bool hueZeroAtTop, TColorFieldPick& pick) {
  const double w = fField->Width(), h = fField->Height();
  // The pick fails when the field has no area.
  if (w <= 0 || h <= 0) return false;
  const TPoint caret = fCaret->CaretPoint();
  // Caret fractions use the full field size with y flipped, and the bar gives the third component
  // as 1 - value.
  double barComponent = 1 - fBar->Value();
  // On a hue page with the bar at the very top, 1 - value would be hue fraction 1. With
  // hueZeroAtTop set it becomes 0, so GetColor reads hue 0 there while GetHSB keeps 360.
  if (hueZeroAtTop && Mode() == kColorModeHue && fBar->Value() == 0) barComponent = 0;
  return ColorFieldPick(Model(), Mode(), caret.X / w, 1 - caret.Y / h, barComponent, pick);
}

TColor TFrameColorPage::GetColor() {
  TColorFieldPick pick{};
  // With no field area the result is opaque black; otherwise the pick's top byte is forced on.
  if (!Pick(true, pick)) return 0xFF000000u;
  return pick.Color | 0xFF000000u;
}

THSB TFrameColorPage::GetHSB() {
  TColorFieldPick pick{};
  // A hue of -1 marks a failed pick.
  if (!Pick(false, pick)) return {-1, 0, 0};
  return pick.HSB;
}

void TFrameColorPage::SetColorManaged(bool value) {
  // An unchanged value does nothing; otherwise the field and the strip get the same flag.
  if (value == (fColorManaged != 0)) return;
  fColorManaged = value ? 1 : 0;
  fField->SetColorManaged(value);
  fStrip->SetColorManaged(value);
}

void TFrameColorPage::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameControl::HandleEvent(sender, eventId, data);
  // Only change events count, and none while SetComponents is moving the parts.
  if (eventId != kCtlChanged || fUpdateDepth > 0) return;
  if (sender == fBar) {
    const double value = fBar->Value();
    switch (Mode()) {
      // In hue mode a bar at 0 gives bar value 0 rather than 1, so the top of the hue bar is hue
      // 0.
      case kColorModeHue: fField->SetBarValue(value <= 0 ? 0 : 1 - value); break;
      // A lightness field keeps bar value 0.5; only the bar moves.
      case kColorModeLightness: break;
      default: fField->SetBarValue(1 - value); break;
    }
    Changed(nullptr);
  } else if (sender == fCaret) {
    const TPoint caret = fCaret->CaretPoint();
    const double w = fField->Width(), h = fField->Height();
    // In saturation mode every caret move resets the strip to 1 and 1. Brightness and lightness
    // modes give the strip the caret fractions. RGB and hue modes leave the strip as it is.
    if (Mode() == kColorModeSaturation) {
      fStrip->SetFirstComponent(1);
      fStrip->SetSecondComponent(1);
    } else if ((Mode() == kColorModeBrightness || Mode() == kColorModeLightness) && w > 0 && h > 0) {
      fStrip->SetFirstComponent(caret.X / w);
      fStrip->SetSecondComponent(1 - caret.Y / h);
    }
    Changed(nullptr);
  }
}

}  // namespace tamrel
