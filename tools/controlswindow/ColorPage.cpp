/*
 * Builds an HSB colour page, a new/old sample panel, a pipette, a recent-colours list and a preset
 * grid. One TColorPageLink links them, subscribed to the change events of the page, the pipette
 * and the grid. The page is the hub: a pipette pick or a focused grid cell is set on it, and the
 * samples then take the page's colour. The sample panel and the recent list only receive. The link
 * lives in the content's tag list, and each control is owned by the content's list.
 */
#include "tools/controlswindow/ColorPage.h"

#include "controls/color/kxColorModels.h"
#include "controls/color/kxFrameColorPage.h"
#include "controls/color/kxFrameColorPanel.h"
#include "controls/color/kxFrameColorSamplePanel.h"
#include "controls/color/kxFramePipette.h"
#include "core/events/kxEvents.h"
#include "platform/screen/SDLScreen.h"

namespace tamrel {

namespace {

// Passes any extra arguments to the control's constructor after its new child frame, then drops
// the creation reference.
template <class T, class... Args>
T* Add(TFrameControl* content, const TRect& bounds, Args... args) {
  auto* control = new T(content->NewChildFrame(), args...);
  // The content's list holds the control.
  TRefObject::DropReference(control);
  control->SetBoundsRect(bounds);
  return control;
}

// Keeps the swatches in step with the page and the pipette.
class TColorPageLink : public TEventHandler {
public:
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) override {
    if (eventId != kCtlChanged) return;
    if (sender == Page) {
      Samples->SetNewColor(Page->GetColor());
    } else if (sender == Pipette) {
      Page->SetColor(Pipette->GetColor());
      Samples->SetNewColor(Page->GetColor());
    } else if (sender == Grid) {
      TColor color = 0;
      if (Grid->GetFocusedColor(color)) Page->SetColor(color);
      Samples->SetNewColor(Page->GetColor());
      Recent->AddColor(0xFF000000u | color);
    }
  }
  TFrameColorPage* Page = nullptr;
  TColorSamplePanel* Samples = nullptr;
  TFramePipette* Pipette = nullptr;
  TFrameColorSamplePanel* Grid = nullptr;
  TFrameColorList* Recent = nullptr;
};

}  // namespace

bool BuildColorPage(TFrameControl* content) {
  // The window's program links the platform: its screen feeds the pipette.
  PipetteCaptureHook = &CaptureScreenColor;
  auto* page = Add<TFrameColorPage>(content, {10, 10, 290, 234}, kColorModelHSB, kColorModeHue);
  auto* samples = Add<TColorSamplePanel>(content, {300, 10, 520, 198}, TColor{0xFF3366CCu},
                                         static_cast<TFrameColorPanelReg*>(nullptr));
  auto* pipette = Add<TFramePipette>(content, {540, 20, 570, 50});
  auto* recent = Add<TFrameColorList>(content, {20, 250, 600, 272});
  auto* grid = Add<TFrameColorSamplePanel>(content, {20, 280, 300, 470});
  recent->SetCapacity(16);
  static const TColor kPresets[8] = {0xFF0000, 0xFF8000, 0xFFFF00, 0x00C000, 0x00C0C0, 0x0040FF, 0x8000C0, 0x808080};
  // Six lightness rows of the eight preset colours: each cell keeps its preset's hue and
  // saturation, with lightness 0.2 + row × 0.12, so row 0 gives 0.2 and row 5 gives 0.8.
  for (int32_t row = 0; row < 6; ++row)
    for (int32_t column = 0; column < 8; ++column) {
      const double lightness = 0.2 + row * 0.12;
      const THSL hsl = ColorToHSL(kPresets[column]);
      grid->SetCellColor(column, row, HSLToColor(hsl.Hue, hsl.Saturation, lightness));
    }
  // Three starting recent colours, in a list set above to hold up to 16.
  for (TColor c : {0xFF3366CCu, 0xFFCC6633u, 0xFF66CC33u}) recent->AddColor(c);
  page->SetColor(0x3366CC);
  samples->SetNewColor(page->GetColor());
  pipette->Register(page->Bar());
  pipette->Register(page->Caret());

  // The content's tag list keeps the link as long as the controls.
  auto* link = new TColorPageLink();
  link->Page = page;
  link->Samples = samples;
  link->Pipette = pipette;
  link->Grid = grid;
  link->Recent = recent;
  content->GetTagList()->Append(static_cast<TRefObject*>(link));
  for (TFrameControl* control : {static_cast<TFrameControl*>(page), static_cast<TFrameControl*>(pipette),
                                 static_cast<TFrameControl*>(grid)})
    TFrameControl::GetEvents(control)->Subscribe(kCtlChanged, link);
  return true;
}

}  // namespace tamrel
