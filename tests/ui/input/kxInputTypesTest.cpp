/*
 * Tests the conversions between key codes and key names, the parsing, printing and matching of
 * shortcuts, and how shortcut values are packed. It also tests the masks that split modifier bits
 * from mouse-button bits, and the wheel record, which gives pixel deltas only to the control that
 * claimed the gesture. Key names are a display name or a short name, or '#' plus hex for any code.
 * Shortcuts pack key, modifiers and mask into one 32-bit value that ShortcutToText and
 * ParseShortcut turn into text and back.
 */
#include "ui/input/kxInputTypes.h"

#include <gtest/gtest.h>

#include <string>

#include "core/events/kxEvents.h"

namespace tamrel {
namespace {

// Each UTF-16 unit becomes one char, so failure labels read right for the ASCII names tested here.
std::string Utf8Of(const UString& text) { return std::string(text.begin(), text.end()); }

// Codes print as '#' plus uppercase hex with at least two digits (58 gives #3A, 0 gives #00, 256
// gives #100), and that form parses back.
TEST(KeyNames, CodesAndNamesReadBothWays) {
  EXPECT_EQ(KeyCodeToName(58, false), u"#3A");
  EXPECT_EQ(KeyNameToCode(u"#3A"), 58);
  EXPECT_EQ(KeyCodeToName(0, false), u"#00");
  EXPECT_EQ(KeyCodeToName(256, false), u"#100");
  EXPECT_EQ(KeyNameToCode(u"#100"), 256);
  EXPECT_EQ(KeyCodeToName(8, false), u"BackSpace");
  EXPECT_EQ(KeyCodeToName(8, true), u"BkSpc");
  // A code without a short name shows its display name either way.
  EXPECT_EQ(KeyCodeToName(13, true), u"Enter");
  EXPECT_EQ(KeyCodeToName(96, false), u"Numpad0");
  EXPECT_EQ(KeyCodeToName(105, true), u"Num9");
  EXPECT_EQ(KeyCodeToName(91, false), u"LWin");
  EXPECT_EQ(KeyCodeToName(191, false), u"QuestionMark");
  EXPECT_EQ(KeyCodeToName(135, false), u"F24");
  EXPECT_EQ(KeyCodeToName(20, false), u"CapsLock");
  // Every named code below 256 reads back from both of its names.
  for (int code = 1; code < 256; ++code) {
    // Code 0 is skipped because 0 is also what KeyNameToCode returns for an unknown name.
    const UString display = KeyCodeToName(static_cast<uint16_t>(code), false);
    const UString shortName = KeyCodeToName(static_cast<uint16_t>(code), true);
    EXPECT_EQ(KeyNameToCode(display), code) << Utf8Of(display);
    EXPECT_EQ(KeyNameToCode(shortName), code) << Utf8Of(shortName);
  }
}

// Lookup ignores case; Hangul and Kanji resolve but Kana and Hanja give 0; '#12345' keeps only its
// low 16 bits, 0x2345; '+' is no name while 'Plus' is 187.
TEST(KeyNames, LookupIgnoresCaseAndKnowsReplacedNames) {
  struct {
    const char16_t* Text;
    uint16_t Code;
  } const cases[] = {
      {u"pageup", 33}, {u"PgUp", 33},   {u"PAGEDOWN", 34}, {u"Kana", 0}, {u"Hangul", 21}, {u"Hanja", 0},
      {u"Kanji", 25},  {u"ctrl", 17},   {u"esc", 27},      {u"", 0},     {u"#", 0},       {u"#3a", 58},
      {u"#G", 16},     {u"#1-2", 0},    {u"#12345", 0x2345}, {u"Nothing", 0}, {u"+", 0},   {u"Plus", 187},
  };
  for (const auto& c : cases) EXPECT_EQ(KeyNameToCode(c.Text), c.Code) << Utf8Of(c.Text);
}

// Modifier values here are Super or Cmd 1, Shift 2, Alt 4 and Ctrl 8, so Alt+Cmd gives 5. Modifier
// names are case-sensitive and 'Win' is not one. Mask is 15 even when parsing fails, and modifiers
// read before a bad key stay set, as Ctrl+Nothing shows.
TEST(Shortcuts, ParseReadsModifiersAndKey) {
  struct {
    const char16_t* Text;
    bool Parses;
    uint16_t Key;
    uint8_t Modifiers;
  } const cases[] = {
      {u"Ctrl+S", true, 83, 8},
      {u"Shift+F10", true, 121, 2},
      {u"Ctrl+Esc", true, 27, 8},
      {u"Alt+Cmd+X", true, 88, 5},
      {u"Super+X", true, 88, 1},
      {u"Ctrl+Shift+Del", true, 46, 10},
      {u"Ctrl+Plus", true, 187, 8},
      {u"S", true, 83, 0},
      // The last character never separates: the key text is "+", which no
      // key is named.
      {u"Ctrl++", false, 0, 8},
      {u"Win+X", false, 0, 0},
      {u"ctrl+S", false, 0, 0},
      {u"Ctrl+", false, 0, 0},
      {u"+S", false, 0, 0},
      {u"Ctrl+Nothing", false, 0, 8},
      {u"", false, 0, 0},
  };
  // A new record per case shows what ParseShortcut leaves behind, even when it fails.
  for (const auto& c : cases) {
    TParsedShortcut parsed;
    EXPECT_EQ(ParseShortcut(c.Text, parsed), c.Parses) << Utf8Of(c.Text);
    EXPECT_EQ(parsed.Key, c.Key) << Utf8Of(c.Text);
    EXPECT_EQ(parsed.Mask, 15) << Utf8Of(c.Text);
    EXPECT_EQ(parsed.Modifiers, c.Modifiers) << Utf8Of(c.Text);
  }
}

// A match needs the same key and equal modifiers under the mask; mouse-button bits are not
// compared, mask 0 accepts any modifiers, and key 0 never matches.
TEST(Shortcuts, MatchComparesTheMaskedModifiers) {
  const TShortcut strict = MakeShortcut(83, kModifierCtrl, 15);
  EXPECT_TRUE(ShortcutMatches(strict, 83, kModifierCtrl));
  EXPECT_FALSE(ShortcutMatches(strict, 83, kModifierCtrl | kModifierShift));
  EXPECT_FALSE(ShortcutMatches(strict, 84, kModifierCtrl));
  // Mouse-button bits are not modifiers.
  EXPECT_TRUE(ShortcutMatches(strict, 83, kModifierCtrl | kMouseLeftBit));

  const TShortcut anyModifiers = MakeShortcut(83, 0, 0);
  for (uint8_t shift = 0; shift < 16; ++shift) EXPECT_TRUE(ShortcutMatches(anyModifiers, 83, shift));
  EXPECT_FALSE(ShortcutMatches(MakeShortcut(0, 0, 0), 0, 0));
}

// Layout: key in bits 0..15, the low four modifier bits in 16..19, the low four mask bits in
// 24..27; so 0xF5 keeps 5 and 0xFF keeps 0x0F.
TEST(Shortcuts, MakeKeepsTheLowBitsInTheirPlaces) {
  EXPECT_EQ(MakeShortcut(0x1234, 0xF5, 0xFF), 0x0F051234u);
  EXPECT_EQ(ShortcutKey(0x0F051234u), 0x1234);
  EXPECT_EQ(ShortcutModifiers(0x0F051234u), 5);
  EXPECT_EQ(ShortcutMask(0x0F051234u), 15);
}

// Modifiers print in the order Ctrl, Alt, Shift, Super; key 0 gives empty text.
// ShortcutTextToDisplay reorders and renames (Cmd to Super, PageUp to PgUp), or returns the
// fallback when the text does not parse.
TEST(Shortcuts, TextsUseTheLinuxNamesAndReadBack) {
  EXPECT_EQ(ShortcutToText(MakeShortcut(83, kModifierCtrl, 15)), u"Ctrl+S");
  EXPECT_EQ(ShortcutToText(MakeShortcut(46, kModifierCtrl | kModifierShift, 15)), u"Ctrl+Shift+Del");
  EXPECT_EQ(ShortcutToText(MakeShortcut(88, 15, 15)), u"Ctrl+Alt+Shift+Super+X");
  EXPECT_EQ(ShortcutToText(MakeShortcut(0, kModifierCtrl, 15)), u"");
  EXPECT_EQ(ShortcutToText(MakeShortcut(0x3A, 0, 15)), u"#3A");
  EXPECT_EQ(ShortcutTextToDisplay(u"Shift+Ctrl+Del", u"?"), u"Ctrl+Shift+Del");
  EXPECT_EQ(ShortcutTextToDisplay(u"Alt+Cmd+PageUp", u"?"), u"Alt+Super+PgUp");
  EXPECT_EQ(ShortcutTextToDisplay(u"Win+X", u"fallback"), u"fallback");

  // Every modifier set with a named and an unnamed key survives the round trip.
  for (uint8_t modifiers = 0; modifiers < 16; ++modifiers) {
    // 0x3A and 0x1FF have no name and travel as hex text; 0x1FF is above 255.
    for (uint16_t key : {uint16_t{83}, uint16_t{46}, uint16_t{187}, uint16_t{0x3A}, uint16_t{0x1FF}}) {
      const UString text = ShortcutToText(MakeShortcut(key, modifiers, 15));
      TParsedShortcut parsed;
      ASSERT_TRUE(ParseShortcut(text, parsed)) << Utf8Of(text);
      EXPECT_EQ(parsed.Key, key) << Utf8Of(text);
      EXPECT_EQ(parsed.Modifiers, modifiers) << Utf8Of(text);
    }
  }
}

TEST(Diagnostics, WriteClassNameWritesOneLine) {
  auto handler = MakeRef<TEventHandler>();
  ::testing::internal::CaptureStdout();
  // Prints the class name and a newline, or 'nil' for a null handler.
  WriteClassName(handler.Get());
  WriteClassName(nullptr);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "TEventHandler\nnil\n");
}

TEST(MouseState, MasksSeparateModifiersFromButtons) {
  // The low four bits are modifiers and bits 4..6 are buttons: 0x7F splits into 0x0F and 0x70.
  EXPECT_EQ(ShiftBitsOf(0x7F), 0x0F);
  EXPECT_EQ(MouseButtonBits(0x7F), 0x70);
  EXPECT_EQ(MouseButtonBits(kModifierCtrl | kMouseRightBit), kMouseRightBit);
}

TEST(WheelClaim, TheFirstControlOwnsTheGesture) {
  auto first = MakeRef<TEventHandler>();
  auto second = MakeRef<TEventHandler>();
  TMouseWheelRecord wheel;
  // A new record has no claimant and Precise 0; the first control that asks for pixel deltas
  // claims the gesture.
  InitWheelRecord(wheel, -2, 1, nullptr);
  EXPECT_EQ(MouseWheelSteps(wheel), -2);
  EXPECT_EQ(wheel.HorzSteps, 1);
  EXPECT_EQ(wheel.Precise, 0);
  wheel.VertDelta = -24.5f;
  wheel.HorzDelta = 3.25f;

  TFloatPoint deltas = WheelPixelDeltas(wheel, first.Get());
  EXPECT_EQ(deltas.X, 3.25f);
  EXPECT_EQ(deltas.Y, -24.5f);
  EXPECT_EQ(wheel.Claimant, first.Get());
  // The nested area gets nothing while the gesture is claimed.
  deltas = WheelPixelDeltas(wheel, second.Get());
  EXPECT_EQ(deltas.X, 0.0f);
  EXPECT_EQ(deltas.Y, 0.0f);
  EXPECT_EQ(MouseWheelPixelDeltaY(wheel, second.Get()), 0.0f);
  EXPECT_EQ(MouseWheelPixelDeltaY(wheel, first.Get()), -24.5f);
  // Nil always succeeds and claims nothing.
  EXPECT_TRUE(ClaimWheel(wheel, nullptr));
  EXPECT_EQ(wheel.Claimant, first.Get());

  // Once the claim is cleared, the next control that asks takes the gesture and gets the deltas.
  ClearWheelClaim(wheel);
  EXPECT_EQ(MouseWheelPixelDeltaX(wheel, second.Get()), 3.25f);
  EXPECT_EQ(wheel.Claimant, second.Get());
}

// InitWheelRecord keeps the claimant passed in and overwrites the old deltas with the steps as
// floats: 99 becomes 3.
TEST(WheelClaim, InitKeepsTheClaimantAndMirrorsTheSteps) {
  auto control = MakeRef<TEventHandler>();
  TMouseWheelRecord wheel;
  wheel.Precise = 1;
  wheel.VertDelta = 99;
  InitWheelRecord(wheel, 3, -1, control.Get());
  EXPECT_EQ(wheel.Claimant, control.Get());
  EXPECT_EQ(wheel.VertDelta, 3.0f);
  EXPECT_EQ(wheel.HorzDelta, -1.0f);
  EXPECT_EQ(wheel.Precise, 0);
}

}  // namespace
}  // namespace tamrel
