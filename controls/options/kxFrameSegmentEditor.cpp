/*
 * Builds a horizontal range control out of five embedded pictures. The pictures are decoded,
 * scaled to the control's scale factors and stored in fParts by part number; on a dark theme the
 * two handles are recoloured. The setters clamp and store values and mark the control dirty. Paint
 * rebuilds the cached buffer only when it is dirty or its size no longer matches. A left press
 * hit-tests the draggable parts and records where inside the part it landed; each later move goes
 * through DragTo, which turns x back into a value with XToValue and fires OnChange. A release, a
 * new press or disabling ends the drag.
 */
#include "controls/options/kxFrameSegmentEditor.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>

#include "controls/lists/kxFrameListThemeEx.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/embedded/EmbeddedPictures.h"
#include "imaging/images/SysImage.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/drawing/kxDrawSurface.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// The order must match the part enum (marker 0 … body 4): LoadParts indexes this array and fParts
// with the same i.
constexpr TEmbeddedPicture kPartPictures[] = {
    TEmbeddedPicture::SegmentMarkerPicture, TEmbeddedPicture::SegmentStartPicture,
    TEmbeddedPicture::SegmentEndPicture,    TEmbeddedPicture::SegmentTrackPicture,
    TEmbeddedPicture::SegmentBodyPicture,
};

// The embedded picture as a 32-bit bitmap of the scaled size; nil when it
// cannot be decoded.
TRef<TDirectBitmap> ScaledPart(TEmbeddedPicture picture, TFrameControl* control) {
  const TByteString bytes = EmbeddedPicture(picture);
  const std::string_view data(reinterpret_cast<const char*>(bytes.Data()), static_cast<size_t>(bytes.ByteCount()));
  TRef<TImage> image = data.empty() ? nullptr : LoadImageFromData(data, u"part.png");
  TDirectBitmap* source = image ? image->DirectBitmap() : nullptr;
  // StretchRect32 works on 32-bit pixels, so any other source format yields nil; that part is then
  // never drawn and PartSize reports 0 x 0 for it.
  if (!source || source->BytesPerPixel() != 4) return nullptr;
  // The floor of 1 keeps a tiny picture from scaling down to an empty bitmap.
  const int32_t width = std::max(1, control->ScaleX(source->Width()));
  const int32_t height = std::max(1, control->ScaleY(source->Height()));
  auto part = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  StretchRect32(part.Get(), source, MakeRect(0, 0, width, height), MakeRect(0, 0, source->Width(), source->Height()));
  return part;
}

// The pixels through the dark sheet's ramp.
void RecolorForSheet(TDirectBitmap* bitmap, const TStylesStore* store) {
  if (!bitmap || !store) return;
  for (int32_t y = 0; y < bitmap->Height(); ++y) {
    TFColorA* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width(); ++x)
      row[x] = ColorToFColorA(RecolorColor(FColorAToColor(row[x]), store->Ramp()));
  }
}

// Rounds to the nearest integer in the current rounding mode. NaN and infinities give 0, and
// values outside int32 are clamped before the cast so the cast cannot overflow; e.g. 3e9 gives
// 2147483647.
int32_t SegmentRoundToInt(double value) {
  if (!std::isfinite(value)) return 0;
  value = std::nearbyint(value);
  constexpr double kLow = std::numeric_limits<int32_t>::min(), kHigh = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(value, kLow, kHigh));
}

}  // namespace

TFrameSegmentEditor::TFrameSegmentEditor(TDrawFrame* frame, TPoint size) : TFrameControl(frame) {
  LoadParts();
  if (TControlStyles* styles = GetStyles()) fBackgroundColor = styles->DefaultBackground;
  SetSizePoint(size);
}

