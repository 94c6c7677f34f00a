// TFrameSegmentEditor: a horizontal range control. A track stands for the
// values 0 to Max; a highlighted segment from Start to End carries a handle
// at each end, and a marker above the track shows PlayPosition. The user
// drags the marker, either handle or the segment as a whole; the owner
// hears of it through the callbacks, which only the mouse calls.
//
// The five parts are embedded pictures scaled to the window; the control
// draws them into a buffer of its size with the bilinear blit, redrawn
// only when something changed.
//
// Main thread only.
#pragma once

#include <array>
#include <cstdint>

#include "core/base/Hooks.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TDirectBitmap;
class TFrameSegmentEditor;

using TSegmentEditorNotify = TMethod<void(TFrameSegmentEditor* editor)>;
using TSegmentDragStart = TMethod<void(kxDrawFrameUtils::TMouseData* mouse)>;

// The parts, which are also the drag targets.
enum : int32_t {
  kSegmentNone = -1,
  kSegmentMarker = 0,
  kSegmentStartHandle = 1,
  kSegmentEndHandle = 2,
  kSegmentTrack = 3,
  kSegmentBody = 4,
};

class TFrameSegmentEditor : public TFrameControl {
public:
  // A control of the given size with Max 10000, Start 1000, End 5000 and
  // the styles' default background.
  TFrameSegmentEditor(TDrawFrame* frame, TPoint size);
  void Cleanup() override;
  void Paint(TDrawSurface* surface) override;
  void Changed(TRefObject* data) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void EnabledChanged() override;

  // Start, End and PlayPosition stay as they are.
  void SetMax(int32_t value);
  // Clamped to 0..Max, then lowered to End.
  void SetStart(int32_t value);
  // Clamped to 0..Max, then raised to Start.
  void SetEnd(int32_t value);
  // Clamped to 0..Max.
  void SetPlayPosition(int32_t value);
  void SetBackgroundColor(TColor color);
  // Start = max(start, 0), End = max(end, Start); not limited to Max.
  void SetRange(int32_t start, int32_t end, int32_t max);
  // Ends a running drag and calls OnDragEnd.
  void EndDrag();

  // The track runs from the start handle's width to the control's width
  // minus the end handle's; a Max or a track span of 0 or less puts every
  // value at the track's left end and every x at 0.
  int32_t ValueToX(int32_t value);
  // Not limited to Max; 0 when negative.
  int32_t XToValue(int32_t x);
  // (left, top, right, bottom) of a part; empty for an unknown part.
  TRect PartRect(int32_t part);
  // The scaled size of a part's picture.
  TPoint PartSize(int32_t part) const noexcept;

  int32_t Max() const noexcept { return fMax; }
  int32_t Start() const noexcept { return fStart; }
  int32_t End() const noexcept { return fEnd; }
  int32_t PlayPosition() const noexcept { return fPlayPosition; }
  int32_t DragPart() const noexcept { return fDragPart; }
  TColor BackgroundColor() const noexcept { return fBackgroundColor; }
  // The last drawing; nil while the control has no area or before a paint.
  TImage* Buffer() const noexcept { return fBuffer.Get(); }

  TSegmentEditorNotify OnDragEnd;
  TSegmentDragStart OnDragStart;
  // After every drag step.
  TSegmentEditorNotify OnChange;

private:
  void LoadParts();
  void Invalidate();
  void Redraw();
  void DragTo(int32_t x);

  std::array<TRef<TDirectBitmap>, 5> fParts;
  TRef<TImage> fBuffer;
  int32_t fDragPart = kSegmentNone;
  int32_t fMax = 10000;
  int32_t fStart = 1000;
  int32_t fEnd = 5000;
  int32_t fPlayPosition = 0;
  int32_t fDragLength = 0;
  int32_t fGrabOffset = 0;
  bool fDirty = true;
  TColor fBackgroundColor = 0;
};

// A new editor on frame, with its birth reference.
TRef<TFrameSegmentEditor> NewFrameSegmentEditor(TDrawFrame* frame, TPoint size);

}  // namespace tamrel
