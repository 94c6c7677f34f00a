/*
 * Builds two drawn controls: a media button that paints one frame of a picture strip, and a
 * tracker whose thumb slides along a rounded track. The factory functions load built-in pictures
 * and redraw them as nine-patches where the window scale asks for it. They then pass the result to
 * SetImage or SetThumb, which either take over the caller's reference or add one of their own. The
 * button draws frame 0 or 1 as its background and frame glyph + 2 over it, keeping press and hover
 * in one-byte flags driven by mouse events. The tracker keeps a position in 0..1 and maps it to a
 * pixel or sub-pixel step over the width left beside the thumb. It reports moves through Changed,
 * with fDragging set on every report that is not final.
 */
#include "controls/media/kxFrameMediaControls.h"

#include <algorithm>
#include <cmath>
#include <string_view>

#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/embedded/EmbeddedPictureData.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/input/kxInputTypes.h"
#include "ui/ninepatch/kxNinePatchUtils.h"
#include "ui/styles/kxCommFrameIcons.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// Two background frames followed by the four glyphs of the small strip.
constexpr int32_t kSmallStripFrames = 6;
// The large strip's frame count is its width divided by this, at least 1.
constexpr int32_t kLargeFrameWidth = 22;
// Insets of the nine-patches that scale strips and thumbs.
constexpr int32_t kPatchInset = 3;
// Unscaled height of the track bar; GetHeight never returns less than its scaled value.
constexpr int32_t kTrackHeight = 6;

// Wraps the embedded bytes in a string_view for the loader; the name is only passed through to
// LoadImageFromData.
TRef<TImage> LoadBuiltInPicture(TEmbeddedPicture picture, const UString& name) {
  const auto data = EmbeddedPictureData(picture);
  return LoadImageFromData(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()), name);
}

// A null picture measures as zero, so callers can size against a missing thumb or strip.
TPoint SizeOf(const TImage* image) { return image ? image->Params().Size : kZeroPoint; }

bool SameSize(const TPoint& a, const TPoint& b) noexcept { return a.X == b.X && a.Y == b.Y; }

// std::nearbyint follows the current rounding mode, which by default sends halves to the even
// neighbour: 28.5 becomes 28 and 29.5 becomes 30.
int32_t RoundToInt(double value) { return static_cast<int32_t>(std::nearbyint(value)); }

// Null when the control has no styles, and callers then skip recolouring or fall back to a fixed
// colour.
TStylesStore* StoreOf(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  return styles ? styles->Store() : nullptr;
}

// Without styles the scale is 1, so NewFrameMediaButton keeps the strip unscaled.
double MediaWindowScaleX(TFrameControl* control) {
  TControlStyles* styles = control->GetStyles();
  return styles ? styles->ScaleX : 1.0;
}

// Sets a byte flag for the life of the scope, so that a throwing listener
// leaves it cleared.
class TMediaFlagScope {
public:
  // The flag is set to 1 and later to 0 rather than saved and restored; its one user enters with
  // the flag already at 0.
  explicit TMediaFlagScope(uint8_t& flag) : fFlag(flag) { fFlag = 1; }
  ~TMediaFlagScope() { fFlag = 0; }
  TMediaFlagScope(const TMediaFlagScope&) = delete;
  TMediaFlagScope& operator=(const TMediaFlagScope&) = delete;

private:
  uint8_t& fFlag;
};

}  // namespace

// --- Scaled pictures ---

