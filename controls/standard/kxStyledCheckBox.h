// The style of the styled check boxes: the "checkbox" section's box and
// gap at one scale and the icons of the three check states; and the check
// box every window shows: TFrameCheckBox drawn from those icons with its
// caption beside the box. The unit's start-up installs NewStyledCheckBox in
// CheckBoxFactoryHook.
//
// Main thread only.
#pragma once

#include <cstdint>

#include "controls/standard/kxStdFrameControls.h"
#include "controls/standard/kxStyledControls.h"

namespace tamrel {

class TCheckBoxStyle : public TCustomStyle {
public:
  static constexpr int32_t kBoxSide = 13;
  static constexpr int32_t kGap = 6;

  using TCustomStyle::TCustomStyle;
  void Cleanup() override;
  void ReadMetrics() override;
  // The icon of a check state: 1 "CheckNet", 2 "Check", else "CheckBox".
  virtual UString GetImageName(uint8_t state);

  // Borrowed, made on first use per (enabled, state).
  TImage* GetIcon(uint8_t state, bool enabled);
  // The box in a control of the size: at the left, or at the right edge
  // right to left.
  TRect BoxRectIn(const TPoint& size, bool rightToLeft) const noexcept;
  // Beside the box, as wide as the caption where the control leaves room.
  TRect CaptionRect(const TPoint& size, bool rightToLeft, int32_t captionWidth) const noexcept;
  TPoint ContentSize(int32_t captionWidth) const noexcept;

  TRect BoxRect{0, 0, 0, 0};
  int32_t Gap = 0;

private:
  TRef<TImage> fIcons[2][3];
};

TCheckBoxStyle* GetCheckBoxStyle(TFrameControl* control);

// Hit parts of a check box.
inline constexpr uint8_t kCheckPartNone = 0;
inline constexpr uint8_t kCheckPartGap = 1;
inline constexpr uint8_t kCheckPartBox = 2;
inline constexpr uint8_t kCheckPartCaption = 3;

// The caption of a check box or radio button on a new child frame of owner:
// ampersands filtered, ellipsis on. The owner's child list holds it.
TFrameCaption* NewCheckCaption(TFrameControl* owner);

class TStyledCheckBox : public TFrameCheckBox {
public:
  explicit TStyledCheckBox(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void GetPaintRect(TRect& rect) override;
  void Paint(TDrawSurface* surface) override;
  int32_t MouseHitTest(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void MouseLeave() override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  TFrameCaption* GetCaption() override;
  void LayoutContent() override;
  void StateChanged() override;

  // 2 in the box, 3 in the caption, 1 in the gap between them, else 0.
  uint8_t HitPart(int32_t x, int32_t y);
  TCheckBoxStyle* Style() const noexcept { return fStyle; }
  TFrameCaption* Caption() const noexcept { return fCaption; }
  uint8_t Hot() const noexcept { return fHot; }
  bool MousePressed() const noexcept { return fMousePressed != 0; }

private:
  TRect BoxRect() const noexcept;
  void SetHot(uint8_t part);

  TCheckBoxStyle* fStyle = nullptr;      // owned by its section
  TFrameCaption* fCaption = nullptr;     // a child: its parent's list holds it
  TFocusHelper* fFocusHelper = nullptr;  // in the root's tag list
  uint8_t fHot = kCheckPartNone;
  uint8_t fMousePressed = 0;
};

TFrameCheckBox* NewStyledCheckBox(TDrawFrame* frame, const TByteString& name);

void InitializeStyledCheckBox();
void FinalizeStyledCheckBox();

}  // namespace tamrel
