/*
 * Draws the standard scroll bar from the "scroll" style section, with two arrow areas at the ends,
 * a track between them and a child TStyledThumb. LayoutBar places the thumb from Position and
 * PageSize. ThumbDragged clamps a drag to the track and turns it back into a position.
 * fLayoutGuard keeps these two from moving the thumb against each other. A left press on an arrow
 * or the track steps the position at once. Frame ticks then repeat the step after a delay, until
 * the button is released, the pointer leaves the pressed part, or paging brings the thumb under
 * the pointer. Paint fills the track and draws both arrows over the style's "disabled" box
 * pictures.
 */
#include "controls/standard/kxStyledScrollBar.h"

#include <cmath>

#include "core/time/kxClock.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// Drops the cached arrow icons for every direction and colour state.
void TScrollStyle::Cleanup() {
  for (auto& row : fArrowIcons)
    for (TRef<TImage>& icon : row) icon.Reset();
  TCustomStyle::Cleanup();
}

void TScrollStyle::ReadMetrics() { Thickness = ScaledMetric(kThickness, Scale()); }

int32_t TScrollStyle::ArrowSide() const noexcept {
  // The side is about half the thickness, with the same parity so that the arrow centres exactly.
  // Thickness 17 gives round(8.5) = 8, then 9; thickness 16 gives 8.
  auto side = static_cast<int32_t>(std::nearbyint(Thickness / 2.0));
  if ((side & 1) != (Thickness & 1)) ++side;
  return side;
}

TImage* TScrollStyle::GetArrowIcon(int32_t direction, int32_t colorState) {
  // Colour states run from 0 to 2. 0 is the full ramp colour, 1 is the store's "selcolor" with a
  // grey default, and 2 is the half ramp colour.
  if (colorState < 0 || colorState > 2) return nullptr;
  // Only the low two bits pick the cache row, so any direction maps to one of four.
  direction &= 3;
  TRef<TImage>& icon = fArrowIcons[direction][colorState];
  if (icon) return icon.Get();
  TColor color = 0;
  switch (colorState) {
    case 1: color = Store()->GetColor(u"selcolor", MakeColor(128, 128, 128, 255)); break;
    case 2: color = Store()->RampColor(0.5f); break;
    default: color = Store()->RampColor(1); break;
  }
  const int32_t side = ArrowSide();
  // "Arrow" points right unrotated.
  icon = Store()->GetVectorIcon(u"Arrow", side, side, color, direction * 90 - 180);
  return icon.Get();
}

TScrollStyle* GetScrollStyle(TFrameControl* control) { return FindOrMakeStyle<TScrollStyle>(control, u"scroll"); }

// --- Scroll bar ---

namespace {

// The delay before the first repeat, counted from the press (400 + 50).
constexpr int64_t kFirstRepeatDelay = 400;
// The shortest time between two repeats.
constexpr int64_t kRepeatInterval = 50;

// Moves a counter for a scope and back, also when a handler raises.
class TScrollCounterGuard {
public:
  explicit TScrollCounterGuard(int32_t& counter, int32_t delta = 1) noexcept : fCounter(counter), fDelta(delta) {
    fCounter += fDelta;
  }
  ~TScrollCounterGuard() { fCounter -= fDelta; }
  TScrollCounterGuard(const TScrollCounterGuard&) = delete;
  TScrollCounterGuard& operator=(const TScrollCounterGuard&) = delete;

private:
  // A reference, so the counter itself changes and is restored, not a copy.
  int32_t& fCounter;
  int32_t fDelta;
};

// Half-open, as the other hit tests: the right and bottom edges are outside.
bool InRect(const TRect& r, int32_t x, int32_t y) noexcept {
  return x >= r.Left && x < r.Right && y >= r.Top && y < r.Bottom;
}

}  // namespace

TStyledScrollBar::TStyledScrollBar(TDrawFrame* frame, int32_t kind) : TFrameScrollBar(frame, kind) {
  fStyle = GetScrollStyle(this);
  {
    // DefaultAcceptsWheel is one lower only while the thumb is being made, and the guard restores
    // it when the block ends.
    TScrollCounterGuard noWheel(DefaultAcceptsWheel, -1);
    fThumb = new TStyledThumb(NewChildFrame(), fStyle);
  }
  // The bar's list holds the thumb.
  TRefObject::DropReference(fThumb);
  // Every drag of the thumb passes through ThumbDragged before the thumb moves.
  fThumb->DragHook = TThumbDragHook::Bind<&TStyledScrollBar::ThumbDragged>(this);
  SetSize(Width(), Height());
  LayoutBar();
}

