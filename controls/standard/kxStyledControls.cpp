/*
 * Provides the shared pieces of the styled controls: reaching a style section's states at the
 * style's scale, scaling metrics, and reading numbers from a section's comma-separated keys.
 * TStyledThumb turns its mouse flags and enabled state into one of the style's named states. A
 * change of state marks the box picture dirty, and GetPaintRect rebuilds the picture at the
 * current size before painting. Resized rebuilds the "hittest" shape that decides what counts as
 * over the thumb. A left press inside that shape records where it was grabbed, and later moves
 * with the button held pass the new position through DragHook before moving the thumb.
 */
#include "controls/standard/kxStyledControls.h"

#include <cmath>

#include "core/text/kxStringUtils.h"
#include "formats/objtext/kxIni.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

// Passes the style's own scale, so styles of different scales in one section get their own states.
TStyleState* TCustomStyle::GetState(const UString& name) { return fItem->GetState(name, fScale); }

TRef<TStageView> TCustomStyle::GetBoxImage(const UString& name, int32_t width, int32_t height) {
  TStyleState* state = GetState(name);
  return state ? state->GetBoxImage(width, height) : TRef<TStageView>();
}

// Returns false only when the new picture is the same non-nil object already held. A missing state
// stores nil and reports true, even when view was already empty.
bool TCustomStyle::ReplaceBoxImage(TRef<TStageView>& view, const UString& name, int32_t width, int32_t height) {
  TRef<TStageView> image = GetBoxImage(name, width, height);
  if (image && image.Get() == view.Get()) return false;
  view = std::move(image);
  return true;
}

// For example, 13 x 1.25 = 16.25 gives 16, and 6 x 1.25 = 7.5 gives 8, ties going to the even
// value.
int32_t ScaledMetric(double value, float scale) noexcept {
  return static_cast<int32_t>(std::nearbyint(value * static_cast<double>(scale)));
}

// A nil item reads as an empty key and so gives the default.
double ReadSectionNumber(TStyleItem* item, const UString& key, int32_t index, double defaultValue) {
  const UString text = item ? IniReadString(item->Section(), key, UString()) : UString();
  std::size_t start = 0;
  // Each pass skips one comma. For "4,8,12", index 1 starts after the first comma and reads "8".
  // Index 3 finds no third comma and gives the default.
  for (int32_t i = 0; i < index; ++i) {
    start = text.find(u',', start);
    if (start == UString::npos) return defaultValue;
    ++start;
  }
  const std::size_t end = text.find(u',', start);
  const UString field = text.substr(start, end == UString::npos ? UString::npos : end - start);
  double value = 0;
  // A non-zero answer from TryTextToFloat, or an infinite or NaN value, gives the default rather
  // than a partial number.
  if (field.empty() || TryTextToFloat(field, value) != 0 || !std::isfinite(value)) return defaultValue;
  return value;
}

// The scale is set even when the section is missing, but the result is false then. Only ScaleX is
// used, so both axes share one scale.
bool StyleSectionOf(TFrameControl* control, const UString& sectionName, TStyleItem*& item, float& scale) {
  TControlStyles* styles = control ? control->GetStyles() : nullptr;
  if (!styles) return false;
  item = styles->GetStyleItem(sectionName);
  scale = static_cast<float>(styles->ScaleX);
  return item != nullptr;
}

// --- Thumb ---

TStyledThumb::TStyledThumb(TDrawFrame* frame, TCustomStyle* style) : TFrameControl(frame), fStyle(style) {}

// Unlinks the current state without releasing it, since the store owns it.
void TStyledThumb::Cleanup() {
  fOverlay.Reset();
  fHitRegion.Reset();
  fBoxImage.Reset();
  fCurrentState = nullptr;
  TFrameControl::Cleanup();
}

// Checks in order of priority: a disabled thumb is "disabled" whatever the mouse does. Pressed
// while over is "down", pressed after sliding off is "press", over alone is "hot", and otherwise
// "def".
void TStyledThumb::UpdateState() {
  if (!fStyle) return;
  const char16_t* name = u"def";
  if (!IsEnabled())
    name = u"disabled";
  else if ((fMouseFlags & kThumbMouseOver) && (fMouseFlags & kThumbPressed))
    name = u"down";
  else if (fMouseFlags & kThumbPressed)
    name = u"press";
  else if (fMouseFlags & kThumbMouseOver)
    name = u"hot";
  TStyleState* state = fStyle->GetState(name);
  // Different names can resolve to the same state object, and then the picture is kept and nothing
  // is repainted.
  if (state == fCurrentState) return;
  fCurrentState = state;
  fImageDirty = 1;
  RequestRedraw();
}

void TStyledThumb::GetPaintRect(TRect& rect) {
  TFrameControl::GetPaintRect(rect);
  // The picture is rebuilt here, just before painting, so several state or size changes in a row
  // cost one build. A thumb of zero width or height gets no picture.
  if (fImageDirty && fCurrentState) {
    fImageDirty = 0;
    TRef<TStageView> image =
        Width() > 0 && Height() > 0 ? fCurrentState->GetBoxImage(Width(), Height()) : TRef<TStageView>();
    if (image.Get() != fBoxImage.Get()) fBoxImage = std::move(image);
  }
  if (fBoxImage) ExtendRect(rect, fBoxImage->Rect());
}

