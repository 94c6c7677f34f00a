// The one table from the keyboard's native key codes to the UI core's key
// codes (ui/input/kxInputTypes), built at start-up. Native codes are SDL
// scancodes: they name the key's position, not the layout's character, so
// the same physical key gives the same key code on every layout.
//
// Function keys F1 to F24 give 112 to 135: menu key equivalents are
// dispatched by the program itself, so they need codes. Print Screen gives
// 44 ("SNAPSHOT").
#pragma once

#include <array>
#include <cstdint>

namespace tamrel {

// Key code by native code; 0 for a key without entry.
extern std::array<uint8_t, 256> NativeKeyMap;
// Native code by key code (see BuildNativeKeyMap).
extern std::array<uint8_t, 256> ReverseKeyMap;

// The key code of a native code; native codes above 255 give 0.
uint8_t KeyCodeFromNative(uint32_t native) noexcept;
// Fills both tables. ReverseKeyMap takes, for every key code, the highest
// native code that gives it (so 13 gives keypad Enter); key code 0 gives 255,
// a key code no native code gives stays 0.
void BuildNativeKeyMap();
// The native code of a key code's low byte.
uint8_t NativeFromKeyCode(uint32_t keyCode) noexcept;
// Stores a key code for the native code's low byte; ReverseKeyMap stays.
void SetNativeKeyCode(uint32_t native, uint8_t keyCode) noexcept;

// The shift-state bits of SDL's modifier state: Ctrl gives 8 (the role of
// the Command key), Super 1, Alt 4, Shift 2.
uint8_t ShiftStateFromKeymod(uint16_t keymod) noexcept;
// Carbon event-modifier bits to a modifier set: 0x100 gives 1, 0x200 gives
// 2, 0x800 gives 4, 0x1000 gives 8; other bits nothing. Kept for code that
// reads stored modifier words of that form.
uint8_t ShiftStateFromCarbonModifiers(uint32_t modifiers) noexcept;
// A modifier set in the form of menu modifiers: 2 gives 1, 4 gives 2, 8
// gives 4, and 8 is set when 1 is clear.
uint8_t MenuModifiersFromShiftState(uint8_t shift) noexcept;
// SDL's button numbers to the window's button codes: left (1) 1, right (3)
// 4, middle (2) and the extra buttons X1 and X2 5, any other 0.
int32_t MouseButtonCode(uint16_t button) noexcept;

// Builds the table at start-up (after DefaultPlatformHooks).
void InitializeSDLKeyMap();

}  // namespace tamrel