void TFrameSegmentEditor::LoadParts() {
  // fParts and kPartPictures both have five entries, one per part. Only the start and end handles
  // are recoloured; marker, track and body keep their embedded colours.
  for (size_t i = 0; i < fParts.size(); ++i) fParts[i] = ScaledPart(kPartPictures[i], this);
  TControlStyles* styles = GetStyles();
  if (styles && styles->IsDarkTheme()) {
    RecolorForSheet(fParts[kSegmentStartHandle].Get(), styles->Store());
    RecolorForSheet(fParts[kSegmentEndHandle].Get(), styles->Store());
  }
}

void TFrameSegmentEditor::Cleanup() {
  // Drops the part bitmaps and the buffer before the base cleanup; a later Paint would rebuild the
  // buffer but draw no parts.
  for (TRef<TDirectBitmap>& part : fParts) part.Reset();
  fBuffer.Reset();
  TFrameControl::Cleanup();
}

TPoint TFrameSegmentEditor::PartSize(int32_t part) const noexcept {
  // Out-of-range parts and parts whose picture failed to load report 0 x 0, so every rectangle
  // built from them collapses.
  if (part < 0 || part >= static_cast<int32_t>(fParts.size()) || !fParts[static_cast<size_t>(part)]) return {0, 0};
  const TDirectBitmap* bitmap = fParts[static_cast<size_t>(part)].Get();
  return {bitmap->Width(), bitmap->Height()};
}

// The track spans span = Width − start-handle width − end-handle width, computed in int64 so the
// subtraction cannot overflow. Example: Width 200, handles 10 wide: span 180; with Max 10000,
// value 5000 gives 10 + 180·5000/10000 = 100. The product is formed in double, so span·value never
// overflows int.
int32_t TFrameSegmentEditor::ValueToX(int32_t value) {
  const int32_t w1 = PartSize(kSegmentStartHandle).X;
  const int64_t span = int64_t{Width()} - w1 - PartSize(kSegmentEndHandle).X;
  if (fMax <= 0 || span <= 0) return std::max(0, w1);
  return std::max(0, SegmentRoundToInt(w1 + static_cast<double>(span) * value / fMax));
}

// The inverse of ValueToX. With the numbers above, x 100 gives 10000·(100 − 10)/180 = 5000. An x
// left of the track gives a negative value, floored to 0; an x right of it can exceed Max, which
// the setters then clamp.
int32_t TFrameSegmentEditor::XToValue(int32_t x) {
  const int32_t w1 = PartSize(kSegmentStartHandle).X;
  const int64_t span = int64_t{Width()} - w1 - PartSize(kSegmentEndHandle).X;
  if (fMax <= 0 || span <= 0) return 0;
  return std::max(0, SegmentRoundToInt(static_cast<double>(fMax) * (double(x) - w1) / static_cast<double>(span)));
}

// Rows from top to bottom: the marker (marker height), then the track (track height), then the
// handles. The start handle's right edge and the end handle's left edge sit on their values' x, so
// both handles hang outside the segment; the marker is centred on the play position.
TRect TFrameSegmentEditor::PartRect(int32_t part) {
  const TPoint marker = PartSize(kSegmentMarker), start = PartSize(kSegmentStartHandle),
               end = PartSize(kSegmentEndHandle), track = PartSize(kSegmentTrack);
  const int32_t handleTop = marker.Y + track.Y;
  switch (part) {
    case kSegmentMarker: {
      const int32_t left = ValueToX(fPlayPosition) - marker.X / 2;
      return MakeRect(left, 0, left + marker.X, marker.Y);
    }
    case kSegmentStartHandle: {
      const int32_t x = ValueToX(fStart);
      return MakeRect(x - start.X, handleTop, x, handleTop + start.Y);
    }
    case kSegmentEndHandle: {
      const int32_t x = ValueToX(fEnd);
      return MakeRect(x, handleTop, x + end.X, handleTop + end.Y);
    }
    case kSegmentTrack: return MakeRect(start.X, marker.Y, Width() - end.X, marker.Y + track.Y);
    case kSegmentBody: return MakeRect(ValueToX(fStart), marker.Y, ValueToX(fEnd), marker.Y + track.Y);
    default: return MakeRect(0, 0, 0, 0);
  }
}