void TStyledThumb::Paint(TDrawSurface* surface) {
  if (fBoxImage) fBoxImage->PaintAt(surface, 0, 0, fBoxImage->Rect());
  if (!fOverlay || Width() <= 0 || Height() <= 0) return;
  const TPoint size = fOverlay->Params().Size;
  if (size.X <= 0 || size.Y <= 0) return;
  // Stretches the overlay to fill the thumb: a 16 x 16 overlay on a 24 x 12 thumb is scaled by 1.5
  // across and 0.75 down.
  TDrawTransform place;
  SetDrawTransformMatrix(place, {static_cast<float>(Width()) / static_cast<float>(size.X), 0},
                         {0, static_cast<float>(Height()) / static_cast<float>(size.Y)});
  surface->DrawImageEx(fOverlay.Get(), {0, 0}, {Width(), Height()}, place);
}

void TStyledThumb::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  if (!mouse) return TFrameControl::MouseEvent(mouse);
  // A disabled thumb reports cursor 0.
  mouse->Result = IsEnabled() ? Cursor : 0;
  const uint32_t before = fMouseFlags;
  if (HitsRegion(mouse->Pos.X, mouse->Pos.Y))
    fMouseFlags |= kThumbMouseOver;
  else
    fMouseFlags &= ~kThumbMouseOver;
  // Only a pointer over the thumb, or a press still held, is handled; other events only refresh
  // the flags.
  if (fMouseFlags & (kThumbMouseOver | kThumbPressed)) {
    const TPoint form = LocalToForm(this, mouse->Pos.X, mouse->Pos.Y);
    if (mouse->Kind == kxDrawFrameUtils::kMouseDown) {
      if (mouse->Button == kMouseButtonLeft && !mouse->Captured && (fMouseFlags & kThumbMouseOver)) {
        fMouseFlags |= kThumbPressed;
        const TPoint position = GetPosition();
        // The grab offset is the pointer's place in form coordinates relative to the thumb's
        // position, so a drag keeps the same point of the thumb under the pointer.
        fGrabOffset = TPoint{form.X - position.X, form.Y - position.Y};
        if (fMouseFlags != before) UpdateState();
        if (ClickMode == kThumbClickOnPress) Click();
      }
    } else if ((mouse->Kind == kxDrawFrameUtils::kMouseMove || mouse->Kind == kxDrawFrameUtils::kMouseUp) &&
               (fMouseFlags & kThumbPressed)) {
      // A press ends once the mouse is no longer captured or the left button is up. A release
      // click fires only if the pointer is still over the thumb.
      if (!mouse->Captured || !(MouseButtonsOf(*mouse) & kMouseLeftBit)) {
        fMouseFlags &= ~kThumbPressed;
        UpdateState();
        if (ClickMode == kThumbClickOnRelease && (fMouseFlags & kThumbMouseOver)) Click();
      } else if (IsEnabled() && DragHook) {
        int32_t x = form.X - fGrabOffset.X;
        int32_t y = form.Y - fGrabOffset.Y;
        DragHook(x, y);
        SetPosition(x, y);
      }
    }
  }
  // Picks up flag changes made without a state update, such as entering or leaving the shape;
  // UpdateState returns early when the state is unchanged.
  if (fMouseFlags != before) UpdateState();
  TFrameControl::MouseEvent(mouse);
}

void TStyledThumb::MouseLeave() {
  // Leaving clears the pressed flag too, so a press does not survive the pointer leaving the
  // thumb.
  if (fMouseFlags & (kThumbMouseOver | kThumbPressed)) {
    fMouseFlags &= ~(kThumbMouseOver | kThumbPressed);
    UpdateState();
  }
  TFrameControl::MouseLeave();
}

void TStyledThumb::EnabledChanged() {
  UpdateState();
  TFrameControl::EnabledChanged();
}

// A new size needs a new hit shape and box picture. The first state is chosen here if none was
// chosen yet, so a new thumb gets its picture once it has a size.
void TStyledThumb::Resized() {
  fImageDirty = 1;
  if (fStyle) fStyle->ReplaceBoxImage(fHitRegion, u"hittest", Width(), Height());
  if (!fCurrentState) UpdateState();
  RequestRedraw();
  TFrameControl::Resized();
}

bool TStyledThumb::ContainsPoint(int32_t x, int32_t y) { return HitsRegion(x, y); }

void TStyledThumb::SetOverlay(TImage* overlay) {
  if (overlay == fOverlay.Get()) return;
  // The thumb takes its own reference, so the caller may release its own. A nil overlay clears it.
  fOverlay = TRef<TImage>::Share(overlay);
  RequestRedraw();
}

}  // namespace tamrel
