/*
 * Builds an HSB colour page in hue mode, the numeric colour edits with alpha and a swatch, all
 * started on kShownColor, plus a caption and a decimal spin edit. A TColorEditsLink is subscribed
 * to the change events of the page and the edits. It copies the colour from whichever one changed
 * to the other and sets the swatch. Each control's creation reference is dropped so the content's
 * list owns it, and the link is kept by the content's tag list.
 */
#include "tools/controlswindow/ColorEditsPage.h"

#include "controls/color/kxColorModels.h"
#include "controls/color/kxFrameColorEdits.h"
#include "controls/color/kxFrameColorPage.h"
#include "controls/color/kxFrameColorPanel.h"
#include "controls/edit/kxFrameEdit.h"
#include "controls/edit/kxFrameSpinEditHelper.h"
#include "core/events/kxEvents.h"
#include "ui/controls/kxFrameCaption.h"

namespace tamrel {

namespace {

constexpr TColor kShownColor = 0x800000;

template <class T>
T* Adopted(T* control, const TRect& bounds) {
  // The content's list holds the control.
  TRefObject::DropReference(control);
  control->SetBoundsRect(bounds);
  return control;
}

// Keeps the page, the edits and the swatch on one colour.
class TColorEditsLink : public TEventHandler {
public:
  // The swatch is set from the edits after either branch, so a change of the page reaches it
  // through the edits; the alpha byte is forced full so the swatch stays opaque.
  void HandleEvent(TRefObject* sender, int32_t eventId, TRefObject*) override {
    if (eventId != kCtlChanged) return;
    if (sender == Page) {
      Edits->SetRGBColor(Page->GetColor());
    } else if (sender == Edits) {
      Page->SetColor(Edits->GetColor());
    }
    Swatch->SetColor(0xFF000000u | Edits->GetColor());
  }
  TFrameColorPage* Page = nullptr;
  TFrameColorPanel_Edits* Edits = nullptr;
  TFrameColorPanel* Swatch = nullptr;
};

}  // namespace

bool BuildColorEditsPage(TFrameControl* content) {
  auto* page = Adopted(new TFrameColorPage(content->NewChildFrame(), kColorModelHSB, kColorModeHue),
                       {10, 10, 290, 234});
  auto* edits = Adopted(new TFrameColorPanel_Edits(content->NewChildFrame()), {300, 10, 560, 10});
  edits->SetAlphaEnabled(true);
  edits->SetRGBColor(kShownColor);
  // The edits keep their own height; the bounds above only place them, and this widens them to
  // 260.
  edits->SetSize(260, edits->GetHeight());
  auto* swatch = Adopted(new TFrameColorPanel(content->NewChildFrame(), nullptr), {580, 20, 640, 80});
  swatch->SetColor(0xFF000000u | kShownColor);
  page->SetColor(kShownColor);

  auto* caption = Adopted(new TFrameCaption(content->NewChildFrame()), {20, 264, 90, 280});
  caption->SetText(u"Seconds:");
  auto* spinEdit = Adopted(NewFrameEdit(content->NewChildFrame()), {100, 260, 200, 282});
  spinEdit->SetText(u"2.5");
  TSpinEditHelper* spin = GetSpinEditHelper(spinEdit);
  spin->NumberKind = kSpinDecimal;
  spin->StepSize = 0.25;
  spin->SetRange(0, 60);
  spin->Validate(true, true);

  // The content's tag list keeps the link as long as the controls.
  auto* link = new TColorEditsLink();
  link->Page = page;
  link->Edits = edits;
  link->Swatch = swatch;
  content->GetTagList()->Append(static_cast<TRefObject*>(link));
  TFrameControl::GetEvents(page)->Subscribe(kCtlChanged, link);
  TFrameControl::GetEvents(edits)->Subscribe(kCtlChanged, link);
  return true;
}

}  // namespace tamrel