TFrameScrollBar* NewStyledScrollBar(TDrawFrame* frame, int32_t kind, const TByteString& name) {
  auto* bar = new TStyledScrollBar(frame, kind);
  bar->SetNameText(name);
  return bar;
}

// The thumb is held by the bar's child list and is only unlinked here; the arrow box pictures are
// the bar's own references.
void TStyledScrollBar::Cleanup() {
  for (TRef<TStageView>& box : fArrowBoxes) box.Reset();
  fThumb = nullptr;
  TFrameScrollBar::Cleanup();
}

int32_t TStyledScrollBar::Thickness() const noexcept {
  // Without a style, the plain bar's thickness is used.
  return fStyle ? fStyle->Thickness : TFrameScrollBar::kThickness;
}

TRect TStyledScrollBar::AlongRect(int32_t start, int32_t end) const noexcept {
  const int32_t across = Thickness();
  return Vertical() ? MakeRect(0, start, across, end) : MakeRect(start, 0, end, across);
}

// Along the bar, the arrows take t at each end. The track parts overlap the arrows and the thumb
// by half a thickness. With t = 16, length 200 and the thumb at 40..80, the first arrow is 0..16,
// the second 184..200, track-before 8..48 and track-after 72..192. Without a thumb, both track
// parts start from t.
TRect TStyledScrollBar::GetPartRect(int32_t part) {
  const int32_t t = Thickness();
  const int32_t h = t / 2;
  const int32_t length = Length();
  int32_t thumbStart = t;
  int32_t thumbEnd = t;
  if (fThumb) {
    const TRect thumb = fThumb->GetBounds();
    thumbStart = Vertical() ? thumb.Top : thumb.Left;
    thumbEnd = Vertical() ? thumb.Bottom : thumb.Right;
  }
  switch (part) {
    case kScrollPartFirstArrow: return AlongRect(0, t);
    case kScrollPartSecondArrow: return AlongRect(length - t, length);
    case kScrollPartTrackBefore: return AlongRect(t - h, thumbStart + h);
    case kScrollPartTrackAfter: return AlongRect(thumbEnd - h, length - t + h);
    default: return kZeroRect;
  }
}

void TStyledScrollBar::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameScrollBar::ConstrainSize(width, height);
  if (!fStyle) return;
  // Only the cross size is forced, to the style's thickness; the length stays as given.
  if (Vertical())
    width = fStyle->Thickness;
  else
    height = fStyle->Thickness;
}

void TStyledScrollBar::LayoutBar() {
  // The repaint is asked for even when layout is skipped.
  RequestRedraw();
  // While ThumbDragged sets the position, the guard keeps the thumb where the drag put it.
  if (fLayoutGuard || !fThumb) return;
  TScrollCounterGuard guard(fLayoutGuard);
  const int32_t t = Thickness();
  const int32_t length = Length();
  // For example, with t = 16, length 200, PageSize 0.25 and Position 0.5: the thumb is max(16,
  // round(168 x 0.25)) = 42 long and starts at 16 + round(126 x 0.5) = 79, so it spans 79..121.
  const int32_t thumbLength =
      std::max(t, static_cast<int32_t>(std::nearbyint((length - 2 * t) * PageSize())));
  const int32_t start = t + static_cast<int32_t>(std::nearbyint((length - thumbLength - 2 * t) * Position()));
  fThumb->SetBoundsRect(AlongRect(start, start + thumbLength));
}

void TStyledScrollBar::ThumbDragged(int32_t& x, int32_t& y) {
  const int32_t t = Thickness();
  const int32_t length = Length();
  const int32_t thumbLength = fThumb ? (Vertical() ? fThumb->Height() : fThumb->Width()) : t;
  int32_t& along = Vertical() ? y : x;
  int32_t& across = Vertical() ? x : y;
  // Clamps the leading edge to the track between the arrows. With t = 16, length 200 and a
  // 42-pixel thumb, that is 16..142, and the cross coordinate is pinned to 0.
  if (along < t) along = t;
  if (along > length - thumbLength - t) along = length - thumbLength - t;
  across = 0;
  const int32_t track = length - thumbLength - 2 * t;
  // The inverse of LayoutBar's placement: along = 79 gives (79 - 16) / 126 = 0.5. A track with no
  // room gives 0.
  const double position = track > 0 ? static_cast<double>(along - t) / track : 0.0;
  // A drag reported during a layout is clamped but does not change the position.
  if (fLayoutGuard) return;
  // The thumb stays where the drag put it, not where the layout would.
  TScrollCounterGuard guard(fLayoutGuard);
  SetParams(true, position, PageSize());
}

