// The colour page: the main picking surface of the colour chooser. A square
// colour field with a ring caret on the left, a gradient strip with an
// arrow bar on its right. One component is chosen on the bar (the strip
// shows it at 1 on top), the two others by the caret in the field (x to the
// right, y upward). Model and mode are those of the colour field.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/color/kxColorModels.h"
#include "controls/color/kxFrameColorBar.h"
#include "controls/color/kxFrameColorPalette.h"
#include "ui/controls/kxFrameControls.h"

namespace tamrel {

class TFrameBevel;

// The ring caret on the field; it never takes the mouse itself but follows
// the field's (and the field frame's) mouse events.
class TFrameColorBoxCaret : public TFrameControl {
public:
  // On the field's child frame: (10 * ScaleX + 1) pixels square at its
  // origin, with the ring for the display scale.
  explicit TFrameColorBoxCaret(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  bool ContainsPoint(int32_t, int32_t) override { return false; }

  // Clamped to 0..field width and 0..field height; a change redraws and
  // fires event 1 with the caret as data.
  void SetCaretPoint(const TPoint& point);
  TPoint CaretPoint() const noexcept { return fPoint; }
  bool Tracking() const noexcept { return fTracking != 0; }
  TImage* Picture() const noexcept { return fPicture.Get(); }

private:
  TRect PictureRect() const noexcept;

  TRef<TImage> fPicture;
  uint8_t fTracking = 0;
  TPoint fPoint{0, 0};
};

class TFrameColorPage : public TFrameControl {
public:
  TFrameColorPage(TDrawFrame* frame, int32_t model, int32_t mode);
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  // 216 pixels at scale 1.
  int32_t GetWidth() override;
  // The height wanted for the current width.
  int32_t GetHeight() override { return HeightForWidth(Width()); }
  int32_t HeightForWidth(int32_t width);

  // The colour under the caret at the bar's component, alpha 255.
  TColor GetColor();
  // The same pick's HSB values; a hue page's top gives hue 360 here.
  THSB GetHSB();
  // Move caret, bar and field to a colour; the page fires nothing for it.
  void SetColor(TColor color) { SetRGB(color); }
  void SetRGB(TColor color);
  // Hue in degrees (negative: none), the others fractions.
  void SetHSB(double hue, double saturation, double brightness);
  void SetHSL(double hue, double saturation, double lightness);
  void SetColorManaged(bool value);

  int32_t Model() const noexcept { return fField->Model(); }
  int32_t Mode() const noexcept { return fField->Mode(); }
  TFrameColorPalette* Field() const noexcept { return fField; }
  TFrameColorLineEx* Strip() const noexcept { return fStrip; }
  TFrameZYLColorBar* Bar() const noexcept { return fBar; }
  TFrameColorBoxCaret* Caret() const noexcept { return fCaret; }
  TFrameBevel* FieldFrame() const noexcept { return fFieldFrame; }
  TFrameBevel* BarFrame() const noexcept { return fBarFrame; }

private:
  // Fractions in the page's model order (hue / 360 for a hue).
  void SetComponents(double a, double b, double c);
  bool Pick(bool hueZeroAtTop, TColorFieldPick& pick);
  double Scaled(double value);

  // Children; the page's child list holds them.
  TFrameColorLineEx* fStrip = nullptr;
  TFrameBevel* fBarFrame = nullptr;
  TFrameZYLColorBar* fBar = nullptr;
  TFrameColorPalette* fField = nullptr;
  TFrameBevel* fFieldFrame = nullptr;
  TFrameColorBoxCaret* fCaret = nullptr;
  int32_t fUpdateDepth = 0;
  uint8_t fColorManaged = 0;
};

}  // namespace tamrel
