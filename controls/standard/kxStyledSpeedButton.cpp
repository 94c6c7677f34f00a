/*
 * Implements the styled tool button. TSpeedButtonStyle reads the "spdbtn" section's scaled sizes
 * and margins and converts between caption size and button size in both directions. The button
 * picks a state name from its enabled, down, pressed and hot flags, fetches that state's box
 * picture lazily at the current size, and lays its caption child inside the margins. Mouse input
 * goes through PartAt, which first tests the section's "hittest" box image and then splits off the
 * rightmost DropWidth pixels as the drop-down part. Size changes, state changes and caption events
 * drop cached pictures or lay the caption out again, so the next paint rebuilds them.
 */
#include "controls/standard/kxStyledSpeedButton.h"

#include <algorithm>

#include "imaging/images/kxImage.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

namespace {

// Indices into Margins, in the left, top, right, bottom order that ReadMetrics fills them.
constexpr int32_t kSpeedLeft = 0;
constexpr int32_t kSpeedTop = 1;
constexpr int32_t kSpeedRight = 2;
constexpr int32_t kSpeedBottom = 3;

}  // namespace

// --- Style ---

void TSpeedButtonStyle::Cleanup() {
  // The icons are sized from this style's metrics, so they are released with it and made again on
  // next use.
  for (TRef<TImage>& icon : fDropIcons) icon.Reset();
  TCustomStyle::Cleanup();
}

void TSpeedButtonStyle::ReadMetrics() {
  // A missing entry falls back to the class default before scaling.
  DefWidth = ScaledMetric(ReadSectionNumber(Item(), u"def_w", 0, kDefaultSide), Scale());
  DefHeight = ScaledMetric(ReadSectionNumber(Item(), u"def_h", 0, kDefaultSide), Scale());
  DropWidth = ScaledMetric(ReadSectionNumber(Item(), u"drop_w", 0, kDefaultDropWidth), Scale());
  // "content_marg" holds four values read by index, each falling back to kDefaultMargin when
  // missing.
  for (int32_t i = 0; i < 4; ++i)
    Margins[i] = static_cast<float>(ScaledMetric(ReadSectionNumber(Item(), u"content_marg", i, kDefaultMargin), Scale()));
}

TPoint TSpeedButtonStyle::MinSize(bool dropDown) const noexcept {
  return TPoint{DefWidth + (dropDown ? DropWidth : 0), DefHeight};
}

TPoint TSpeedButtonStyle::ContentToSize(int32_t captionWidth, int32_t captionHeight, bool dropDown) const noexcept {
  // The margin sums are truncated after adding. Example: caption 40x14, margins 5 each, drop-down
  // width 16 gives 40+10+16 = 66 by 14+10 = 24.
  return TPoint{captionWidth + static_cast<int32_t>(Margins[kSpeedLeft] + Margins[kSpeedRight]) + (dropDown ? DropWidth : 0),
                captionHeight + static_cast<int32_t>(Margins[kSpeedTop] + Margins[kSpeedBottom])};
}

TRect TSpeedButtonStyle::CaptionRect(const TPoint& size, bool dropDown) const noexcept {
  const auto left = static_cast<int32_t>(Margins[kSpeedLeft]);
  const auto top = static_cast<int32_t>(Margins[kSpeedTop]);
  const auto across = static_cast<int32_t>(Margins[kSpeedLeft] + Margins[kSpeedRight]);
  const auto down = static_cast<int32_t>(Margins[kSpeedTop] + Margins[kSpeedBottom]);
  // Inverse of ContentToSize. Example: size 66x24, margins 5, DropWidth 16 gives left 5, top 5,
  // right 66-10-16+5 = 45, bottom 24-10+5 = 19, a 40x14 caption area.
  return MakeRect(left, top, size.X - across - (dropDown ? DropWidth : 0) + left, size.Y - down + top);
}

