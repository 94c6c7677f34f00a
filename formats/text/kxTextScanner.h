// A forward character scanner over UTF-16 text delivered by a TTextReader:
// the primitives a hand-written tokenizer needs (skip while or until a
// character is in a set, look, step) and a marked run that is collected
// across buffer refills, so runs longer than the buffer come back whole.
#pragma once

#include <cstdint>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "core/text/kxByteString.h"

namespace tamrel {

class TStream;

// A source of UTF-16 characters read front to back.
class TTextReader : public TRefObject {
public:
  // Back to the first character; true when there is text.
  virtual bool Reset() = 0;
  // Stores up to count characters into text from the 1-based index on (never
  // beyond its length); answers how many, 0 at the end.
  virtual int32_t ReadChars(UString& text, int32_t index, int32_t count) = 0;
  virtual int32_t SkipChars(int32_t count) = 0;
  virtual int64_t GetPosition() = 0;
  virtual bool SetPosition(int64_t position) = 0;
  // The position relative to the reader's start.
  virtual int64_t RelativePosition(int64_t position) = 0;
};

// A slot for a program that makes text readers over streams; nothing is
// installed, so NewTextReader answers nil.
using TTextReaderFactory = TMethod<TRef<TTextReader>(TStream* stream)>;
extern TTextReaderFactory TextReaderFactory;
TRef<TTextReader> NewTextReader(TStream* stream);

class TTextScanner : public TRefObject {
public:
  // An owned reader is held with a reference of the scanner's own; one not
  // owned is borrowed and must outlive the scanner.
  TTextScanner(TTextReader* reader, bool ownsReader, int32_t bufferSize);

  // Starts again at the reader's first character, with nothing marked.
  void Reset();
  // The 0-based position of the current character.
  int64_t Position() const { return fConsumed + fCurrent - 1; }
  // The current character, 0 at the end.
  char16_t Current() const { return AtEnd() ? 0 : fBuffer[fCurrent - 1]; }
  bool AtEnd() const { return fCurrent > fLast; }
  // Steps to the next character; false at the end or when none follows.
  bool Next();
  // Advance while the current character is below 256 and in the set; true
  // on a character outside it, false at the end.
  bool SkipWhile(const TByteSet& set);
  // Advance until the current character is below 256 and in the set (true);
  // false at the end.
  bool SkipUntil(const TByteSet& set);
  // Starts a run at the current character, unless one is marked or the text
  // has ended.
  void Mark();
  // The run from the mark up to the current character (empty without a
  // mark); clears the mark.
  UString TakeMarked();
  // True when there was a mark.
  bool Unmark();

  static int32_t ReadCharsFrom(TTextReader* reader, UString& text, int32_t count) {
    return reader->ReadChars(text, 1, count);
  }

  void Cleanup() override;

private:
  // Called once the current index has passed the last one: keeps a marked
  // run, drops the used characters and reads the next ones.
  bool Refill();

  TTextReader* fReader;
  bool fOwnsReader;
  bool fReaderAtEnd = false;
  UString fBuffer;  // used 1-based
  int64_t fConsumed = 0;
  int32_t fCurrent = 1;
  int32_t fLast = 0;
  UString fPendingText;
  int32_t fMark = 0;
};

}  // namespace tamrel
