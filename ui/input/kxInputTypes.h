// The input vocabulary shared by windows, controls, menus and actions: key
// codes and their names, modifier and mouse-button bits, packed shortcuts
// with their texts, and the mouse-wheel record with its gesture claim.
//
// Key codes follow the Windows virtual-key codes; the platform layer
// translates its keys into them. On Linux the Ctrl key plays the modifier
// named "Ctrl" (8) and the Super key the one named "Cmd" (1).
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/calc/kxFloatTypes.h"

namespace tamrel {

// Modifier bits (bits 0-3 of a shift state and of a shortcut).
inline constexpr uint8_t kModifierCmd = 1;    // "Cmd": Super on Linux
inline constexpr uint8_t kModifierShift = 2;  // "Shift"
inline constexpr uint8_t kModifierAlt = 4;    // "Alt"
inline constexpr uint8_t kModifierCtrl = 8;   // "Ctrl"
inline constexpr uint8_t kModifierMask = 0x0F;

// Held mouse buttons in the same state byte.
inline constexpr uint8_t kMouseLeftBit = 0x10;
inline constexpr uint8_t kMouseRightBit = 0x20;
inline constexpr uint8_t kMouseMiddleBit = 0x40;
inline constexpr uint8_t kMouseButtonMask = 0x70;

// Button numbers of mouse events.
inline constexpr int32_t kMouseButtonLeft = 1;
inline constexpr int32_t kMouseButtonRight = 4;
inline constexpr int32_t kMouseButtonMiddle = 5;

// Key codes the UI core itself acts on.
inline constexpr uint16_t kKeyBackSpace = 8;
inline constexpr uint16_t kKeyTab = 9;
inline constexpr uint16_t kKeyEnter = 13;
inline constexpr uint16_t kKeyShift = 16;
inline constexpr uint16_t kKeyControl = 17;
inline constexpr uint16_t kKeyMenu = 18;
inline constexpr uint16_t kKeyEscape = 27;
inline constexpr uint16_t kKeySpace = 32;
inline constexpr uint16_t kKeyPageUp = 33;
inline constexpr uint16_t kKeyPageDown = 34;
inline constexpr uint16_t kKeyEnd = 35;
inline constexpr uint16_t kKeyHome = 36;
inline constexpr uint16_t kKeyLeft = 37;
inline constexpr uint16_t kKeyUp = 38;
inline constexpr uint16_t kKeyRight = 39;
inline constexpr uint16_t kKeyDown = 40;
inline constexpr uint16_t kKeyInsert = 45;
inline constexpr uint16_t kKeyDelete = 46;
inline constexpr uint16_t kKeyF1 = 112;

constexpr uint8_t ShiftBitsOf(uint8_t state) noexcept { return state & kModifierMask; }
constexpr uint8_t MouseButtonBits(uint8_t state) noexcept { return state & kMouseButtonMask; }

// Packed shortcut: bits 0-15 key code, 16-19 required modifiers, 24-27 the
// modifiers that are compared; menu items compare all four (mask 15).
using TShortcut = uint32_t;

constexpr TShortcut MakeShortcut(uint16_t key, uint8_t modifiers, uint8_t mask) noexcept {
  return TShortcut{key} | (static_cast<TShortcut>(modifiers & kModifierMask) << 16) |
         (static_cast<TShortcut>(mask & kModifierMask) << 24);
}
constexpr uint16_t ShortcutKey(TShortcut shortcut) noexcept { return static_cast<uint16_t>(shortcut & 0xFFFF); }
constexpr uint8_t ShortcutModifiers(TShortcut shortcut) noexcept { return (shortcut >> 16) & kModifierMask; }
constexpr uint8_t ShortcutMask(TShortcut shortcut) noexcept { return (shortcut >> 24) & kModifierMask; }

// True when the shortcut has a key, the key is that key, and the compared
// modifiers of shift are exactly the required ones.
bool ShortcutMatches(TShortcut shortcut, uint16_t key, uint8_t shift) noexcept;

// A shortcut text taken apart.
struct TParsedShortcut {
  uint16_t Key = 0;
  uint8_t Modifiers = 0;
  uint8_t Mask = kModifierMask;
};

// "#00" for 0; for codes below 256 the short name when asked and present,
// else the display name; else (and for codes from 256 on) "#" and the code
// in upper-case hexadecimal of at least two digits.
UString KeyCodeToName(uint16_t code, bool preferShort);
// The code of a display or short name (any letter case), or of a "#" and
// hexadecimal digits text; 0 for anything else.
uint16_t KeyNameToCode(const UString& text);

// Modifier names joined by "+" before a key name ("Ctrl+Shift+Del"); the
// modifier names are case-sensitive ("Cmd" and "Super" both give 1). False
// when a modifier name is unknown or the key name gives no code.
bool ParseShortcut(const UString& text, TParsedShortcut& shortcut);
// The text of a shortcut: the required modifiers in the order Ctrl, Alt,
// Shift, Super, then the key's short name, joined by "+"; empty without a
// key. ParseShortcut reads every such text back.
UString ShortcutToText(TShortcut shortcut);
// ShortcutToText of a parsed shortcut text (mask 15), or the fallback when
// the text does not parse.
UString ShortcutTextToDisplay(const UString& text, const UString& fallback);

// Diagnostic: the object's class name, or "nil", as a line on standard output.
void WriteClassName(const TRefObject* object);

// The wheel record a window receives and hands to its controls. The
// claimant is compared, never owned or dereferenced.
struct TMouseWheelRecord {
  TRefObject* Claimant = nullptr;
  int32_t VertSteps = 0;
  int32_t HorzSteps = 0;
  uint8_t Precise = 0;  // 1: the deltas come from a precise device (trackpad)
  float HorzDelta = 0;  // pixels
  float VertDelta = 0;
};

// Whole steps, the same as pixel deltas, not precise, with the claimant of
// the gesture so far; the platform then puts in precise deltas.
void InitWheelRecord(TMouseWheelRecord& record, int32_t vertSteps, int32_t horzSteps, TRefObject* claimant) noexcept;
inline int32_t MouseWheelSteps(const TMouseWheelRecord& record) noexcept { return record.VertSteps; }
inline void ClearWheelClaim(TMouseWheelRecord& record) noexcept { record.Claimant = nullptr; }
// An unclaimed record takes the control; true when the control is the
// claimant (or nil).
bool ClaimWheel(TMouseWheelRecord& record, TRefObject* control) noexcept;
// The deltas when the claim succeeds, else (0, 0): nested scrolling areas
// never both scroll in one gesture.
TFloatPoint WheelPixelDeltas(TMouseWheelRecord& record, TRefObject* control) noexcept;
float MouseWheelPixelDeltaX(TMouseWheelRecord& record, TRefObject* control) noexcept;
float MouseWheelPixelDeltaY(TMouseWheelRecord& record, TRefObject* control) noexcept;

// Frees the key-name table; the next lookup builds it again.
void FinalizeKxInputTypes();

}  // namespace tamrel
