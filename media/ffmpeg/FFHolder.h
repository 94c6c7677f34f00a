// One owner for FFmpeg's objects: a unique_ptr whose deleter frees each kind
// by the function that belongs to it (codec contexts through
// avcodec_free_context: avcodec_close alone leaks).
#pragma once

#include <cstdint>
#include <memory>

struct AVCodecContext;
struct AVFormatContext;
struct AVFrame;
struct AVIOContext;
struct AVPacket;
struct SwrContext;

namespace tamrel {

// Frees an FFmpeg object by the function that belongs to its kind.
struct TFFFree {
  void operator()(AVCodecContext* context) const;
  void operator()(AVFormatContext* context) const;
  // The context's current buffer too: FFmpeg may have replaced the one given.
  void operator()(AVIOContext* context) const;
  void operator()(AVFrame* frame) const;
  void operator()(AVPacket* packet) const;
  void operator()(SwrContext* context) const;
  void operator()(uint8_t* memory) const;
};
template <class T>
using TFFHolder = std::unique_ptr<T, TFFFree>;

}  // namespace tamrel