TRef<TImage> ScaleMediaStrip(TImage* strip, int32_t frameCount, double scale) {
  // Only strips backed by a direct bitmap can be sliced; a null strip or a frame count below 1
  // gives null.
  TDirectBitmap* source = strip ? strip->DirectBitmap() : nullptr;
  if (!source || frameCount < 1) return nullptr;
  // Integer division drops leftover columns: a 137-pixel strip of 6 frames gives w = 22, and the
  // last 5 columns are never drawn.
  const int32_t w = source->Width() / frameCount, h = source->Height();
  // With w = 19 and scale 1.5, 28.5 rounds to 28. Every frame gets the same rounded width, so the
  // frames stay evenly spaced in the target.
  const int32_t scaledW = RoundToInt(w * scale), scaledH = RoundToInt(h * scale);
  if (w < 1 || scaledW < 1 || scaledH < 1) return nullptr;
  // The target holds frameCount frames of the scaled width side by side, e.g. 6 x 28 = 168 pixels.
  TRef<TDirectBitmap> target = MakeRef<TDirectBitmap>(frameCount * scaledW, scaledH, FormatA8R8G8B8);
  TNinePatch patch;
  for (int32_t i = 0; i < frameCount; ++i) {
    // Each source frame becomes a nine-patch with 3-pixel borders, so corners keep their size and
    // only the middle stretches into the scaled frame.
    NinePatchAssignRect(patch, source, {i * w, 0}, {(i + 1) * w, h}, kPatchInset, kPatchInset, kPatchInset,
                        kPatchInset);
    NinePatchDraw(target.Get(), MakeRect(i * scaledW, 0, (i + 1) * scaledW, scaledH), patch);
  }
  // The patch is reused for every frame and released once, after the last draw.
  NinePatchClear(patch);
  // Detach passes the bitmap's reference to the image, which takes ownership.
  return ImageFromBitmap(target.Detach(), true, u"mediastrip");
}

TRef<TImage> MakeTrackerThumb(double scale, float sx, float sy) {
  // The scale as a whole percentage: 1.4 gives 140.
  const int32_t p = RoundToInt(100.0 * scale);
  TEmbeddedPicture picture = TEmbeddedPicture::TrackerThumb150;
  int32_t base = 150;
  // Below 125 % the 100 % picture, from 125 to 149 the 125 % one, otherwise the 150 % one; 140
  // picks the 125 % picture.
  if (p < 125) {
    picture = TEmbeddedPicture::TrackerThumb100;
    base = 100;
  } else if (p < 150) {
    picture = TEmbeddedPicture::TrackerThumb125;
    base = 125;
  }
  TRef<TImage> thumb = LoadBuiltInPicture(picture, u"thumb.bmp");
  TDirectBitmap* bitmap = thumb ? thumb->DirectBitmap() : nullptr;
  // The picture is returned as loaded when it is at least as large as asked and no stretch is
  // wanted. A scale of 80 % therefore keeps the 100 % picture unshrunk, while 110 % is stretched.
  if (!bitmap || (base >= p && sx == 1.0f && sy == 1.0f)) return thumb;
  // The target size is the picture size times p / base times the stretch: a 20-pixel 100 % picture
  // at p = 110 and sx = 1 gives 2200 / 100 = 22, with the division truncating.
  const int32_t width = RoundToInt(static_cast<float>(bitmap->Width() * p) * sx) / base;
  const int32_t height = RoundToInt(static_cast<float>(bitmap->Height() * p) * sy) / base;
  TNinePatch patch;
  NinePatchAssign(patch, bitmap, kPatchInset, kPatchInset, kPatchInset, kPatchInset);
  // The single patch, with the 3-pixel insets, is stretched to width x height, so the thumb's
  // rounded corners keep their size.
  TRef<TImage> stretched = MakeNinePatchImage(width, height, {&patch, 1}, 1, u"thumb");
  NinePatchClear(patch);
  return stretched;
}

// --- Media button ---

TFrameMediaButton* NewFrameMediaButton(TDrawFrame* frame, int32_t kind) {
  // The new button is the caller's reference, and it is returned even when no strip could be
  // loaded.
  auto* button = new TFrameMediaButton(frame);
  const bool large = kind == kMediaButtonLarge;
  TRef<TImage> strip =
      LoadBuiltInPicture(large ? TEmbeddedPicture::MediaStripLarge : TEmbeddedPicture::MediaStripSmall, u"media.bmp");
  // Without a strip the button keeps whatever size it is given, because ConstrainSize only pins
  // the size while a strip is set.
  if (!strip) return button;
  const int32_t frameCount = large ? std::max(1, SizeOf(strip.Get()).X / kLargeFrameWidth) : kSmallStripFrames;
  const double scale = MediaWindowScaleX(button);
  // The tolerance keeps a scale that is 1 up to float noise from redrawing the strip; a failed
  // rescale keeps the unscaled strip.
  if (std::fabs(scale - 1.0) > 0.0001)
    if (TRef<TImage> scaled = ScaleMediaStrip(strip.Get(), frameCount, scale)) strip = std::move(scaled);
  // Detach hands the strip's reference to SetImage, which adopts it.
  button->SetImage(strip.Detach(), true, frameCount);
  return button;
}

