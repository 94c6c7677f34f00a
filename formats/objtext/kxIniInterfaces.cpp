/*
 * Wraps text output in a byte buffer that each subclass empties its own way: the in-memory saver
 * grows the buffer, the stream saver writes it out. All writes go through the base class, which
 * copies bytes straight in when they fit and otherwise fills the buffer, calls Flush and goes on.
 * fUsed counts the buffered bytes and fCapacity is the buffer size. Finish ends the output, and
 * Cleanup runs it once more, ignoring any error.
 */
#include "formats/objtext/kxIniInterfaces.h"

#include <algorithm>
#include <cstring>

#include "core/text/kxByteString.h"
#include "core/streams/kxStream.h"
#include "core/text/kxUTF8.h"

namespace tamrel {

namespace {

// Blanks are copied from this string in runs of at most this many.
constexpr int32_t kIniIndentRun = 96;
constexpr char kIniIndentBlanks[kIniIndentRun + 1] =
    "                                                                                                ";
constexpr uint8_t kByteOrderMark[] = {0xEF, 0xBB, 0xBF};
constexpr uint8_t kLineBreak[] = {'\r', '\n'};
constexpr int32_t kMemoryFirstCapacity = 4096;

}  // namespace

// Finish may throw, for example a stream write error, but an exception must not leave clean-up, so
// it is dropped here.
void TTextSaver::Cleanup() {
  try {
    Finish();
  } catch (...) {
    // Nobody is left to tell; see the header.
  }
  TRefObject::Cleanup();
}

// The caller must have checked FreeRoom; nothing here checks the bounds.
void TTextSaver::PutRaw(const uint8_t* bytes, int32_t count) {
  std::memcpy(fBuffer.Data() + fUsed, bytes, static_cast<size_t>(count));
  fUsed += count;
}

void TTextSaver::PutBuffered(const uint8_t* bytes, int32_t count) {
  while (count > 0) {
    // Flush is called only when the buffer is full, so each loop pass copies at least one byte.
    if (FreeRoom() == 0) Flush();
    const int32_t piece = std::min(count, FreeRoom());
    PutRaw(bytes, piece);
    bytes += piece;
    count -= piece;
  }
}

void TTextSaver::WriteBytes(const uint8_t* bytes, int32_t high, int32_t start, int32_t count) {
  // high is the last valid index, so high + 1 is the length of the source.
  const TClippedRange range = ClipByteRange(high + 1, start, count);
  if (range.Count > 0) PutBuffered(bytes + range.Index, range.Count);
}

// The length is passed as both the range length and the count, so the whole string is written.
void TTextSaver::WriteByteString(const TByteString& bytes) {
  WriteBytes(bytes.Data(), bytes.ByteCount() - 1, 0, bytes.ByteCount());
}

void TTextSaver::WriteBOM() { WriteBytes(kByteOrderMark, 2, 0, 3); }

void TTextSaver::WriteIndent(int32_t count) {
  // For example, 200 blanks go out as pieces of 96, 96 and 8.
  while (count > 0) {
    const int32_t piece = std::min(count, kIniIndentRun);
    WriteBytes(reinterpret_cast<const uint8_t*>(kIniIndentBlanks), kIniIndentRun - 1, 0, piece);
    count -= piece;
  }
}

void TTextSaver::WriteText(const UString& text, int32_t start, int32_t count) {
  const TClippedRange range = ClipTextRange(static_cast<int32_t>(text.size()), start, count);
  int32_t next = range.Index + 1;
  int32_t left = range.Count;
  while (left > 0) {
    // Whole characters only: a unit that does not fit waits for the flush.
    const int32_t encoded = EncodeUtf8Into(text, next, left, fBuffer.Data(), fCapacity - 1, fUsed, fCapacity);
    next += encoded;
    left -= encoded;
    // If characters are left after encoding, the buffer is full, so it is flushed before the next
    // pass.
    if (left > 0) Flush();
  }
}

void TTextSaver::WriteLine(const UString& text) {
  WriteText(text);
  NewLine();
}

void TTextSaver::NewLine() {
  // If there is no room for both bytes, the buffered path may flush between CR and LF.
  if (FreeRoom() >= 2) PutRaw(kLineBreak, 2);
  else WriteBytes(kLineBreak, 1, 0, 2);
}

// --- TBytesTextSaver ---

void TBytesTextSaver::Flush() {
  // The first write sees a capacity of 0 and so gets 4096 bytes. Later flushes double it, 4096 to
  // 8192 to 16384.
  fCapacity = fCapacity == 0 ? kMemoryFirstCapacity : fCapacity * 2;
  fBuffer.SetLength(fCapacity);
}

void TBytesTextSaver::Finish() {
  // A capacity of 0 means nothing was ever written or Finish has already run, so a second call
  // does nothing.
  if (fCapacity == 0) return;  // finished already
  fBuffer.SetLength(fUsed);
  fUsed = 0;
  fCapacity = 0;
}

TByteString TBytesTextSaver::TakeResult() {
  Finish();
  TByteString result;
  // The buffer is moved into the result and then cleared, so the saver holds no text afterwards.
  result.AssignBytes(std::move(fBuffer));
  fBuffer.Clear();
  return result;
}

// --- TStreamTextSaver ---

TStreamTextSaver::TStreamTextSaver(TStream* stream, bool ownsStream) : fStream(stream), fOwnsStream(ownsStream) {
  fCapacity = kBufferSize;
  fBuffer = TByteArray(kBufferSize);
}

// fUsed is cleared before the write, so after a failed write the buffered bytes are gone and a
// later Finish flushes nothing. With no stream, the bytes are simply thrown away.
void TStreamTextSaver::Flush() {
  const int32_t used = fUsed;
  fUsed = 0;
  if (used == 0 || !fStream) return;
  const int32_t written = fStream->WriteData(std::span<const uint8_t>(fBuffer.Data(), static_cast<size_t>(used)), 0, used);
  if (written != used) throw EStreamWriteError();
}

void TStreamTextSaver::ReleaseStream() {
  // fStream is set to null before the reference is dropped, so a second Finish or Cleanup does not
  // release it twice.
  TStream* stream = fStream;
  fStream = nullptr;
  if (stream && fOwnsStream) TRefObject::DropReference(stream);
}

void TStreamTextSaver::Finish() {
  try {
    Flush();
  } catch (...) {
    ReleaseStream();
    throw;
  }
  ReleaseStream();
}

}  // namespace tamrel
