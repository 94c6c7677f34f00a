#include "controls/standard/kxStdFrameControls.h"

#include <cassert>

#include "core/log/kxLog.h"
#include "ui/controls/kxFrameControlStyles.h"

namespace tamrel {

TButtonFactory ButtonFactoryHook;
TCheckBoxFactory CheckBoxFactoryHook;
TRadioButtonFactory RadioButtonFactoryHook;
TSpeedButtonFactory SpeedButtonFactoryHook;
TFocusHelperFunc FocusHelperHook;
TCaptionTextFilter CaptionTextFilterHook;

namespace {

// Windows are built only after every styled unit installed its hook, so a
// missing one is a fault of the program, never of its input.
template <class Control, class Hook>
Control* CallFactory(const Hook& hook, const char16_t* what, TDrawFrame* frame, const TByteString& name) {
  if (hook) return hook(frame, name);
  assert(!"a standard-control hook was called before its unit installed it");
  Log(UString(u"No factory installed for ") + what);
  return nullptr;
}

bool IsKeyDown(const TKeyboardData* key, uint16_t code) noexcept {
  return key && key->Kind == kKeyboardDown && key->Key == code;
}

}  // namespace

TFrameButton* NewButton(TDrawFrame* frame, const TByteString& name) {
  return CallFactory<TFrameButton>(ButtonFactoryHook, u"buttons", frame, name);
}

TFrameCheckBox* NewCheckBox(TDrawFrame* frame, const TByteString& name) {
  return CallFactory<TFrameCheckBox>(CheckBoxFactoryHook, u"check boxes", frame, name);
}

TFrameRadioButton* NewRadioButton(TDrawFrame* frame, const TByteString& name) {
  return CallFactory<TFrameRadioButton>(RadioButtonFactoryHook, u"radio buttons", frame, name);
}

TFrameSpeedButton* NewSpeedButton(TDrawFrame* frame, const TByteString& name) {
  return CallFactory<TFrameSpeedButton>(SpeedButtonFactoryHook, u"speed buttons", frame, name);
}

TFrameScrollBar* NewVerticalScrollBar(TDrawFrame* frame, const TByteString& name) {
  // The plain bar has no right-to-left kind; both kinds are vertical.
  return CurrentScrollBarFactory()(frame, kRightToLeftDefault ? 0 : kScrollBarVertical, name);
}

TFrameScrollBar* NewHorizontalScrollBar(TDrawFrame* frame, const TByteString& name) {
  return CurrentScrollBarFactory()(frame, kScrollBarHorizontal, name);
}

void ApplyDisabledTextColor(TFrameControl* control, TFontParams& font) {
  if (control->IsEnabled()) return;
  if (TControlStyles* styles = control->GetStyles()) font.Colors.Color1 = ColorToFColor(styles->Shadow3D);
}

// --- Push button ---

TFrameButton::TFrameButton(TDrawFrame* frame) : TStdControl(frame) {
  SetTabStop(true);
  TFrameControl* root = GetRoot();
  if (auto* helper = root->FindTagOfClass<TButtonHelper>()) {
    fHelper = TRef<TButtonHelper>::Share(helper);
    return;
  }
  fHelper = MakeRef<TButtonHelper>();
  GetEvents(root)->Subscribe(kCtlKeyBubble, fHelper.Get());
  root->GetTagList()->Append(static_cast<TRefObject*>(TRef<TButtonHelper>(fHelper).Detach()));
}

void TFrameButton::Cleanup() {
  if (TRef<TButtonHelper> helper = std::move(fHelper)) {
    if (helper->FocusedButton() == this) helper->SetFocusedButton(nullptr);
    if (helper->CancelButton() == this) helper->SetCancelButton(nullptr);
    if (helper->DefaultButton() == this) helper->SetDefaultButton(nullptr);
  }
  fCaption = nullptr;
  TStdControl::Cleanup();
}

void TFrameButton::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TStdControl::HandleEvent(sender, eventId, data);
  if (fCaption && sender == fCaption) CaptionChanged();
}

