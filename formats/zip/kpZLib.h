// What the zlib streams share: the exceptions and result checks, an owned
// zlib stream record, and the base of the streams that wrap a framework
// stream with zlib in between.
#pragma once

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/base/Hooks.h"
#include "core/streams/kxStream.h"

struct z_stream_s;

namespace tamrel {

// zlib's window sizes: zlib-format data, raw deflate data.
constexpr int32_t kZlibWindowBits = 15;
constexpr int32_t kRawWindowBits = -15;

// zlib failures carry zlib's own message for the result code ("data error",
// "buffer error", ...); wrong use of a stream carries kInvalidZStreamOperation.
class EZLibError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};
TAMREL_EXCEPTION(EZCompressionError, EZLibError);
TAMREL_EXCEPTION(EZDecompressionError, EZLibError);

inline constexpr const char* kInvalidZStreamOperation = "Invalid ZStream operation!";

// A negative zlib result raises with zlib's message for it; any other
// result is returned unchanged.
int32_t CompressionCheck(int32_t code);
int32_t DecompressionCheck(int32_t code);
// zlib's message for a result code: "need dictionary", "stream end", "",
// "file error", "stream error", "data error", "insufficient memory",
// "buffer error", "incompatible version"; empty for any other code.
const char* ZLibMessage(int32_t code);
// "1.2.3": the zlib interface the units are written against, as callers
// have always been told. The streams initialise through zlib's own macros,
// which pass the installed library's version and record size.
const char* ZlibVersionText();

// zlib's flush codes and its stream-end result, for the callers of
// TZStreamRecord.
inline constexpr int32_t kZNoFlush = 0;
inline constexpr int32_t kZSyncFlush = 2;
inline constexpr int32_t kZFinish = 4;
inline constexpr int32_t kZStreamEnd = 1;

// Called with the object that made progress.
using TProgressHook = TMethod<void(TRefObject* sender)>;

// One zlib stream record. Initialised for inflating or deflating, it is
// ended (inflateEnd or deflateEnd) by End or with its owner. The record
// stays at one address: zlib keeps a pointer back to it.
class TZStreamRecord {
public:
  TZStreamRecord();
  ~TZStreamRecord();
  TZStreamRecord(const TZStreamRecord&) = delete;
  TZStreamRecord& operator=(const TZStreamRecord&) = delete;

  z_stream_s* operator->() const noexcept { return fStream.get(); }
  z_stream_s* Get() const noexcept { return fStream.get(); }

  // window bits: 15 for the zlib format, -15 for raw deflate. Answer zlib's
  // result; a failed initialisation leaves the record unused.
  int32_t InitInflate(int32_t windowBits);
  // Method 8 (deflate), strategy 0.
  int32_t InitDeflate(int32_t level, int32_t windowBits, int32_t memoryLevel);
  void End();

  // One inflate or deflate call through DecompressionCheck or
  // CompressionCheck. A request for a preset dictionary raises "need
  // dictionary": none is ever supplied, and asking again would never end.
  // With stallIsNormal, "no progress possible" answers 0 instead of raising:
  // for a caller that asks again for output that may not be there.
  int32_t Inflate(int32_t flush, bool stallIsNormal = false);
  int32_t Deflate(int32_t flush, bool stallIsNormal = false);
  // inflateReset through DecompressionCheck.
  void ResetInflate();

  // Where the next output goes and how much room is left.
  void SetOutput(uint8_t* bytes, uint32_t room);
  void SetInput(const uint8_t* bytes, uint32_t count);
  uint32_t InputLeft() const;
  uint32_t OutputRoom() const;
  // Bytes taken in and given out since the initialisation or reset.
  int64_t TotalIn() const;
  int64_t TotalOut() const;
  // Gives unconsumed input back: the count is forgotten.
  void DropInput();

private:
  enum class TState : uint8_t { Unused, Inflating, Deflating };
  std::unique_ptr<z_stream_s> fStream;
  TState fState = TState::Unused;
};

// A stream that wraps a framework stream (not owned) with zlib in between.
// Positions of the wrapped stream are remembered so that others may move it
// between two transfers.
class TCustomZStream : public TStream {
public:
  static constexpr int32_t kBufferSize = 65536;

  // Calls OnProgress with this stream when one is set.
  virtual void NotifyProgress();

  TProgressHook OnProgress;

protected:
  // Records the wrapped stream's position as the start and the last position.
  explicit TCustomZStream(TStream* stream);

  TStream* fStream;
  int64_t fStreamPosition;
  int64_t fStartPosition;
  TZStreamRecord fZStream;
  // Compressed data on its way to or from the wrapped stream.
  std::vector<uint8_t> fBuffer;
};

}  // namespace tamrel
