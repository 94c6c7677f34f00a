/*
 * Gives each TFFFree overload the FFmpeg free call of its kind; calls taking a pointer's address
 * null only the local copy, and the AVIO buffer is freed first because avio_context_free leaves
 * it.
 */
#include "media/ffmpeg/FFHolder.h"

#include "media/ffmpeg/FFmpegApi.h"

namespace tamrel {

void TFFFree::operator()(AVCodecContext* context) const { ff::avcodec_free_context(&context); }
void TFFFree::operator()(AVFormatContext* context) const { ff::avformat_free_context(context); }
void TFFFree::operator()(AVIOContext* context) const {
  ff::av_free(context->buffer);
  ff::avio_context_free(&context);
}
void TFFFree::operator()(AVFrame* frame) const { ff::av_frame_free(&frame); }
void TFFFree::operator()(AVPacket* packet) const { ff::av_packet_free(&packet); }
void TFFFree::operator()(SwrContext* context) const { ff::swr_free(&context); }
void TFFFree::operator()(uint8_t* memory) const { ff::av_free(memory); }

}  // namespace tamrel
