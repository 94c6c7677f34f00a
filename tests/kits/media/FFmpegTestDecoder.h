// A minimal decode loop over TFFAVStream for the tests: it opens the decoder
// of one stream the way the video decoder does and pulls every frame.
#pragma once

#include <cstdint>
#include <functional>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/ffmpeg/FFMpegDll2.h"
#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

class TTestDecoder {
public:
  explicit TTestDecoder(TFFAVStream& input) : fInput(input) {}
  ~TTestDecoder();
  TTestDecoder(const TTestDecoder&) = delete;
  TTestDecoder& operator=(const TTestDecoder&) = delete;

  // Selects the stream (-1: the first video stream) and opens its decoder.
  bool OpenStream(int32_t index = -1);
  // Decodes until the input ends; calls the handler (when given) with every
  // frame and answers how many came out.
  int32_t DecodeAll(const std::function<void(const AVFrame&)>& handler = {});
  // The next frame, or false at the end.
  bool NextFrame(AVFrame*& frame);

  AVCodecContext* Context() const { return fContext; }
  int32_t StreamIndex() const { return fInput.Packets.StreamIndex; }

private:
  TFFAVStream& fInput;
  AVCodecContext* fContext = nullptr;
  AVFrame* fFrame = nullptr;
};

}  // namespace tamrel
