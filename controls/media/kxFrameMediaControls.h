// Two small drawn controls for media playback and sliders. TFrameMediaButton
// is a fixed-size button drawing one glyph (play, pause, stop, full screen
// and others) from a strip of frames built into the program: frame 0 is the
// normal background, frame 1 the pressed one, the glyphs follow.
// TFrameMediaTracker is a horizontal position control whose thumb the user
// drags along a rounded track, reporting a position from 0 to 1 through
// event 1 (Changed); Dragging tells a move during a drag from the final one.
//
// Both adapt their built-in pictures once, when made: scaled as nine-patches
// to the window's scale, recoloured for dark style sheets, and the thumb
// tinted with the sheet's selection colour.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "imaging/images/kxImage.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

// Kinds of NewFrameMediaButton.
inline constexpr int32_t kMediaButtonSmall = 0;  // 19 x 17 frames: stop, play, pause, full screen
inline constexpr int32_t kMediaButtonLarge = 1;  // 22 x 20 frames, twelve glyphs

// Glyph indexes; the small strip has the first four.
enum TMediaGlyph : int32_t {
  kMediaGlyphStop = 0,
  kMediaGlyphPlay = 1,
  kMediaGlyphPause = 2,
  kMediaGlyphFullScreen = 3,
  kMediaGlyphPlus = 4,
  kMediaGlyphMinus = 5,
  kMediaGlyphSkipStart = 6,
  kMediaGlyphSkipEnd = 7,
  kMediaGlyphLeft = 8,
  kMediaGlyphRight = 9,
  kMediaGlyphMenu = 10,
  kMediaGlyphWaveform = 11,
};

class TFrameMediaButton : public TFrameControl {
public:
  explicit TFrameMediaButton(TDrawFrame* frame) : TFrameControl(frame) {}
  void Cleanup() override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  // With a strip: exactly one frame, whatever is asked.
  void ConstrainSize(int32_t& width, int32_t& height) override;

  // Replaces the strip (nil removes it); without takeOwnership the button
  // adds a reference of its own. Dark sheets get a recoloured copy. The
  // frame count is at least 1; the size follows the new frame.
  void SetImage(TImage* image, bool takeOwnership, int32_t frameCount);
  void SetGlyph(int32_t index);
  // The background only while the pointer is over the button.
  void SetHoverFrame(bool value);

  TImage* Image() const noexcept { return fImage.Get(); }
  bool HasImage() const noexcept { return static_cast<bool>(fImage); }
  int32_t FrameCount() const noexcept { return fFrameCount; }
  int32_t FrameWidth() const noexcept;
  int32_t Glyph() const noexcept { return fGlyph; }
  // The strip frame the glyph is drawn from: glyph + 2 within the strip.
  int32_t GlyphFrame() const noexcept;
  bool Pressed() const noexcept { return fPressed != 0; }
  bool Hover() const noexcept { return fHover != 0; }
  bool HoverFrame() const noexcept { return fHoverFrame != 0; }

  // The glyph stays in place while pressed.
  uint8_t NoPressShift = 0;

private:
  // Frame index of the strip with its top-left at (x, y), from the strip
  // or its half-alpha copy.
  void DrawFrame(TDrawSurface* surface, TImage* strip, int32_t index, int32_t x, int32_t y);
  TImage* DisabledStrip();

  TRef<TImage> fImage;
  TRef<TImage> fDisabledStrip;  // made on first disabled paint
  int32_t fFrameCount = 1;
  int32_t fGlyph = 0;
  uint8_t fPressed = 0;
  uint8_t fHover = 0;
  uint8_t fHoverFrame = 0;
};

// A button on the frame with the small strip, or the large one for
// kMediaButtonLarge, scaled to the window; a reference for the caller.
TFrameMediaButton* NewFrameMediaButton(TDrawFrame* frame, int32_t kind);

class TFrameMediaTracker : public TFrameControl {
public:
  explicit TFrameMediaTracker(TDrawFrame* frame) : TFrameControl(frame) {}
  void Cleanup() override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void EnabledChanged() override;
  // At least the thumb's size.
  void ConstrainSize(int32_t& width, int32_t& height) override;
  // The thumb's width; 0 without a thumb.
  int32_t GetWidth() override;
  // The thumb's height, at least the track's.
  int32_t GetHeight() override;

  void SetThumb(TImage* image, bool takeOwnership);
  // Clamped to 0..1; changes below 1e-7 are ignored, and a change that
  // keeps the thumb on its pixel (or sub-step) is stored without a redraw
  // or event. True when the thumb moved. A final change outside a drag is
  // reported twice: once with Dragging set, then as the final one.
  bool SetPosition(bool final, float position);
  bool SetPositionQuiet(float position) { return SetPosition(false, position); }
  // With n above 1 the thumb moves in steps of 1/n pixel.
  void SetSubdivisions(int32_t n);

  float Position() const noexcept { return fPosition; }
  bool Dragging() const noexcept { return fDragging != 0; }
  int32_t Subdivisions() const noexcept { return fSubdivisions; }
  TImage* Thumb() const noexcept { return fThumb.Get(); }
  bool HasThumb() const noexcept { return static_cast<bool>(fThumb); }
  TImage* TrackImage() const noexcept { return fTrackImage.Get(); }
  // The thumb's offset in sub-steps (pixels without subdivisions).
  int32_t ThumbStep() const noexcept;
  // Where the thumb is drawn; empty without a thumb or while disabled.
  TRect ThumbRect() const;
  // The track's rectangle in the control.
  TRect TrackRect();

  // The track is not drawn.
  uint8_t NoTrack = 0;
  // The track starts and ends under the middle of the thumb.
  uint8_t InsetTrack = 0;

private:
  int32_t Travel() const noexcept;
  bool MoveThumbTo(int32_t x);

  TRef<TImage> fThumb;
  float fPosition = 0;
  uint8_t fDragging = 0;
  int32_t fSubdivisions = 0;
  TRef<TImage> fTrackImage;
};

// A tracker on the frame with the built-in thumb for the window's scale,
// stretched by sx and sy and tinted with the selection colour; a reference
// for the caller.
TFrameMediaTracker* NewFrameMediaTracker(TDrawFrame* frame, float sx, float sy);

// The thumb picture NewFrameMediaTracker gives a tracker at the scale,
// before tinting: the 100, 125 or 150 % picture, stretched as a nine-patch
// where the scale or a stretch asks for more.
TRef<TImage> MakeTrackerThumb(double scale, float sx, float sy);
// A strip's frames (each frameWidth wide) redrawn as nine-patches at
// round(frame size x scale).
TRef<TImage> ScaleMediaStrip(TImage* strip, int32_t frameCount, double scale);

}  // namespace tamrel