TImage* TSpeedButtonStyle::GetDropIcon(int32_t index) {
  // Only 0 and 1 name icons; any other index yields null, which callers skip.
  if (index < 0 || index > 1) return nullptr;
  TRef<TImage>& icon = fDropIcons[index];
  if (!icon)
    icon = Store()->GetVectorIcon(index == 0 ? u"DropDown" : u"DropDownSep", DropWidth, DefHeight,
                                  Store()->RampColor(1), 0);
  return icon.Get();
}

TSpeedButtonStyle* GetSpeedButtonStyle(TFrameControl* control) {
  return FindOrMakeStyle<TSpeedButtonStyle>(control, u"spdbtn");
}

// --- Button ---

TStyledSpeedButton::TStyledSpeedButton(TDrawFrame* frame) : TFrameSpeedButton(frame) {
  // UpdateState returns early without a style, so the style must be set before it picks the first
  // state.
  fStyle = GetSpeedButtonStyle(this);
  UpdateState();
  // A new button starts at its minimum size.
  ApplySize();
}

TFrameSpeedButton* NewStyledSpeedButton(TDrawFrame* frame, const TByteString& name) {
  auto* button = new TStyledSpeedButton(frame);
  button->SetNameText(name);
  return button;
}

void TStyledSpeedButton::Cleanup() {
  fHitRegion.Reset();
  fBoxImage.Reset();
  fCurrentState = nullptr;
  fCaption = nullptr;
  TFrameSpeedButton::Cleanup();
}

UString TStyledSpeedButton::ChooseStateName() {
  // A flat button gets an empty name when disabled or idle, which selects no state, so no box is
  // painted.
  if (!IsEnabled()) return Flat() ? UString() : UString(u"disabled");
  // Down wins over everything. A press shows "down" only while the pointer is still hot, otherwise
  // "hot".
  if (Down() || (fMousePressed && fHot)) return u"down";
  if (fHot || fMousePressed) return u"hot";
  return Flat() ? UString() : UString(u"def");
}

void TStyledSpeedButton::UpdateState() {
  if (!fStyle) return;
  fStateName = ChooseStateName();
  TStyleState* state = fStateName.empty() ? nullptr : fStyle->GetState(fStateName);
  // The same state means the same box, so redraw and relayout are skipped.
  if (state == fCurrentState) return;
  fCurrentState = state;
  // GetPaintRect rebuilds the box at the current size.
  fBoxImage.Reset();
  RequestRedraw();
  LayoutCaption();
}

void TStyledSpeedButton::LayoutCaption() {
  if (!fCaption || !fStyle) {
    Baseline = -1;
    return;
  }
  const TRect rect = fStyle->CaptionRect(TPoint{Width(), Height()}, DropDown());
  fCaption->SetBoundsRect(rect);
  // The caption's baseline in button coordinates, or -1 when the caption has none.
  Baseline = fCaption->Baseline >= 0 ? fCaption->Baseline + rect.Top : -1;
}

TStageView* TStyledSpeedButton::CurrentHitRegion() {
  // Rebuilt only when missing or when its key size differs from the button's; Resized also drops
  // it.
  if (fStyle && (!fHitRegion || fHitRegion->KeyWidth() != Width() || fHitRegion->KeyHeight() != Height()))
    fHitRegion = fStyle->GetBoxImage(u"hittest", Width(), Height());
  return fHitRegion.Get();
}

int32_t TStyledSpeedButton::PartAt(int32_t x, int32_t y) {
  TStageView* region = CurrentHitRegion();
  if (!region || !region->HitTest(x, y)) return 0;
  // Inside the region, the rightmost DropWidth pixels are the drop-down part. Example: width 66,
  // DropWidth 16 makes x >= 50 part 2.
  return DropDown() && fStyle && x >= Width() - fStyle->DropWidth ? kSpeedPartDropDown : kSpeedPartMain;
}