int32_t TStyledScrollBar::HitPart(int32_t x, int32_t y) {
  // Points on the thumb report no part, so the thumb child gets those events and the bar does not
  // page under it.
  if (!TFrameControl::ContainsPoint(x, y)) return kScrollPartNone;
  if (fThumb) {
    const TPoint at = fThumb->GetPosition();
    if (fThumb->ContainsPoint(x - at.X, y - at.Y)) return kScrollPartNone;
  }
  // The parts are tested in their numeric order, so where the half-thickness overlap puts a point
  // in both an arrow and a track part, the lower-numbered part wins.
  for (int32_t part = kScrollPartFirstArrow; part <= kScrollPartTrackAfter; ++part)
    if (InRect(GetPartRect(part), x, y)) return part;
  return kScrollPartNone;
}

bool TStyledScrollBar::ContainsPoint(int32_t x, int32_t y) { return HitPart(x, y) != kScrollPartNone; }

int32_t TStyledScrollBar::MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) {
  // A wheel event that the bar does not accept reports no hit.
  if (!mouse || (mouse->Kind == kxDrawFrameUtils::kMouseWheel && !AcceptsWheel())) return 0;
  return HitPart(mouse->Pos.X, mouse->Pos.Y);
}

void TStyledScrollBar::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  // Not the plain bar's paging and dragging: only its event 11.
  TFrameControl::MouseEvent(mouse);
  if (!mouse || !IsEnabled()) return;
  // HitResult carries the part that MouseHitTest found for this event.
  const int32_t part = mouse->HitResult;
  int32_t pressed = fPressedPart;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseMove: {
      // fHot is a single flag shared by both arrows, so both light up together whenever the
      // pointer is over either one.
      const uint8_t hot = part == kScrollPartFirstArrow || part == kScrollPartSecondArrow ? 1 : 0;
      if (hot != fHot) {
        fHot = hot;
        RequestRedraw();
      }
      if (mouse->Captured && mouse->CaptureButton == kMouseButtonLeft) {
        fMousePos = mouse->Pos;
        // While dragging with the left button captured, repeating goes on only over the part where
        // the press began. Moving off stops it, and moving back starts it again with an immediate
        // step.
        pressed = part == mouse->CaptureHitResult ? part : kScrollPartNone;
      }
      break;
    }
    case kxDrawFrameUtils::kMouseDown:
      if (mouse->Button != kMouseButtonLeft || mouse->Captured) break;
      fMousePos = mouse->Pos;
      pressed = part;
      // The first repeat waits for this delay plus the repeat interval: a press at time T first
      // repeats once the clock passes T + 450.
      fNextStepTime = ClockMs() + kFirstRepeatDelay;
      break;
    case kxDrawFrameUtils::kMouseUp:
      if (mouse->Button == kMouseButtonLeft) pressed = kScrollPartNone;
      break;
    default:
      break;
  }
  // Every change of the pressed part, including back to none, goes through SetPressedPart, which
  // keeps the tick requests balanced.
  SetPressedPart(pressed);
}

void TStyledScrollBar::SetPressedPart(int32_t part) {
  if (part == fPressedPart) return;
  // Ends the old part's tick request before a new part takes its own.
  if (fPressedPart != kScrollPartNone) {
    ReleaseTicks();
    RequestRedraw();
  }
  fPressedPart = part;
  if (part == kScrollPartNone) return;
  RequestTicks();
  RequestRedraw();
  // The first step happens at once on the press, and repeats only follow after the delay.
  StepPressedPart();
}

void TStyledScrollBar::StepPressedPart() {
  if (fPressedPart == kScrollPartTrackBefore || fPressedPart == kScrollPartTrackAfter) RequestRedraw();
  switch (fPressedPart) {
    case kScrollPartFirstArrow: SetParams(true, Position() - SmallStep(), PageSize()); break;
    case kScrollPartSecondArrow: SetParams(true, Position() + SmallStep(), PageSize()); break;
    case kScrollPartTrackBefore: SetParams(true, Position() - LargeStep(), PageSize()); break;
    case kScrollPartTrackAfter: SetParams(true, Position() + LargeStep(), PageSize()); break;
    default: return;
  }
  if (fPressedPart <= kScrollPartNone) return;
  // Paging stops once the thumb reaches the mouse.
  bool repeats = InRect(GetPartRect(fPressedPart), fMousePos.X, fMousePos.Y);
  if (repeats && fThumb) {
    const TPoint at = fThumb->GetPosition();
    repeats = !fThumb->ContainsPoint(fMousePos.X - at.X, fMousePos.Y - at.Y);
  }
  if (repeats) return;
  ReleaseTicks();
  RequestRedraw();
  // Cleared directly rather than through SetPressedPart, since the tick request has just been
  // released here.
  fPressedPart = kScrollPartNone;
}