void TFrameMediaButton::Cleanup() {
  // Releases the strip, and with it the disabled copy, before the base cleanup runs.
  SetImage(nullptr, false, 1);
  TFrameControl::Cleanup();
}

void TFrameMediaButton::SetImage(TImage* image, bool takeOwnership, int32_t frameCount) {
  // Adopt takes over the caller's reference; Share adds one, so the caller keeps its own.
  TRef<TImage> strip = takeOwnership ? TRef<TImage>::Adopt(image) : TRef<TImage>::Share(image);
  if (strip)
    if (TStylesStore* store = StoreOf(this)) strip = store->RecolorImage(std::move(strip));
  fImage = std::move(strip);
  // The half-alpha copy was made from the old strip; DisabledStrip rebuilds it from the new one on
  // demand.
  fDisabledStrip.Reset();
  fFrameCount = std::max(1, frameCount);
  // Requesting the current size runs ConstrainSize, which snaps the button to one frame of the new
  // strip.
  SetSize(Width(), Height());
  RequestRedraw();
}

int32_t TFrameMediaButton::FrameWidth() const noexcept {
  // Integer width of one frame, and 0 without a strip.
  return fImage ? SizeOf(fImage.Get()).X / fFrameCount : 0;
}

// The two background frames come first. Glyph 3 on a 6-frame strip uses frame 5, a glyph past the
// strip's end clamps to its last frame, and a glyph below -2 clamps to frame 0.
int32_t TFrameMediaButton::GlyphFrame() const noexcept { return std::clamp(fGlyph + 2, 0, fFrameCount - 1); }

void TFrameMediaButton::ConstrainSize(int32_t& width, int32_t& height) {
  // The base constraint runs first; a strip then overrides both values with one frame's size.
  TFrameControl::ConstrainSize(width, height);
  if (!fImage) return;
  width = FrameWidth();
  height = SizeOf(fImage.Get()).Y;
}

void TFrameMediaButton::SetGlyph(int32_t index) {
  // Setting the same glyph again skips the redraw.
  if (index == fGlyph) return;
  fGlyph = index;
  RequestRedraw();
}

void TFrameMediaButton::SetHoverFrame(bool value) {
  if (value == HoverFrame()) return;
  fHoverFrame = value ? 1 : 0;
  RequestRedraw();
}

TImage* TFrameMediaButton::DisabledStrip() {
  // The half-alpha copy is built on the first disabled paint and cached until SetImage replaces
  // the strip.
  if (!fDisabledStrip) fDisabledStrip = HalfAlphaImage(fImage.Get());
  return fDisabledStrip.Get();
}

void TFrameMediaButton::DrawFrame(TDrawSurface* surface, TImage* strip, int32_t index, int32_t x, int32_t y) {
  if (!strip) return;
  const int32_t w = FrameWidth();
  // The clip spans one frame at (x, y) and the strip is placed index frames to the left. With w =
  // 19, index 3 and x = 1, the strip starts at -56, so its columns 57 to 75 land on 1 to 19.
  surface->DrawImage(strip, {x, y}, {x + w, y + SizeOf(strip).Y}, x - index * w, y);
}

void TFrameMediaButton::GetPaintRect(TRect& rect) {
  // A pressed glyph is drawn one pixel down and right, so the paint area grows by one pixel on
  // those two sides.
  const int32_t grow = fPressed ? 1 : 0;
  ExtendRect(rect, MakeRect(0, 0, Width() + grow, Height() + grow));
}

void TFrameMediaButton::Paint(TDrawSurface* surface) {
  if (!fImage || !surface) return;
  const int32_t glyph = GlyphFrame();
  // Pressed and enabled: the pressed background frame 1, with the glyph offset by one pixel unless
  // NoPressShift is set.
  if (IsEnabled() && fPressed) {
    DrawFrame(surface, fImage.Get(), 1, 0, 0);
    const int32_t shift = NoPressShift ? 0 : 1;
    DrawFrame(surface, fImage.Get(), glyph, shift, shift);
    return;
  }
  // The normal background is drawn always, or in hover-frame mode only while the pointer is over
  // the button.
  if (!fHoverFrame || fHover) DrawFrame(surface, fImage.Get(), 0, 0, 0);
  // A disabled button draws its glyph from the half-alpha copy over a background taken from the
  // normal strip.
  DrawFrame(surface, IsEnabled() ? fImage.Get() : DisabledStrip(), glyph, 0, 0);
}