void TStyledSpeedButton::SetHot(bool hot) {
  if (hot == Hot()) return;
  fHot = hot ? 1 : 0;
  UpdateState();
}

void TStyledSpeedButton::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TFrameSpeedButton::HandleEvent(sender, eventId, data);
  // Only events from the caption, to which GetCaption subscribed, resize and relayout; other
  // senders are left to the base class.
  if (!fCaption || sender != fCaption) return;
  // Text, pictures or children of the caption changed.
  ApplySize();
  LayoutCaption();
}

TPoint TStyledSpeedButton::DropIconPos(TImage* icon) const {
  const int32_t dropWidth = fStyle->DropWidth;
  // Centres the icon in the right-hand drop-down column. Example: width 66, height 24, DropWidth
  // 16, icon 8x8 gives x = (16-8)/2+50 = 54 and y = 8.
  return TPoint{(dropWidth - icon->Params().Size.X) / 2 + Width() - dropWidth, (Height() - icon->Params().Size.Y) / 2};
}

void TStyledSpeedButton::GetPaintRect(TRect& rect) {
  TFrameSpeedButton::GetPaintRect(rect);
  // The box is built here so Paint can reuse it; a button with a zero-sized side gets none.
  if (fCurrentState && !fBoxImage && Width() > 0 && Height() > 0)
    fBoxImage = fCurrentState->GetBoxImage(Width(), Height());
  // The paint rectangle grows to the box picture's rect, which can reach past the button.
  if (fBoxImage) ExtendRect(rect, fBoxImage->Rect());
  if (DropDown() && fStyle) {
    if (TImage* icon = fStyle->GetDropIcon(0)) {
      const TPoint at = DropIconPos(icon);
      ExtendRect(rect, MakeRect(at.X, at.Y, at.X + icon->Params().Size.X, at.Y + icon->Params().Size.Y));
    }
  }
}

void TStyledSpeedButton::Paint(TDrawSurface* surface) {
  if (fBoxImage) fBoxImage->PaintAt(surface, 0, 0, fBoxImage->Rect());
  if (!DropDown() || !fStyle) return;
  // While hot, the separator icon (index 1) is drawn over the plain arrow.
  for (int32_t index = 0; index < (fHot ? 2 : 1); ++index) {
    if (TImage* icon = fStyle->GetDropIcon(index)) {
      const TPoint at = DropIconPos(icon);
      surface->DrawImage(icon, at, TPoint{at.X + icon->Params().Size.X, at.Y + icon->Params().Size.Y}, at.X, at.Y);
    }
  }
}

int32_t TStyledSpeedButton::MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse) return 0;
  // Wheel events fall through to what lies below unless the button accepts them.
  if (mouse->Kind == kxDrawFrameUtils::kMouseWheel && !AcceptsWheel()) return 0;
  return PartAt(mouse->Pos.X, mouse->Pos.Y);
}

void TStyledSpeedButton::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameSpeedButton::MouseEvent(mouse);
  if (!mouse || !IsEnabled()) return;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseMove:
      SetHot(PartAt(mouse->Pos.X, mouse->Pos.Y) != 0);
      break;
    case kxDrawFrameUtils::kMouseDown: {
      // Only uncaptured left presses start a press.
      if (mouse->Button != kMouseButtonLeft || mouse->Captured) break;
      const int32_t part = PartAt(mouse->Pos.X, mouse->Pos.Y);
      if (DropDown() && part == kSpeedPartDropDown) {
        // The drop-down part acts at once and never toggles.
        DropDownClick();
        break;
      }
      // Set directly because the press must count as hot even when no move came first.
      fHot = part != 0 ? 1 : 0;
      if (!fHot) break;
      fMousePressed = 1;
      // Only tab-stop buttons take focus on a press.
      if (TabStop()) TakeFocus();
      UpdateState();
      break;
    }
    case kxDrawFrameUtils::kMouseUp:
      // A release counts only for a press this button took.
      if (mouse->Button != kMouseButtonLeft || !fMousePressed) break;
      fMousePressed = 0;
      UpdateState();
      // fHot, kept up to date by moves, decides whether the release is a click, so releasing off
      // the button cancels it.
      if (fHot) DoClick();
      break;
    default:
      break;
  }
}

