// Reads one value out of an object-text file in a single forward pass,
// without building the document: finds the section, then the key, and
// answers the value. Bytes are read as 8-bit characters (0-255), so section
// and key names are meant to be ASCII and a value comes back one character
// per byte.
#pragma once

#include <cstdint>
#include <vector>

#include "formats/text/kxTextScanner.h"

namespace tamrel {

class TStream;

// Every byte of a stream as one character of the same code.
class TAsciiTextReader : public TTextReader {
public:
  // The stream's current position becomes the reader's start. An owned
  // stream is held with a reference of the reader's own; one not owned is
  // borrowed.
  TAsciiTextReader(TStream* stream, bool ownsStream, int32_t bufferSize);

  bool Reset() override;
  int32_t ReadChars(UString& text, int32_t index, int32_t count) override;
  int32_t SkipChars(int32_t count) override;
  // The stream's position less the bytes still unread in the buffer.
  int64_t GetPosition() override;
  bool SetPosition(int64_t position) override;
  int64_t RelativePosition(int64_t position) override { return position - fStartPosition; }

  void Cleanup() override;

private:
  // Refills an exhausted buffer; false when the stream gives nothing more.
  bool EnsureBuffered();
  bool StreamAtEnd();

  TStream* fStream;
  bool fOwnsStream;
  std::vector<uint8_t> fBuffer;
  int32_t fBufferIndex = 0;
  int32_t fBufferFill = 0;
  int64_t fStartPosition;
};

// A scanner over the stream from its position, past a UTF-8 byte-order mark
// there. Raises EStreamReadError when the stream has no byte left.
TRef<TTextScanner> NewIniScanner(TStream* stream);

// The value of key in the first section named section (names compared with
// SameTextAscii, untrimmed); the default when either is missing. Exceptions
// of the stream pass to the caller.
UString ScanIniValue(TStream* stream, const UString& section, const UString& key, const UString& defaultValue);
// The same for a file; the default when it is missing or anything fails.
UString ScanIniFileValue(const UString& fileName, const UString& section, const UString& key,
                         const UString& defaultValue);

// Equal length and equal characters once 'A'-'Z' are lowered; nothing else
// is folded.
bool SameTextAscii(const UString& a, const UString& b);

}  // namespace tamrel
