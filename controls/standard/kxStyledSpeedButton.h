// The tool button every window shows: TFrameSpeedButton with the look of
// the style sheet's "spdbtn" section (through the shared
// TSpeedButtonStyle). A flat button shows its box only while hot or
// pressed; a drop-down part at the right end fires its own click at once.
// The unit's start-up installs NewStyledSpeedButton in
// SpeedButtonFactoryHook.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/standard/kxStdFrameControls.h"
#include "controls/standard/kxStyledControls.h"

namespace tamrel {

class TImage;

// Metrics already scaled to the style's scale.
class TSpeedButtonStyle : public TCustomStyle {
public:
  static constexpr int32_t kDefaultSide = 32;
  static constexpr int32_t kDefaultDropWidth = 16;
  static constexpr double kDefaultMargin = 5;

  using TCustomStyle::TCustomStyle;
  void Cleanup() override;
  void ReadMetrics() override;

  // DefWidth (plus DropWidth with a drop-down part) by DefHeight.
  TPoint MinSize(bool dropDown) const noexcept;
  // The caption's size plus the margins (and the drop-down part).
  TPoint ContentToSize(int32_t captionWidth, int32_t captionHeight, bool dropDown) const noexcept;
  TRect CaptionRect(const TPoint& size, bool dropDown) const noexcept;
  // 0 "DropDown", 1 "DropDownSep", DropWidth x DefHeight; borrowed, made on
  // first use.
  TImage* GetDropIcon(int32_t index);

  int32_t DefWidth = 0;
  int32_t DefHeight = 0;
  int32_t DropWidth = 0;
  // Left, top, right, bottom.
  float Margins[4] = {};

private:
  TRef<TImage> fDropIcons[2];
};

TSpeedButtonStyle* GetSpeedButtonStyle(TFrameControl* control);

class TStyledSpeedButton : public TFrameSpeedButton {
public:
  explicit TStyledSpeedButton(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  // The part under the point: 1 the main part, 2 the drop-down part.
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  void Resized() override;
  void GetFontParams(TFontParams& font) override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  void SetFreeSize(bool value) override;
  void SetFlat(bool value) override;
  void DownChanged() override;
  void DropDownChanged() override;
  // Made on first use; "&" stays visible. Text, pictures or children put on
  // it lay the button out again.
  TFrameCaption* GetCaption() override;

  // 0 outside the hit region, 1 the main part, 2 the drop-down part.
  int32_t PartAt(int32_t x, int32_t y);

  TSpeedButtonStyle* Style() const noexcept { return fStyle; }
  TFrameCaption* Caption() const noexcept { return fCaption; }
  TStyleState* CurrentState() const noexcept { return fCurrentState; }
  // Empty while no box is shown.
  const UString& StateName() const noexcept { return fStateName; }
  bool Hot() const noexcept { return fHot != 0; }
  bool MousePressed() const noexcept { return fMousePressed != 0; }

private:
  UString ChooseStateName();
  void UpdateState();
  void LayoutCaption();
  void ApplySize() { SetSize(Width(), Height()); }
  TStageView* CurrentHitRegion();
  void SetHot(bool hot);
  TPoint DropIconPos(TImage* icon) const;

  TSpeedButtonStyle* fStyle = nullptr;  // shared, owned by its section
  TFrameCaption* fCaption = nullptr;    // a child: its parent's list holds it
  TStyleState* fCurrentState = nullptr;
  UString fStateName;
  TRef<TStageView> fBoxImage;
  TRef<TStageView> fHitRegion;
  uint8_t fHot = 0;
  uint8_t fMousePressed = 0;
};

TFrameSpeedButton* NewStyledSpeedButton(TDrawFrame* frame, const TByteString& name);

void InitializeStyledSpeedButton();
void FinalizeStyledSpeedButton();

}  // namespace tamrel