void TFrameMediaButton::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse || !IsEnabled()) return;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      // Only a left press that no other control has captured arms the button.
      if (mouse->Button != kMouseButtonLeft || mouse->Captured) break;
      fPressed = 1;
      RequestRedraw();
      break;
    case kxDrawFrameUtils::kMouseMove: {
      const uint8_t inside = ContainsPoint(mouse->Pos.X, mouse->Pos.Y) ? 1 : 0;
      // While the left button is held, crossing the edge toggles the press, so a release outside
      // does not click.
      if ((MouseButtonsOf(*mouse) & kMouseLeftBit) && inside != fPressed) {
        // Leaving releases the button, coming back presses it again.
        fHover = inside;
        fPressed = inside;
        RequestRedraw();
      } else if (inside != fHover) {
        fHover = inside;
        if (fHoverFrame) RequestRedraw();
      }
      break;
    }
    case kxDrawFrameUtils::kMouseUp:
      // A release after the pointer left the button, or with another mouse button, does not click.
      if (!fPressed || mouse->Button != kMouseButtonLeft) break;
      // The press is cleared and the redraw requested before Click, so listeners already see an
      // unpressed button.
      fPressed = 0;
      RequestRedraw();
      Click();
      break;
    default:
      break;
  }
}

void TFrameMediaButton::MouseLeave() {
  // Clears hover on leave and redraws only in hover-frame mode, where the background depends on
  // it.
  if (fHover) {
    fHover = 0;
    if (fHoverFrame) RequestRedraw();
  }
  TFrameControl::MouseLeave();
}

void TFrameMediaButton::EnabledChanged() {
  TFrameControl::EnabledChanged();
  // Disabling drops a held press, so the button is not painted pressed when enabled again.
  if (!IsEnabled()) fPressed = 0;
  RequestRedraw();
}

// --- Media tracker ---

TFrameMediaTracker* NewFrameMediaTracker(TDrawFrame* frame, float sx, float sy) {
  // The new tracker is the caller's reference, returned without a thumb if the picture fails to
  // load.
  auto* tracker = new TFrameMediaTracker(frame);
  // The thumb's percentage comes from the tracker's own styles, while sx and sy add an extra
  // stretch.
  TRef<TImage> thumb = MakeTrackerThumb(MediaWindowScaleX(tracker), sx, sy);
  if (!thumb) return tracker;
  // With styles the thumb is tinted with the selection background; if tinting fails, the untinted
  // thumb is kept.
  if (TControlStyles* styles = tracker->GetStyles())
    if (TRef<TDirectBitmap> tinted = ColorizeImage(thumb.Get(), styles->SelectionBackground))
      thumb = ImageFromBitmap(tinted.Detach(), true, u"thumb");
  tracker->SetThumb(thumb.Detach(), true);
  return tracker;
}

void TFrameMediaTracker::Cleanup() {
  // Drops the thumb and the cached track picture before the base cleanup.
  fThumb.Reset();
  fTrackImage.Reset();
  TFrameControl::Cleanup();
}

void TFrameMediaTracker::SetThumb(TImage* image, bool takeOwnership) {
  // Unlike the button's strip, the thumb is not recoloured here.
  fThumb = takeOwnership ? TRef<TImage>::Adopt(image) : TRef<TImage>::Share(image);
  // Requesting the current size lets ConstrainSize grow the tracker to at least the thumb.
  SetSize(Width(), Height());
  RequestRedraw();
}

void TFrameMediaTracker::SetSubdivisions(int32_t n) {
  // Negative counts become 0. Both 0 and 1 mean whole-pixel steps in ThumbStep, ThumbRect and
  // Paint.
  fSubdivisions = std::max(n, 0);
  RequestRedraw();
}

// Pixels the thumb's left edge can move, or 0 without a thumb.
int32_t TFrameMediaTracker::Travel() const noexcept { return fThumb ? Width() - SizeOf(fThumb.Get()).X : 0; }

