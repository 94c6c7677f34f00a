/*
 * Decompresses through zlib in three ways: a stream, a call-back inflator and helpers.
 * TZDecompressionStream pulls a compressed block from its source only when zlib has used up the
 * last one. When it reaches the end of the data, it hands back any bytes it read past that end.
 * TInflateStream narrows this to raw deflate with a caller-given size and a recorded position.
 * TInflator runs zlib's call-back interface, where two call-back functions move data between the
 * streams and keep any exception in a shared context until zlib returns. The buffer and stream
 * helpers run a private zlib record from start to end.
 */
#include "formats/zip/kpZlibUnpack.h"

#include <zlib.h>

#include <algorithm>
#include <exception>

namespace tamrel {

namespace {

constexpr int32_t kSkipBlockSize = 8192;
constexpr int32_t kUnpackBlockSize = 32768;

void WriteWhole(TStream* destination, const uint8_t* bytes, int32_t count) {
  if (count > 0 && destination->Write(std::span<const uint8_t>(bytes, static_cast<std::size_t>(count)), count) != count)
    throw EStreamWriteError();
}

// Leaves the source just after the compressed data: input read past its end
// goes back.
void ReturnUnusedInput(TStream* source, const TZStreamRecord& zStream) {
  // For example, if zlib left 100 bytes of a 32768-byte block unused at the end of the data, the
  // source moves back by 100.
  if (zStream.InputLeft() > 0) source->SetPosition(source->GetPosition() - zStream.InputLeft());
}

std::vector<uint8_t> DecompressBuffer(std::span<const uint8_t> input, int32_t outputEstimate, int32_t windowBits) {
  // The growth step is the input size rounded up to 256. With 1000 input bytes, the output grows
  // by 1024 at a time, and with no estimate it also starts at 1024.
  const std::size_t step = (input.size() + 255) & ~std::size_t{255};
  std::vector<uint8_t> output(outputEstimate > 0 ? static_cast<std::size_t>(outputEstimate) : step);
  TZStreamRecord zStream;
  DecompressionCheck(zStream.InitInflate(windowBits));
  zStream.SetInput(input.data(), static_cast<uint32_t>(input.size()));
  zStream.SetOutput(output.data(), static_cast<uint32_t>(output.size()));
  for (;;) {
    if (zStream.OutputRoom() == 0) {
      const std::size_t used = output.size();
      output.resize(used + step);
      zStream.SetOutput(output.data() + used, static_cast<uint32_t>(step));
    }
    // There is no stallIsNormal here. If the input ends before the data does, zlib can make no
    // progress, and that raises "buffer error".
    if (zStream.Inflate(kZNoFlush) == kZStreamEnd) break;
  }
  // TotalOut counts all bytes produced, so this trims the unused part of the last step.
  output.resize(static_cast<std::size_t>(zStream.TotalOut()));
  return output;
}

std::string TextOfBytes(const std::vector<uint8_t>& bytes) { return std::string(bytes.begin(), bytes.end()); }

std::span<const uint8_t> BytesOfText(std::string_view text) {
  return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

void DecompressStream(TStream* source, TStream* destination, int32_t windowBits) {
  TZStreamRecord zStream;
  DecompressionCheck(zStream.InitInflate(windowBits));
  std::vector<uint8_t> input(kUnpackBlockSize);
  std::vector<uint8_t> output(kUnpackBlockSize);
  const auto inflateInto = [&](int32_t flush, bool stallIsNormal) {
    zStream.SetOutput(output.data(), kUnpackBlockSize);
    const int32_t result = zStream.Inflate(flush, stallIsNormal);
    WriteWhole(destination, output.data(), kUnpackBlockSize - static_cast<int32_t>(zStream.OutputRoom()));
    return result;
  };
  int32_t result = 0;
  while (result != kZStreamEnd) {
    const int32_t got = source->Read(input, kUnpackBlockSize);
    if (got <= 0) break;
    zStream.SetInput(input.data(), static_cast<uint32_t>(got));
    // A full output may hide more output without any input left: asking
    // again is then allowed to find nothing.
    do {
      result = inflateInto(kZNoFlush, true);
    } while (result != kZStreamEnd && (zStream.InputLeft() > 0 || zStream.OutputRoom() == 0));
  }
  // Once the end is found, the inner loop stops even with input left over; those bytes belong to
  // whatever follows the data in the source.
  if (result == kZStreamEnd) {
    ReturnUnusedInput(source, zStream);
    return;
  }
  // The source ended first: finishing raises for data that is cut off.
  while (inflateInto(kZFinish, false) != kZStreamEnd) {
  }
}

// The state zlib's call-back inflation works in. Exceptions must not cross
// zlib's C frames: they are kept here and raised again after the call.
struct TInflateBackContext {
  TInflator* Inflator;
  TStream* Source;
  TStream* Destination;
  std::vector<uint8_t> Input;
  std::exception_ptr Failure;

  void Notify() {
    if (Inflator->OnProgress) Inflator->OnProgress(Inflator);
  }
};

// zlib calls this whenever it needs input, and the count returned is how many bytes at *next it
// may use. The answer is 0 when the source has ended, when the read gives a negative count or when
// an exception is caught, and that makes inflateBack stop.
unsigned ReadInput(void* data, z_const unsigned char** next) {
  auto* context = static_cast<TInflateBackContext*>(data);
  try {
    const int32_t got = context->Source->Read(context->Input, TInflator::kBufferSize);
    *next = context->Input.data();
    context->Notify();
    return static_cast<unsigned>(std::max(got, 0));
  } catch (...) {
    context->Failure = std::current_exception();
    return 0;
  }
}

// A nonzero answer tells inflateBack to stop. It is given when the destination takes fewer bytes
// than zlib offered, or when it raises.
int WriteOutput(void* data, unsigned char* bytes, unsigned count) {
  auto* context = static_cast<TInflateBackContext*>(data);
  try {
    const auto wanted = static_cast<int32_t>(count);
    const int32_t written = context->Destination->Write(std::span<const uint8_t>(bytes, count), wanted);
    context->Notify();
    return written < wanted ? 1 : 0;
  } catch (...) {
    context->Failure = std::current_exception();
    return 1;
  }
}

}  // namespace

// --- TZDecompressionStream ------------------------------------------------------

TZDecompressionStream::TZDecompressionStream(TStream* source) : TZDecompressionStream(source, kZlibWindowBits) {}

TZDecompressionStream::TZDecompressionStream(TStream* source, int32_t windowBits) : TCustomZStream(source) {
  DecompressionCheck(fZStream.InitInflate(windowBits));
}

int64_t TZDecompressionStream::GetPosition() { return fZStream.TotalOut(); }

// Moving to 0 resets zlib, forgets the buffered input and the end result, and moves the source
// back to where the data started. The next read then decompresses from the first byte.
void TZDecompressionStream::SetPosition(int64_t position) {
  if (position == 0) {
    fZStream.ResetInflate();
    fZStream.DropInput();
    fLastResult = 0;
    fStream->SetPosition(fStartPosition);
    fStreamPosition = fStartPosition;
    return;
  }
  const int64_t produced = fZStream.TotalOut();
  if (position == produced) throw EZDecompressionError(kInvalidZStreamOperation);
  if (position < produced) return;
  uint8_t skipped[kSkipBlockSize];
  // Forward moves decompress and drop the bytes in between, in blocks of up to 8192. For example,
  // going from 1000 to 20000 reads 8192, 8192 and 2616.
  for (int64_t left = position - produced; left > 0;) {
    const auto block = static_cast<int32_t>(std::min<int64_t>(left, kSkipBlockSize));
    if (ReadData(skipped, 0, block) != block) throw EStreamReadError();
    left -= block;
  }
}

int32_t TZDecompressionStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  if (count <= 0) return 0;
  fZStream.SetOutput(buffer.data() + offset, static_cast<uint32_t>(count));
  // Others may have moved the source since the last read; reading resumes where this stream
  // stopped.
  if (fStream->GetPosition() != fStreamPosition) fStream->SetPosition(fStreamPosition);
  while (fZStream.OutputRoom() > 0 && fLastResult != kZStreamEnd) {
    // New input is fetched only when zlib has used all of the previous block, because the same
    // buffer is reused for each read.
    if (fZStream.InputLeft() == 0) {
      const int32_t got = fStream->Read(fBuffer, kBufferSize);
      // If the source has ended, the read comes back short instead of raising.
      if (got <= 0) break;
      fZStream.SetInput(fBuffer.data(), static_cast<uint32_t>(got));
      fStreamPosition = fStream->GetPosition();
      NotifyProgress();
    }
    fLastResult = fZStream.Inflate(kZNoFlush);
  }
  // Dropping the handed-back input stops a later read, which skips the loop, from moving the
  // source back a second time.
  if (fLastResult == kZStreamEnd && fZStream.InputLeft() > 0) {
    ReturnUnusedInput(fStream, fZStream);
    fStreamPosition = fStream->GetPosition();
    fZStream.DropInput();
  }
  // The bytes delivered are the count asked for minus the room zlib left.
  return count - static_cast<int32_t>(fZStream.OutputRoom());
}

int32_t TZDecompressionStream::WriteData(std::span<const uint8_t>, int32_t, int32_t) {
  throw EZDecompressionError(kInvalidZStreamOperation);
}

void TZDecompressionStream::Cleanup() {
  fZStream.End();
  TCustomZStream::Cleanup();
}

// --- kpZlibUnpack::TInflateStream -------------------------------------------------

namespace kpZlibUnpack {

TInflateStream::TInflateStream(TStream* source, int64_t declaredSize)
    : TZDecompressionStream(source, kRawWindowBits), fDeclaredSize(declaredSize) {}

void TInflateStream::SetPosition(int64_t position) {
  if (position == fRecordedPosition) return;
  TZDecompressionStream::SetPosition(position);
  // The position is recorded only after the base call returns, so a failed move leaves it
  // unchanged.
  fRecordedPosition = position;
}

void TInflateStream::SetSize(int64_t) { throw EZDecompressionError(kInvalidZStreamOperation); }

}  // namespace kpZlibUnpack

// --- TInflator ----------------------------------------------------------------------

void TInflator::Run(TStream* source, TStream* destination) {
  // Window bits of 15 need a 1 << 15 = 32768-byte window, which kBufferSize supplies; the
  // context's input block has the same size.
  TInflateBackContext context{this, source, destination, std::vector<uint8_t>(kBufferSize), nullptr};
  std::vector<uint8_t> window(kBufferSize);
  z_stream zStream{};
  DecompressionCheck(
      inflateBackInit(&zStream, kZlibWindowBits, window.data()));
  const int result = inflateBack(&zStream, ReadInput, &context, WriteOutput, &context);
  // zlib's state is released before any stored exception is raised again. A stream's own exception
  // wins over the error zlib returned because of it.
  inflateBackEnd(&zStream);
  if (context.Failure) std::rethrow_exception(context.Failure);
  if (result != Z_OK && result != Z_STREAM_END) DecompressionCheck(result);
}

// --- Helpers ------------------------------------------------------------------------

std::vector<uint8_t> ZlibDecompressBuffer(std::span<const uint8_t> input, int32_t outputEstimate) {
  return DecompressBuffer(input, outputEstimate, kZlibWindowBits);
}

std::vector<uint8_t> RawDecompressBuffer(std::span<const uint8_t> input, int32_t outputEstimate) {
  return DecompressBuffer(input, outputEstimate, kRawWindowBits);
}

std::string ZlibDecompressString(std::string_view input) { return TextOfBytes(ZlibDecompressBuffer(BytesOfText(input), 0)); }

void ZlibDecompressStringInPlace(std::string& text) { text = ZlibDecompressString(text); }

std::string RawDecompressString(std::string_view input) { return TextOfBytes(RawDecompressBuffer(BytesOfText(input), 0)); }

void ZlibDecompressStream(TStream* source, TStream* destination) {
  DecompressStream(source, destination, kZlibWindowBits);
}

void RawDecompressStream(TStream* source, TStream* destination) { DecompressStream(source, destination, kRawWindowBits); }

}  // namespace tamrel
