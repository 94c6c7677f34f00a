// Things that can write themselves as object text, and the buffered UTF-8
// savers they write through: into memory here, into a stream in
// TStreamTextSaver.
#pragma once

#include <cstdint>

#include "core/ByteArray.h"
#include "core/RangeClip.h"
#include "core/SysObj.h"
#include "core/kpTypes.h"

namespace tamrel {

class TByteString;
class TTextSaver;

// Anything that can write itself as object text.
class TTextWriter : public TRefObject {
public:
  virtual void WriteTo(TTextSaver* saver) = 0;
};

// Buffered UTF-8 output. Descendants decide what a full buffer means
// (Flush) and what the end of the output does (Finish, also run at clean-up).
class TTextSaver : public TRefObject {
public:
  // Makes room in the buffer: hands the used bytes on, or grows it.
  virtual void Flush() = 0;
  virtual void Finish() {}
  virtual void WriteItem(TTextWriter* writer) { writer->WriteTo(this); }
  virtual void WriteBOM();
  // count blanks.
  virtual void WriteIndent(int32_t count);
  // The UTF-8 of a text range (1-based start).
  virtual void WriteText(const UString& text, int32_t start = 1, int32_t count = kWholeRange);
  virtual void WriteLine(const UString& text);
  // CR LF.
  virtual void NewLine();
  // bytes[start .. start + count), clipped to high + 1.
  virtual void WriteBytes(const uint8_t* bytes, int32_t high, int32_t start, int32_t count);

  void WriteByteString(const TByteString& bytes);

  void Cleanup() override;

protected:
  int32_t FreeRoom() const noexcept { return fCapacity - fUsed; }
  // Copies bytes that are known to fit.
  void PutRaw(const uint8_t* bytes, int32_t count);
  // Writes bytes through the buffer, flushing as it fills.
  void PutBuffered(const uint8_t* bytes, int32_t count);

  TByteArray fBuffer;
  int32_t fUsed = 0;
  int32_t fCapacity = 0;
};

// Collects the text in memory: the buffer grows (4096 bytes, then doubling)
// and, once finished, is the result.
class TBytesTextSaver : public TTextSaver {
public:
  void Flush() override;
  // Cuts the buffer to the text written.
  void Finish() override;
  // Finishes and hands the text over; the saver is left empty.
  TByteString TakeResult();
};

}  // namespace tamrel
