// The two simplest concrete controls: TFramePanel, the container of every
// window layout (an optional fill colour or tiled picture, clipping of its
// children, how it takes the mouse, and rarely a one-line text of its own),
// and TFrameImage, which shows one picture, placed, scaled or transformed,
// faded, greyed while disabled, and hit-tested by pixel alpha if asked.
#pragma once

#include <cstdint>

#include "core/calc/kxFloatTypes.h"
#include "ui/controls/kxFrameControls.h"
#include "ui/drawing/kxDrawSurface.h"

namespace tamrel {

class TImage;
class TTextElement;

// Panel text alignment.
inline constexpr uint8_t kPanelTextCentre = 0;
inline constexpr uint8_t kPanelTextLeft = 1;
inline constexpr uint8_t kPanelTextRight = 2;

// Panel hit modes.
inline constexpr uint8_t kPanelHitNever = 0;
inline constexpr uint8_t kPanelHitRect = 1;
inline constexpr uint8_t kPanelHitClick = 2;  // as kPanelHitRect, a left press also clicks

class TFramePanel : public TFrameControl {
public:
  explicit TFramePanel(TDrawFrame* frame);
  void Cleanup() override;

  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void EnabledChanged() override;
  void Resized() override;
  void GetFontParams(TFontParams& font) override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;

  TColor Color() const noexcept { return fColor; }
  // Ignored while a background picture is set.
  void SetColor(TColor color);
  void SetClipChildren(bool on);
  bool ClipChildren() const noexcept { return fClipChildren != 0; }
  // Tiled over the panel; with takeOwnership the caller's reference passes in.
  void SetBackgroundImage(TImage* image, bool takeOwnership);
  TImage* BackgroundImage() const noexcept { return fBackgroundImage; }
  void SetText(const UString& text);
  const UString& Text() const noexcept { return fText; }
  // The panel's own font from now on; the children re-evaluate theirs.
  void SetFont(const TFontParams& font);
  void SetTextAlign(uint8_t align);
  TTextElement* TextElement() const noexcept { return fTextElement.Get(); }
  TPoint TextPos() const noexcept { return fTextPos; }
  bool IsMouseTransparent() const noexcept { return HitMode == kPanelHitNever; }

  uint8_t HitMode = kPanelHitRect;

private:
  void LayoutText();

  TImage* fBackgroundImage = nullptr;
  TColor fColor = 0;
  UString fText;
  TFontParams fFont;
  uint8_t fOwnFont = 0;
  TRef<TTextElement> fTextElement;
  TPoint fTextPos = kZeroPoint;
  uint8_t fClipChildren = 0;
  uint8_t fTextAlign = kPanelTextCentre;
};

TFramePanel* NewFramePanel(TDrawFrame* frame, const TByteString& name);

// Image size modes of SetImage.
inline constexpr int32_t kImageSizeToImage = 0;    // reset the placement, size to the picture
inline constexpr int32_t kImageKeepSize = 1;       // reset the placement, keep the size
inline constexpr int32_t kImageKeepPlacement = 2;  // leave both

class TFrameImage : public TFrameControl {
public:
  explicit TFrameImage(TDrawFrame* frame);
  void Cleanup() override;

  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void EnabledChanged() override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  virtual void SetBackColor(TColor color);

  TImage* Image() const noexcept { return fImage; }
  void SetImage(TImage* image, bool takeOwnership, int32_t sizeMode);
  void ResetPlacement();
  // The image point anchor lands on origin, its axes along axisX and axisY.
  void SetDrawParams(TFloatPoint origin, TFloatPoint anchor, TFlatVector axisX, TFlatVector axisY);
  // Uniform scale with the image's point (fx, fy) on the control's (fx, fy).
  void SetScaleAligned(float scale, float fx, float fy);
  // Sizes the control to the picture at the window's scale.
  void AutoSizeToScale(bool force);
  void SetAnchor(TFloatPoint anchor);
  void SetOrigin(TFloatPoint origin);
  void SetOpacity(float opacity);
  void SetParamFlag(uint8_t value);
  bool HasVisibleImage() const noexcept;
  // In the control's coordinates; zero without a picture or a usable placement.
  TRect ImageRect() const;
  // The half-alpha copy shown while disabled; nil until needed.
  TImage* DisabledImage() const noexcept { return fDisabledImage.Get(); }

  const TDrawTransform& Params() const noexcept { return fParams; }
  TColor BackColor() const noexcept { return fBackColor; }
  bool Transformed() const noexcept { return fTransformed != 0; }
  // 0 or less: the rectangle; 1..255: the pixel alpha threshold; 256 and up:
  // never hit.
  int32_t HitAlpha = 256;
  // 1 draws the picture unchanged while disabled.
  uint8_t DisabledLook = 0;

private:
  bool PlacementUsable() const noexcept;
  void UpdateOffset();
  TImage* ImageToDraw();
  void ReleaseImage();

  TImage* fImage = nullptr;
  TRef<TImage> fDisabledImage;
  uint8_t fOwnsImage = 0;
  TBasis fBasis{};
  TFloatPoint fAnchor{0, 0};
  uint8_t fTransformed = 0;
  uint8_t fBasisValid = 0;
  TDrawTransform fParams;
  TColor fBackColor = 0;
};

TFrameImage* NewFrameImage(TDrawFrame* frame);
// On a new child frame of the control, sized to the picture.
TFrameImage* NewFrameImageShowing(TFrameControl* control, TImage* image, bool takeOwnership);
// A copy with every alpha byte halved (rounded down); nil for nil.
TRef<TImage> HalfAlphaImage(TImage* image);

}  // namespace tamrel
