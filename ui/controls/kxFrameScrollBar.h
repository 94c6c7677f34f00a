// TFrameScrollBar: the plain scroll bar every scrolling container starts
// with. Position and page size are fractions of the scrolled range (0..1),
// the steps are fractions too. The styled bars of the standard controls
// derive from it and install their maker into ScrollBarFactory at start-up;
// until then NewScrollBar answers this plain bar, which draws a track and a
// thumb and lets the user drag the thumb or page through the track.
//
// Event 1 (kCtlChanged) tells the owner that the position or page changed
// on request or because the user moved the thumb. Main thread only.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

// Scroll-bar kinds.
inline constexpr int32_t kScrollBarVertical = 2;
inline constexpr int32_t kScrollBarHorizontal = 3;

class TFrameScrollBar : public TFrameControl {
public:
  // Sized to its thickness across and left at 0 along its axis.
  TFrameScrollBar(TDrawFrame* frame, int32_t kind);

  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void Resized() override;
  void EnabledChanged() override;

  // Both are clamped to 0..1; when either changed they are stored, the bar
  // is laid out and, with notify, event 1 fires.
  virtual void SetParams(bool notify, double position, double page);
  // Store, repaint and fire event 1 when changed.
  void SetSmallStep(double value);
  void SetLargeStep(double value);

  int32_t Kind() const noexcept { return fKind; }
  // Kinds 0 and 2 are vertical, every other kind horizontal.
  bool Vertical() const noexcept { return fKind == 0 || fKind == kScrollBarVertical; }
  double Position() const noexcept { return fPosition; }
  double PageSize() const noexcept { return fPageSize; }
  double SmallStep() const noexcept { return fSmallStep; }
  double LargeStep() const noexcept { return fLargeStep; }
  // The thumb in the bar's coordinates; empty while disabled or without
  // room to move.
  TRect ThumbRect() const noexcept { return fThumb; }
  // The 96-DPI thickness of a plain bar.
  static constexpr int32_t kThickness = 16;

protected:
  // Places the thumb for the current size, position and page.
  virtual void LayoutBar();

private:
  int32_t Length() const noexcept { return Vertical() ? Height() : Width(); }
  int32_t Along(const TPoint& p) const noexcept { return Vertical() ? p.Y : p.X; }
  int32_t ThumbStart() const noexcept { return Vertical() ? fThumb.Top : fThumb.Left; }
  int32_t ThumbLength() const noexcept { return Vertical() ? fThumb.Bottom - fThumb.Top : fThumb.Right - fThumb.Left; }

  int32_t fKind;
  // Single precision: a change below a float's resolution is no change.
  float fPosition = 0;
  float fPageSize = 0;
  float fSmallStep = 0.01f;
  float fLargeStep = 0.1f;
  TRect fThumb = kZeroRect;
  uint8_t fDragging = 0;
  int32_t fGrab = 0;  // the press point minus the thumb's start, along the axis
};

// (frame, kind, name): a new scroll bar on the frame, with a reference for
// the caller.
using TScrollBarFactory = TMethod<TFrameScrollBar*(TDrawFrame* frame, int32_t kind, const TByteString& name)>;
// The standard controls install their styled bar here; unset, the plain one.
extern TScrollBarFactory ScrollBarFactory;
// The plain bar.
TFrameScrollBar* NewPlainScrollBar(TDrawFrame* frame, int32_t kind, const TByteString& name);
// ScrollBarFactory, or the plain bar's maker while it is unset.
TScrollBarFactory CurrentScrollBarFactory() noexcept;

}  // namespace tamrel
