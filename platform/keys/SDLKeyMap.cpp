/*
 * Maps SDL scancodes to the UI core's key codes through a 256-entry table and its reverse, and
 * turns SDL modifier and button values into the form's codes. BuildNativeKeyMap, run by
 * InitializeSDLKeyMap, fills both tables; until then every lookup answers 0. The reverse table is
 * rebuilt only there, so SetNativeKeyCode changes lookups one way only.
 */
#include "platform/keys/SDLKeyMap.h"

#include <SDL2/SDL.h>

#include <utility>

#include "ui/input/kxInputTypes.h"

namespace tamrel {

// Indexed by scancode; 0 marks a scancode with no key code.
std::array<uint8_t, 256> NativeKeyMap{};
// Indexed by key code, answering a scancode.
std::array<uint8_t, 256> ReverseKeyMap{};

namespace {

// Key codes of the UI core's key-name table ("PLUS", "MINUS", ...).
constexpr uint8_t kKeyNumLock = 144;
constexpr uint8_t kKeySnapshot = 44;
constexpr uint8_t kKeyNumpad0 = 96;
constexpr uint8_t kKeyMultiply = 106;
constexpr uint8_t kKeyAdd = 107;
constexpr uint8_t kKeySubtract = 109;
constexpr uint8_t kKeyDecimal = 110;
constexpr uint8_t kKeyDivide = 111;
constexpr uint8_t kKeySemicolon = 186;
constexpr uint8_t kKeyPlus = 187;
constexpr uint8_t kKeyComma = 188;
constexpr uint8_t kKeyMinus = 189;
constexpr uint8_t kKeyPeriod = 190;
constexpr uint8_t kKeyQuestionMark = 191;
constexpr uint8_t kKeyLeftBracket = 219;
constexpr uint8_t kKeyBackSlash = 220;
constexpr uint8_t kKeyRightBracket = 221;
constexpr uint8_t kKeyQuotes = 222;
// The context-menu key.
constexpr uint8_t kKeyApps = 93;

// Keys with one entry each; letters, digits, keypad digits and function keys
// are runs filled below. The grave accent, the ISO key beside the left Shift,
// keypad "=", the modifier keys and every other key have no entry.
constexpr std::pair<SDL_Scancode, uint8_t> kSingleKeys[] = {
    {SDL_SCANCODE_RETURN, kKeyEnter},
    {SDL_SCANCODE_ESCAPE, kKeyEscape},
    {SDL_SCANCODE_BACKSPACE, kKeyBackSpace},
    {SDL_SCANCODE_TAB, kKeyTab},
    {SDL_SCANCODE_SPACE, kKeySpace},
    {SDL_SCANCODE_MINUS, kKeyMinus},
    {SDL_SCANCODE_EQUALS, kKeyPlus},
    {SDL_SCANCODE_LEFTBRACKET, kKeyLeftBracket},
    {SDL_SCANCODE_RIGHTBRACKET, kKeyRightBracket},
    {SDL_SCANCODE_BACKSLASH, kKeyBackSlash},
    {SDL_SCANCODE_SEMICOLON, kKeySemicolon},
    {SDL_SCANCODE_APOSTROPHE, kKeyQuotes},
    {SDL_SCANCODE_COMMA, kKeyComma},
    {SDL_SCANCODE_PERIOD, kKeyPeriod},
    {SDL_SCANCODE_SLASH, kKeyQuestionMark},
    {SDL_SCANCODE_PRINTSCREEN, kKeySnapshot},
    {SDL_SCANCODE_INSERT, kKeyInsert},
    {SDL_SCANCODE_APPLICATION, kKeyApps},
    {SDL_SCANCODE_MENU, kKeyApps},
    {SDL_SCANCODE_HOME, kKeyHome},
    {SDL_SCANCODE_PAGEUP, kKeyPageUp},
    {SDL_SCANCODE_DELETE, kKeyDelete},
    {SDL_SCANCODE_END, kKeyEnd},
    {SDL_SCANCODE_PAGEDOWN, kKeyPageDown},
    {SDL_SCANCODE_RIGHT, kKeyRight},
    {SDL_SCANCODE_LEFT, kKeyLeft},
    {SDL_SCANCODE_DOWN, kKeyDown},
    {SDL_SCANCODE_UP, kKeyUp},
    {SDL_SCANCODE_NUMLOCKCLEAR, kKeyNumLock},
    {SDL_SCANCODE_KP_DIVIDE, kKeyDivide},
    {SDL_SCANCODE_KP_MULTIPLY, kKeyMultiply},
    {SDL_SCANCODE_KP_MINUS, kKeySubtract},
    {SDL_SCANCODE_KP_PLUS, kKeyAdd},
    {SDL_SCANCODE_KP_ENTER, kKeyEnter},
    {SDL_SCANCODE_KP_PERIOD, kKeyDecimal},
};

// Consecutive scancodes get consecutive key codes, e.g. SDL_SCANCODE_A to SDL_SCANCODE_Z give 'A'
// to 'Z'.
void FillRun(SDL_Scancode first, SDL_Scancode last, uint8_t firstKey) {
  for (int code = first; code <= last; ++code) NativeKeyMap[code] = static_cast<uint8_t>(firstKey + (code - first));
}

}  // namespace

// Scancodes above 255 answer 0, the same as unmapped ones.
uint8_t KeyCodeFromNative(uint32_t native) noexcept { return native > 255 ? 0 : NativeKeyMap[native]; }

void BuildNativeKeyMap() {
  // Rebuilding drops every entry set through SetNativeKeyCode.
  NativeKeyMap.fill(0);
  FillRun(SDL_SCANCODE_A, SDL_SCANCODE_Z, 'A');
  FillRun(SDL_SCANCODE_1, SDL_SCANCODE_9, '1');
  // SDL puts 0 after 9 in its scancodes, while the key codes run '0' to '9', so 0 is set apart;
  // the keypad below is handled the same way.
  NativeKeyMap[SDL_SCANCODE_0] = '0';
  FillRun(SDL_SCANCODE_KP_1, SDL_SCANCODE_KP_9, kKeyNumpad0 + 1);
  NativeKeyMap[SDL_SCANCODE_KP_0] = kKeyNumpad0;
  FillRun(SDL_SCANCODE_F1, SDL_SCANCODE_F12, kKeyF1);
  // SDL's F13 does not follow F12 in scancodes, so a second run continues the key codes at kKeyF1
  // + 12.
  FillRun(SDL_SCANCODE_F13, SDL_SCANCODE_F24, kKeyF1 + 12);
  for (const auto& [code, key] : kSingleKeys) NativeKeyMap[code] = key;

  ReverseKeyMap.fill(0);
  // Later scancodes overwrite earlier ones, so a key code with two scancodes reads back the higher
  // one: kKeyEnter gives SDL_SCANCODE_KP_ENTER, not SDL_SCANCODE_RETURN.
  for (int native = 0; native < 256; ++native) ReverseKeyMap[NativeKeyMap[native]] = static_cast<uint8_t>(native);
}

// Only the low 8 bits of the key code are used.
uint8_t NativeFromKeyCode(uint32_t keyCode) noexcept { return ReverseKeyMap[keyCode & 0xFF]; }

// The native code is masked to 8 bits as well; the reverse table is left as it is.
void SetNativeKeyCode(uint32_t native, uint8_t keyCode) noexcept { NativeKeyMap[native & 0xFF] = keyCode; }

uint8_t ShiftStateFromKeymod(uint16_t keymod) noexcept {
  uint8_t state = 0;
  if (keymod & KMOD_CTRL) state |= kModifierCtrl;
  if (keymod & KMOD_GUI) state |= kModifierCmd;
  if (keymod & KMOD_ALT) state |= kModifierAlt;
  if (keymod & KMOD_SHIFT) state |= kModifierShift;
  return state;
}

uint8_t ShiftStateFromCarbonModifiers(uint32_t modifiers) noexcept {
  uint8_t state = 0;
  if (modifiers & 0x100) state |= 1;
  if (modifiers & 0x200) state |= 2;
  if (modifiers & 0x800) state |= 4;
  if (modifiers & 0x1000) state |= 8;
  return state;
}

uint8_t MenuModifiersFromShiftState(uint8_t shift) noexcept {
  uint8_t mask = 0;
  // Bits 2, 4 and 8 of the shift state become 1, 2 and 4, and 8 is set when bit 1 is clear: shift
  // 10 gives 1 + 4 + 8 = 13.
  if (shift & 2) mask |= 1;
  if (shift & 4) mask |= 2;
  if (shift & 8) mask |= 4;
  if (!(shift & 1)) mask |= 8;
  return mask;
}

int32_t MouseButtonCode(uint16_t button) noexcept {
  switch (button) {
    case SDL_BUTTON_LEFT:
      return 1;
    case SDL_BUTTON_RIGHT:
      return 4;
    case SDL_BUTTON_MIDDLE:
    // Middle and both side buttons share one code, as they share one held-button bit.
    case SDL_BUTTON_X1:
    case SDL_BUTTON_X2:
      return 5;
    default:
      return 0;
  }
}

void InitializeSDLKeyMap() { BuildNativeKeyMap(); }

}  // namespace tamrel
