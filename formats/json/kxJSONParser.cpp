/*
 * Reads JSON text byte by byte with a recursive-descent parser and reports each container and
 * scalar to a TCustomJSONBuilder; a debug builder that prints those events is defined here as
 * well. JSONParserInit loads the text and resets the position, error and depth. JSONParserRun
 * attaches the builder and calls ParseValue, which dispatches on the first byte to ParseString,
 * ParseNumber, ParseIdent or ParseContainer; ParseContainer calls back into ParseValue for each
 * member. Every step advances the shared fPosition and reports failure by returning SetError's
 * false, so the first error stops the whole descent. String escapes are expanded afterwards by
 * UnescapeJSON, and only when a backslash was seen.
 */
#include "formats/json/kxJSONParser.h"

#include <cstdio>

#include "core/text/kxUTF8.h"
#include "formats/json/kxJSON.h"

namespace tamrel {

namespace {

bool IsDigit(uint8_t byte) { return byte >= '0' && byte <= '9'; }

bool IsIdentStart(uint8_t byte) {
  // Bytes of 0x80 and above count as name bytes, so a key written without quotes may hold UTF-8
  // letters; digits are admitted only after the first byte, in ParseIdent.
  return byte == '$' || byte == '_' || (byte >= 'A' && byte <= 'Z') || (byte >= 'a' && byte <= 'z') || byte >= 0x80;
}

// ASCII comparison ignoring case against a lower-case word.
bool EqualsWordIgnoreCase(const TByteString& ident, std::string_view word) {
  if (ident.ByteCount() != static_cast<int32_t>(word.size())) return false;
  for (int32_t i = 0; i < ident.ByteCount(); ++i) {
    uint8_t byte = ident.ByteAt(i);
    if (byte >= 'A' && byte <= 'Z') byte = static_cast<uint8_t>(byte + ('a' - 'A'));
    if (byte != static_cast<uint8_t>(word[static_cast<std::size_t>(i)])) return false;
  }
  return true;
}

// Maps a C-style escape letter to its control byte; any other letter stands for itself, which is
// how an escaped quote, backslash or slash comes out as that byte.
uint8_t EscapedByte(uint8_t letter) {
  switch (letter) {
    case '0': return 0;
    case 'a': return 7;
    case 'b': return 8;
    case 't': return 9;
    case 'n': return 10;
    case 'v': return 11;
    case 'f': return 12;
    case 'r': return 13;
    case 'e': return 27;
    default: return letter;
  }
}

std::string Quoted(char byte) { return std::string("\"") + byte + "\""; }

void Print(const std::string& line) { std::fwrite(line.data(), 1, line.size(), stdout); }

}  // namespace

// --- Parser ---

bool TJSONParser::SkipBlanks() {
  while (fPosition < fEnd && fText.ByteAt(fPosition) < 33) ++fPosition;
  return fPosition < fEnd;
}

bool TJSONParser::SetError(std::string message) {
  fError = std::move(message);
  return false;
}

// Returns how many digits were passed, which lets ParseNumber tell "+." (no digits) from "+.5"
// (one digit).
int32_t TJSONParser::SkipDigits() {
  const int32_t start = fPosition;
  while (fPosition < fEnd && IsDigit(fText.ByteAt(fPosition))) ++fPosition;
  return fPosition - start;
}

// Dispatches on the first non-blank byte: a quote, a sign, a dot or a digit, a bracket, or else a
// bare word that must be null, true or false in any letter case, so "TRUE" becomes a boolean with
// the text "1".
bool TJSONParser::ParseValue(const TByteString& key) {
  if (!SkipBlanks()) return SetError("Wait for Value");
  const uint8_t first = PeekByte();
  if (first == '"') {
    TByteString text;
    if (!ParseString(text)) return false;
    fBuilder->Value(key, text, kJSONString);
    return true;
  }
  if (first == '+' || first == '-' || first == '.' || IsDigit(first)) {
    TByteString text;
    bool isFloat = false;
    if (!ParseNumber(text, isFloat)) return false;
    fBuilder->Value(key, text, isFloat ? kJSONFloat : kJSONInteger);
    return true;
  }
  if (first == '[' || first == '{') return ParseContainer(key, first == '{');
  TByteString ident;
  if (!ParseIdent(ident)) return false;
  if (EqualsWordIgnoreCase(ident, "null")) fBuilder->Value(key, TByteString(), kJSONNull);
  else if (EqualsWordIgnoreCase(ident, "true")) fBuilder->Value(key, TByteString::FromInt(1), kJSONBoolean);
  else if (EqualsWordIgnoreCase(ident, "false")) fBuilder->Value(key, TByteString::FromInt(0), kJSONBoolean);
  else return SetError("Invaliv Value");
  return true;
}

bool TJSONParser::ParseContainer(const TByteString& key, bool isObject) {
  // The depth check comes before the increment, so at most kMaxNesting containers can be open at
  // once; the 513th nested bracket fails.
  if (fNesting >= kMaxNesting) return SetError("Nesting too deep");
  ++fNesting;
  const char closing = isObject ? '}' : ']';
  fBuilder->BeginContainer(key, isObject);
  for (;;) {
    // Each pass starts on the opening bracket or a comma and steps over it; checking for the
    // closing byte right after that lets both an empty container and a comma before the closing
    // bracket end the loop.
    ++fPosition;  // the opening bracket or the comma
    SkipBlanks();
    if (PeekByte() == closing) break;
    TByteString memberKey;
    if (isObject) {
      // Quoted keys go through ParseString and so are unescaped; bare keys go through ParseIdent.
      if (AtEnd()) return SetError("Wait for Ident or " + Quoted(closing));
      if (PeekByte() == '"') {
        if (!ParseString(memberKey)) return SetError("Wait Ident");
      } else if (!ParseIdent(memberKey)) {
        return false;
      }
      SkipBlanks();
      if (PeekByte() != ':') return SetError("Wait for " + Quoted(':'));
      ++fPosition;
    } else if (AtEnd()) {
      return SetError("Wait for Value or " + Quoted(closing));
    }
    // Array elements pass an empty key, because memberKey is only filled inside objects.
    if (!ParseValue(memberKey)) return false;
    SkipBlanks();
    if (PeekByte() == closing) break;
    if (PeekByte() != ',') return SetError("Wait for " + Quoted(',') + " or " + Quoted(closing));
  }
  fBuilder->EndContainer();
  // Steps over the closing bracket only after EndContainer, which leaves the position on the byte
  // after the container for the caller's separator check.
  ++fPosition;
  --fNesting;
  return true;
}

bool TJSONParser::ParseString(TByteString& text) {
  SkipBlanks();
  if (PeekByte() != '"') return SetError("Wait for String");
  // The text is later taken as one slice starting after the opening quote, so no bytes are copied
  // while scanning.
  const int32_t start = ++fPosition;
  bool escaped = false;
  while (fPosition < fEnd) {
    const uint8_t byte = fText.ByteAt(fPosition);
    if (byte == '\\') {
      if (fPosition + 1 >= fEnd) return SetError("Wait for Escaped Char");
      escaped = true;
      // Skipping the backslash together with the byte after it keeps an escaped quote from ending
      // the string; the escape is only noted here and decoded in one pass by UnescapeJSON.
      fPosition += 2;
    } else if (byte == '"') {
      text = ByteStringFromBuffer(fText.Data() + start, fPosition - start);
      if (escaped) text = UnescapeJSON(text);
      ++fPosition;
      return true;
    } else {
      ++fPosition;
    }
  }
  return SetError("Unterminated String");
}

// Keeps the number's text as written and only classifies it: a dot or an exponent marks it as
// float. For "-12.5e3", the sign is passed, "12" and "5" give three digits around the dot, and
// then "e3" is accepted. A lone "." has no digits and fails, and so does "1e" without exponent
// digits.
bool TJSONParser::ParseNumber(TByteString& text, bool& isFloat) {
  if (!SkipBlanks()) return SetError("Wait for Number");
  const int32_t start = fPosition;
  isFloat = false;
  if (PeekByte() == '+' || PeekByte() == '-') ++fPosition;
  int32_t digits = SkipDigits();
  if (PeekByte() == '.') {
    ++fPosition;
    isFloat = true;
    digits += SkipDigits();
  }
  if (digits == 0) return SetError("Wait for Number");
  if (PeekByte() == 'e' || PeekByte() == 'E') {
    ++fPosition;
    if (PeekByte() == '+' || PeekByte() == '-') ++fPosition;
    if (SkipDigits() == 0) return SetError("Wait for Exponent");
    isFloat = true;
  }
  text = ByteStringFromBuffer(fText.Data() + start, fPosition - start);
  return true;
}

bool TJSONParser::ParseIdent(TByteString& ident) {
  if (!SkipBlanks()) return SetError("Wait for Ident");
  const int32_t start = fPosition;
  while (fPosition < fEnd) {
    const uint8_t byte = fText.ByteAt(fPosition);
    // A byte ends the name unless it is a name byte, or a digit after the first byte; so "a1" is
    // one name, while "1a" never starts one.
    if (!IsIdentStart(byte) && !(fPosition > start && IsDigit(byte))) break;
    ++fPosition;
  }
  if (fPosition == start) return SetError("Wait for Ident");
  ident = ByteStringFromBuffer(fText.Data() + start, fPosition - start);
  return true;
}

void JSONParserInit(TJSONParser& parser, const TByteString& text) {
  parser.fText = text;
  parser.fPosition = 0;
  parser.fEnd = text.ByteCount();
  parser.fError.clear();
  parser.fNesting = 0;
}

void JSONParserInitText(TJSONParser& parser, const UString& text) {
  JSONParserInit(parser, TByteString::FromText(text));
}

bool JSONParserRun(TJSONParser& parser, TCustomJSONBuilder* builder) {
  if (!builder) return false;
  // Clears fBuilder on every return path, error or not, so the parser keeps no pointer to the
  // builder after the run.
  struct TForgetBuilder {
    TJSONParser& Parser;
    ~TForgetBuilder() { Parser.fBuilder = nullptr; }
  } forget{parser};
  parser.fBuilder = builder;
  parser.fNesting = 0;
  return parser.ParseValue(TByteString());
}

// --- Unescaping ---

int32_t HexDigitValue(uint8_t byte) {
  if (IsDigit(byte)) return byte - '0';
  if (byte >= 'A' && byte <= 'F') return byte - 'A' + 10;
  if (byte >= 'a' && byte <= 'f') return byte - 'a' + 10;
  // Any byte that is not a hexadecimal digit counts as 0, so HexUnit never fails on malformed
  // digits.
  return 0;
}

uint16_t HexUnit(const uint8_t* bytes, int32_t index) {
  uint32_t unit = 0;
  // Shifts in one digit per step, high digit first: "00e9" builds 0x0, 0x0, 0xE and then 0xE9.
  for (int32_t i = 0; i < 4; ++i) unit = unit << 4 | static_cast<uint32_t>(HexDigitValue(bytes[index + i]));
  return static_cast<uint16_t>(unit);
}

TByteString UnescapeJSON(const TByteString& text) {
  const uint8_t* bytes = text.Data();
  const int32_t count = text.ByteCount();
  // Finds the first backslash; a text without one is returned as it is, without building a new
  // one.
  int32_t first = 0;
  while (first < count && bytes[first] != '\\') ++first;
  if (first == count) return text;
  TByteStringBuilder result;
  result.InsertBuffer(-1, bytes, count - 1, 0, first);
  for (int32_t i = first; i < count;) {
    const uint8_t byte = bytes[i++];
    // A lone backslash at the very end is kept as an ordinary byte.
    if (byte != '\\' || i == count) {
      result.AppendByte(byte);
      continue;
    }
    const uint8_t letter = bytes[i++];
    if (letter != 'u') {
      result.AppendByte(EscapedByte(letter));
    } else if (count - i >= 4) {
      // Each unit on its own, surrogates included: the system's UTF-8 form.
      uint8_t encoded[3];
      // Four hexadecimal digits give one UTF-16 unit, which is encoded alone into up to three
      // bytes; the digits 00e9 give the unit 0xE9. With fewer than four bytes left after the u,
      // nothing is written here, and those bytes are copied as plain text by the following passes.
      const int32_t length = EncodeUtf8Unit(static_cast<char16_t>(HexUnit(bytes, i)), encoded);
      result.InsertBuffer(-1, encoded, length - 1, 0, length);
      i += 4;
    }
  }
  return result.TakeResult();
}

void BuilderValueText(TCustomJSONBuilder* builder, const TByteString& key, const UString& text, TJSONType type) {
  builder->Value(key, TByteString::FromText(text), type);
}

// --- Debug builder ---

std::string TJSONDebugBuilder::LineStart(const TByteString& key) const {
  std::string line = fIndent;
  // The key is printed only when the innermost open container, at fKinds[0], is an object; array
  // elements and the root show just the value.
  if (!fKinds.empty() && fKinds[0] == 'O') line += "\"" + key.ToAnsi() + "\":";
  return line;
}

int32_t TJSONDebugBuilder::BeginContainer(const TByteString& key, bool isObject) {
  Print(LineStart(key) + (isObject ? "{" : "[") + "\n");
  // The depth returned is the level before this container, at two blanks of indentation per level,
  // so the root container answers 0.
  const auto depth = static_cast<int32_t>(fIndent.size() / 2);
  fKinds.insert(fKinds.begin(), isObject ? 'O' : 'A');
  fIndent += "  ";
  return depth;
}

void TJSONDebugBuilder::EndContainer() {
  // An unmatched end is ignored, so the indentation never shrinks below empty.
  if (fKinds.empty()) return;
  fIndent.resize(fIndent.size() - 2);
  const char closing = fKinds[0] == 'O' ? '}' : ']';
  fKinds.erase(0, 1);
  Print(fIndent + closing + LineEnd());
}

void TJSONDebugBuilder::Value(const TByteString& key, const TByteString& text, TJSONType type) {
  std::string line = LineStart(key);
  switch (type) {
    case kJSONNull:
      line += "null";
      break;
    case kJSONBoolean:
      // Booleans arrive from the parser as the text "1" or "0", hence the IsOne test.
      line += text.IsOne() ? "true" : "false";
      break;
    case kJSONString:
      line += "\"" + text.ToAnsi() + "\"";
      break;
    case kJSONInteger:
      line += std::to_string(text.ToInt64());
      break;
    default: {
      char number[32];
      // Float text is converted and reprinted with 15 significant digits, so the output shows the
      // parsed value rather than the text as written.
      std::snprintf(number, sizeof number, "%.15g", text.ToFloat());
      line += number;
    }
  }
  Print(line + LineEnd());
}

}  // namespace tamrel
