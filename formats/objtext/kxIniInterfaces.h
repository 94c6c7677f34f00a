// Things that can write themselves as object text, and the buffered UTF-8
// savers they write through: into memory here, into a stream in
// TStreamTextSaver.
#pragma once

#include <cstdint>

#include "core/base/ByteArray.h"
#include "core/base/RangeClip.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

namespace tamrel {

class TByteString;
class TStream;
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

  // Finishes; a failure there cannot be reported, so a caller that needs to
  // know calls Finish itself first.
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

// Writes through a 32768-byte buffer into a stream. A stream that takes fewer
// bytes than it was given raises EStreamWriteError from Flush (and so from
// any write that fills the buffer, and from Finish), so a failed save can
// never pass for a good one.
class TStreamTextSaver : public TTextSaver {
public:
  static constexpr int32_t kBufferSize = 32768;

  // With ownsStream the saver takes over the caller's reference and drops
  // it when finished; otherwise the caller keeps the stream alive.
  TStreamTextSaver(TStream* stream, bool ownsStream);

  void Flush() override;
  // Flushes, then lets go of the stream (also when the flush fails).
  void Finish() override;

private:
  void ReleaseStream();

  TStream* fStream;
  bool fOwnsStream;
};

}  // namespace tamrel
