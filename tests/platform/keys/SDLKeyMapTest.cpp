/*
 * Checks the global table that maps SDL scancodes (native codes) to the UI's one-byte key codes,
 * and its reverse lookup. Also checks the runtime overrides, which BuildNativeKeyMap resets, along
 * with the modifier and mouse-button conversions and the default platform hooks. The override test
 * changes the shared table and restores it before it ends, so later tests see the built map.
 */
#include "platform/keys/SDLKeyMap.h"

#include <gtest/gtest.h>
#include <SDL2/SDL.h>

#include "platform/keys/PlatformHooks.h"
#include "ui/input/kxInputTypes.h"

namespace tamrel {
namespace {

TEST(SDLKeyMap, PhysicalKeysGiveTheUiKeyCodes) {
  struct Case {
    SDL_Scancode native;
    uint8_t key;
  };
  // Both Enter keys give 13, and the keypad digits and operators have codes of their own. A 0
  // means the scancode has no entry.
  const Case cases[] = {
      {SDL_SCANCODE_A, 65},          {SDL_SCANCODE_Z, 90},         {SDL_SCANCODE_1, 49},
      {SDL_SCANCODE_9, 57},          {SDL_SCANCODE_0, 48},         {SDL_SCANCODE_RETURN, 13},
      {SDL_SCANCODE_KP_ENTER, 13},   {SDL_SCANCODE_KP_0, 96},      {SDL_SCANCODE_KP_7, 103},
      {SDL_SCANCODE_KP_8, 104},      {SDL_SCANCODE_KP_9, 105},     {SDL_SCANCODE_KP_PERIOD, 110},
      {SDL_SCANCODE_KP_MULTIPLY, 106}, {SDL_SCANCODE_KP_PLUS, 107}, {SDL_SCANCODE_KP_MINUS, 109},
      {SDL_SCANCODE_KP_DIVIDE, 111}, {SDL_SCANCODE_NUMLOCKCLEAR, 144}, {SDL_SCANCODE_EQUALS, 187},
      {SDL_SCANCODE_MINUS, 189},     {SDL_SCANCODE_LEFTBRACKET, 219}, {SDL_SCANCODE_RIGHTBRACKET, 221},
      {SDL_SCANCODE_APOSTROPHE, 222}, {SDL_SCANCODE_SEMICOLON, 186}, {SDL_SCANCODE_BACKSLASH, 220},
      {SDL_SCANCODE_COMMA, 188},     {SDL_SCANCODE_PERIOD, 190},   {SDL_SCANCODE_SLASH, 191},
      {SDL_SCANCODE_TAB, 9},         {SDL_SCANCODE_SPACE, 32},     {SDL_SCANCODE_BACKSPACE, 8},
      {SDL_SCANCODE_ESCAPE, 27},     {SDL_SCANCODE_INSERT, 45},    {SDL_SCANCODE_DELETE, 46},
      // The context-menu key: both of SDL's names for it.
      {SDL_SCANCODE_APPLICATION, 93}, {SDL_SCANCODE_MENU, 93},
      {SDL_SCANCODE_HOME, 36},       {SDL_SCANCODE_END, 35},       {SDL_SCANCODE_PAGEUP, 33},
      {SDL_SCANCODE_PAGEDOWN, 34},   {SDL_SCANCODE_LEFT, 37},      {SDL_SCANCODE_RIGHT, 39},
      {SDL_SCANCODE_UP, 38},         {SDL_SCANCODE_DOWN, 40},      {SDL_SCANCODE_PRINTSCREEN, 44},
      // Function keys have codes: the program dispatches menu key equivalents.
      {SDL_SCANCODE_F1, 112},        {SDL_SCANCODE_F5, 116},       {SDL_SCANCODE_F12, 123},
      {SDL_SCANCODE_F13, 124},       {SDL_SCANCODE_F24, 135},
      // Keys without entry.
      {SDL_SCANCODE_GRAVE, 0},       {SDL_SCANCODE_NONUSBACKSLASH, 0}, {SDL_SCANCODE_KP_EQUALS, 0},
      {SDL_SCANCODE_LSHIFT, 0},      {SDL_SCANCODE_RCTRL, 0},      {SDL_SCANCODE_LALT, 0},
      {SDL_SCANCODE_LGUI, 0},        {SDL_SCANCODE_CAPSLOCK, 0},   {SDL_SCANCODE_UNKNOWN, 0},
  };
  // SDL's scancode name labels any failing case.
  for (const Case& c : cases) EXPECT_EQ(KeyCodeFromNative(c.native), c.key) << SDL_GetScancodeName(c.native);
}

TEST(SDLKeyMap, NativeCodesAbove255GiveNothing) {
  // Only the low 256 native codes are looked up. 256 + A gives 0, so a higher code is not folded
  // onto A.
  EXPECT_EQ(KeyCodeFromNative(256), 0);
  EXPECT_EQ(KeyCodeFromNative(SDL_SCANCODE_AUDIONEXT), 0);
  EXPECT_EQ(KeyCodeFromNative(256 + SDL_SCANCODE_A), 0);  // not folded onto A
  EXPECT_EQ(KeyCodeFromNative(0xFFFFFFFFu), 0);
}

TEST(SDLKeyMap, EveryEntryIsAKeyOfTheUiTable) {
  // Every native code below 256 that maps to a key must have a real UI name. A name that begins
  // with '#' is treated as a code the UI table lacks.
  for (uint32_t native = 0; native < 256; ++native) {
    const uint8_t key = KeyCodeFromNative(native);
    if (key == 0) continue;
    EXPECT_NE(KeyCodeToName(key, false).front(), u'#') << "native " << native << " key " << int{key};
  }
}

TEST(SDLKeyMap, ReverseMapTakesTheHighestNativeCode) {
  // Both Return and the keypad's Enter give 13. The reverse map returns the higher scancode,
  // SDL_SCANCODE_KP_ENTER.
  EXPECT_EQ(NativeFromKeyCode(13), SDL_SCANCODE_KP_ENTER);
  EXPECT_EQ(NativeFromKeyCode(65), SDL_SCANCODE_A);
  EXPECT_EQ(NativeFromKeyCode(104), SDL_SCANCODE_KP_8);
  // Code 0 reverses to 255, the highest native code with no entry. An unused code such as 250
  // reverses to 0.
  EXPECT_EQ(NativeFromKeyCode(0), 255);
  EXPECT_EQ(NativeFromKeyCode(250), 0);                      // no key gives 250
  // Only the low byte is used, so 0x10D looks up 13.
  EXPECT_EQ(NativeFromKeyCode(0x100 | 13), SDL_SCANCODE_KP_ENTER);  // low byte only
}

TEST(SDLKeyMap, SetNativeKeyCodeChangesOnlyTheForwardMap) {
  // Overriding the grave key to 192 changes only the forward map. The reverse lookup of 192 still
  // finds nothing.
  SetNativeKeyCode(SDL_SCANCODE_GRAVE, 192);
  EXPECT_EQ(KeyCodeFromNative(SDL_SCANCODE_GRAVE), 192);
  EXPECT_EQ(NativeFromKeyCode(192), 0);
  SetNativeKeyCode(0x100 | SDL_SCANCODE_B, 1);  // low byte
  EXPECT_EQ(KeyCodeFromNative(SDL_SCANCODE_B), 1);
  // Rebuilding restores the defaults: grave back to 0 and B back to 66. Without this step, later
  // tests would see the overrides.
  BuildNativeKeyMap();
  EXPECT_EQ(KeyCodeFromNative(SDL_SCANCODE_GRAVE), 0);
  EXPECT_EQ(KeyCodeFromNative(SDL_SCANCODE_B), 66);
}

TEST(SDLKeyMap, ModifierConversions) {
  // Ctrl plays the Command role, Super the Control role.
  EXPECT_EQ(ShiftStateFromKeymod(KMOD_LCTRL), kModifierCtrl);
  // Left and right keys map alike. Caps, Num and Mode give nothing, and all four modifiers
  // together give 15.
  EXPECT_EQ(ShiftStateFromKeymod(KMOD_RCTRL), 8);
  EXPECT_EQ(ShiftStateFromKeymod(KMOD_LGUI), kModifierCmd);
  EXPECT_EQ(ShiftStateFromKeymod(KMOD_RALT), 4);
  EXPECT_EQ(ShiftStateFromKeymod(KMOD_LSHIFT | KMOD_RSHIFT), 2);
  EXPECT_EQ(ShiftStateFromKeymod(KMOD_CAPS | KMOD_NUM | KMOD_MODE), 0);
  EXPECT_EQ(ShiftStateFromKeymod(KMOD_CTRL | KMOD_SHIFT | KMOD_ALT | KMOD_GUI), 15);

  // Each of the four single bits shown maps to one shift-state bit. The other bits in the last
  // case give nothing.
  EXPECT_EQ(ShiftStateFromCarbonModifiers(0x100), 1);
  EXPECT_EQ(ShiftStateFromCarbonModifiers(0x200), 2);
  EXPECT_EQ(ShiftStateFromCarbonModifiers(0x800), 4);
  EXPECT_EQ(ShiftStateFromCarbonModifiers(0x1000), 8);
  EXPECT_EQ(ShiftStateFromCarbonModifiers(0x400 | 0x80 | 0x10000), 0);

  // With Command absent the result is 8. Command alone gives 0, and each other modifier adds its
  // own bit.
  EXPECT_EQ(MenuModifiersFromShiftState(0), 8);      // no Command
  EXPECT_EQ(MenuModifiersFromShiftState(1), 0);
  EXPECT_EQ(MenuModifiersFromShiftState(1 | 2), 1);
  EXPECT_EQ(MenuModifiersFromShiftState(1 | 4), 2);
  EXPECT_EQ(MenuModifiersFromShiftState(1 | 8), 4);
  EXPECT_EQ(MenuModifiersFromShiftState(2 | 4 | 8), 15);
}

TEST(SDLKeyMap, MouseButtonCodes) {
  EXPECT_EQ(MouseButtonCode(SDL_BUTTON_LEFT), 1);
  EXPECT_EQ(MouseButtonCode(SDL_BUTTON_RIGHT), 4);
  EXPECT_EQ(MouseButtonCode(SDL_BUTTON_MIDDLE), 5);
  // Middle and both extra buttons share code 5, and numbers outside SDL's five buttons give 0.
  EXPECT_EQ(MouseButtonCode(SDL_BUTTON_X1), 5);
  EXPECT_EQ(MouseButtonCode(SDL_BUTTON_X2), 5);
  EXPECT_EQ(MouseButtonCode(0), 0);
  EXPECT_EQ(MouseButtonCode(6), 0);
}

TEST(PlatformHooks, DefaultsAnswerZero) {
  // Both hooks are set by default, so calling them without setup is valid. Each answers 0.
  ASSERT_TRUE(CustomCursorFactory);
  ASSERT_TRUE(ReservedPlatformHook);
  EXPECT_EQ(CreateCustomCursorThroughHook(nullptr, 3, 4), 0);
  EXPECT_EQ(ReservedPlatformHook(), 0);
}

}  // namespace
}  // namespace tamrel
