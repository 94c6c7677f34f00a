// The converter's common case without drawing: when the show is one clip
// over the whole frame with nothing drawn over, beside or under it (the
// background behind an opaque clip of the frame's own size never shows),
// at the clip's own size and rate, the picture the drawing would give is
// the clip's. Its decoded frames then go to the encoder as they are,
// converted only where the pixel format differs, and the drawing, the
// read-back and the matrix round trip are skipped.
#pragma once

#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/ffmpeg/FFHolder.h"

struct AVFrame;

namespace tamrel {

class TBitmap;
class TFFVideoFormatConvertor;
class TIniFile;
class TVideoSource2;
struct TEncoderParams;

// The show's clip as the pass-through takes it.
struct TPlainClip {
  UString File;        // empty: the show is to be drawn
  double StartMs = 0;  // the trim start
};

// The show's clip when the project and the parameters allow the
// pass-through; an empty file otherwise. Anything the rule does not know (a
// key of the clip's object outside the converter's own, a second object over
// the background, a logo, another size or rate, a show longer than the
// trimmed clip) keeps the drawing.
TPlainClip PassThroughClipOf(TIniFile* project, const TEncoderParams& params);

class TClipPassThrough : public TRefObject {
 public:
  // Nil when the clip does not decode in software. The show's frames at
  // the clip's rate, its duration and the clip's trim start.
  static TRef<TClipPassThrough> Open(const TPlainClip& clip, double fps, int32_t durationMs);
  void Cleanup() override;

  // The clip's YUV is BT.601 (else BT.709).
  bool Rec601() const noexcept { return fRec601; }
  // The clip frame the drawing would show as output frame index (the one
  // at the trim start plus the frame's time, as the encode's drawing picks
  // it; the last past the end).
  int32_t SourceFrame(int32_t index) const;
  // That frame as the encoder takes it: the decoder's own picture when it
  // is in the format and size of the encoder's frame (valid until the next
  // call), else converted into that frame, which is then answered. Frames
  // are asked for in order, so decoding runs forward. Where damage left
  // frames out, or a frame does not decode, the last picture that did
  // stands in, as a constant-rate conversion by the ffmpeg tool repeats it;
  // nil only when no picture has decoded yet or the conversion fails.
  const AVFrame* Picture(int32_t index, AVFrame* frame);
  // Why the last Picture answered nil.
  const UString& FailureText() const noexcept { return fFailureText; }
  // The threads the clip's decoder runs on.
  int32_t DecodingThreads() const noexcept;

 private:
  // The decoded picture of the source frame, or the last one that decoded.
  const AVFrame* DecodedPicture(int32_t sourceFrame);

  TRef<TVideoSource2> fSource;
  // A reference to the last picture that decoded.
  TFFHolder<AVFrame> fLastPicture;
  UString fFailureText;
  UString fFile;
  bool fStandingIn = false;  // the last picture stands in for frames that did not come
  TRef<TFFVideoFormatConvertor> fConvertor;
  int32_t fLastFrame = 0;
  double fFps = 0;
  int32_t fDurationMs = 0;
  double fStartMs = 0;
  bool fRec601 = false;
};

}  // namespace tamrel
