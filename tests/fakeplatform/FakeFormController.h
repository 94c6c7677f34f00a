// The form controller of the fake platform. A switch decides whether its
// setters perform a change (and report it back through ApplyFormChanges, as
// a platform window does) or decline it (so the form applies it itself);
// tests send synthetic keys, mouse and wheel input and make the platform-side
// changes a user makes: moves, resizes, minimising, activation.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "ui/forms/kxForms.h"

namespace tamrel {

class TFakeFormController : public TFormController {
public:
  // The window a new form starts with (screen pixels).
  static constexpr TRect kInitialBounds = {100, 100, 500, 400};

  TFakeFormController(TKxForm* form, bool perform) noexcept : TFormController(form), Perform(perform) {}

  // The controller of a form made through the fake factory.
  static TFakeFormController* Of(TKxForm* form);

  // ---- the platform window ----
  // The first call (during the form's creation) answers kInitialBounds,
  // later ones the form's bounds.
  TRect GetBounds() override;
  bool MouseButtonsDown() override { return ButtonsHeld || fMouseButtonFlag; }
  TPoint ClientToScreen(TPoint point) override;
  TPoint ScreenToClient(TPoint point) override;
  bool SetBounds(TPoint topLeft, TPoint bottomRight) override;
  bool SetCaption(const UString& text) override;
  bool SetCursor(int32_t code) override;
  bool SetVisible(bool visible) override;
  bool SetStateFlagA(bool flag) override;
  bool SetStateFlagB(bool flag) override;
  // Performed, reports the state, size and position as one batch.
  bool SetWindowState(uint8_t bits) override;
  bool SetBorderStyle(uint8_t style) override;
  bool SetBorderIcons(uint8_t bits) override;
  void SetFullScreen(bool fullScreen) override { FullScreen = fullScreen; }
  void ModalChildBroughtForward() override { Calls.push_back("ModalChildBroughtForward"); }
  // Reports the activation.
  void BringToFront() override;
  // Asks CloseQuery (unless a modal child runs) and performs the action;
  // "hide and free" is counted in ReleaseRequests.
  void CloseRequest() override;
  void UpdateWindow() override { ++WindowUpdates; }
  void UpdateWindowAgain() override { ++WindowUpdates; }
  // The bounds below a title bar of TitleBarHeight pixels.
  TRect ClientRect() override;
  TPoint ClientOrigin() override;
  void* Handle() override { return this; }
  bool IsFullScreen() override { return FullScreen; }
  void SetInputSelection(TTextRange range) override;

  // ---- synthetic input ----
  // A key event; the key as the form's handlers left it.
  uint16_t Key(uint8_t shift, uint16_t key, uint8_t kind);
  void Mouse(uint8_t state, int32_t x, int32_t y, int32_t button, uint8_t kind);
  // A wheel event of the current gesture: it carries the claimant of the
  // gesture's previous event. The record as the form left it.
  TMouseWheelRecord Wheel(uint8_t state, int32_t x, int32_t y, int32_t vertSteps, int32_t horzSteps);
  TMouseWheelRecord PreciseWheel(uint8_t state, int32_t x, int32_t y, float horzDelta, float vertDelta);
  void EndWheelGesture() { fGestureClaimant = nullptr; }

  // ---- what the user does to the window ----
  void UserMove(int32_t x, int32_t y);
  void UserResize(int32_t width, int32_t height);
  // One batch (size, position), as a drag of a window corner reports it.
  void UserMoveResize(TRect bounds);
  void UserMinimize();
  void UserActivate();
  void UserDeactivate();
  void UserClose() { CloseRequest(); }

  bool Perform;
  bool ButtonsHeld = false;
  bool FullScreen = false;
  int32_t TitleBarHeight = 0;
  int32_t WindowUpdates = 0;
  int32_t ReleaseRequests = 0;
  TTextRange LastInputSelection{};
  int32_t InputSelectionCount = 0;
  // The controller operations asked, by name, in order.
  std::vector<std::string> Calls;

private:
  // Records the call; when performing, reports the entry and answers true.
  bool Report(const char* call, const TFormUpdate& update);
  TMouseWheelRecord SendWheel(uint8_t state, int32_t x, int32_t y, TMouseWheelRecord wheel);

  bool fBoundsReported = false;
  TRefObject* fGestureClaimant = nullptr;
};

// Makes fake controllers the default for new forms while it lives; the
// switch is the Perform setting new controllers start with.
class TFakeControllers {
public:
  explicit TFakeControllers(bool perform = true);
  ~TFakeControllers();
  TFakeControllers(const TFakeControllers&) = delete;
  TFakeControllers& operator=(const TFakeControllers&) = delete;

  bool Perform;
  int32_t Created = 0;

private:
  TRef<TFormController> Create(TKxForm* form);

  TFormControllerFactory fPrevious;
};

}  // namespace tamrel
