/*
 * Decompresses raw deflate read from a source, beginning at the source's position at construction.
 * The compressed input is buffered 1 MiB at a time. fCompressedRead counts the bytes taken from
 * the source so far, which lets a shared source be put back in place before each read. Moving the
 * position forward decodes and discards data. Moving it backward resets zlib and decodes again
 * from the start. InitializeInflate registers the stream under "Inflate".
 */
#include "formats/zip/kpInflate.h"

#include <algorithm>

#include "formats/zip/kpZLib.h"

namespace tamrel {

namespace kpInflate {

TInflateStream::TInflateStream(TStream* source, int64_t size)
    : TUnpackStream(size), fSource(source), fStart(source->GetPosition()), fInput(kBufferSize) {
  DecompressionCheck(fZStream.InitInflate(kRawWindowBits));
}

TRef<TUnpackStream> TInflateStream::Create(TStream* source, int64_t size) {
  return MakeRef<TInflateStream>(source, size);
}

int32_t TInflateStream::ReadData(std::span<uint8_t> buffer, int32_t offset, int32_t count) {
  count = ClipToBuffer(buffer.size(), offset, count);
  if (count <= 0 || fEnded) return 0;
  // Moves the source back to where the previous block read ended.
  if (fSource->GetPosition() != fStart + fCompressedRead) fSource->SetPosition(fStart + fCompressedRead);
  fZStream.SetOutput(buffer.data() + offset, static_cast<uint32_t>(count));
  // Refills the input only after zlib has used it up. The loop ends at the end of the data or once
  // the caller's buffer is full.
  do {
    if (fZStream.InputLeft() == 0) {
      // A negative read counts as 0 bytes.
      const int32_t got = std::max(fSource->Read(fInput, kBufferSize), 0);
      fZStream.SetInput(fInput.data(), static_cast<uint32_t>(got));
      fCompressedRead += got;
    }
    // With no input left and the data not ended, zlib answers "buffer error".
    fEnded = fZStream.Inflate(kZSyncFlush) == kZStreamEnd;
  } while (!fEnded && fZStream.OutputRoom() > 0);
  const int32_t produced = count - static_cast<int32_t>(fZStream.OutputRoom());
  fPosition += produced;
  NotifyProgress();
  return produced;
}

void TInflateStream::Skip(int64_t count) {
  // The scratch buffer is sized min(count, 1 MiB). A count of 0 leaves it empty and skips the
  // loop.
  std::vector<uint8_t> scratch(static_cast<std::size_t>(std::min<int64_t>(count, kBufferSize)));
  while (count > 0) {
    const auto block = static_cast<int32_t>(std::min<int64_t>(count, kBufferSize));
    const int32_t got = ReadData(scratch, 0, block);
    // The end of the data ends the skip: a target beyond it stays unreached.
    if (got <= 0) break;
    count -= got;
  }
}

void TInflateStream::SetPosition(int64_t position) {
  if (position == fPosition) return;
  // Example: at 5000, a request for 100 resets zlib, drops the buffered input, and decodes 100
  // bytes from the start again.
  if (position < fPosition) {
    fZStream.ResetInflate();
    fZStream.DropInput();
    fPosition = 0;
    fCompressedRead = 0;
    // Cleared, or ReadData would keep returning 0 after the data had ended once.
    fEnded = false;
    Skip(position);
  } else {
    Skip(position - fPosition);
  }
}

void TInflateStream::Cleanup() {
  fZStream.End();
  // Swapping with an empty vector frees the input buffer.
  std::vector<uint8_t>().swap(fInput);
  TUnpackStream::Cleanup();
}

}  // namespace kpInflate

void InitializeInflate() { RegisterUnpackMethod(u"Inflate", &kpInflate::TInflateStream::Create); }

}  // namespace tamrel