// Only sets the flag and asks for a redraw; the buffer itself is rebuilt lazily in Paint.
void TFrameSegmentEditor::Invalidate() {
  fDirty = true;
  RequestRedraw();
}

void TFrameSegmentEditor::SetMax(int32_t value) {
  // Start, End and PlayPosition are not re-clamped here, so they may lie above a lowered Max until
  // they are next set.
  fMax = value;
  Invalidate();
}

void TFrameSegmentEditor::SetStart(int32_t value) {
  // A negative Max clamps to 0..0. Example: Max 10000, End 5000, value 7000: the clamp leaves
  // 7000, then the min lowers it to 5000, so Start never passes End.
  fStart = std::min(std::clamp(value, 0, std::max(fMax, 0)), fEnd);
  Invalidate();
}

void TFrameSegmentEditor::SetEnd(int32_t value) {
  fEnd = std::max(std::clamp(value, 0, std::max(fMax, 0)), fStart);
  Invalidate();
}

void TFrameSegmentEditor::SetPlayPosition(int32_t value) {
  fPlayPosition = std::clamp(value, 0, std::max(fMax, 0));
  Invalidate();
}

void TFrameSegmentEditor::SetBackgroundColor(TColor color) {
  fBackgroundColor = color;
  Invalidate();
}

void TFrameSegmentEditor::SetRange(int32_t start, int32_t end, int32_t max) {
  // Writes the fields directly, not through SetStart/SetEnd, so Start and End are not limited by
  // the old or the new Max.
  fStart = std::max(start, 0);
  fEnd = std::max(end, fStart);
  fMax = max;
  Invalidate();
}

void TFrameSegmentEditor::EndDrag() {
  // Returns early when no drag is running, so OnDragEnd fires once per drag even though both
  // mouse-up and disabling call this.
  if (fDragPart == kSegmentNone) return;
  fDragPart = kSegmentNone;
  if (OnDragEnd) OnDragEnd(this);
}

void TFrameSegmentEditor::Changed(TRefObject* data) {
  TFrameControl::Changed(data);
  Invalidate();
}

void TFrameSegmentEditor::EnabledChanged() {
  TFrameControl::EnabledChanged();
  // MouseEvent ignores everything while disabled, so a running drag would never see its release;
  // it is ended here instead.
  if (!IsEnabled()) EndDrag();
  Invalidate();
}

void TFrameSegmentEditor::Redraw() {
  fDirty = false;
  const int32_t width = Width(), height = Height();
  // With no area the buffer is dropped, and Paint then draws nothing.
  if (width <= 0 || height <= 0) {
    fBuffer.Reset();
    return;
  }
  auto bitmap = MakeRef<TDirectBitmap>(width, height, FormatA8R8G8B8);
  bitmap->FillRect(MakeRect(0, 0, width, height), fBackgroundColor);
  auto draw = [&](int32_t part) {
    TDirectBitmap* picture = fParts[static_cast<size_t>(part)].Get();
    if (picture)
      StretchRect32(bitmap.Get(), picture, PartRect(part), MakeRect(0, 0, picture->Width(), picture->Height()));
  };
  // Parts are drawn in this order so the handles land on top of the body and marker. A disabled
  // control shows only the bare track.
  draw(kSegmentTrack);
  if (IsEnabled())
    for (int32_t part : {kSegmentBody, kSegmentMarker, kSegmentStartHandle, kSegmentEndHandle}) draw(part);
  // The bitmap's reference is detached into the image, which becomes the cached buffer.
  fBuffer = ImageFromBitmap(bitmap.Detach(), true, u"SegmentEditor");
}

