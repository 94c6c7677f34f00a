#include "tests/kits/media/FFmpegTestDecoder.h"

namespace tamrel {

TTestDecoder::~TTestDecoder() {
  if (fInput.Packets.CodecContext == fContext) fInput.Packets.CodecContext = nullptr;
  if (fFrame) ff::av_frame_free(&fFrame);
  if (fContext) ff::avcodec_free_context(&fContext);
}

bool TTestDecoder::OpenStream(int32_t index) {
  AVFormatContext* format = fInput.FormatContext();
  if (!format) return false;
  if (index < 0)
    for (unsigned i = 0; i < format->nb_streams && index < 0; ++i)
      if (format->streams[i]->codecpar->codec_type == AVMEDIA_TYPE_VIDEO) index = static_cast<int32_t>(i);
  if (index < 0 || index >= static_cast<int32_t>(format->nb_streams)) return false;
  const AVCodecParameters* parameters = format->streams[index]->codecpar;
  const AVCodec* codec = ff::avcodec_find_decoder(parameters->codec_id);
  if (!codec) return false;
  fContext = ff::avcodec_alloc_context3(codec);
  if (!fContext || ff::avcodec_parameters_to_context(fContext, parameters) < 0 ||
      ff::avcodec_open2(fContext, codec, nullptr) < 0)
    return false;
  fFrame = ff::av_frame_alloc();
  fInput.Packets.Initialized = true;
  fInput.Packets.StreamIndex = index;
  fInput.Packets.CodecContext = fContext;
  return fFrame != nullptr;
}

bool TTestDecoder::NextFrame(AVFrame*& frame) {
  for (;;) {
    const int rc = ff::avcodec_receive_frame(fContext, fFrame);
    if (rc >= 0) {
      frame = fFrame;
      return true;
    }
    if (rc != AVERROR(EAGAIN)) return false;  // drained
    fInput.DropPacket(fInput.Packets);
    if (!fInput.ReadPacket(fInput.Packets)) return false;
  }
}

int32_t TTestDecoder::DecodeAll(const std::function<void(const AVFrame&)>& handler) {
  int32_t count = 0;
  AVFrame* frame = nullptr;
  while (NextFrame(frame)) {
    ++count;
    if (handler) handler(*frame);
  }
  return count;
}

}  // namespace tamrel
