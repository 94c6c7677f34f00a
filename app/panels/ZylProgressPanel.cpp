/*
 * Builds a centred progress panel. The constructor places a caption and a small bar on child
 * frames of its own frame and sizes the panel around them. A subscription to the parent's resize
 * events keeps the panel centred. NewProgressPanel and ReleaseProgressPanel pair up to add the
 * panel to, and take it out of, the owner's children.
 */
#include "app/panels/ZylProgressPanel.h"

#include "controls/progress/kxSmallProgress.h"
#include "ui/controls/kxFrameCaption.h"
#include "ui/controls/kxFrameControlStyles.h"
#include "ui/services/kxFormServices.h"
#include "ui/styles/kxControlStyles.h"

namespace tamrel {

namespace {

// 96-DPI units.
constexpr int32_t kPanelWidth = 254;
constexpr int32_t kPanelMargin = 12;
constexpr int32_t kProgressBarWidth = 230;
constexpr int32_t kProgressBarHeight = 15;
constexpr int32_t kBottomGap = 19;
// Where the fill sits between the theme's "min" and "max" colours.
constexpr float kFillRamp = 0.3f;

// The creator's reference goes: the child list holds the control.
template <class T>
T* Adopt(T* control) {
  // A null control passes through untouched.
  if (control) TRefObject::DropReference(control);
  return control;
}

}  // namespace

TProgressPanel::TProgressPanel(TDrawFrame* frame) : TFramePanel(frame) {
  fFormServices = FormServicesOfControl(this);
  // With no parent at construction no resize subscription is made, so the panel will not recentre
  // later.
  if (TFrameControl* parent = Parent()) TFrameControl::GetEvents(parent)->Subscribe(kCtlResized, this);
  if (TControlStyles* styles = GetStyles())
    if (TStylesStore* store = styles->Store()) SetColor(store->RampColor(kFillRamp));

  fCaption = Adopt(NewFrameCaption(NewChildFrame(), TByteString::FromText(u"Text")));
  fCaption->SetPosition(ScaleX(kPanelMargin), ScaleY(kPanelMargin));
  // The caption spans the panel less both margins: 254 - 12 - 12 = 230 at 96 DPI, the bar's width;
  // each term is scaled on its own.
  fCaption->SetSize(ScaleX(kPanelWidth) - ScaleX(kPanelMargin) - ScaleX(kPanelMargin), fCaption->GetHeight());

  fProgressBar = Adopt(NewFrameSmallProgress(NewChildFrame()));
  fProgressBar->SetWholePercent(true);
  fProgressBar->SetPosition(ScaleX(kPanelMargin), fCaption->GetPosition().Y + fCaption->Height() + ScaleY(kPanelMargin));
  fProgressBar->SetSize(ScaleX(kProgressBarWidth), ScaleY(kProgressBarHeight));

  // The height is the bar's bottom plus the gap: with a 20-pixel caption at 96 DPI, 12 + 20 + 12 +
  // 15 + 19 = 78.
  SetSize(ScaleX(kPanelWidth), fProgressBar->GetPosition().Y + fProgressBar->Height() + ScaleY(kBottomGap));
  CenterInParent();
}

void TProgressPanel::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  if (eventId == kCtlResized && sender && sender == Parent()) {
    CenterInParent();
    return;
  }
  TFramePanel::HandleEvent(sender, eventId, data);
}

void TProgressPanel::CenterInParent() {
  TFrameControl* parent = Parent();
  // A 1000 x 600 parent and a 254 x 78 panel give the position (373, 261).
  if (!parent) return;
  // Integer division truncates towards zero, also for a parent narrower
  // than the panel.
  SetPosition((parent->Width() - Width()) / 2, (parent->Height() - Height()) / 2);
}

void TProgressPanel::SetProgress(const UString& text, float percent) {
  if (fCaption) fCaption->SetText(text);
  if (fProgressBar) fProgressBar->SetPercent(percent);
  // The count rises on every call, even when neither child exists.
  ++fUpdateCount;
}

TRef<TProgressPanel> NewProgressPanel(TFrameControl* owner) {
  if (!owner) return {};
  // Adopt takes over the reference that new gives, so the panel is not counted twice.
  auto* panel = new TProgressPanel(owner->NewChildFrame());
  return TRef<TProgressPanel>::Adopt(panel);
}

void ReleaseProgressPanel(TRef<TProgressPanel>& panel) {
  if (TProgressPanel* p = panel.Get())
    if (TFrameControl* parent = p->Parent()) parent->RemoveChildAt(p->IndexInParent()).Reset();
  panel.Reset();
}

}  // namespace tamrel