void TFrameSegmentEditor::Paint(TDrawSurface* surface) {
  const int32_t width = Width(), height = Height();
  // The buffer is rebuilt when it is flagged dirty, missing, or no longer the control's size, e.g.
  // after a resize.
  if (fDirty || !fBuffer || fBuffer->Params().Size.X != width || fBuffer->Params().Size.Y != height) Redraw();
  if (surface && fBuffer) surface->DrawImage(fBuffer.Get(), {0, 0}, {width, height}, 0, 0);
}

void TFrameSegmentEditor::DragTo(int32_t x) {
  switch (fDragPart) {
    case kSegmentMarker: SetPlayPosition(XToValue(x - fGrabOffset / 2)); break;
    case kSegmentStartHandle:
      SetStart(XToValue(x + fGrabOffset));
      SetPlayPosition(fStart);
      break;
    // Example: the end handle was pressed 3 pixels into its rectangle (fGrabOffset 3); a mouse x
    // of 103 then uses x 100, the handle's left edge, which is where its value sits.
    case kSegmentEndHandle:
      SetEnd(XToValue(x - fGrabOffset));
      SetPlayPosition(fEnd);
      break;
    // The body keeps its length fDragLength. Start is clamped, End follows at Start + length but
    // not past Max, then Start is recomputed from End. Example: Max 10000, length 4000, dragged
    // Start 7000: End = 10000 and Start = 6000, so the segment stops at the edge instead of
    // shrinking. The fields are written directly because SetStart's clamp to the old End would
    // stop the segment moving right.
    case kSegmentBody: {
      const int32_t top = std::max(fMax, 0);
      fStart = std::clamp(XToValue(x - fGrabOffset), 0, top);
      fEnd = static_cast<int32_t>(std::min<int64_t>(int64_t{fStart} + fDragLength, top));
      fStart = std::max(0, fEnd - fDragLength);
      SetPlayPosition(fStart);
      break;
    }
    default: return;
  }
  // Each handled drag step invalidates once more and notifies the owner; moves with no drag part
  // returned before this.
  Invalidate();
  if (OnChange) OnChange(this);
}

void TFrameSegmentEditor::MouseEvent(kxDrawFrameUtils::TMouseData* mouse) {
  TFrameControl::MouseEvent(mouse);
  if (!mouse || !IsEnabled()) return;
  switch (mouse->Kind) {
    case kxDrawFrameUtils::kMouseDown: {
      if (mouse->Button != kMouseButtonLeft) return;
      // Ends any unfinished drag first, so its OnDragEnd is reported before the new one starts.
      EndDrag();
      // The first hit wins, in the order marker, start handle, end handle, body, so a handle
      // overlapping the body is grabbed rather than the body. The rectangle test is half-open, and
      // the track is not draggable.
      for (int32_t part : {kSegmentMarker, kSegmentStartHandle, kSegmentEndHandle, kSegmentBody}) {
        const TRect r = PartRect(part);
        if (mouse->Pos.X < r.Left || mouse->Pos.X >= r.Right || mouse->Pos.Y < r.Top || mouse->Pos.Y >= r.Bottom)
          continue;
        fDragPart = part;
        if (part == kSegmentBody) fDragLength = fEnd - fStart;
        // The grab offset is the press position measured from the part's left edge; DragTo
        // subtracts or adds it to turn the mouse x back into the part's anchor.
        fGrabOffset = mouse->Pos.X - r.Left;
        if (OnDragStart) OnDragStart(mouse);
        break;
      }
      return;
    }
    case kxDrawFrameUtils::kMouseMove:
      if (fDragPart != kSegmentNone) DragTo(mouse->Pos.X);
      return;
    case kxDrawFrameUtils::kMouseUp: EndDrag(); return;
    default: return;
  }
}

// A nil frame gives nil; otherwise the returned reference adopts the birth reference of the new
// control.
TRef<TFrameSegmentEditor> NewFrameSegmentEditor(TDrawFrame* frame, TPoint size) {
  if (!frame) return nullptr;
  return TRef<TFrameSegmentEditor>::Adopt(new TFrameSegmentEditor(frame, size));
}

}  // namespace tamrel
