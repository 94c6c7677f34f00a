/*
 * Implements the two halves of a top-level window and the module state they share. Each form links
 * itself at the front of a global list when constructed and leaves the list in Cleanup. The
 * default colour and controller factory are read when a form is made. Setters ask the controller
 * first, and otherwise build TFormUpdate entries for ApplyFormChanges, where Store writes the
 * form's fields and FormChanged turns each real change into an event. Platform input is copied
 * into per-form records created on first use, dispatched as event data, and their in-out fields
 * are read back.
 */
#include "ui/forms/kxForms.h"

#include <vector>

#include "core/base/kpTime.h"
#include "core/containers/kxLists.h"
#include "core/events/kxApplication.h"
#include "core/events/kxEvents.h"

namespace tamrel {

namespace {

constexpr uint32_t kRgbMask = 0x00FFFFFF;
constexpr uint32_t kOpaque = 0xFF000000;

// Head of the singly linked form list through fNext; new forms go in front.
TKxForm* gFirstForm = nullptr;
int32_t gFormCount = 0;
// Holds only the low 24 bits and is white until a colour is set.
uint32_t gDefaultColor = kRgbMask;
bool gDefaultColorSet = false;
TFormControllerFactory gDefaultControllerFactory;


// Creates the record on first use and reuses the same object afterwards, so each event overwrites
// the fields a handler saw for the last one.
template <class T>
T* RecordOf(TRef<T>& record) {
  if (!record) record = MakeRef<T>();
  return record.Get();
}

}  // namespace

// ---- the form list, default colour and controller factory ----

int32_t FormCount() noexcept { return gFormCount; }
TKxForm* FirstForm() noexcept { return gFirstForm; }
TKxForm* NextForm(TKxForm* form) noexcept { return form ? form->Next() : nullptr; }

// A linear walk that skips forms without a controller.
TKxForm* FindFormByHandle(void* handle) {
  for (TKxForm* form = gFirstForm; form; form = form->Next())
    if (form->Controller() && form->Controller()->Handle() == handle) return form;
  return nullptr;
}

// The alpha bits are dropped: 0x80123456 is stored as 0x123456, which DefaultColor turns into
// 0xFF123456.
void SetDefaultFormColor(uint32_t color) noexcept {
  gDefaultColor = color & kRgbMask;
  gDefaultColorSet = true;
}

bool GetDefaultFormColor(uint32_t& color) noexcept {
  color = gDefaultColorSet ? gDefaultColor : kRgbMask;
  return gDefaultColorSet;
}

void ClearDefaultFormColor() noexcept {
  gDefaultColor = kRgbMask;
  gDefaultColorSet = false;
}

uint8_t NextFormFloating = 0;

TFormControllerFactory SetDefaultControllerFactory(TFormControllerFactory factory) noexcept {
  return InstallHook(gDefaultControllerFactory, factory);
}

TFormControllerFactory DefaultControllerFactory() noexcept { return gDefaultControllerFactory; }

// ---- change entries ----

TFormUpdate FormUpdate(uint8_t kind) {
  TFormUpdate update;
  update.Kind = kind;
  return update;
}

TFormUpdate PositionUpdate(TPoint topLeft) {
  TFormUpdate update = FormUpdate(kFormPosition);
  update.Position = topLeft;
  return update;
}

TFormUpdate SizeUpdate(TPoint size) {
  TFormUpdate update = FormUpdate(kFormSize);
  update.Size = size;
  return update;
}

TFormUpdate CaptionUpdate(const UString& text) {
  TFormUpdate update = FormUpdate(kFormCaption);
  update.Caption = text;
  return update;
}

TFormUpdate CursorUpdate(int32_t code) {
  TFormUpdate update = FormUpdate(kFormCursor);
  update.Cursor = code;
  return update;
}

// Any other kind leaves every field at its default, with only Kind set.
TFormUpdate ByteUpdate(uint8_t kind, uint8_t value) {
  TFormUpdate update = FormUpdate(kind);
  switch (kind) {
    case kFormVisible:
      update.Visible = value;
      break;
    case kFormStateFlagA:
      update.StateFlagA = value;
      break;
    case kFormStateFlagB:
      update.StateFlagB = value;
      break;
    case kFormWindowState:
      update.WindowState = value;
      break;
    case kFormBorderStyle:
      update.BorderStyle = value;
      break;
    case kFormBorderIcons:
      update.BorderIcons = value;
      break;
    default:
      break;
  }
  return update;
}

// ---- TKxForm ----

TKxForm::TKxForm(TFormControllerFactory controllerFactory)
    : fAttachments(MakeRef<TList>()), fEvents(MakeRef<TEvents>(this, 16)) {
  // An explicit factory takes precedence over the default one.
  const TFormControllerFactory factory = controllerFactory ? controllerFactory : gDefaultControllerFactory;
  if (!factory) throw EFormError("No form controller factory is installed");
  fController = factory(this);
  if (!fController) throw EFormError("The form controller factory made no controller");
  // The link back is set here, whatever the factory passed to the controller's constructor.
  fController->fForm = this;
  fBoundsRect = fController->GetBounds();
  fColor = fController->DefaultColor();
  fAdjustData = MakeRef<TAdjustBoundsData>();
  // Linking comes after both checks and the controller's answers, so a throw leaves the list and
  // the count untouched.
  fNext = gFirstForm;
  gFirstForm = this;
  ++gFormCount;
  fLinked = true;
}

TKxForm::~TKxForm() = default;

// fLinked makes this run once. The pointer-to-pointer walk removes the form whether it is the head
// or further in.
void TKxForm::Unlink() noexcept {
  if (!fLinked) return;
  fLinked = false;
  for (TKxForm** link = &gFirstForm; *link; link = &(*link)->fNext) {
    if (*link != this) continue;
    *link = fNext;
    break;
  }
  fNext = nullptr;
  --gFormCount;
}

void TKxForm::Cleanup() {
  // Unlinking first stops list walks and FindFormByHandle from reaching the form before any
  // handler runs.
  Unlink();
  // From here on the platform's reports no longer reach the form.
  if (fController) fController->fForm = nullptr;
  // Event 0 fires while the event table and attachments still exist, so handlers can still use
  // them.
  if (fEvents) fEvents->Dispatch(kFormEventDestroying, nullptr);
  if (fAttachments) ReleaseListDetached(fAttachments);
  fController.Reset();
  fEvents.Reset();
  fKeyData.Reset();
  fMouseData.Reset();
  fWheelData.Reset();
  fAdjustData.Reset();
  fAttachments.Reset();
  TRefObject::Cleanup();
}

void TKxForm::Paint() {}

void TKxForm::FormChanged(uint8_t kind) {
  fEvents->Dispatch(FormEventOf(kind), nullptr);
  if (kind == kFormSize) Resized();
}

// The shared record carries the rectangle both ways; whatever the handlers leave in it is copied
// back.
void TKxForm::AdjustBounds(TRect& rect) {
  fAdjustData->Rect = rect;
  fEvents->Dispatch(kFormEventAdjustBounds, fAdjustData.Get());
  rect = fAdjustData->Rect;
}

void TKxForm::CloseQuery(uint8_t& action) { action = kCloseHide; }

void TKxForm::Resized() {}

void TKxForm::KeyEvent(uint8_t shift, uint16_t& key, uint8_t kind) {
  // The local reference keeps the record alive through the dispatch, even if a handler runs
  // Cleanup, which resets fKeyData.
  TRef<TKeybordData> data = TRef<TKeybordData>::Share(RecordOf(fKeyData));
  data->Shift = shift;
  data->Key = key;
  data->Kind = kind;
  fEvents->Dispatch(kFormEventKey, data.Get());
  // A handler may rewrite the key, for example to 0 to consume it, and the caller sees the new
  // value.
  key = data->Key;
}

void TKxForm::MouseEvent(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind) {
  TRef<kxForms::TMouseData> data = TRef<kxForms::TMouseData>::Share(RecordOf(fMouseData));
  data->State = state;
  data->X = x;
  data->Y = y;
  data->Button = button;
  data->Kind = kind;
  fEvents->Dispatch(kFormEventMouse, data.Get());
}

void TKxForm::MouseWheel(uint8_t state, int32_t x, int32_t y, TMouseWheelRecord& wheel) {
  TRef<TMouseWheelData> data = TRef<TMouseWheelData>::Share(RecordOf(fWheelData));
  data->State = state;
  data->X = x;
  data->Y = y;
  // Handlers work on a copy. Only a claimant they set flows back, and only into a record that had
  // none; every other change to the copy is dropped.
  data->Wheel = wheel;
  fEvents->Dispatch(kFormEventWheel, data.Get());
  if (!wheel.Claimant) wheel.Claimant = data->Wheel.Claimant;
}

void TKxForm::ShowModal(TKxForm* owner) {
  // A form that is already visible is left alone, so a second call does nothing.
  if (Visible()) return;
  fController->ShowModal(owner ? owner->Controller() : nullptr);
}

void TKxForm::ShowOwned(TKxForm* owner) {
  if (Visible()) return;
  fController->Show(owner ? owner->Controller() : nullptr);
}

void TKxForm::ShowExposed() { Paint(); }

void TKxForm::ApplyOne(const TFormUpdate& update) { fController->ApplyFormChanges({&update, 1}); }

void TKxForm::SetBounds(TPoint topLeft, TPoint bottomRight) {
  // AdjustBounds runs only on this form-side path; a controller that takes the change reports the
  // bounds itself.
  if (fController->SetBounds(topLeft, bottomRight)) return;
  TRect rect = {topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y};
  AdjustBounds(rect);
  // ApplyFormChanges stores the position first and then the size from the new top left.
  // SetBoundsXYWH(10, 20, 300, 200) ends as (10, 20, 310, 220), announced as event 8 and then
  // event 7.
  const TFormUpdate batch[2] = {SizeUpdate({RectWidth(rect), RectHeight(rect)}), PositionUpdate({rect.Left, rect.Top})};
  fController->ApplyFormChanges(batch);
}

void TKxForm::SetBoundsXYWH(int32_t x, int32_t y, int32_t width, int32_t height) {
  SetBounds({x, y}, {x + width, y + height});
}

void TKxForm::SetClientSize(int32_t width, int32_t height) {
  // The frame is the bounds minus the client area. Bounds (0, 0, 820, 640) with an 800 x 600
  // client and a request for 1024 x 768 give a bottom right of (1044, 808).
  const TPoint client = ClientSize();
  SetBounds({fBoundsRect.Left, fBoundsRect.Top},
            {fBoundsRect.Right + width - client.X, fBoundsRect.Bottom + height - client.Y});
}

void TKxForm::SetCaption(const UString& text) {
  if (!fController->SetCaption(text)) ApplyOne(CaptionUpdate(text));
}

void TKxForm::SetCursor(int32_t code) {
  if (!fController->SetCursor(code)) ApplyOne(CursorUpdate(code));
}

void TKxForm::SetVisible(bool visible) {
  if (!fController->SetVisible(visible)) ApplyOne(ByteUpdate(kFormVisible, visible));
}

void TKxForm::SetStateFlagA(bool flag) {
  if (!fController->SetStateFlagA(flag)) ApplyOne(ByteUpdate(kFormStateFlagA, flag));
}

void TKxForm::SetStateFlagB(bool flag) {
  if (!fController->SetStateFlagB(flag)) ApplyOne(ByteUpdate(kFormStateFlagB, flag));
}

void TKxForm::SetWindowState(uint8_t bits) {
  if (!fController->SetWindowState(bits)) ApplyOne(ByteUpdate(kFormWindowState, bits));
}

void TKxForm::SetBorderStyle(uint8_t style) {
  if (!fController->SetBorderStyle(style)) ApplyOne(ByteUpdate(kFormBorderStyle, style));
}

void TKxForm::SetBorderIcons(uint8_t bits) {
  if (!fController->SetBorderIcons(bits)) ApplyOne(ByteUpdate(kFormBorderIcons, bits));
}

void TKxForm::Minimize() {
  // OR keeps the other bits, such as kWindowMaximized, while Maximize and Restore set the whole
  // state.
  SetWindowState(fWindowState | kWindowMinimized);
  if (!Visible()) Show();
}

void TKxForm::Maximize() {
  SetWindowState(kWindowMaximized);
  if (!Visible()) Show();
}

void TKxForm::Restore() {
  SetWindowState(0);
  if (!Visible()) Show();
}

void TKxForm::Close() {
  if (!fController->ModalChild()) fController->CloseRequest();
}

void TKxForm::BringToFront() { fController->BringToFront(); }

void TKxForm::SetColor(uint32_t color) {
  // The colour is stored directly, with no update entry and no event; the base controller ignores
  // SetColor.
  fColor = color;
  fController->SetColor(color);
}

void TKxForm::SetFullScreen(bool fullScreen) { fController->SetFullScreen(fullScreen); }

void TKxForm::MouseWheelDelta(uint8_t state, int32_t x, int32_t y, int32_t steps, float pixelDeltaX,
                              float pixelDeltaY) {
  TMouseWheelRecord wheel;
  // The deltas are set after InitWheelRecord, so handlers see the pixel values given here.
  InitWheelRecord(wheel, steps, 0, nullptr);
  wheel.HorzDelta = pixelDeltaX;
  wheel.VertDelta = pixelDeltaY;
  MouseWheel(state, x, y, wheel);
}

TPoint TKxForm::ClientSize() {
  const TRect client = fController->ClientRect();
  return {RectWidth(client), RectHeight(client)};
}

TRect TKxForm::ClientRect() { return fController->ClientRect(); }
TPoint TKxForm::ClientOrigin() { return fController->ClientOrigin(); }
TPoint TKxForm::LocalToScreen(TPoint point) { return fController->ClientToScreen(point); }
TPoint TKxForm::ScreenToLocal(TPoint point) { return fController->ScreenToClient(point); }
bool TKxForm::ContainsScreenPoint(int32_t x, int32_t y) { return fController->ContainsScreenPoint({x, y}); }
bool TKxForm::IsFullScreen() { return fController->IsFullScreen(); }
bool TKxForm::IsActive() { return fController->IsActive(); }
bool TKxForm::MouseButtonsDown() { return fController->MouseButtonsDown(); }

// ---- TFormController ----

TFormController::TFormController(TKxForm* form) noexcept : fForm(form) {}

void TFormController::Cleanup() {
  // The client gets back the handler it had before this controller took over, before the links are
  // cleared.
  SetInputClient(nullptr);
  fForm = nullptr;
  fModalChild = nullptr;
  TRefObject::Cleanup();
}

double TFormController::ScaleX() { return 1.0; }
double TFormController::ScaleY() { return 1.0; }

bool TFormController::ContainsScreenPoint(TPoint point) {
  const TPoint local = ScreenToClient(point);
  const TRect client = ClientRect();
  // The test is half-open: with a client width of 800, x 799 is inside and 800 is outside.
  return local.X >= 0 && local.Y >= 0 && local.X < RectWidth(client) && local.Y < RectHeight(client);
}

void TFormController::MouseCaptured() {
  // The flag changes before event 4 fires. Kind 3 stores nothing, so the event goes through
  // NotifyFormEvent rather than ApplyFormChanges.
  fMouseButtonFlag = true;
  NotifyFormEvent(kFormMouseCapture);
}

void TFormController::MouseReleased() {
  fMouseButtonFlag = false;
  NotifyFormEvent(kFormMouseCapture);
}

bool TFormController::IsActive() { return fForm && fForm->Active(); }

uint32_t TFormController::DefaultColor() {
  uint32_t color;
  GetDefaultFormColor(color);
  // With no colour set, this gives 0xFFFFFFFF, opaque white.
  return color | kOpaque;
}

void TFormController::SetColor(uint32_t) {}

void TFormController::ShowModal(TFormController* owner) {
  // Without a form there is nothing to run. An owner that already has a modal child refuses a
  // second one, and the call returns without showing the form.
  if (!fForm) return;
  if (owner) {
    if (owner->fModalChild) return;
    owner->fModalChild = this;
  }
  // These references keep the controller, the owner and the form alive through the loop, whose
  // message handling may release them.
  TRef<TFormController> self = TRef<TFormController>::Share(this);
  TRef<TFormController> keepOwner = TRef<TFormController>::Share(owner);
  TRef<TKxForm> form = TRef<TKxForm>::Share(fForm);
  // Also on an exception: the owner is free again and comes forward.
  struct TModalEnd {
    TFormController* Self;
    TFormController* Owner;
    ~TModalEnd() {
      if (!Owner) return;
      // The owner's slot is cleared only if this run is still its modal child.
      if (Owner->fModalChild == Self) Owner->fModalChild = nullptr;
      if (Owner->fForm) Owner->fForm->BringToFront();
    }
  } end{this, owner};
  form->SetVisible(true);
  // Messages are pumped about every millisecond until the form is hidden or the application is
  // gone or terminating.
  while (form->Visible()) {
    TApplication* application = Application.load();
    if (!application || application->Terminated()) break;
    application->ProcessMessages();
    SleepMs(1);
  }
}

void TFormController::Show(TFormController*) {
  if (fForm) fForm->SetVisible(true);
}

void TFormController::TextInputEvent(int32_t event, bool handled, TRefObject* data) {
  // Unless the event was handled, the client's selection goes to the platform before the event is
  // passed on to the previous handler.
  if (!handled && fInputClient) SetInputSelection(fInputClient->Selection());
  if (fReplacedHandler) fReplacedHandler(fInputClient.Get(), event, data);
}

void TFormController::HandleClientEvent(TTextInputClient*, int32_t event, TRefObject* data) {
  TextInputEvent(event, false, data);
}

void TFormController::SetInputClient(TTextInputClient* client) {
  // Setting the same client again changes nothing.
  if (client == fInputClient.Get()) return;
  // The previous client gets its old handler back before the new one is taken. The replaced
  // handler is cleared, so a nil client passes events to nothing.
  if (fInputClient) fInputClient->InstallHandler(fReplacedHandler);
  fInputClient = TRef<TTextInputClient>::Share(client);
  fReplacedHandler = {};
  if (client)
    fReplacedHandler = client->InstallHandler(TTextInputHandler::Bind<&TFormController::HandleClientEvent>(this));
}

bool TFormController::ShowEffectImage(TRefObject*, int32_t, bool) { return false; }
bool TFormController::EffectOperationB() { return false; }
bool TFormController::EffectOperationC() { return false; }

bool TFormController::Store(TKxForm& form, const TFormUpdate& update) {
  auto assign = [](auto& field, auto value) {
    // An equal value counts as no change, so nothing is announced.
    if (field == value) return false;
    field = value;
    return true;
  };
  switch (update.Kind) {
    case kFormActivated:
      // A form that is already active has no change. When there is a modal child, the child comes
      // forward instead and the form stays inactive, so no event fires.
      if (form.fActive) return false;
      if (fModalChild) {
        // The window's modal child comes forward in its place.
        TRef<TFormController> child = TRef<TFormController>::Share(fModalChild);
        child->BringToFront();
        child->ModalChildBroughtForward();
        return false;
      }
      form.fActive = 1;
      return true;
    case kFormDeactivated:
      return assign(form.fActive, uint8_t{0});
    case kFormCaption:
      return assign(form.fCaption, update.Caption);
    case kFormCursor:
      return assign(form.fCursor, update.Cursor);
    case kFormVisible:
      // Any nonzero byte is stored as 1, so 2 and 1 count as the same state.
      return assign(form.fVisible, uint8_t{update.Visible != 0});
    case kFormPosition: {
      TRect& bounds = form.fBoundsRect;
      if (bounds.Left == update.Position.X && bounds.Top == update.Position.Y) return false;
      // A move keeps the size: bounds (10, 20, 310, 220) moved to (50, 60) become (50, 60, 350,
      // 260).
      bounds = RectFromPointSize(update.Position, {RectWidth(bounds), RectHeight(bounds)});
      return true;
    }
    case kFormSize: {
      TRect& bounds = form.fBoundsRect;
      if (RectWidth(bounds) == update.Size.X && RectHeight(bounds) == update.Size.Y) return false;
      // A resize keeps the top left: size (400, 300) applied to (50, 60, 350, 260) gives (50, 60,
      // 450, 360).
      bounds.Right = bounds.Left + update.Size.X;
      bounds.Bottom = bounds.Top + update.Size.Y;
      return true;
    }
    case kFormStateFlagA:
      return assign(form.fStateFlagA, uint8_t{update.StateFlagA != 0});
    case kFormStateFlagB:
      return assign(form.fStateFlagB, uint8_t{update.StateFlagB != 0});
    case kFormWindowState:
      return assign(form.fWindowState, update.WindowState);
    case kFormBorderStyle:
      return assign(form.fBorderStyle, update.BorderStyle);
    case kFormBorderIcons:
      return assign(form.fBorderIcons, update.BorderIcons);
    default:  // kFormMouseCapture and unknown kinds store nothing
      return false;
  }
}

void TFormController::ApplyFormChanges(std::span<const TFormUpdate> entries) {
  if (!fForm || entries.empty()) return;
  // The reference keeps the form alive while the handlers run.
  TRef<TKxForm> form = TRef<TKxForm>::Share(fForm);
  std::vector<bool> changed(entries.size());
  // Every entry is stored before any is announced, so every handler sees the whole batch already
  // applied.
  for (std::size_t i = entries.size(); i-- > 0;) changed[i] = Store(*form, entries[i]);
  for (std::size_t i = 0; i < entries.size(); ++i)
    if (changed[i]) form->FormChanged(entries[i].Kind);
}

void TFormController::NotifyFormEvent(uint8_t kind) {
  if (!fForm) return;
  TRef<TKxForm> form = TRef<TKxForm>::Share(fForm);
  form->FormChanged(kind);
}

}  // namespace tamrel
