/*
 * Implements the fake platform window behind a form. Each setter records its name in Calls. When
 * Perform is set, the setter reports the change back through ApplyFormChanges and answers true;
 * otherwise it answers false and applies nothing. Synthetic key, mouse and wheel input is
 * forwarded to the form, and the User* methods push the batches a user's window changes would
 * produce. TFakeControllers swaps the default controller factory for one that makes these
 * controllers, and restores the previous factory in its destructor.
 */
#include "tests/fakeplatform/FakeFormController.h"

#include <algorithm>

namespace tamrel {

// A null form gives null, and so does a form whose controller is not a fake one, because the
// dynamic_cast fails.
TFakeFormController* TFakeFormController::Of(TKxForm* form) {
  return form ? dynamic_cast<TFakeFormController*>(form->Controller()) : nullptr;
}

TRect TFakeFormController::GetBounds() {
  // Only this path sets fBoundsReported, so the first call answers kInitialBounds, as does any
  // call without a form; after one such call, a form's own BoundsRect is read.
  if (!fBoundsReported || !Form()) {
    fBoundsReported = true;
    return kInitialBounds;
  }
  return Form()->BoundsRect();
}

TRect TFakeFormController::ClientRect() {
  const TRect bounds = GetBounds();
  // The title bar is taken off the height, and std::max keeps a bar taller than the window from
  // giving a negative height. Example: a 300-pixel-high window with TitleBarHeight 20 gives a
  // client height of 280.
  return {0, 0, RectWidth(bounds), std::max(0, RectHeight(bounds) - TitleBarHeight)};
}

TPoint TFakeFormController::ClientOrigin() {
  const TRect bounds = GetBounds();
  // The client origin sits just below the title bar; with kInitialBounds and a 20-pixel bar it is
  // (100, 120).
  return {bounds.Left, bounds.Top + TitleBarHeight};
}

TPoint TFakeFormController::ClientToScreen(TPoint point) {
  const TPoint origin = ClientOrigin();
  // ClientToScreen and ScreenToClient add and subtract the same origin, so they invert each other:
  // in that example, client (5, 5) maps to screen (105, 125) and back.
  return {origin.X + point.X, origin.Y + point.Y};
}

TPoint TFakeFormController::ScreenToClient(TPoint point) {
  const TPoint origin = ClientOrigin();
  return {point.X - origin.X, point.Y - origin.Y};
}

bool TFakeFormController::Report(const char* call, const TFormUpdate& update) {
  Calls.push_back(call);
  // A declined change is still recorded in Calls, but only the form applies it.
  if (!Perform) return false;
  // Wraps the single update as a one-entry batch.
  ApplyFormChanges({&update, 1});
  return true;
}

bool TFakeFormController::SetBounds(TPoint topLeft, TPoint bottomRight) {
  // A performed SetBounds goes through UserMoveResize, so the form sees size and position in one
  // batch, just as for a user's drag.
  Calls.push_back("SetBounds");
  if (!Perform) return false;
  UserMoveResize({topLeft.X, topLeft.Y, bottomRight.X, bottomRight.Y});
  return true;
}

bool TFakeFormController::SetCaption(const UString& text) {
  return Report("SetCaption", CaptionUpdate(text));
}

bool TFakeFormController::SetCursor(int32_t code) { return Report("SetCursor", CursorUpdate(code)); }

bool TFakeFormController::SetVisible(bool visible) {
  return Report("SetVisible", ByteUpdate(kFormVisible, visible));
}

bool TFakeFormController::SetStateFlagA(bool flag) {
  return Report("SetStateFlagA", ByteUpdate(kFormStateFlagA, flag));
}

bool TFakeFormController::SetStateFlagB(bool flag) {
  return Report("SetStateFlagB", ByteUpdate(kFormStateFlagB, flag));
}

bool TFakeFormController::SetWindowState(uint8_t bits) {
  Calls.push_back("SetWindowState");
  // When declining, this answers false; with no form, it answers Perform without reporting
  // anything.
  if (!Perform || !Form()) return Perform;
  const TRect bounds = Form()->BoundsRect();
  // The state entry travels with the form's current size and position, read back from the form, so
  // its bounds arrive in the same batch as the new state.
  const TFormUpdate batch[3] = {ByteUpdate(kFormWindowState, bits), SizeUpdate({RectWidth(bounds), RectHeight(bounds)}),
                                PositionUpdate({bounds.Left, bounds.Top})};
  ApplyFormChanges(batch);
  return true;
}

bool TFakeFormController::SetBorderStyle(uint8_t style) {
  return Report("SetBorderStyle", ByteUpdate(kFormBorderStyle, style));
}

bool TFakeFormController::SetBorderIcons(uint8_t bits) {
  return Report("SetBorderIcons", ByteUpdate(kFormBorderIcons, bits));
}

void TFakeFormController::BringToFront() {
  Calls.push_back("BringToFront");
  UserActivate();
}

void TFakeFormController::CloseRequest() {
  Calls.push_back("CloseRequest");
  TKxForm* form = Form();
  // While a modal child runs, the request is only recorded.
  if (!form || ModalChild()) return;
  // The shared reference keeps the form alive through CloseQuery and Hide, even if a handler drops
  // the other references to it.
  TRef<TKxForm> keepAlive = TRef<TKxForm>::Share(form);
  // kCloseHide is the action used unless CloseQuery changes it.
  uint8_t action = kCloseHide;
  form->CloseQuery(action);
  switch (action) {
    case kCloseHide:
      form->Hide();
      break;
    case kCloseFree:
      form->Hide();
      // The form is hidden but not released here; the request is only counted for the test.
      ++ReleaseRequests;
      break;
    case kCloseMinimize:
      // Minimising goes through the form's SetWindowState, adding the minimised bit to the bits
      // already set.
      form->SetWindowState(form->WindowState() | kWindowMinimized);
      break;
    default:
      break;
  }
}

void TFakeFormController::SetInputSelection(TTextRange range) {
  LastInputSelection = range;
  ++InputSelectionCount;
}

uint16_t TFakeFormController::Key(uint8_t shift, uint16_t key, uint8_t kind) {
  if (Form()) Form()->KeyEvent(shift, key, kind);
  return key;
}

void TFakeFormController::Mouse(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind) {
  if (Form()) Form()->MouseEvent(state, x, y, button, kind);
}

TMouseWheelRecord TFakeFormController::SendWheel(uint8_t state, int32_t x, int32_t y, TMouseWheelRecord wheel) {
  if (Form()) Form()->MouseWheel(state, x, y, wheel);
  // The claimant left on the record is kept for the next Wheel or PreciseWheel of the gesture; it
  // is stored even when there is no form, and only EndWheelGesture clears it.
  fGestureClaimant = wheel.Claimant;
  return wheel;
}

TMouseWheelRecord TFakeFormController::Wheel(uint8_t state, int32_t x, int32_t y, int32_t vertSteps,
                                             int32_t horzSteps) {
  TMouseWheelRecord wheel;
  InitWheelRecord(wheel, vertSteps, horzSteps, fGestureClaimant);
  return SendWheel(state, x, y, wheel);
}

TMouseWheelRecord TFakeFormController::PreciseWheel(uint8_t state, int32_t x, int32_t y, float horzDelta,
                                                    float vertDelta) {
  TMouseWheelRecord wheel;
  // Step counts come from the pixel deltas at 10 per step, truncated toward zero: vertDelta 25
  // gives 2 steps, -15 gives -1. InitWheelRecord takes the vertical count first, while
  // PreciseWheel takes the horizontal delta first.
  InitWheelRecord(wheel, static_cast<int32_t>(vertDelta / 10), static_cast<int32_t>(horzDelta / 10),
                  fGestureClaimant);
  wheel.HorzDelta = horzDelta;
  wheel.VertDelta = vertDelta;
  // Marks the record as carrying the float deltas set just above.
  wheel.Precise = 1;
  return SendWheel(state, x, y, wheel);
}

void TFakeFormController::UserMove(int32_t x, int32_t y) {
  const TFormUpdate update = PositionUpdate({x, y});
  ApplyFormChanges({&update, 1});
}

void TFakeFormController::UserResize(int32_t width, int32_t height) {
  const TFormUpdate update = SizeUpdate({width, height});
  ApplyFormChanges({&update, 1});
}

void TFakeFormController::UserMoveResize(TRect bounds) {
  // The size entry comes before the position entry.
  const TFormUpdate batch[2] = {SizeUpdate({RectWidth(bounds), RectHeight(bounds)}),
                                PositionUpdate({bounds.Left, bounds.Top})};
  ApplyFormChanges(batch);
}

void TFakeFormController::UserMinimize() {
  if (!Form()) return;
  const TRect bounds = Form()->BoundsRect();
  // Same three-entry shape as a performed SetWindowState, with the minimised bit added to the
  // current state.
  const TFormUpdate batch[3] = {
      ByteUpdate(kFormWindowState, static_cast<uint8_t>(Form()->WindowState() | kWindowMinimized)),
      SizeUpdate({RectWidth(bounds), RectHeight(bounds)}), PositionUpdate({bounds.Left, bounds.Top})};
  ApplyFormChanges(batch);
}

void TFakeFormController::UserActivate() {
  const TFormUpdate update = FormUpdate(kFormActivated);
  ApplyFormChanges({&update, 1});
}

void TFakeFormController::UserDeactivate() {
  const TFormUpdate update = FormUpdate(kFormDeactivated);
  ApplyFormChanges({&update, 1});
}

// ---- TFakeControllers ----

TFakeControllers::TFakeControllers(bool perform) : Perform(perform) {
  // The previous factory is returned here and put back by the destructor, so nested installers
  // must end in reverse order.
  fPrevious = SetDefaultControllerFactory(TFormControllerFactory::Bind<&TFakeControllers::Create>(this));
}

TFakeControllers::~TFakeControllers() { SetDefaultControllerFactory(fPrevious); }

TRef<TFormController> TFakeControllers::Create(TKxForm* form) {
  ++Created;
  // Each controller takes the Perform value current when it is made, so changing Perform later
  // affects only forms made afterwards.
  return MakeRef<TFakeFormController>(form, Perform);
}

}  // namespace tamrel
