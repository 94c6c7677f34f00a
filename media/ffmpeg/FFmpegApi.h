// The FFmpeg functions the program calls, as process-wide pointers bound by
// the loader (kpFFLoad). The program is compiled against FFmpeg's headers but
// never linked with its libraries: calls go through tamrel::ff::<name>, which
// has the exact type of the header's declaration. Calling ::<name> directly
// would fail to link, so a forgotten binding cannot slip through.
//
// Every listed function is required: a library that lacks one fails to load.
// Add a function by naming it in its library's list.
#pragma once

#include <cstdint>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavdevice/avdevice.h>
#include <libavfilter/avfilter.h>
#include <libavfilter/buffersink.h>
#include <libavfilter/buffersrc.h>
#include <libavformat/avformat.h>
#include <libavutil/avutil.h>
#include <libavutil/channel_layout.h>
#include <libavutil/dict.h>
#include <libavutil/display.h>
#include <libavutil/hwcontext.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libavutil/pixdesc.h>
#include <libavutil/samplefmt.h>
#include <libpostproc/postprocess.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include "core/base/kpTypes.h"
#include "media/ffmpeg/kpFFLoad.h"

namespace tamrel {

// FFmpeg's own time unit (AV_TIME_BASE) as a rational time base.
inline constexpr AVRational kMicrosecondTimeBase{1, AV_TIME_BASE};

// The majors of FFmpeg 5.1; the headers must be the ones the bundle carries.
inline constexpr int32_t kAvUtilMajor = 57;
inline constexpr int32_t kSwScaleMajor = 6;
inline constexpr int32_t kSwResampleMajor = 4;
inline constexpr int32_t kAvCodecMajor = 59;
inline constexpr int32_t kAvFormatMajor = 59;
inline constexpr int32_t kAvFilterMajor = 8;
inline constexpr int32_t kPostProcMajor = 56;
inline constexpr int32_t kAvDeviceMajor = 59;
static_assert(LIBAVUTIL_VERSION_MAJOR == kAvUtilMajor);
static_assert(LIBSWSCALE_VERSION_MAJOR == kSwScaleMajor);
static_assert(LIBSWRESAMPLE_VERSION_MAJOR == kSwResampleMajor);
static_assert(LIBAVCODEC_VERSION_MAJOR == kAvCodecMajor);
static_assert(LIBAVFORMAT_VERSION_MAJOR == kAvFormatMajor);
static_assert(LIBAVFILTER_VERSION_MAJOR == kAvFilterMajor);
static_assert(LIBPOSTPROC_VERSION_MAJOR == kPostProcMajor);
static_assert(LIBAVDEVICE_VERSION_MAJOR == kAvDeviceMajor);

// Linux's EAGAIN, as FFmpeg returns it (AVERROR(EAGAIN)).
inline constexpr int32_t kAvErrorAgain = -11;
static_assert(AVERROR(EAGAIN) == kAvErrorAgain);

#define TAMREL_FF_AVUTIL(X)                                                                                      \
  X(avutil_version)                                                                                              \
  X(av_malloc) X(av_free) X(av_strerror) X(av_log_set_level) X(av_rescale_q) X(av_dict_get) X(av_dict_set)       \
  X(av_log_set_callback) X(av_log_default_callback)                                                             \
  X(av_dict_free) X(av_frame_alloc) X(av_frame_free) X(av_frame_unref) X(av_frame_get_buffer) X(av_buffer_ref)   \
  X(av_buffer_create) X(av_buffer_unref) X(av_hwdevice_find_type_by_name) X(av_hwdevice_ctx_create) X(av_hwframe_transfer_data)      \
  X(av_image_get_buffer_size) X(av_image_fill_arrays) X(av_get_pix_fmt_name) X(av_pix_fmt_desc_get) X(av_reduce)   \
  X(av_display_rotation_get) X(av_frame_get_side_data) X(av_strdup) X(av_frame_move_ref) X(av_frame_ref)        \
  X(av_get_bytes_per_sample) X(av_samples_get_buffer_size) X(av_fast_malloc) X(av_realloc) X(av_freep)           \
  X(av_channel_layout_default) X(av_channel_layout_from_mask)                                                    \
  X(av_opt_set) X(av_compare_ts) X(av_frame_make_writable) X(av_image_fill_black) X(av_samples_set_silence)      \
  X(av_get_packed_sample_fmt) X(av_channel_layout_copy) X(av_channel_layout_uninit) X(av_buffer_get_ref_count)  \
  X(av_image_copy)

#define TAMREL_FF_SWSCALE(X)                                                                                     \
  X(swscale_version) X(sws_getCachedContext) X(sws_scale) X(sws_freeContext) X(sws_getCoefficients)             \
  X(sws_getColorspaceDetails) X(sws_setColorspaceDetails)

#define TAMREL_FF_SWRESAMPLE(X) \
  X(swresample_version) X(swr_alloc_set_opts2) X(swr_init) X(swr_convert) X(swr_free)

#define TAMREL_FF_AVCODEC(X)                                                                                     \
  X(avcodec_version)                                                                                             \
  X(av_packet_alloc) X(av_packet_free) X(av_packet_unref) X(avcodec_find_decoder) X(avcodec_alloc_context3)      \
  X(avcodec_free_context) X(avcodec_parameters_to_context) X(avcodec_open2) X(avcodec_send_packet)               \
  X(avcodec_receive_frame) X(avcodec_flush_buffers)                                                             \
  X(avcodec_find_encoder_by_name) X(avcodec_parameters_from_context) X(avcodec_send_frame)                       \
  X(avcodec_receive_packet) X(av_packet_rescale_ts)

#define TAMREL_FF_AVFORMAT(X)                                                                                    \
  X(avformat_version)                                                                                            \
  X(avformat_alloc_context) X(avio_alloc_context) X(avio_context_free) X(avformat_open_input)                    \
  X(avformat_find_stream_info) X(avformat_close_input) X(av_read_frame) X(av_seek_frame) X(avio_feof)         \
  X(av_stream_get_side_data)                                                                                     \
  X(av_guess_format) X(avformat_alloc_output_context2) X(avformat_free_context) X(avformat_new_stream)           \
  X(avformat_write_header) X(av_interleaved_write_frame) X(av_write_trailer)

#define TAMREL_FF_AVFILTER(X)                                                                                    \
  X(avfilter_version)                                                                                            \
  X(avfilter_get_by_name) X(avfilter_graph_alloc) X(avfilter_graph_create_filter) X(avfilter_graph_parse_ptr)    \
  X(avfilter_graph_config) X(avfilter_graph_free) X(avfilter_inout_alloc) X(avfilter_inout_free)                 \
  X(av_buffersrc_add_frame) X(av_buffersink_get_frame)

#define TAMREL_FF_AVDEVICE(X) X(avdevice_version)

namespace ff {
#define TAMREL_FF_DECLARE(name) extern decltype(&::name) name;
TAMREL_FF_AVUTIL(TAMREL_FF_DECLARE)
TAMREL_FF_SWSCALE(TAMREL_FF_DECLARE)
TAMREL_FF_SWRESAMPLE(TAMREL_FF_DECLARE)
TAMREL_FF_AVCODEC(TAMREL_FF_DECLARE)
TAMREL_FF_AVFORMAT(TAMREL_FF_DECLARE)
TAMREL_FF_AVFILTER(TAMREL_FF_DECLARE)
TAMREL_FF_AVDEVICE(TAMREL_FF_DECLARE)
#undef TAMREL_FF_DECLARE
}  // namespace ff

// The fixups of the loader's table: bind every function of one library or,
// when one is missing, none of them (logged, naming the function).
bool BindAvUtil(const UString& libName, void* handle);
bool BindSwScale(const UString& libName, void* handle);
bool BindSwResample(const UString& libName, void* handle);
bool BindAvCodec(const UString& libName, void* handle);
bool BindAvFormat(const UString& libName, void* handle);
bool BindAvFilter(const UString& libName, void* handle);
bool BindAvDevice(const UString& libName, void* handle);

// True when every library of the mask has its functions bound.
bool FFmpegBound(TLibraries mask);

// What an FFmpeg input needs bound before it may call anything.
inline constexpr TLibraries kDemuxLibraries = LibraryBit(avUtil) | LibraryBit(avCodec) | LibraryBit(avFormat);

}  // namespace tamrel
