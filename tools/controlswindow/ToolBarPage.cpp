/*
 * Builds a tool bar of two buttons and a status bar of four labels through item factories, then
 * opens the first button's hint by feeding it synthetic mouse moves. The build finds the first
 * button and stores it in gRestButton, which HintUp and RestOnButton share. RestOnToolBarButton
 * hands both to HoldState. The build must come first: RestOnButton does nothing while gRestButton
 * is null.
 */
#include "tools/controlswindow/ToolBarPage.h"

#include "controls/options/kxFrameHint.h"
#include "controls/options/kxFrameToolBar.h"
#include "controls/standard/kxStdFrameControls.h"
#include "tools/controlswindow/HeldState.h"
#include "ui/controls/kxCommFrameControls.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/frames/kxDrawFrameUtils.h"

namespace tamrel {

namespace {

// The "BtnAddFile" control; null until BuildToolBarPage finds it.
TFrameControl* gRestButton = nullptr;

TByteString NameOf(const char16_t* text) { return TByteString::FromText(text); }

// The item factories of the page: a push button captioned by its
// parameter, and a status label showing it.
TFrameControl* MakeToolButton(TEventHandler*, TDrawFrame* frame, const UString& caption) {
  // Made with an empty name; a null result is returned as is for the helper to handle.
  TFrameButton* button = NewButton(frame, {});
  if (button) button->GetCaption()->SetText(caption);
  return button;
}

TFrameControl* MakeStatusLabel(TEventHandler*, TDrawFrame* frame, const UString& text) {
  TFrameCaption* label = NewFrameCaption(frame, {});
  if (!label) return nullptr;
  label->SetText(text);
  // Widens the label 12 px beyond the size it took from its text.
  label->SetSize(label->GetWidth() + 12, label->GetHeight());
  return label;
}

TFramePanel* AddBarPanel(TFrameControl* content, const char16_t* name, const TRect& bounds) {
  TFramePanel* panel = NewFramePanel(content->NewChildFrame(), NameOf(name));
  if (!panel) return nullptr;
  TRefObject::DropReference(panel);
  panel->SetBoundsRect(bounds);
  // Without styles the panel keeps its default colour.
  if (TControlStyles* styles = panel->GetStyles()) panel->SetColor(styles->DefaultBackground);
  return panel;
}

// Waiting counts as up: another rest would only put the hint off.
bool HintUp() {
  TFrameControlHint* hint = GetControlHint(gRestButton);
  // A button with no hint counts as not up, so HoldState rests again.
  return hint && hint->State() != TFrameControlHint::kIdle;
}

void RestOnButton() {
  if (!gRestButton) return;
  // Two moves: the first starts the waiting, the second places the hint.
  for (int32_t x : {10, 12}) {
    auto mouse = MakeRef<kxDrawFrameUtils::TMouseData>();
    mouse->Kind = kxDrawFrameUtils::kMouseMove;
    // The x differs between the two events, so the second lands at a new position.
    mouse->Pos = TPoint{x, 8};
    gRestButton->NotifyEvent(kCtlMouseEvent, mouse.Get());
  }
}

}  // namespace

bool BuildToolBarPage(TFrameControl* content) {
  TFramePanel* toolPanel = AddBarPanel(content, u"toolbar", {20, 20, 600, 64});
  TFramePanel* statusPanel = AddBarPanel(content, u"statusbar", {20, 300, 600, 326});
  // Both panels are checked before either helper is made on them.
  if (!toolPanel || !statusPanel) return false;

  TToolBarHelper* tools = NewToolBarHelper(toolPanel, u"bottom", true);
  // Items are added between HoldRealign and ReleaseRealign, so the bar is realigned once.
  tools->HoldRealign();
  tools->SetSpacing(6);
  tools->AddItem(0, &MakeToolButton, u"BtnAddFile", u"Add files");
  tools->AddItem(1, &MakeToolButton, u"BtnConvert", u"Convert");
  tools->ReleaseRealign();

  TToolBarHelper* status = NewStatusBarHelper(statusPanel, u"status", true);
  status->HoldRealign();
  status->SetAlignment(2);
  status->SetMargins(6, 2, 6, 2);
  const char16_t* const labels[][2] = {{u"Status_SelectCount", u"3 files"},
                                       {u"Status_Resolution", u"1920x1080"},
                                       {u"Status_Duration", u"00:01:30"},
                                       {u"Status_FileName", u"clip.mp4"}};
  // Each label is appended at the current count, keeping the table's order.
  for (const auto& label : labels) status->AddItem(status->GetCount(), &MakeStatusLabel, label[0], label[1]);
  status->ReleaseRealign();

  gRestButton = tools->FindItemControl(u"BtnAddFile");
  // Also fails if any factory returned no control.
  if (!gRestButton || tools->GetCount() != 2 || status->GetCount() != 4) return false;
  SetControlHint(gRestButton, u"Adds video files to the list", kHintOneLine);
  return true;
}

void RestOnToolBarButton() { HoldState(&HintUp, &RestOnButton); }

}  // namespace tamrel
