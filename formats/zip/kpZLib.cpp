/*
 * Turns zlib result codes into exceptions through ZLibMessage and the two check functions.
 * TZStreamRecord remembers whether its z_stream was set up for inflating or deflating, so the
 * matching end call runs once for each successful initialisation. TCustomZStream records the
 * wrapped stream's starting position and allocates the transfer buffer its subclasses share. A
 * caller initialises a record, sets input and output, calls Inflate or Deflate as often as needed,
 * and then ends it or lets the destructor do so.
 */
#include "formats/zip/kpZLib.h"

#include <zlib.h>

namespace tamrel {

// The header spells these values out so its users need not include zlib.h; this check stops the
// build if they differ from zlib's own.
static_assert(kZNoFlush == Z_NO_FLUSH && kZSyncFlush == Z_SYNC_FLUSH && kZFinish == Z_FINISH &&
              kZStreamEnd == Z_STREAM_END);

const char* ZLibMessage(int32_t code) {
  switch (code) {
    case Z_NEED_DICT: return "need dictionary";
    case Z_STREAM_END: return "stream end";
    case Z_ERRNO: return "file error";
    case Z_STREAM_ERROR: return "stream error";
    case Z_DATA_ERROR: return "data error";
    case Z_MEM_ERROR: return "insufficient memory";
    case Z_BUF_ERROR: return "buffer error";
    case Z_VERSION_ERROR: return "incompatible version";
    default: return "";
  }
}

// zlib marks failures with negative codes only; positive ones such as Z_STREAM_END pass through
// for the caller to judge.
int32_t CompressionCheck(int32_t code) {
  if (code < 0) throw EZCompressionError(ZLibMessage(code));
  return code;
}

int32_t DecompressionCheck(int32_t code) {
  if (code < 0) throw EZDecompressionError(ZLibMessage(code));
  return code;
}

const char* ZlibVersionText() { return "1.2.3"; }

// --- TZStreamRecord -----------------------------------------------------------

TZStreamRecord::TZStreamRecord() : fStream(std::make_unique<z_stream>()) {}

TZStreamRecord::~TZStreamRecord() { End(); }

// Ending first lets a record be initialised again without leaking the old zlib state. The state is
// set only on Z_OK, so End never ends a record that zlib refused.
int32_t TZStreamRecord::InitInflate(int32_t windowBits) {
  End();
  const int result = inflateInit2(fStream.get(), windowBits);
  if (result == Z_OK) fState = TState::Inflating;
  return result;
}

int32_t TZStreamRecord::InitDeflate(int32_t level, int32_t windowBits, int32_t memoryLevel) {
  End();
  const int result = deflateInit2(fStream.get(), level, Z_DEFLATED, windowBits, memoryLevel, Z_DEFAULT_STRATEGY);
  if (result == Z_OK) fState = TState::Deflating;
  return result;
}

// Resetting to Unused makes a second End do nothing, such as the destructor's after an explicit
// End.
void TZStreamRecord::End() {
  if (fState == TState::Inflating) inflateEnd(fStream.get());
  if (fState == TState::Deflating) deflateEnd(fStream.get());
  fState = TState::Unused;
}

// Z_NEED_DICT is positive, so DecompressionCheck would hand it back; it is raised here instead.
int32_t TZStreamRecord::Inflate(int32_t flush, bool stallIsNormal) {
  const int result = inflate(fStream.get(), flush);
  if (result == Z_BUF_ERROR && stallIsNormal) return Z_OK;
  if (result == Z_NEED_DICT) throw EZDecompressionError(ZLibMessage(Z_NEED_DICT));
  return DecompressionCheck(result);
}

int32_t TZStreamRecord::Deflate(int32_t flush, bool stallIsNormal) {
  const int result = deflate(fStream.get(), flush);
  if (result == Z_BUF_ERROR && stallIsNormal) return Z_OK;
  return CompressionCheck(result);
}

void TZStreamRecord::ResetInflate() { DecompressionCheck(inflateReset(fStream.get())); }

void TZStreamRecord::SetOutput(uint8_t* bytes, uint32_t room) {
  fStream->next_out = bytes;
  fStream->avail_out = room;
}

void TZStreamRecord::SetInput(const uint8_t* bytes, uint32_t count) {
  // zlib never writes through next_in; its type predates const.
  fStream->next_in = const_cast<uint8_t*>(bytes);
  fStream->avail_in = count;
}

uint32_t TZStreamRecord::InputLeft() const { return fStream->avail_in; }

uint32_t TZStreamRecord::OutputRoom() const { return fStream->avail_out; }

int64_t TZStreamRecord::TotalIn() const { return static_cast<int64_t>(fStream->total_in); }

int64_t TZStreamRecord::TotalOut() const { return static_cast<int64_t>(fStream->total_out); }

void TZStreamRecord::DropInput() { fStream->avail_in = 0; }

// --- TCustomZStream -----------------------------------------------------------

TCustomZStream::TCustomZStream(TStream* stream)
    : fStream(stream),
      fStreamPosition(stream->GetPosition()),
      fStartPosition(fStreamPosition),
      fBuffer(kBufferSize) {}

void TCustomZStream::NotifyProgress() {
  if (OnProgress) OnProgress(this);
}

}  // namespace tamrel