int32_t TFrameMediaTracker::ThumbStep() const noexcept {
  // With travel 100, 4 subdivisions and position 0.3, steps = 400 and the thumb sits at sub-step
  // 120, which is 30 pixels.
  const float steps = static_cast<float>(std::max(fSubdivisions, 1) * Travel());
  return static_cast<int32_t>(std::nearbyint(steps * fPosition));
}

TRect TFrameMediaTracker::ThumbRect() const {
  if (!fThumb || !IsEnabled()) return kZeroRect;
  const TPoint size = SizeOf(fThumb.Get());
  // Whole-pixel mode: the step is the pixel offset itself.
  if (fSubdivisions <= 1) {
    const int32_t q = ThumbStep();
    return MakeRect(q, 0, q + size.X, size.Y);
  }
  // The left edge truncates and the right edge rounds up, so the rect covers a partly covered
  // pixel: step 121 of 4 gives 30.25, and a 12-pixel thumb covers 30 to 43.
  const float offset = static_cast<float>(ThumbStep()) / static_cast<float>(fSubdivisions);
  return MakeRect(static_cast<int32_t>(offset), 0, static_cast<int32_t>(std::ceil(offset + size.X)), size.Y);
}

TRect TFrameMediaTracker::TrackRect() {
  // The scaled track is centred vertically and inset one pixel from each side.
  const int32_t s = ScaleY(kTrackHeight);
  TRect track = MakeRect(1, (Height() - s) / 2, Width() - 1, (Height() + s) / 2);
  // With InsetTrack and an 11-pixel thumb, the left edge moves in by 5 - 2 = 3 and the right edge
  // by 11 - 5 - 2 = 4.
  if (InsetTrack && fThumb) {
    const int32_t thumbWidth = SizeOf(fThumb.Get()).X;
    track.Left += thumbWidth / 2 - 2;
    track.Right -= thumbWidth - thumbWidth / 2 - 2;
  }
  return track;
}

bool TFrameMediaTracker::SetPosition(bool final, float position) {
  // A final change outside a drag runs as a drag move, which notifies only if the thumb moved, and
  // then sends the final Changed, which always fires. The scope clears the flag even if a listener
  // throws.
  if (final && !fDragging) {
    bool moved = false;
    {
      TMediaFlagScope dragging(fDragging);
      moved = SetPosition(false, position);
    }
    Changed(nullptr);
    return moved;
  }
  // NaN is the only value not equal to itself; it becomes 0 before clamping.
  if (!(position == position)) position = 0;  // NaN
  position = std::clamp(position, 0.0f, 1.0f);
  // A change below 1e-7 is neither stored nor reported.
  if (std::fabs(fPosition - position) < 1e-7f) return false;
  // The new position is stored even when the thumb keeps its step, but then without a redraw or
  // event.
  const int32_t before = ThumbStep();
  fPosition = position;
  if (ThumbStep() == before) return false;
  RequestRedraw();
  Changed(nullptr);
  return true;
}

bool TFrameMediaTracker::MoveThumbTo(int32_t x) {
  // MoveThumbTo places the thumb's centre at x: with travel 100 and a 12-pixel thumb, x = 56 gives
  // (56 - 6) / 100 = 0.5.
  const int32_t travel = Travel();
  // Without room to move, the position goes to 0.
  if (travel <= 0) return SetPositionQuiet(0);
  const float thumbWidth = static_cast<float>(SizeOf(fThumb.Get()).X);
  return SetPositionQuiet((static_cast<float>(x) - thumbWidth * 0.5f) / static_cast<float>(travel));
}

void TFrameMediaTracker::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  // Without a thumb the tracker ignores the mouse.
  if (!mouse || !fThumb) return;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown:
      // Only an enabled, uncaptured left press starts a drag.
      if (mouse->Button != kMouseButtonLeft || mouse->Captured || !IsEnabled()) break;
      fDragging = 1;
      // Pressing always notifies once, with fDragging set: through the move if the thumb shifts,
      // otherwise directly.
      if (!MoveThumbTo(mouse->Pos.X)) Changed(nullptr);
      break;
    case kxDrawFrameUtils::kMouseMove:
      // Moves count only while dragging with the left button still held.
      if (fDragging && (MouseButtonsOf(*mouse) & kMouseLeftBit)) MoveThumbTo(mouse->Pos.X);
      break;
    case kxDrawFrameUtils::kMouseUp:
      if (mouse->Button != kMouseButtonLeft || !fDragging) break;
      // Clearing the flag first makes the notification from this last move the final one.
      fDragging = 0;
      // The final notification, even when the thumb stays.
      if (!MoveThumbTo(mouse->Pos.X)) Changed(nullptr);
      break;
    default:
      break;
  }
}