void TFrameButton::FocusStateChanged() {
  if (fHelper) {
    if (Focused())
      fHelper->SetFocusedButton(this);
    else if (fHelper->FocusedButton() == this)
      fHelper->SetFocusedButton(nullptr);
  }
  TStdControl::FocusStateChanged();
}

void TFrameButton::CaptionChanged() { Changed(nullptr); }
void TFrameButton::HighlightChanged() { RequestRedraw(); }
void TFrameButton::DownChanged() { RequestRedraw(); }

void TFrameButton::SetWidthMode(uint8_t mode) {
  if (mode == fWidthMode) return;
  fWidthMode = mode;
  Changed(nullptr);
}

void TFrameButton::SetHeightMode(uint8_t mode) {
  if (mode == fHeightMode) return;
  fHeightMode = mode;
  Changed(nullptr);
}

TFrameCaption* TFrameButton::GetCaption() {
  if (fCaption) return fCaption;
  auto* caption = NewFrameCaption(NewChildFrame(), TByteString());
  // The child list holds the caption.
  TRefObject::DropReference(caption);
  fCaption = caption;
  caption->SetTextFilter(CaptionTextFilterHook);
  caption->SetShowEllipsis(true);
  caption->SetAlignment(kCaptionAlignCentre);
  GetEvents(caption)->Subscribe(kCtlChanged, this);
  return caption;
}

void TFrameButton::SetDefault(bool value) {
  if (!fHelper) return;
  if (value)
    fHelper->SetDefaultButton(this);
  else if (fHelper->DefaultButton() == this)
    fHelper->SetDefaultButton(nullptr);
}

void TFrameButton::SetCancel(bool value) {
  if (!fHelper) return;
  if (value)
    fHelper->SetCancelButton(this);
  else if (fHelper->CancelButton() == this)
    fHelper->SetCancelButton(nullptr);
}

bool TFrameButton::IsDefault() const noexcept { return fHelper && fHelper->DefaultButton() == this; }
bool TFrameButton::IsCancel() const noexcept { return fHelper && fHelper->CancelButton() == this; }

bool TFrameButton::IsHighlighted() const noexcept {
  if (!fHelper) return false;
  if (fHelper->FocusedButton()) return fHelper->FocusedButton() == this;
  return fHelper->DefaultButton() == this;
}

void TFrameButton::SetDown(bool value) {
  if (value == Down()) return;
  fDown = value ? 1 : 0;
  DownChanged();
}

// --- Button helper ---

void TButtonHelper::HandleEvent(TRefObject* sender, int32_t eventId, TRefObject* data) {
  TEventHandler::HandleEvent(sender, eventId, data);
  if (eventId != kCtlKeyBubble) return;
  auto* key = dynamic_cast<TKeyboardData*>(data);
  if (!key || key->Handled || key->Kind != kKeyboardDown) return;
  if (key->Key == kKeyEnter) {
    // A hidden or disabled button never answers: a window that hides its
    // Cancel once the work stopped must not be asked to cancel again.
    TFrameButton* target = fFocusedButton ? fFocusedButton : fDefaultButton;
    if (!target || !target->TakesKeys()) return;
    target->Click();
    key->Handled = 1;
  } else if (key->Key == kKeyEscape) {
    // Escape travels on: a dialog may close on it as well.
    if (fCancelButton && fCancelButton->TakesKeys()) fCancelButton->Click();
  }
}

void TButtonHelper::SetDefaultButton(TFrameButton* button) {
  if (button == fDefaultButton) return;
  TFrameButton* old = fDefaultButton;
  fDefaultButton = button;
  if (old) old->HighlightChanged();
  if (button) button->HighlightChanged();
}

void TButtonHelper::SetCancelButton(TFrameButton* button) { fCancelButton = button; }

