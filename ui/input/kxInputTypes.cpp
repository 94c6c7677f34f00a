/*
 * Names key codes below 256 and reads those names back, formats and parses shortcut texts, and
 * decides which control a mouse-wheel gesture scrolls. The key-name table is built on first use by
 * KeyNames and holds a display name and an optional short name per code, with two hash-bucket
 * indexes for reverse lookup. KeyCodeToName and KeyNameToCode fall back to "#" and hexadecimal for
 * codes without a name. ParseShortcut and ShortcutToText both go through these two functions for
 * the key part. FinalizeKxInputTypes frees the table.
 */
#include "ui/input/kxInputTypes.h"

#include <array>
#include <cstdio>
#include <string_view>
#include <vector>

#include "core/base/BuildOnce.h"
#include "core/text/kxByteString.h"
#include "core/text/kxCaseFolding.h"

namespace tamrel {

namespace {

// Only codes below this have names; every other code is written in hexadecimal.
constexpr int32_t kNamedCodes = 256;
// A name's bucket is its case-insensitive hash modulo 127.
constexpr uint32_t kNameBuckets = 127;

struct TKeyName {
  UString Display;
  UString Short;
};

// The key-name table with its two lookup indexes: buckets of codes by the
// case-insensitive hash of the display name and of the short name.
struct TKeyNameTable {
  // Indexed by key code; an empty Display means the code has no name.
  std::array<TKeyName, kNamedCodes> Names;
  // Codes are stored as uint8_t, which holds every code below kNamedCodes, in ascending order
  // within a bucket.
  std::array<std::vector<uint8_t>, kNameBuckets> ByDisplay;
  std::array<std::vector<uint8_t>, kNameBuckets> ByShort;
};

// gKeyNames is set only by BuildKeyNames and cleared only by FinalizeKxInputTypes.
TBuildOnce gKeyNamesBuilt;
TKeyNameTable* gKeyNames = nullptr;

// "BACK_SPACE" gives BackSpace: the first letter and any letter after an
// underscore stay, the underscores go, the rest is lowered.
UString DisplayNameOf(std::string_view constant) {
  UString name;
  bool upperNext = true;
  for (char c : constant) {
    if (c == '_') {
      upperNext = true;
      continue;
    }
    if (!upperNext && c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    name += static_cast<char16_t>(c);
    upperNext = false;
  }
  return name;
}

// An empty view gives an empty string, which stands for "no short name".
UString Ascii(std::string_view text) { return UString(text.begin(), text.end()); }

// The code must be below kNamedCodes. For the same reason as the existing note, 25 ends up named
// Kanji rather than Hanja.
void Register(TKeyNameTable& table, int32_t code, std::string_view constant, std::string_view shortName = {}) {
  // A code registered twice keeps its later name (Hangul over Kana).
  table.Names[code] = {DisplayNameOf(constant), Ascii(shortName)};
}

// FindIn compares with SameTextIgnoreCase, so the hash must ignore case in the same way, or
// "bkspc" would land in another bucket than "BkSpc".
uint32_t BucketOf(const UString& name) { return HashTextIgnoreCase(name) % kNameBuckets; }

void BuildKeyNames() {
  auto* table = new TKeyNameTable();
  struct TEntry {
    int32_t Code;
    std::string_view Constant;
    std::string_view Short;
  };
  static constexpr TEntry kEntries[] = {
      {3, "BREAK", {}},          {8, "BACK_SPACE", "BkSpc"},   {9, "TAB", {}},
      {12, "CLEAR", {}},         {13, "ENTER", {}},            {16, "SHIFT", {}},
      {17, "CONTROL", "Ctrl"},   {18, "MENU", "Alt"},          {19, "PAUSE", {}},
      {20, "CAPS_LOCK", "Caps"}, {21, "KANA", {}},             {21, "HANGUL", {}},
      {23, "JUNJA", {}},         {24, "FINAL", {}},            {25, "HANJA", {}},
      {25, "KANJI", {}},         {27, "ESCAPE", "Esc"},        {28, "CONVERT", {}},
      {29, "NONCONVERT", {}},    {30, "ACCEPT", {}},           {31, "MODECHANGE", {}},
      {32, "SPACE", {}},         {33, "PAGE_UP", "PgUp"},      {34, "PAGE_DOWN", "PgDn"},
      {35, "END", {}},           {36, "HOME", {}},             {37, "LEFT", {}},
      {38, "UP", {}},            {39, "RIGHT", {}},            {40, "DOWN", {}},
      {41, "SELECT", {}},        {42, "PRINT", {}},            {43, "EXECUTE", {}},
      {44, "SNAPSHOT", "PrnScr"}, {45, "INSERT", "Ins"},       {46, "DELETE", "Del"},
      {47, "HELP", {}},          {91, "L_WIN", {}},            {92, "R_WIN", {}},
      {93, "APPS", "Mnu"},       {106, "MULTIPLY", "Mul"},     {107, "ADD", {}},
      {108, "SEPARATOR", {}},    {109, "SUBTRACT", "Sub"},     {110, "DECIMAL", {}},
      {111, "DIVIDE", "Div"},    {144, "NUM_LOCK", "Num"},     {145, "SCROLL_LOCK", "Scroll"},
      {186, "SEMICOLON", {}},    {187, "PLUS", {}},            {188, "COMMA", {}},
      {189, "MINUS", {}},        {190, "PERIOD", {}},          {191, "QUESTION_MARK", "Question"},
      {192, "TILDE", {}},        {219, "LEFT_BRACKET", {}},    {220, "BACK_SLASH", {}},
      {221, "RIGHT_BRACKET", {}}, {222, "QUOTES", {}},
  };
  for (const TEntry& entry : kEntries) Register(*table, entry.Code, entry.Constant, entry.Short);
  for (int32_t digit = 0; digit <= 9; ++digit) {
    const std::string name(1, static_cast<char>('0' + digit));
    // Codes 48-57 are named "0" to "9", and 96-105 are named Numpad0 to Numpad9 with the short
    // names Num0 to Num9.
    Register(*table, 48 + digit, name);
    Register(*table, 96 + digit, "NUMPAD" + name, "Num" + name);
  }
  for (int32_t letter = 0; letter < 26; ++letter)
    Register(*table, 65 + letter, std::string(1, static_cast<char>('A' + letter)));
  // F1 to F24 take codes 112 to 135, so F1 matches kKeyF1.
  for (int32_t n = 1; n <= 24; ++n) Register(*table, 111 + n, "F" + std::to_string(n));

  // Indexed once every name is final, so replaced names are not found.
  for (int32_t code = 0; code < kNamedCodes; ++code) {
    const TKeyName& name = table->Names[code];
    // Codes without a name or without a short name are left out of that index, so an empty text is
    // never found.
    if (!name.Display.empty()) table->ByDisplay[BucketOf(name.Display)].push_back(static_cast<uint8_t>(code));
    if (!name.Short.empty()) table->ByShort[BucketOf(name.Short)].push_back(static_cast<uint8_t>(code));
  }
  // The pointer is published only after the table and both indexes are complete.
  gKeyNames = table;
}

const TKeyNameTable& KeyNames() {
  // Runs BuildKeyNames through gKeyNamesBuilt before the table is read.
  gKeyNamesBuilt.Ensure(&BuildKeyNames);
  return *gKeyNames;
}

UString HexName(uint16_t code) {
  char buffer[16];
  // 13 gives "#0D" and 300 gives "#12C"; the buffer holds even "#FFFF".
  std::snprintf(buffer, sizeof buffer, "#%02X", static_cast<unsigned>(code));
  return Ascii(buffer);
}

// 0-9 give 0-9, and letters in either case give 10 upward; any other character gives -1.
int32_t DigitValue(char16_t c) {
  if (c >= u'0' && c <= u'9') return c - u'0';
  if (c >= u'A' && c <= u'Z') return c - u'A' + 10;
  if (c >= u'a' && c <= u'z') return c - u'a' + 10;
  return -1;
}

// Starts at index 1 to skip the "#", so "#1B" gives 1*16+11 = 27. A bare "#" gives 0, and so does
// any character that is not a digit. Only the low 16 bits of the value are kept.
uint16_t HexNameToCode(const UString& text) {
  uint32_t value = 0;
  for (std::size_t i = 1; i < text.size(); ++i) {
    const int32_t digit = DigitValue(text[i]);
    if (digit < 0) return 0;
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return static_cast<uint16_t>(value);
}

int32_t FindIn(const std::array<std::vector<uint8_t>, kNameBuckets>& index, const TKeyNameTable& table,
               const UString& text, bool shortNames) {
  // Scans only the bucket of the text and answers the lowest code whose chosen name matches; -1
  // when none does.
  for (uint8_t code : index[BucketOf(text)]) {
    const TKeyName& name = table.Names[code];
    if (SameTextIgnoreCase(shortNames ? name.Short : name.Display, text)) return code;
  }
  return -1;
}

// The modifier names of shortcut texts; "Super" is the Linux name of "Cmd".
uint8_t ModifierOfName(const UString& name) {
  // The names must match exactly: "ctrl" or an empty part ("+A") gives 0, which makes
  // ParseShortcut fail.
  if (name == u"Ctrl") return kModifierCtrl;
  if (name == u"Alt") return kModifierAlt;
  if (name == u"Shift") return kModifierShift;
  if (name == u"Cmd" || name == u"Super") return kModifierCmd;
  return 0;
}

}  // namespace

bool ShortcutMatches(TShortcut shortcut, uint16_t key, uint8_t shift) noexcept {
  const uint16_t shortcutKey = ShortcutKey(shortcut);
  // For Ctrl+S with mask 15, a shift state of 0x18 (Ctrl with the left button held) gives 0x18 &
  // 15 = 8, so it matches. With Shift also held the result is 10, so it does not. Mask 8 compares
  // only Ctrl. Key 0 never matches.
  return shortcutKey != 0 && shortcutKey == key && (shift & ShortcutMask(shortcut)) == ShortcutModifiers(shortcut);
}

// Code 8 gives "BkSpc" when preferShort is set, else "BackSpace". Code 200 has no name and gives
// "#C8".
UString KeyCodeToName(uint16_t code, bool preferShort) {
  if (code == 0) return u"#00";
  if (code < kNamedCodes) {
    const TKeyName& name = KeyNames().Names[code];
    if (preferShort && !name.Short.empty()) return name.Short;
    if (!name.Display.empty()) return name.Display;
  }
  return HexName(code);
}

uint16_t KeyNameToCode(const UString& text) {
  if (text.empty()) return 0;
  // Any text starting with "#" is read as hexadecimal only, never as a name.
  if (text[0] == u'#') return HexNameToCode(text);
  const TKeyNameTable& table = KeyNames();
  int32_t code = FindIn(table.ByDisplay, table, text, false);
  // Display names are searched before short names, so "pgup" and "Page_Up"-style display matches
  // both resolve; an unknown name gives 0, the same as key 0.
  if (code < 0) code = FindIn(table.ByShort, table, text, true);
  return code < 0 ? 0 : static_cast<uint16_t>(code);
}

bool ParseShortcut(const UString& text, TParsedShortcut& shortcut) {
  // Mask keeps its default of 15. On false, Modifiers may already hold the modifiers read before
  // the unknown one.
  shortcut = TParsedShortcut{};
  // The last character never separates, so "Ctrl++" ends with the key "+".
  std::size_t partStart = 0;
  for (std::size_t i = 0; i + 1 < text.size(); ++i) {
    if (text[i] != u'+') continue;
    const uint8_t modifier = ModifierOfName(text.substr(partStart, i - partStart));
    if (modifier == 0) return false;
    shortcut.Modifiers |= modifier;
    partStart = i + 1;
  }
  // The key part is everything after the last separating "+". "Ctrl+Shift+Del" gives Modifiers 8|2
  // = 10 and Key 46 (from the short name "Del"). An empty text gives key 0 and false.
  shortcut.Key = KeyNameToCode(text.substr(partStart));
  return shortcut.Key != 0;
}

UString ShortcutToText(TShortcut shortcut) {
  const uint16_t key = ShortcutKey(shortcut);
  // The mask is not written. Cmd is written as "Super", a name ModifierOfName also accepts.
  if (key == 0) return {};
  static constexpr struct {
    uint8_t Bit;
    std::u16string_view Name;
  } kOrder[] = {{kModifierCtrl, u"Ctrl"}, {kModifierAlt, u"Alt"}, {kModifierShift, u"Shift"}, {kModifierCmd, u"Super"}};
  UString text;
  const uint8_t modifiers = ShortcutModifiers(shortcut);
  for (const auto& modifier : kOrder) {
    if (!(modifiers & modifier.Bit)) continue;
    text += modifier.Name;
    text += u'+';
  }
  return text + KeyCodeToName(key, true);
}

// Normalizes a shortcut text: "Shift+Ctrl+Delete" gives "Ctrl+Shift+Del" and "Cmd+A" gives
// "Super+A".
UString ShortcutTextToDisplay(const UString& text, const UString& fallback) {
  TParsedShortcut parsed;
  if (!ParseShortcut(text, parsed)) return fallback;
  return ShortcutToText(MakeShortcut(parsed.Key, parsed.Modifiers, parsed.Mask));
}

void WriteClassName(const TRefObject* object) {
  const std::string name = object ? object->ClassName() : "nil";
  std::printf("%s\n", name.c_str());
}

void InitWheelRecord(TMouseWheelRecord& record, int32_t vertSteps, int32_t horzSteps, TRefObject* claimant) noexcept {
  // Resetting the whole record first leaves Precise at 0. Three steps give deltas of 3.0 until the
  // platform stores precise ones.
  record = TMouseWheelRecord{};
  record.VertSteps = vertSteps;
  record.HorzSteps = horzSteps;
  record.HorzDelta = static_cast<float>(horzSteps);
  record.VertDelta = static_cast<float>(vertSteps);
  record.Claimant = claimant;
}

// A nil control leaves the claim as it is and always gets true. The first non-nil control to ask
// takes an unclaimed record. Other controls then get false until ClearWheelClaim.
bool ClaimWheel(TMouseWheelRecord& record, TRefObject* control) noexcept {
  if (!record.Claimant) record.Claimant = control;
  return !control || record.Claimant == control;
}

TFloatPoint WheelPixelDeltas(TMouseWheelRecord& record, TRefObject* control) noexcept {
  // Asking for the deltas claims the record for the control as a side effect.
  if (!ClaimWheel(record, control)) return {0, 0};
  return {record.HorzDelta, record.VertDelta};
}

// Each call claims the record, so asking for X and then Y with the same control gives both deltas.
float MouseWheelPixelDeltaX(TMouseWheelRecord& record, TRefObject* control) noexcept {
  return WheelPixelDeltas(record, control).X;
}

float MouseWheelPixelDeltaY(TMouseWheelRecord& record, TRefObject* control) noexcept {
  return WheelPixelDeltas(record, control).Y;
}

void FinalizeKxInputTypes() {
  // The lambda frees the table and clears the pointer, so no freed table is read afterwards.
  gKeyNamesBuilt.Reset([] {
    delete gKeyNames;
    gKeyNames = nullptr;
  });
}

}  // namespace tamrel
