// The JSON reader: a recursive-descent parser over UTF-8 bytes that reports
// containers and values to a builder. Besides strict JSON it takes object
// keys without quotes, null/true/false in any case, numbers that start with
// '+' or '.', a comma before a closing bracket and the escapes the writer
// produces; anything after the first complete value is ignored.
#pragma once

#include <cstdint>
#include <string>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"

namespace tamrel {

enum TJSONType : uint8_t;  // defined with the tree (formats/kxJSON.h)

// Receives what the parser finds, in text order.
class TCustomJSONBuilder : public TRefObject {
public:
  // The key is empty for array elements and the root. Answers the depth
  // before the container.
  virtual int32_t BeginContainer(const TByteString& key, bool isObject) = 0;
  virtual void EndContainer() = 0;
  // A scalar: null (empty text), boolean ("1" or "0"), string (unescaped),
  // integer or float (the number text as written).
  virtual void Value(const TByteString& key, const TByteString& text, TJSONType type) = 0;
};

// One parse over one text; lives on the caller's stack.
class TJSONParser {
public:
  // Containers nested deeper than this are refused: each level takes stack
  // on the parse and on every later walk of the tree.
  static constexpr int32_t kMaxNesting = 512;

  // Skips every byte below 33; true when a byte remains.
  bool SkipBlanks();
  // The byte at the position, 0 at the end.
  uint8_t PeekByte() const { return AtEnd() ? 0 : fText.ByteAt(fPosition); }
  bool AtEnd() const { return fPosition >= fEnd; }
  // Keeps the message; answers false so that a failing step can return it.
  bool SetError(std::string message);
  const std::string& Error() const { return fError; }
  int32_t Position() const { return fPosition; }

  // Each answers false, with the error kept, on a syntax error.
  bool ParseValue(const TByteString& key);
  bool ParseString(TByteString& text);
  bool ParseNumber(TByteString& text, bool& isFloat);
  bool ParseIdent(TByteString& ident);

private:
  friend void JSONParserInit(TJSONParser& parser, const TByteString& text);
  friend bool JSONParserRun(TJSONParser& parser, TCustomJSONBuilder* builder);
  bool ParseContainer(const TByteString& key, bool isObject);
  int32_t SkipDigits();

  TByteString fText;
  int32_t fPosition = 0;
  int32_t fEnd = 0;
  TCustomJSONBuilder* fBuilder = nullptr;  // set only while a parse runs
  std::string fError;
  int32_t fNesting = 0;
};

void JSONParserInit(TJSONParser& parser, const TByteString& text);
void JSONParserInitText(TJSONParser& parser, const UString& text);
// Parses one value into the builder; false without a builder or on an error.
bool JSONParserRun(TJSONParser& parser, TCustomJSONBuilder* builder);

// Replaces the backslash sequences of a string's bytes.
TByteString UnescapeJSON(const TByteString& text);
// 0..15 for a hexadecimal digit, 0 for any other byte.
int32_t HexDigitValue(uint8_t byte);
// The 16-bit value of the four hexadecimal digits at bytes[index].
uint16_t HexUnit(const uint8_t* bytes, int32_t index);
// Passes a UTF-16 text to the builder as UTF-8.
void BuilderValueText(TCustomJSONBuilder* builder, const TByteString& key, const UString& text, TJSONType type);

// Prints one line per event to standard output, for looking at a text's
// structure.
class TJSONDebugBuilder : public TCustomJSONBuilder {
public:
  int32_t BeginContainer(const TByteString& key, bool isObject) override;
  void EndContainer() override;
  void Value(const TByteString& key, const TByteString& text, TJSONType type) override;

private:
  // The indentation and, when inside an object, the quoted key.
  std::string LineStart(const TByteString& key) const;
  std::string LineEnd() const { return fKinds.empty() ? "\n" : ",\n"; }

  std::string fIndent;
  std::string fKinds;  // 'O' or 'A' per open container, innermost first
};

}  // namespace tamrel
