// The translation of a window's SDL input into the form's input: mouse
// events with a shift state, a pixel position, a button and an action;
// wheel events with a wheel record; key events with a key code in three
// phases (0 release, 1 press, 2 character); and the text of the input
// method for the focused text control (through TSDLInputSession). It also
// handles the two window shortcuts of the platform: Ctrl+Q asks to close,
// Ctrl+Super+F toggles full screen.
//
// Shift state: Ctrl 8 (the Command role), Super 1, Alt 4, Shift 2; held
// buttons 16 left, 32 right, 64 any other. Positions are client pixels:
// SDL's points times the view's scale, truncated, row 0 at the top.
//
// Wheel: SDL tells neither the device kind nor momentum phases. An event
// whose deltas are whole numbers comes from a notched wheel (steps gather
// at 0.25 per unit, at least one step per notch); any other from a precise
// device (0.0625 per unit, pixel deltas of kWheelPixelsPerUnit per unit),
// which reaches the form even without a whole step. A precise gesture keeps
// the control that claimed it until a notched event comes or no precise
// event came for kWheelGestureGapMs.
//
// Keys: the character phase takes the SDL_TEXTINPUT that SDL queues right
// behind the key's SDL_KEYDOWN when it is one UTF-16 unit. Owned by the
// form controller; main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "core/base/kpTypes.h"
#include "ui/input/kxInputTypes.h"
#include "ui/input/kxTextInputClient.h"

union SDL_Event;

namespace tamrel {

class TSDLFormController;
class TSDLInputSession;

inline constexpr float kWheelPixelsPerUnit = 40.0f;
inline constexpr uint32_t kWheelGestureGapMs = 300;

// 0 for |v| <= 0.001, else the sign of v.
int32_t WheelSign(float value) noexcept;
// The window shortcuts: Ctrl alone with Q, Ctrl and Super with F.
bool IsCloseShortcut(uint8_t shift, uint32_t scancode) noexcept;
bool IsFullScreenShortcut(uint8_t shift, uint32_t scancode) noexcept;
// Keys that give no character phase (the Mac's function keys): F1-F24,
// arrows, Home, End, Page Up/Down, Insert, Delete, Print Screen, Scroll
// Lock, Pause, Num Lock; and the modifier keys.
bool IsFunctionKey(uint32_t scancode) noexcept;

class TSDLFormInput {
public:
  explicit TSDLFormInput(TSDLFormController& controller) noexcept;
  ~TSDLFormInput();
  TSDLFormInput(const TSDLFormInput&) = delete;
  TSDLFormInput& operator=(const TSDLFormInput&) = delete;

  // The window's mouse handler: leaving resets the cursor to the arrow and
  // tells the form nothing; the wheel goes to the form's MouseWheel, the
  // rest to its MouseEvent.
  void FormMouseHandler(const SDL_Event& event, int32_t button, uint8_t action);
  // The window's key handler: through InputViewKeyHandler while a text
  // control has the focus, else through FormKeyHandler.
  void KeyHandler(const SDL_Event& event, uint8_t down);
  // Press or release, then for an unhandled press the character phase.
  bool FormKeyHandler(const SDL_Event& event, uint8_t down);
  // The same while a text control has the focus: during the press the key
  // is offered to the input method (TextInputNotify); a key it took gets no
  // character phase. Answers whether it took the key.
  bool InputViewKeyHandler(const SDL_Event& event, uint8_t down);
  // One phase of a key: the shortcuts, else the form's KeyEvent; handled
  // when the form consumed the key (set it to 0).
  bool TranslateKeyEvent(const SDL_Event& event, uint8_t phase);
  // SDL_TEXTINPUT and SDL_TEXTEDITING that no key press took: committed
  // text and the composition go to the session; without a client,
  // committed text reaches the form as characters.
  void TextHandler(const SDL_Event& event);

  // Code 3 of the client: the key being pressed belongs to the input method
  // while a composition is under way; otherwise its text, when it has one,
  // is the input method's answer and is inserted. Either takes the key.
  void TextInputNotify(int32_t code);
  // Makes the session on the first call, then gives it the client.
  void SetTextInputClient(TTextInputClient* client);
  // The control's selection reached the session (code 0).
  void SyncInputSelection(TTextRange range);

  TSDLInputSession* Session() const noexcept { return fSession.get(); }
  const TMouseWheelRecord& WheelRecord() const noexcept { return fWheel; }
  float WheelAccumulatorX() const noexcept { return fWheelX; }
  float WheelAccumulatorY() const noexcept { return fWheelY; }
  // Ends the current gesture's claim.
  void ReleaseWheelGesture() noexcept { ClearWheelClaim(fWheel); }

private:
  void Wheel(const SDL_Event& event, uint8_t shift, TPoint position);
  void TakeKeyText(const SDL_Event& event);
  TPoint PixelPosition(int32_t x, int32_t y);
  bool InputActive() const noexcept;

  TSDLFormController& fController;
  std::unique_ptr<TSDLInputSession> fSession;
  float fWheelX = 0;
  float fWheelY = 0;
  TMouseWheelRecord fWheel;
  uint32_t fLastPreciseTime = 0;
  bool fHadPrecise = false;
  // The key being pressed: its text, and whether it is offered now.
  UString fKeyText;
  bool fOffering = false;
  uint8_t fKeyTaken = 0;
};

}  // namespace tamrel