void TButtonHelper::SetFocusedButton(TFrameButton* button) {
  if (button == fFocusedButton) return;
  TFrameButton* old = fFocusedButton;
  fFocusedButton = button;
  if (old) old->RequestRedraw();
  if (button) button->HighlightChanged();
  // The default button gives up or takes back its active look.
  if (fDefaultButton && fDefaultButton != button) fDefaultButton->HighlightChanged();
}

// --- Focus helper ---

TFocusHelper* GetFocusHelper(TFrameControl* control) {
  if (!control) return nullptr;
  TFrameControl* root = control->GetRoot();
  if (auto* helper = root->FindTagOfClass<TFocusHelper>()) return helper;
  auto* helper = new TFocusHelper();
  // The tag list takes the birth reference.
  root->GetTagList()->Append(static_cast<TRefObject*>(helper));
  return helper;
}

// --- Check box ---

uint8_t NextCheckState(uint8_t state, bool allowIndeterminate, bool indeterminateFirst) noexcept {
  if (allowIndeterminate) {
    if (indeterminateFirst)
      return state == kCheckUnchecked ? kCheckIndeterminate
             : state == kCheckIndeterminate ? kCheckChecked
                                            : kCheckUnchecked;
    return state == kCheckUnchecked ? kCheckChecked : state == kCheckChecked ? kCheckIndeterminate : kCheckUnchecked;
  }
  if (state == kCheckIndeterminate) return indeterminateFirst ? kCheckChecked : kCheckUnchecked;
  return state == kCheckUnchecked ? kCheckChecked : kCheckUnchecked;
}

TFrameCheckBox::TFrameCheckBox(TDrawFrame* frame) : TStdControl(frame) { SetTabStop(true); }

void TFrameCheckBox::EnabledChanged() {
  TStdControl::EnabledChanged();
  BroadcastStyleChange();
  RequestRedraw();
}

void TFrameCheckBox::Resized() {
  LayoutContent();
  TStdControl::Resized();
}

void TFrameCheckBox::FocusStateChanged() {
  TStdControl::FocusStateChanged();
  RequestRedraw();
}

void TFrameCheckBox::KeyToFocused(TKeyboardData* key) {
  if (IsEnabled() && IsKeyDown(key, kKeySpace)) {
    key->Handled = 1;
    Toggle();
  }
  TStdControl::KeyToFocused(key);
}

void TFrameCheckBox::GetFontParams(TFontParams& font) {
  TStdControl::GetFontParams(font);
  ApplyDisabledTextColor(this, font);
}

void TFrameCheckBox::StateChanged() { Changed(nullptr); }

void TFrameCheckBox::SetState(uint8_t state) {
  if (state == fState) return;
  fState = state;
  StateChanged();
}

void TFrameCheckBox::SetAutoSize(bool value) {
  if (value == AutoSize()) return;
  fAutoSize = value ? 1 : 0;
  SetSize(Width(), Height());
}

void TFrameCheckBox::Toggle() {
  if (AutoToggle) SetState(NextCheckState(fState, AllowIndeterminate != 0, IndeterminateFirst != 0));
  Click();
}

// --- Radio button ---

TFrameRadioButton::TFrameRadioButton(TDrawFrame* frame) : TStdControl(frame) { SetTabStop(true); }

void TFrameRadioButton::EnabledChanged() {
  TStdControl::EnabledChanged();
  BroadcastStyleChange();
  RequestRedraw();
}

void TFrameRadioButton::Resized() {
  LayoutContent();
  TStdControl::Resized();
}

void TFrameRadioButton::FocusEnterLeave(bool entering) {
  TStdControl::FocusEnterLeave(entering);
  if (entering) SetChecked(true);
  RequestRedraw();
}

int32_t TFrameRadioButton::NavigationKinds() { return Checked() ? kNavigateTab | kNavigateArrows : kNavigateArrows; }

void TFrameRadioButton::GetFontParams(TFontParams& font) {
  TStdControl::GetFontParams(font);
  ApplyDisabledTextColor(this, font);
}

