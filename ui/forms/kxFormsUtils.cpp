#include "ui/forms/kxFormsUtils.h"

#include "core/containers/kxLists.h"
#include "core/text/kxStringUtils.h"
#include "ui/forms/kxForms.h"

namespace tamrel {

namespace {

constexpr int32_t kPlacementFields = 5;

bool IsMaximized(uint8_t state) noexcept { return (state & kWindowMaximized) != 0; }

// A strict decimal field; the current value when it is missing, malformed
// or outside 32 bits.
int32_t FieldOr(const UString* parts, int32_t count, int32_t index, int32_t current) {
  if (index >= count) return current;
  int32_t value = 0;
  return TryTextToInt(TrimRightBlanks(parts[index]), value) == 0 ? value : current;
}

}  // namespace

TFormPosHelper::TFormPosHelper(TKxForm* form) : fForm(form) {
  if (!form) return;
  fNormalBounds = form->BoundsRect();
  fLastState = form->WindowState();
  TEvents* events = form->Events();
  events->Subscribe(kFormEventDestroying, this);
  events->Subscribe(FormEventOf(kFormPosition), this);
  events->Subscribe(FormEventOf(kFormSize), this);
  events->Subscribe(FormEventOf(kFormWindowState), this);
}

void TFormPosHelper::Cleanup() {
  fForm = nullptr;
  TEventHandler::Cleanup();
}

void TFormPosHelper::HandleEvent(TRefObject* /*sender*/, int32_t eventId, TRefObject* /*data*/) {
  if (eventId == kFormEventDestroying) fForm = nullptr;
  if (!fForm) return;
  const uint8_t state = fForm->WindowState();
  if (!IsMaximized(state) && IsMaximized(fLastState))
    fForm->SetBounds({fNormalBounds.Left, fNormalBounds.Top}, {fNormalBounds.Right, fNormalBounds.Bottom});
  if (eventId == FormEventOf(kFormWindowState)) fLastState = state;
  // A nested event may have released the form's attachments.
  if (fForm && !IsMaximized(state)) fNormalBounds = fForm->BoundsRect();
}

TRect TFormPosHelper::PlacementBounds() const {
  if (!fForm || IsMaximized(fForm->WindowState())) return fNormalBounds;
  return fForm->BoundsRect();
}

UString TFormPosHelper::GetPlacementText() const {
  const TRect bounds = PlacementBounds();
  UString text = IntegerToText(bounds.Left);
  for (int32_t value : {bounds.Top, RectWidth(bounds), RectHeight(bounds)}) text += u',' + IntegerToText(value);
  text += IsMaximized(fLastState) ? u",1" : u",0";
  return text;
}

void TFormPosHelper::SetPlacementText(const UString& text) {
  UString parts[kPlacementFields];
  const int32_t count = SplitText(text, parts, kPlacementFields - 1);
  const TRect current = PlacementBounds();
  const int32_t left = FieldOr(parts, count, 0, current.Left);
  const int32_t top = FieldOr(parts, count, 1, current.Top);
  int32_t width = FieldOr(parts, count, 2, RectWidth(current));
  int32_t height = FieldOr(parts, count, 3, RectHeight(current));
  // A negative size or an edge beyond 32 bits is no rectangle: keep the
  // present size.
  if (width < 0 || static_cast<int64_t>(left) + width > INT32_MAX) width = RectWidth(current);
  if (height < 0 || static_cast<int64_t>(top) + height > INT32_MAX) height = RectHeight(current);
  const TRect placed = RectFromBounds(left, top, width, height);
  const bool maximize = count >= kPlacementFields && parts[4] == u"1";

  if (fForm) {
    const uint8_t state = fForm->WindowState();
    if (maximize) {
      // The window takes its normal bounds first: a window manager keeps
      // the bounds it had before maximising for the user's restore, and
      // the whole screen there would come back as an oversized window.
      if (!IsMaximized(state)) fForm->SetBounds({placed.Left, placed.Top}, {placed.Right, placed.Bottom});
      if (fForm) fForm->SetWindowState(state | kWindowMaximized);
    } else {
      fForm->SetWindowState(state & ~kWindowMaximized);
      if (fForm) fForm->SetBounds({placed.Left, placed.Top}, {placed.Right, placed.Bottom});
    }
  }
  fLastState = maximize ? (fLastState | kWindowMaximized) : (fLastState & ~kWindowMaximized);
  fNormalBounds = placed;
}

TFormPosHelper* GetPositionHelper(TKxForm* form) {
  if (!form) return nullptr;
  TList* attachments = form->Attachments();
  if (!attachments) return nullptr;  // the form is being cleaned up
  int32_t index = 0;
  if (attachments->FindFirstOfClass<TFormPosHelper>(index))
    return static_cast<TFormPosHelper*>(static_cast<TRefObject*>(attachments->ItemAt(index)));
  TRef<TFormPosHelper> helper = MakeRef<TFormPosHelper>(form);
  attachments->Append(static_cast<TRefObject*>(helper.Get()));
  return helper.Detach();
}

}  // namespace tamrel
