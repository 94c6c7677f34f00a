/*
 * Compresses the bytes written to it with zlib's raw deflate into a 1 MiB output buffer. Whenever
 * the buffer fills, WriteOutput writes it to the destination at the stream's own write position,
 * moving the destination back there if someone else moved it. Finish drains zlib with kZFinish and
 * ends it. Cleanup runs Finish but swallows its exceptions. InitializeDeflate registers the stream
 * under "Deflate".
 */
#include "formats/zip/kpDeflate.h"

#include <algorithm>

#include "formats/zip/kpZLib.h"

namespace tamrel {

namespace {

constexpr int32_t kMemoryLevel = 8;

int32_t ZlibLevelOfPackLevel(int8_t level) {
  // Example: level 2 maps to zlib level 3. Anything outside 0..5, -1 included, gives -1.
  static constexpr int32_t kLevels[] = {0, 1, 3, 5, 7, 9};
  return level >= 0 && level <= 5 ? kLevels[level] : -1;
}

}  // namespace

namespace kpDeflate {

// The compressed data starts where the destination stood at construction.
TDeflateStream::TDeflateStream(TStream* destination, int8_t level)
    : fDestination(destination), fWritePosition(destination->GetPosition()), fOutput(kBufferSize) {
  // Not checked: a stream zlib refused fails at its first write with "stream error".
  fZStream.InitDeflate(ZlibLevelOfPackLevel(level), kRawWindowBits, kMemoryLevel);
  fZStream.SetOutput(fOutput.data(), kBufferSize);
}

TRef<TPackStream> TDeflateStream::Create(TStream* destination, int8_t level) {
  return MakeRef<TDeflateStream>(destination, level);
}

void TDeflateStream::WriteOutput() {
  const auto filled = kBufferSize - static_cast<int32_t>(fZStream.OutputRoom());
  if (filled > 0) {
    if (fDestination->GetPosition() != fWritePosition) fDestination->SetPosition(fWritePosition);
    // The destination is repositioned first because other writers may share it.
    const int32_t written = fDestination->Write(fOutput, filled);
    fWritePosition += written;
    // A destination that takes less (a full disk) would leave a cut stream
    // behind that looks complete.
    if (written != filled) throw EStreamWriteError();
  }
  fZStream.SetOutput(fOutput.data(), kBufferSize);
}

int32_t TDeflateStream::WriteData(std::span<const uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  if (count <= 0) return 0;
  fZStream.SetInput(buffer.data() + offset, static_cast<uint32_t>(count));
  // Deflates until zlib has taken all of the input, emptying the output buffer whenever it is
  // full, so the caller's buffer is not needed after the call returns.
  while (fZStream.InputLeft() > 0) {
    fZStream.Deflate(kZNoFlush);
    if (fZStream.OutputRoom() == 0) WriteOutput();
  }
  // Counts uncompressed bytes, not what has reached the destination.
  fPosition += count;
  fSize = std::max(fSize, fPosition);
  NotifyProgress();
  return count;
}

void TDeflateStream::LoadFromStream(TStream* source) {
  source->SetPosition(0);
  std::vector<uint8_t> block(kBufferSize);
  // Stops at a read of 0 or at a negative read.
  while (const int32_t got = source->Read(block, kBufferSize)) {
    if (got < 0) break;
    WriteData(block, 0, got);
  }
}

void TDeflateStream::Finish() {
  if (fFinished) return;
  // Set first, so a throw from WriteOutput does not run the finish a second time.
  fFinished = true;
  fZStream.SetInput(nullptr, 0);
  for (;;) {
    if (fZStream.OutputRoom() == 0) WriteOutput();
    // Room is made before each kZFinish call until zlib reports the stream's end. The last partial
    // buffer is written after the loop.
    if (fZStream.Deflate(kZFinish) == kZStreamEnd) break;
  }
  WriteOutput();
  fZStream.End();
}

void TDeflateStream::Cleanup() {
  try {
    Finish();
  } catch (...) {
    // Nobody is left to tell; Finish is the way to hear of it.
  }
  fZStream.End();
  // Swapping with an empty vector frees the 1 MiB buffer.
  std::vector<uint8_t>().swap(fOutput);
  TPackStream::Cleanup();
}

}  // namespace kpDeflate

void InitializeDeflate() { RegisterPackMethod(u"Deflate", &kpDeflate::TDeflateStream::Create); }

}  // namespace tamrel
