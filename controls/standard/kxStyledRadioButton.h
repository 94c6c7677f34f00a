// The style of the styled radio buttons: the check box's metrics with the
// "radiobtn" section's single "CheckOpt" icon; and the radio button every
// window shows: TFrameRadioButton with a round styled box (a thumb that
// clicks on the press) carrying the mark while checked, and its caption
// beside it. The unit's start-up installs NewStyledRadioButton in
// RadioButtonFactoryHook.
//
// Main thread only.
#pragma once

#include "controls/standard/kxStyledCheckBox.h"

namespace tamrel {

class TRadioButtonStyle : public TCheckBoxStyle {
public:
  using TCheckBoxStyle::TCheckBoxStyle;
  UString GetImageName(uint8_t state) override;
};

TRadioButtonStyle* GetRadioButtonStyle(TFrameControl* control);

class TStyledRadioButton : public TFrameRadioButton {
public:
  explicit TStyledRadioButton(TDrawFrame* frame);
  void Cleanup() override;
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) override;
  void MouseEvent(kxDrawFrameUtils::TMouseData* mouse) override;
  void EnabledChanged() override;
  void ConstrainSize(int32_t& width, int32_t& height) override;
  bool ContainsPoint(int32_t x, int32_t y) override;
  TFrameCaption* GetCaption() override;
  void LayoutContent() override;
  void StateChanged() override;

  TRadioButtonStyle* Style() const noexcept { return fStyle; }
  TFrameCaption* Caption() const noexcept { return fCaption; }
  TStyledThumb* Box() const noexcept { return fBox; }

private:
  void UpdateMark();

  TRadioButtonStyle* fStyle = nullptr;   // owned by its section
  TFocusHelper* fFocusHelper = nullptr;  // in the root's tag list
  TFrameCaption* fCaption = nullptr;     // children: the parent's list holds them
  TStyledThumb* fBox = nullptr;
};

TFrameRadioButton* NewStyledRadioButton(TDrawFrame* frame, const TByteString& name);

void InitializeStyledRadioButton();
void FinalizeStyledRadioButton();

}  // namespace tamrel