void TStyledScrollBar::RequestTicks() {
  // One pending tick serves every request.
  if (fTickRequests++ == 0 && fInTick == 0) RequestFrameTick();
}

void TStyledScrollBar::ReleaseTicks() {
  // Never goes below zero, so an extra release cannot make later requests skip asking for a tick.
  if (fTickRequests > 0) --fTickRequests;
}

void TStyledScrollBar::FrameTick() {
  if (fTickRequests > 0) {
    {
      TScrollCounterGuard inTick(fInTick);
      const int64_t now = ClockMs();
      // Steps once more than the interval has passed since the last step: with the last step at
      // 1000 ms, the next comes at the first tick after 1050.
      if (fPressedPart > kScrollPartNone && now - fNextStepTime > kRepeatInterval) {
        fNextStepTime = now;
        StepPressedPart();
      }
    }
    // Keeps ticking only while some request is still open; a step that ended the press has already
    // released its request.
    if (fTickRequests > 0) RequestFrameTick();
  }
  TFrameScrollBar::FrameTick();
}

void TStyledScrollBar::MouseLeave() {
  TFrameScrollBar::MouseLeave();
  if (!fHot) return;
  fHot = 0;
  RequestRedraw();
}

void TStyledScrollBar::EnabledChanged() {
  // A disabled bar stops a repeat in progress.
  if (!IsEnabled()) SetPressedPart(kScrollPartNone);
  RequestRedraw();
  TFrameScrollBar::EnabledChanged();
}

void TStyledScrollBar::PaintArrow(TDrawSurface* surface, int32_t part) {
  const TRect rect = GetPartRect(part);
  const int32_t width = rect.Right - rect.Left;
  const int32_t height = rect.Bottom - rect.Top;
  TRef<TStageView>& box = fArrowBoxes[part - kScrollPartFirstArrow];
  // The "disabled" box picture is rebuilt only when the arrow's size changes.
  if (!box || box->KeyWidth() != width || box->KeyHeight() != height)
    fStyle->ReplaceBoxImage(box, u"disabled", width, height);
  if (box) box->PaintAt(surface, rect.Left, rect.Top, box->Rect());

  const bool first = part == kScrollPartFirstArrow;
  const int32_t direction = Vertical() ? (first ? kArrowUp : kArrowDown) : (first ? kArrowLeft : kArrowRight);
  // The arrow uses colour state 0 only when the bar is enabled and hot, and the half-ramp state 2
  // otherwise; colour state 1 is not used here.
  TImage* icon = fStyle->GetArrowIcon(direction, IsEnabled() && fHot ? 0 : 2);
  if (!icon) return;
  const TPoint size = icon->Params().Size;
  int32_t x = rect.Left + (width - size.X) / 2;
  int32_t y = rect.Top + (height - size.Y) / 2;
  // A pressed arrow is drawn one pixel down and to the right.
  if (part == fPressedPart) {
    ++x;
    ++y;
  }
  // Nudged one pixel the way it points.
  const auto nudge = static_cast<int32_t>(std::nearbyint(fStyle->Scale()));
  switch (direction) {
    case kArrowLeft: x -= nudge; break;
    case kArrowUp: y -= nudge; break;
    case kArrowRight: x += nudge; break;
    default: y += nudge; break;
  }
  surface->DrawImage(icon, {x, y}, {x + size.X, y + size.Y}, x, y);
}

void TStyledScrollBar::Paint(TDrawSurface* surface) {
  if (!surface || !fStyle) return;
  TControlStyles* styles = GetStyles();
  // Without window styles, the track is filled with a fixed fallback colour.
  const TColor background = styles ? styles->DefaultBackground : 0xFFFFFFFFu;
  for (int32_t part : {kScrollPartTrackBefore, kScrollPartTrackAfter}) {
    const TRect r = GetPartRect(part);
    // An empty track part, for example when the thumb touches an arrow's overlap, is not filled.
    if (r.Right > r.Left && r.Bottom > r.Top) surface->FillRect({r.Left, r.Top}, {r.Right, r.Bottom}, background);
  }
  PaintArrow(surface, kScrollPartFirstArrow);
  PaintArrow(surface, kScrollPartSecondArrow);
  // Records the pressed part, hot flag and enabled flag that this paint showed.
  fPressedPartPainted = fPressedPart;
  fHotPainted = fHot;
  fEnabledPainted = IsEnabled() ? 1 : 0;
}

// Once this runs, ScrollBarFactory builds styled scroll bars; FinalizeStyledScrollBar clears it
// again.
void InitializeStyledScrollBar() { ScrollBarFactory = TScrollBarFactory::Of<&NewStyledScrollBar>(); }
void FinalizeStyledScrollBar() { ScrollBarFactory = {}; }

}  // namespace tamrel