void TFrameMediaTracker::EnabledChanged() {
  TFrameControl::EnabledChanged();
  // Disabling during a drag ends it and sends the final notification that the mouse release would
  // have sent.
  if (!IsEnabled() && fDragging) {
    fDragging = 0;
    Changed(nullptr);
  }
  RequestRedraw();
}

void TFrameMediaTracker::ConstrainSize(int32_t& width, int32_t& height) {
  TFrameControl::ConstrainSize(width, height);
  if (!fThumb) return;
  const TPoint size = SizeOf(fThumb.Get());
  // Both dimensions only grow to fit the thumb, never shrink.
  width = std::max(width, size.X);
  height = std::max(height, size.Y);
}

int32_t TFrameMediaTracker::GetWidth() { return fThumb ? SizeOf(fThumb.Get()).X : 0; }

int32_t TFrameMediaTracker::GetHeight() {
  // The height is at least the scaled track height, so the track fits without a thumb.
  return std::max(fThumb ? SizeOf(fThumb.Get()).Y : 0, ScaleY(kTrackHeight));
}

void TFrameMediaTracker::GetPaintRect(TRect& rect) {
  TFrameControl::GetPaintRect(rect);
  const TRect thumb = ThumbRect();
  // The thumb rect is empty while disabled or without a thumb, and is then not merged into the
  // paint area.
  if (thumb.Right > thumb.Left) ExtendRect(rect, thumb);
}

void TFrameMediaTracker::Paint(TDrawSurface* surface) {
  if (!surface) return;
  const TRect track = TrackRect();
  const int32_t trackWidth = track.Right - track.Left, trackHeight = track.Bottom - track.Top;
  if (!NoTrack) {
    // The rounded track picture is cached and rebuilt only when the track size changes. Its colour
    // is the store's ScrollDef, with a ramp colour as that lookup's default, or a fixed colour
    // without a store.
    if (!fTrackImage || !SameSize(SizeOf(fTrackImage.Get()), {trackWidth, trackHeight})) {
      TStylesStore* store = StoreOf(this);
      const TColor color = store ? store->GetColor(u"ScrollDef", store->RampColor(0.3f)) : TColor{0xFFB3B3B3u};
      // The corner radius is a quarter of the track height: a 6-pixel track gets 1.5.
      fTrackImage = RoundRectImage(trackWidth, trackHeight, color, static_cast<float>(trackHeight) * 0.25f);
    }
    if (fTrackImage)
      surface->DrawImage(fTrackImage.Get(), {track.Left, track.Top}, {track.Right, track.Bottom}, track.Left,
                         track.Top);
  }
  // Like ThumbRect, a disabled tracker draws the track without the thumb.
  if (!fThumb || !IsEnabled()) return;
  const TPoint size = SizeOf(fThumb.Get());
  // Whole-pixel mode draws the thumb unscaled at its pixel offset.
  if (fSubdivisions <= 1) {
    const int32_t q = ThumbStep();
    surface->DrawImage(fThumb.Get(), {q, 0}, {q + size.X, size.Y}, q, 0);
    return;
  }
  // Sub-step mode shifts the thumb by a fractional offset through a transform; the transform's
  // bounds give the clip, and the transform is released after drawing.
  TDrawTransform params;
  InitDrawTransform(params);
  TranslateDrawTransform(params, static_cast<float>(ThumbStep()) / static_cast<float>(fSubdivisions), 0);
  const TRect bounds = ImageBounds(params, size.X, size.Y);
  surface->DrawImageEx(fThumb.Get(), {bounds.Left, bounds.Top}, {bounds.Right, bounds.Bottom}, params);
  ReleaseDrawTransform(params);
}

}  // namespace tamrel
