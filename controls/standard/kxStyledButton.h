// The push button every window shows: TFrameButton with the look of the
// style sheet's "btn" section (through the shared TButtonStyle), hot,
// pressed and focused states, the mouse and Space, and its size rules.
// The unit's start-up installs NewStyledButton in ButtonFactoryHook.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/standard/kxStdFrameControls.h"
#include "controls/standard/kxStyledControls.h"

namespace tamrel {

// One per "btn" section whatever the scale: the metrics stay unscaled and
// each use scales them with the asking control's ScaleX and ScaleY.
class TButtonStyle : public TRefObject {
public:
  static constexpr int32_t kDefaultWidth = 85;
  static constexpr float kDefaultMargin = 5;

  explicit TButtonStyle(TStyleItem* item);

  TStyleState* GetState(TFrameControl* control, const UString& name);
  // "def_w" wide; the "def" font's line height plus the vertical margins
  // high. The line height is measured once, on the first call.
  TPoint DefaultSize(TFrameControl* control);
  int32_t ContentWidth(TFrameControl* control, int32_t captionWidth);
  int32_t ContentHeight(TFrameControl* control, int32_t captionHeight);
  // The caption's place inside a button of the size.
  TRect CaptionRect(TFrameControl* control, const TPoint& size);
  // The "hittest" state's picture of the size: the shape the mouse must hit.
  TRef<TStageView> GetHitRegion(TFrameControl* control, const TPoint& size);

  TStyleItem* Item() const noexcept { return fItem; }
  int32_t DefWidth() const noexcept { return fDefWidth; }
  // Left, top, right, bottom; unscaled.
  const float* Margins() const noexcept { return fMargins; }
  double FontUnit() const noexcept { return fFontUnit; }

private:
  TStyleItem* fItem;  // the section owns the style
  int32_t fDefWidth;
  double fFontUnit = 0;
  float fMargins[4];
};

// The button style of the control's window, made on first use.
TButtonStyle* GetButtonStyle(TFrameControl* control);

class TStyledButton : public TFrameButton {
public:
  // Sized to the style's default size at once.
  explicit TStyledButton(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void StyleChanged() override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  void FocusStateChanged() override;
  void KeyToFocused(TKeyboardData* key) override;
  void GetFontParams(TFontParams& font) override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void CaptionChanged() override;
  void HighlightChanged() override;
  void DownChanged() override;
  void SetWidthMode(uint8_t mode) override;
  void SetHeightMode(uint8_t mode) override;

  TButtonStyle* Style() const noexcept { return fStyle; }
  TStyleState* CurrentState() const noexcept { return fCurrentState; }
  // "def", "hot", "focused", "down" or "disabled".
  const UString& StateName() const noexcept { return fStateName; }
  TStageView* BoxImage() const noexcept { return fBoxImage.Get(); }
  TStageView* HitRegion() const noexcept { return fHitRegion.Get(); }
  bool Hot() const noexcept { return fHot != 0; }
  bool MousePressed() const noexcept { return fMousePressed != 0; }
  bool SpaceDown() const noexcept { return fSpaceDown != 0; }

private:
  UString ChooseStateName();
  void UpdateState();
  void LayoutCaption();
  void ApplySize() { SetSize(Width(), Height()); }
  void SetHot(bool hot);

  TButtonStyle* fStyle = nullptr;         // shared, owned by its section
  TStyleState* fCurrentState = nullptr;   // owned by the store
  UString fStateName;
  TRef<TStageView> fBoxImage;
  TRef<TStageView> fHitRegion;
  uint8_t fHot = 0;
  uint8_t fMousePressed = 0;
  uint8_t fSpaceDown = 0;
  TFocusHelper* fFocusHelper = nullptr;   // in the root's tag list
};

TFrameButton* NewStyledButton(TDrawFrame* frame, const TByteString& name);

void InitializeStyledButton();
void FinalizeStyledButton();

}  // namespace tamrel