void TFrameRadioButton::StateChanged() { Changed(nullptr); }

void TFrameRadioButton::SetChecked(bool value) {
  if (value == Checked()) return;
  fChecked = value ? 1 : 0;
  if (TFrameControl* parent = Parent()) {
    if (value) {
      for (int32_t i = 0; i < parent->ChildCount(); ++i) {
        auto* sibling = dynamic_cast<TFrameRadioButton*>(parent->ChildAt(i));
        if (sibling && sibling != this) sibling->SetChecked(false);
      }
    } else if (parent->FocusedChild() == this) {
      // A focused radio button is always a checked one.
      parent->SetFocusedChild(nullptr);
    }
  }
  StateChanged();
}

void TFrameRadioButton::SetAutoSize(bool value) {
  if (value == AutoSize()) return;
  fAutoSize = value ? 1 : 0;
  SetSize(Width(), Height());
}

void TFrameRadioButton::Select() {
  TakeFocus();
  Click();
}

TFrameRadioButton* FindCheckedRadioButton(TFrameControl* parent) {
  if (!parent) return nullptr;
  for (int32_t i = 0; i < parent->ChildCount(); ++i) {
    auto* radio = dynamic_cast<TFrameRadioButton*>(parent->ChildAt(i));
    if (radio && radio->Checked()) return radio;
  }
  return nullptr;
}

TFrameRadioButton* FindSiblingRadioButton(TFrameControl* control, bool forward) {
  if (!control) return nullptr;
  for (TFrameControl* c = forward ? control->NextSibling() : control->PrevSibling(); c;
       c = forward ? c->NextSibling() : c->PrevSibling())
    if (auto* radio = dynamic_cast<TFrameRadioButton*>(c)) return radio;
  return nullptr;
}

// --- Speed button ---

TFrameSpeedButton::TFrameSpeedButton(TDrawFrame* frame) : TStdControl(frame) {
  // Not virtual yet: the look sets its own state after its constructor.
  TFrameSpeedButton::SetFlat(kFlatSpeedButtonDefault);
}

void TFrameSpeedButton::DeliverClick(int32_t part) {
  fClickedPart = part;
  try {
    NotifyEvent(kCtlClick, nullptr);
  } catch (...) {
    fClickedPart = kSpeedPartNone;
    throw;
  }
  fClickedPart = kSpeedPartNone;
}

void TFrameSpeedButton::Click() { DeliverClick(kSpeedPartMain); }
void TFrameSpeedButton::DropDownClick() { DeliverClick(kSpeedPartDropDown); }
void TFrameSpeedButton::DownChanged() { Changed(nullptr); }

void TFrameSpeedButton::DoClick() {
  if (!DropDown() && Toggle) SetDown(!Down());
  Click();
}

void TFrameSpeedButton::SetDown(bool value) {
  if (value == Down()) return;
  fDown = value ? 1 : 0;
  DownChanged();
}

void TFrameSpeedButton::SetDropDown(bool value) {
  if (value == DropDown()) return;
  fDropDown = value ? 1 : 0;
  DropDownChanged();
}

void TFrameSpeedButton::SetAutoWidth(bool value) {
  if (value == AutoWidth()) return;
  fAutoWidth = value ? 1 : 0;
  AutoWidthChanged();
}

void TFrameSpeedButton::SetAutoHeight(bool value) {
  if (value == AutoHeight()) return;
  fAutoHeight = value ? 1 : 0;
  AutoHeightChanged();
}

// --- Start-up ---

void InitializeStdFrameControls() {
  FocusHelperHook = TFocusHelperFunc::Of<&GetFocusHelper>();
  CaptionTextFilterHook = TCaptionTextFilter::Of<&RemoveAmpersands>();
}

void FinalizeStdFrameControls() {
  FocusHelperHook = {};
  CaptionTextFilterHook = {};
}

}  // namespace tamrel
