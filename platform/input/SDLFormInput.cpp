#include "platform/input/SDLFormInput.h"

#include <SDL2/SDL.h>

#include <cmath>
#include <cstring>

#include "core/text/kxUTF8.h"
#include "platform/forms/SDLFormController.h"
#include "platform/input/SDLInputSession.h"
#include "platform/keys/SDLKeyMap.h"
#include "platform/windows/SDLFormManager.h"
#include "ui/forms/kxForms.h"

namespace tamrel {

namespace {

constexpr float kNotchFactor = 0.25f;
constexpr float kPreciseFactor = 0.0625f;

bool IsModifierScancode(uint32_t code) noexcept {
  return (code >= SDL_SCANCODE_LCTRL && code <= SDL_SCANCODE_RGUI) || code == SDL_SCANCODE_CAPSLOCK ||
         code == SDL_SCANCODE_MODE;
}

bool IsWhole(float value) noexcept { return std::trunc(value) == value; }

// Held buttons: a motion carries the state it happened with; other events
// take SDL's current state.
uint8_t HeldButtonBits(const SDL_Event& event) noexcept {
  const uint32_t buttons =
      event.type == SDL_MOUSEMOTION ? event.motion.state : SDL_GetMouseState(nullptr, nullptr);
  uint8_t bits = 0;
  if (buttons & SDL_BUTTON_LMASK) bits |= kMouseLeftBit;
  if (buttons & SDL_BUTTON_RMASK) bits |= kMouseRightBit;
  if (buttons & (SDL_BUTTON_MMASK | SDL_BUTTON_X1MASK | SDL_BUTTON_X2MASK)) bits |= kMouseMiddleBit;
  return bits;
}

UString EventText(const char* text) {
  return Utf8ToUtf16(TUTF8String(text, strnlen(text, SDL_TEXTINPUTEVENT_TEXT_SIZE)));
}

}  // namespace

int32_t WheelSign(float value) noexcept {
  if (std::fabs(value) <= 0.001f) return 0;
  return value > 0 ? 1 : -1;
}

bool IsCloseShortcut(uint8_t shift, uint32_t scancode) noexcept {
  return shift == kModifierCtrl && scancode == SDL_SCANCODE_Q;
}

bool IsFullScreenShortcut(uint8_t shift, uint32_t scancode) noexcept {
  return shift == (kModifierCtrl | kModifierCmd) && scancode == SDL_SCANCODE_F;
}

bool IsFunctionKey(uint32_t scancode) noexcept {
  if (scancode >= SDL_SCANCODE_F1 && scancode <= SDL_SCANCODE_F12) return true;
  if (scancode >= SDL_SCANCODE_F13 && scancode <= SDL_SCANCODE_F24) return true;
  // Print Screen to the Up arrow, then Num Lock.
  if (scancode >= SDL_SCANCODE_PRINTSCREEN && scancode <= SDL_SCANCODE_UP) return true;
  return scancode == SDL_SCANCODE_NUMLOCKCLEAR || IsModifierScancode(scancode);
}

TSDLFormInput::TSDLFormInput(TSDLFormController& controller) noexcept : fController(controller) {}

TSDLFormInput::~TSDLFormInput() = default;

bool TSDLFormInput::InputActive() const noexcept { return fSession && fSession->Client(); }

TPoint TSDLFormInput::PixelPosition(int32_t x, int32_t y) {
  // SDL's rows already count from the top, so row 0 is the top pixel row.
  return {static_cast<int32_t>(std::trunc(static_cast<float>(x) * fController.ScaleX())),
          static_cast<int32_t>(std::trunc(static_cast<float>(y) * fController.ScaleY()))};
}

// ---- mouse and wheel ----

void TSDLFormInput::FormMouseHandler(const SDL_Event& event, int32_t button, uint8_t action) {
  if (button == kNativeButtonLeftView) {
    fController.SetCursor(kCursorArrow);
    return;
  }
  TKxForm* form = fController.Form();
  if (!form) return;
  TRef<TKxForm> keep = TRef<TKxForm>::Share(form);
  const uint8_t shift = static_cast<uint8_t>(ShiftStateFromKeymod(SDL_GetModState()) | HeldButtonBits(event));
  TPoint position{0, 0};
  switch (event.type) {
    case SDL_MOUSEMOTION:
      position = PixelPosition(event.motion.x, event.motion.y);
      break;
    case SDL_MOUSEBUTTONDOWN:
    case SDL_MOUSEBUTTONUP:
      position = PixelPosition(event.button.x, event.button.y);
      break;
    case SDL_MOUSEWHEEL:
      position = PixelPosition(event.wheel.mouseX, event.wheel.mouseY);
      break;
    default:
      break;
  }
  if (action == kNativeActionWheel && event.type == SDL_MOUSEWHEEL)
    Wheel(event, shift, position);
  else
    form->MouseEvent(shift, position.X, position.Y, button, action);
  // A click may have taken SDL's text input away from the focused control.
  if (action != kNativeActionMove && InputActive() && !SDL_IsTextInputActive()) SDL_StartTextInput();
}

void TSDLFormInput::Wheel(const SDL_Event& event, uint8_t shift, TPoint position) {
  const float deltaY = event.wheel.preciseY;
  // SDL counts scrolling to the right as positive, the form's wheel record
  // the other way round.
  const float deltaX = -event.wheel.preciseX;
  const bool precise = !IsWhole(deltaX) || !IsWhole(deltaY);
  if (precise) {
    // A pause ends a gesture: the next one starts unclaimed.
    if (!fHadPrecise || event.wheel.timestamp - fLastPreciseTime > kWheelGestureGapMs) ReleaseWheelGesture();
    fHadPrecise = true;
    fLastPreciseTime = event.wheel.timestamp;
  } else {
    ReleaseWheelGesture();
  }

  const int32_t signY = WheelSign(deltaY);
  const int32_t signX = WheelSign(deltaX);
  const float factor = precise ? kPreciseFactor : kNotchFactor;
  fWheelY += deltaY * factor;
  fWheelX += deltaX * factor;
  int32_t stepsY = static_cast<int32_t>(std::trunc(fWheelY));
  int32_t stepsX = static_cast<int32_t>(std::trunc(fWheelX));
  // Steps gather until a whole one is reached.
  if (!precise && stepsY == 0 && stepsX == 0 && signY == 0 && signX == 0) return;
  fWheelY -= static_cast<float>(stepsY);
  fWheelX -= static_cast<float>(stepsX);
  // At least one step for every notch.
  if (stepsY == 0) stepsY = signY;
  if (stepsX == 0) stepsX = signX;

  TRefObject* claimant = fWheel.Claimant;
  const bool exchange = (shift & kModifierShift) != 0;
  InitWheelRecord(fWheel, exchange ? stepsX : stepsY, exchange ? stepsY : stepsX, nullptr);
  if (precise) {
    // Pixel deltas are never exchanged; a precise gesture stays with the
    // control that claimed it.
    fWheel.VertDelta = deltaY * kWheelPixelsPerUnit;
    fWheel.HorzDelta = deltaX * kWheelPixelsPerUnit;
    fWheel.Precise = 1;
    fWheel.Claimant = claimant;
  }
  TRef<TKxForm> form = TRef<TKxForm>::Share(fController.Form());
  form->MouseWheel(shift, position.X, position.Y, fWheel);
  // A notched wheel has no gestures: nothing it claimed carries over.
  if (!precise) ReleaseWheelGesture();
}

// ---- keys ----

void TSDLFormInput::TakeKeyText(const SDL_Event& event) {
  fKeyText.clear();
  if (event.type != SDL_KEYDOWN || IsModifierScancode(event.key.keysym.scancode)) return;
  // SDL queues the key's text right behind it; only the program's own
  // events, pushed from other threads, may have come between.
  SDL_Event queued[8];
  const int count = SDL_PeepEvents(queued, 8, SDL_PEEKEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT);
  for (int index = 0; index < count; ++index) {
    const SDL_Event& next = queued[index];
    if (next.type >= SDL_USEREVENT) continue;
    if (next.type != SDL_TEXTINPUT || next.text.windowID != event.key.windowID) return;
    // The first text event of the queue is the one found.
    SDL_Event text;
    if (SDL_PeepEvents(&text, 1, SDL_GETEVENT, SDL_TEXTINPUT, SDL_TEXTINPUT) == 1) fKeyText = EventText(text.text.text);
    return;
  }
}

void TSDLFormInput::KeyHandler(const SDL_Event& event, uint8_t down) {
  TakeKeyText(event);
  if (InputActive())
    InputViewKeyHandler(event, down);
  else
    FormKeyHandler(event, down);
  fKeyText.clear();
}

bool TSDLFormInput::FormKeyHandler(const SDL_Event& event, uint8_t down) {
  bool handled = TranslateKeyEvent(event, down);
  if (down == 1 && !handled) handled = TranslateKeyEvent(event, kKeyEventChar);
  return handled;
}

bool TSDLFormInput::InputViewKeyHandler(const SDL_Event& event, uint8_t down) {
  fKeyTaken = 0;
  fOffering = true;
  bool handled = false;
  try {
    handled = TranslateKeyEvent(event, down);
  } catch (...) {
    fOffering = false;
    throw;
  }
  fOffering = false;
  if (!fKeyTaken && !handled && down == 1) TranslateKeyEvent(event, kKeyEventChar);
  return fKeyTaken != 0;
}

bool TSDLFormInput::TranslateKeyEvent(const SDL_Event& event, uint8_t phase) {
  const uint8_t shift = ShiftStateFromKeymod(event.key.keysym.mod);
  const uint32_t scancode = event.key.keysym.scancode;
  const bool closing = IsCloseShortcut(shift, scancode);
  if (closing || IsFullScreenShortcut(shift, scancode)) {
    // Only the first press acts; its repeats and its release are the
    // shortcut's too and never reach the form.
    if (phase == kKeyEventDown && !event.key.repeat) {
      if (closing)
        fController.CloseRequest();
      else
        fController.SetFullScreen(!fController.IsFullScreen());
    }
    return true;
  }
  TKxForm* form = fController.Form();
  if (!form) return false;
  TRef<TKxForm> keep = TRef<TKxForm>::Share(form);
  const uint16_t code = KeyCodeFromNative(scancode);
  uint16_t key = code;
  if (phase == kKeyEventChar) {
    // Ctrl+Tab and Ctrl+Shift+Tab switch pages as typed Tabs.
    if (event.type != SDL_KEYDOWN || key == kKeyBackSpace || IsFunctionKey(scancode) ||
        ((shift & kModifierCtrl) && key != kKeyTab))
      return false;
    if (key != kKeyTab && fKeyText.size() == 1) key = fKeyText[0];
    // A key without a code is only worth its character.
    if (key == 0) return false;
  }
  form->KeyEvent(shift, key, phase);
  // A key without a code was consumed by nobody: its character still comes.
  return key == 0 && (code != 0 || phase == kKeyEventChar);
}

void TSDLFormInput::TextHandler(const SDL_Event& event) {
  if (event.type == SDL_TEXTEDITING) {
    if (InputActive()) fSession->SetMarkedText(EventText(event.edit.text));
    return;
  }
  if (event.type != SDL_TEXTINPUT) return;
  const UString text = EventText(event.text.text);
  if (InputActive()) {
    fSession->InsertText(text);
    return;
  }
  TKxForm* form = fController.Form();
  if (!form) return;
  TRef<TKxForm> keep = TRef<TKxForm>::Share(form);
  const uint8_t shift = ShiftStateFromKeymod(SDL_GetModState());
  for (char16_t unit : text) {
    uint16_t key = unit;
    form->KeyEvent(shift, key, kKeyEventChar);
  }
}

// ---- the input method ----

void TSDLFormInput::TextInputNotify(int32_t code) {
  if (code != kTextInputKeyOffered || !fOffering || !InputActive()) return;
  TRef<TTextInputClient> client = TRef<TTextInputClient>::Share(fSession->Client());
  if (!fSession->HasMarkedText()) {
    if (fKeyText.empty()) return;
    const UString text = std::move(fKeyText);
    fKeyText.clear();
    fSession->InsertText(text);
  }
  MarkTextKeyHandled(client.Get());
  fKeyTaken = 1;
}

void TSDLFormInput::SetTextInputClient(TTextInputClient* client) {
  if (!fSession) fSession = std::make_unique<TSDLInputSession>();
  if (client == fSession->Client()) return;
  fSession->SetClient(client);
  if (!client) return;
  const TTextRange selection = client->Selection();
  fSession->SetSelectionBegin(selection.Start, selection.End);
  fSession->PlaceCandidates(fController.ScaleX(), fController.ScaleY());
}

void TSDLFormInput::SyncInputSelection(TTextRange range) {
  if (!InputActive()) return;
  fSession->SetSelectionBegin(range.Start, range.End);
  fSession->PlaceCandidates(fController.ScaleX(), fController.ScaleY());
}

}  // namespace tamrel