void TStyledSpeedButton::MouseLeave() {
  TFrameSpeedButton::MouseLeave();
  SetHot(false);
}

void TStyledSpeedButton::EnabledChanged() {
  // Dropping the press here means a release after re-enabling does not click.
  if (!IsEnabled()) fMousePressed = 0;
  TFrameSpeedButton::EnabledChanged();
  BroadcastStyleChange();
  UpdateState();
}

void TStyledSpeedButton::ConstrainSize(int32_t& width, int32_t& height) {
  // FreeSize skips every style constraint; the base class still applies its own.
  if (!FreeSize() && fStyle) {
    if (AutoWidth() || AutoHeight()) {
      TFrameCaption* caption = GetCaption();
      const int32_t captionWidth = caption->GetWidth();
      const TPoint content = fStyle->ContentToSize(captionWidth, caption->GetHeight(), DropDown());
      // Auto sides follow the caption plus margins and are then raised to the style minimum.
      // Example: an auto-width caption 10 wide with margins 5 gives 20, raised to a DefWidth of
      // 32.
      if (AutoWidth()) width = content.X;
      if (AutoHeight()) height = content.Y;
    }
    const TPoint minimum = fStyle->MinSize(DropDown());
    width = std::max(width, minimum.X);
    height = std::max(height, minimum.Y);
  }
  TFrameSpeedButton::ConstrainSize(width, height);
}

void TStyledSpeedButton::Resized() {
  // Both cached pictures depend on the size.
  fHitRegion.Reset();
  fBoxImage.Reset();
  LayoutCaption();
  RequestRedraw();
  TFrameSpeedButton::Resized();
}

void TStyledSpeedButton::GetFontParams(TFontParams& font) {
  TFrameSpeedButton::GetFontParams(font);
  ApplyDisabledTextColor(this, font);
}

bool TStyledSpeedButton::ContainsPoint(int32_t x, int32_t y) { return PartAt(x, y) != 0; }

void TStyledSpeedButton::SetFreeSize(bool value) {
  if (value == FreeSize()) return;
  TFrameSpeedButton::SetFreeSize(value);
  ApplySize();
}

void TStyledSpeedButton::SetFlat(bool value) {
  if (value == Flat()) return;
  TFrameSpeedButton::SetFlat(value);
  UpdateState();
}

void TStyledSpeedButton::DownChanged() {
  UpdateState();
  TFrameSpeedButton::DownChanged();
}

void TStyledSpeedButton::DropDownChanged() {
  ApplySize();
  LayoutCaption();
  RequestRedraw();
}

TFrameCaption* TStyledSpeedButton::GetCaption() {
  if (fCaption) return fCaption;
  // The caption lives on a new child frame of the button.
  auto* caption = NewFrameCaption(NewChildFrame(), TByteString());
  // The child list holds the caption.
  TRefObject::DropReference(caption);
  fCaption = caption;
  caption->SetShowEllipsis(true);
  caption->SetAlignment(kCaptionAlignCentre);
  TEventsWithTags* events = GetEvents(caption);
  // These three events reach HandleEvent, which sizes and lays the button out again.
  for (int32_t code : {kCtlChanged, kCtlChildAdded, kCtlChildRemoved}) events->Subscribe(code, this);
  LayoutCaption();
  return caption;
}

// Finalize clears the hook set here.
void InitializeStyledSpeedButton() { SpeedButtonFactoryHook = TSpeedButtonFactory::Of<&NewStyledSpeedButton>(); }
void FinalizeStyledSpeedButton() { SpeedButtonFactoryHook = {}; }

}  // namespace tamrel
