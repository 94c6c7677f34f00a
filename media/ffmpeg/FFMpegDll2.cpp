/*
 * Loads the FFmpeg libraries once per process from a configured folder, keeps one shared hardware
 * device with a user count, and reads media from a TStream through a custom AVIO context.
 * TFFAVStream owns the format context, the IO context and its buffer and the packet of the
 * attached decoder. ReadPacket reads the selected stream's packets, sends them to the decoder,
 * passes over damaged ones and drains the decoder at the end of the input. Seek flushes the
 * decoder and resets the end and error flags, so each seek starts with one read failure tolerated
 * again.
 */
#include "media/ffmpeg/FFMpegDll2.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <exception>
#include <mutex>

#include "core/files/kxFileUtils.h"
#include "core/log/kpLog.h"
#include "core/text/kxUTF8.h"
#include "core/streams/kxStream.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/ffmpeg/FFmpegLogCapture.h"
#include "media/ffmpeg/HWDeviceSeam.h"

namespace tamrel {

namespace {

// The first load happens on the main thread before any worker; later calls
// from workers only read. The lock keeps a first call from a worker (tests,
// tools) safe all the same; it is re-entrant because the device start-up
// loads again.
std::recursive_mutex gLoadLock;
// Made on first use and freed only by FinalizeFFMpegDll2.
TFFLoader* gLoader = nullptr;
// The folder, mask and outcome of the last load, which decide whether a later load can be skipped.
TFFLoadRecord gLoadRecord;
THWDeviceState gHWDevice;

TFFLoader& Loader() {
  std::lock_guard lock(gLoadLock);
  if (!gLoader) gLoader = new TFFLoader();
  return *gLoader;
}

}  // namespace

UString LibAVFolder;
TLibraries DefaultLibraryMask = 31;
bool CreateHardwareDeviceOnLoad = true;
UString HWDeviceName = u"vaapi";

// An empty folder fails without loading. A new folder unloads the old libraries and starts a fresh
// record. On the same folder after success, a mask already covered returns at once, and any other
// is merged. Example: 0b011 loaded and 0b101 asked loads 0b111.
bool LoadFFmpegWith(TFFLoader& loader, TFFLoadRecord& record, const UString& folder, TLibraries mask) {
  if (folder.empty()) return false;
  if (mask == 0) mask = DefaultLibraryMask;
  if (folder != record.Folder) {
    if (!record.Folder.empty()) loader.Unload(0xFFFF);
    record.Folder = folder;
    record.Mask = mask;
  } else if (record.OK) {
    if ((mask & ~record.Mask) == 0) return true;
    record.Mask |= mask;
  } else {
    // The failed set asked for nothing beyond this mask: it would fail again.
    if ((record.Mask & ~mask) == 0) return false;
    record.Mask = mask;
  }
  // The folder is resolved again on every actual load, after the record is updated.
  loader.Folder = ResolveConfigPath(record.Folder);
  record.OK = loader.Load(record.Mask);
  return record.OK;
}

bool LoadFFmpeg(TLibraries mask) {
  std::lock_guard lock(gLoadLock);
  const bool wasLoaded = gLoadRecord.OK;
  const bool ok = LoadFFmpegWith(Loader(), gLoadRecord, LibAVFolder, mask);
  // The log callback is installed on every successful call; the hardware device is started only
  // when this call turned a failed or absent load into a loaded one.
  if (ok) InstallFFmpegLogCallback();
  if (ok && !wasLoaded && CreateHardwareDeviceOnLoad) InitHardwareDevice();
  return ok;
}

TFFLoader& ProcessFFLoader() { return Loader(); }
const TFFLoadRecord& ProcessFFLoadRecord() { return gLoadRecord; }

// --- Hardware device ------------------------------------------------------------

int32_t HWPixelFormatOfType(int32_t deviceType) {
  switch (deviceType) {
    case AV_HWDEVICE_TYPE_VAAPI: return AV_PIX_FMT_VAAPI;
    case AV_HWDEVICE_TYPE_CUDA: return AV_PIX_FMT_CUDA;
    case AV_HWDEVICE_TYPE_DXVA2: return AV_PIX_FMT_DXVA2_VLD;
    case AV_HWDEVICE_TYPE_VIDEOTOOLBOX: return AV_PIX_FMT_VIDEOTOOLBOX;
    case AV_HWDEVICE_TYPE_D3D11VA: return AV_PIX_FMT_D3D11;
    default: return -1;
  }
}
static_assert(AV_HWDEVICE_TYPE_VAAPI == 3 && AV_PIX_FMT_VAAPI == 44);

UString HWDeviceTypeText(int32_t deviceType) {
  switch (deviceType) {
    case AV_HWDEVICE_TYPE_VAAPI: return u"AV_HWDEVICE_TYPE_VAAPI";
    case AV_HWDEVICE_TYPE_CUDA: return u"AV_HWDEVICE_TYPE_CUDA";
    case AV_HWDEVICE_TYPE_DXVA2: return u"AV_HWDEVICE_TYPE_DXVA2";
    case AV_HWDEVICE_TYPE_VIDEOTOOLBOX: return u"AV_HWDEVICE_TYPE_VIDEOTOOLBOX";
    case AV_HWDEVICE_TYPE_D3D11VA: return u"AV_HWDEVICE_TYPE_D3D11VA";
    default: return u"AV_HWDEVICE_TYPE_NONE";
  }
}

// The type is looked up by name only when a device is wanted and libavutil is bound. A device type
// without a pixel format fails even if the device was created. The description ends in "=OK" or
// "=Failed", for example AV_HWDEVICE_TYPE_VAAPI=OK.
void CreateHWDevice(THWDeviceState& device, const UString& name, TRef<THWDeviceSeam> seam) {
  // "none" is the setting for software decoding: nothing to try, nothing to report.
  const bool wanted = name != u"none" && FFmpegBound(LibraryBit(avUtil));
  device.Type = wanted ? ff::av_hwdevice_find_type_by_name(Utf16ToUtf8(name).c_str()) : AV_HWDEVICE_TYPE_NONE;
  device.PixelFormat = HWPixelFormatOfType(device.Type);
  device.Description = HWDeviceTypeText(device.Type);
  int32_t rc = AVERROR(ENOSYS);
  if (wanted && device.Type != AV_HWDEVICE_TYPE_NONE) {
    rc = seam->CreateDevice(&device.Context, device.Type);
    if (rc >= 0) device.Seam = seam;
  }
  if (wanted && rc < 0) LogFFmpegLine(u"Failed to create specified HW device.");
  if (wanted && device.PixelFormat == -1) {
    LogFFmpegLine(u"Cannot support \"" + name + u"\" in this example.");
    rc = -1;
  }
  device.Available = rc >= 0 && device.Context;
  device.Description += device.Available ? u"=OK" : u"=Failed";
}

// Acquire-release ordering keeps a release on one thread from racing the device release on
// another.
void AddHWDeviceUser(THWDeviceState& device) { device.Users.fetch_add(1, std::memory_order_acq_rel); }

void ReleaseHWDeviceUser(THWDeviceState& device) {
  // fetch_sub returns the count before the decrement, so 1 means this call removed the last user
  // and must release the device.
  if (device.Users.fetch_sub(1, std::memory_order_acq_rel) != 1) return;
  if (device.Context && device.Seam) device.Seam->ReleaseDevice(&device.Context);
  device.Context = nullptr;
  device.Seam.Reset();
  device.Available = false;
}

THWDeviceState& HWDevice() { return gHWDevice; }

// The lock is recursive because LoadFFmpeg takes it again and, on a first load, calls back into
// this function; Started keeps the device from being started twice.
void InitHardwareDevice() {
  std::lock_guard lock(gLoadLock);
  // LoadFFmpeg(0) loads with the default mask when nothing is loaded yet.
  if (!LoadFFmpeg(0) || gHWDevice.Started) return;
  gHWDevice.Started = true;
  AddHWDeviceUser(gHWDevice);
  // A device already made for other users is shared rather than made again.
  if (gHWDevice.Users.load() > 1 && gHWDevice.Context) return;
  CreateHWDevice(gHWDevice, HWDeviceName, HWDeviceSeam());
}

void InitializeFFMpegDll2() { Loader(); }

// Drops the user InitHardwareDevice added, so the device is released once no other user holds it;
// the loader is freed last.
void FinalizeFFMpegDll2() {
  std::lock_guard lock(gLoadLock);
  if (gHWDevice.Started) {
    gHWDevice.Started = false;
    ReleaseHWDeviceUser(gHWDevice);
  }
  SetHWDeviceSeam(nullptr);
  TRefObject::Free(gLoader);
  gLoader = nullptr;
}

// --- Input over a TStream -----------------------------------------------------------

// FFmpeg's callbacks run inside its C code: nothing may unwind through it.
int StreamIORead(void* opaque, uint8_t* buffer, int size) {
  try {
    const int32_t count = static_cast<TStream*>(opaque)->Read(std::span<uint8_t>(buffer, size), size);
    // A read of 0 bytes or a failure counts as the end of the data for FFmpeg.
    return count > 0 ? count : AVERROR_EOF;
  } catch (...) {
    return AVERROR(EIO);
  }
}

// A short write (a full disk) or a raising stream is an I/O error, which
// FFmpeg keeps in the context and the muxer reports.
int StreamIOWrite(void* opaque, uint8_t* buffer, int size) {
  try {
    const int32_t written = static_cast<TStream*>(opaque)->Write(std::span<const uint8_t>(buffer, size), size);
    // A partial write is reported as an error rather than a short count.
    return written == size ? written : AVERROR(EIO);
  } catch (...) {
    return AVERROR(EIO);
  }
}

int64_t StreamIOSeek(void* opaque, int64_t offset, int whence) {
  try {
    TStream* stream = static_cast<TStream*>(opaque);
    // AVSEEK_FORCE only tells that the seek may be expensive.
    switch (whence & ~AVSEEK_FORCE) {
      case SEEK_SET: stream->SetPosition(offset); break;
      case SEEK_CUR: stream->SetPosition(stream->GetPosition() + offset); break;
      case SEEK_END: stream->SetPosition(stream->GetSize() + offset); break;
      // A size query answers the stream's size without moving the position.
      case AVSEEK_SIZE: return stream->GetSize();
      default: break;
    }
    return 0;
  } catch (...) {
    return AVERROR(EIO);
  }
}

static_assert(AVSEEK_SIZE == kStreamIOSizeQuery);

// The stream is only passed through as FFmpeg's opaque pointer; it must outlive the context.
// Returns null while libavformat is not bound.
AVIOContext* NewStreamIOContext(TStream* stream, uint8_t* buffer, int32_t size, bool writable) {
  if (!FFmpegBound(LibraryBit(avFormat))) return nullptr;
  return ff::avio_alloc_context(buffer, size, writable ? 1 : 0, stream, StreamIORead, StreamIOWrite, StreamIOSeek);
}

// Constructing an input loads the libraries with the default mask if they are not loaded yet.
TFFAVStream::TFFAVStream() : PrevFrameTime(AV_NOPTS_VALUE) { LoadFFmpeg(0); }

void TFFAVStream::Cleanup() {
  Close();
  TRefObject::Cleanup();
}

// Closes everything opened so far and returns false, so callers can return its result directly.
bool TFFAVStream::Fail(const UString& fileName, const UString& reason) {
  OpenFailure = reason;
  ErrorText = fileName + u": " + reason;
  LogFFmpegLine(ErrorText);
  Close();
  return false;
}

bool TFFAVStream::Open(TStream* stream, const UString& fileName) {
  Close();
  ErrorText.clear();
  OpenFailure.clear();
  // Kept as the source even on failure until Fail's Close clears it.
  fSource = stream;
  if (!stream) return Fail(fileName, u"no stream to read");
  if (!FFmpegBound(kDemuxLibraries)) return Fail(fileName, u"the FFmpeg libraries are not loaded");
  fFormatContext = ff::avformat_alloc_context();
  if (!fFormatContext) return Fail(fileName, FFmpegErrorText(UString(), AVERROR(ENOMEM)));
  fIOBuffer = static_cast<uint8_t*>(ff::av_malloc(kIOBufferSize));
  // The buffer is owned here until Close, which frees the IO context's current buffer once one
  // exists and this one otherwise.
  fOwnsIOBuffer = fIOBuffer != nullptr;
  if (fIOBuffer)
    fIOContext = NewStreamIOContext(stream, fIOBuffer, kIOBufferSize, false);
  if (!fIOContext) return Fail(fileName, FFmpegErrorText(UString(), AVERROR(ENOMEM)));
  fFormatContext->pb = fIOContext;
  // With custom IO, avformat_close_input does not free the IO context, so Close frees it
  // separately.
  fFormatContext->flags |= AVFMT_FLAG_CUSTOM_IO | AVFMT_FLAG_NONBLOCK;
  // The demuxers say why they refuse the data only in their log.
  const TFFmpegLogCapture log;
  int rc = ff::avformat_open_input(&fFormatContext, Utf16ToUtf8(fileName).c_str(), nullptr, nullptr);
  if (rc < 0) return Fail(fileName, log.WordsFor(rc));  // FFmpeg has freed the format context
  rc = ff::avformat_find_stream_info(fFormatContext, nullptr);
  if (rc < 0) {
    const UString words = log.LastError();
    return Fail(fileName, words.empty() ? UString(u"Could not find codec parameters") : words);
  }
  // Probing may have read to the end.
  fIOContext->eof_reached = 0;
  fIOContext->error = 0;
  return true;
}

// Packets are dropped and freed first, then the format context, then the IO context and its
// buffer; all flags return to their initial values.
void TFFAVStream::Close() {
  EndOfFile = false;
  LastError = 0;
  ReadErrorSeen = false;
  PrevFrameTime = AV_NOPTS_VALUE;
  DropPacket(Packets);
  if (Packets.Packet) ff::av_packet_free(&Packets.Packet);
  Packets = TPacketStream();
  if (fFormatContext) ff::avformat_close_input(&fFormatContext);
  if (fIOContext) {
    // FFmpeg may have replaced the buffer it was given: free the one it holds.
    if (fOwnsIOBuffer) ff::av_free(fIOContext->buffer);
    ff::avio_context_free(&fIOContext);
  } else if (fOwnsIOBuffer) {
    ff::av_free(fIOBuffer);
  }
  fIOBuffer = nullptr;
  fOwnsIOBuffer = false;
  fSource = nullptr;
}

bool TFFAVStream::ReadPacket(TPacketStream& packets) {
  // A pending packet is not read again: its frames may still be waiting in the decoder.
  if (packets.PacketPending) return true;  // the decoder may hold more frames of it
  // Nothing to read from, or no decoder to send to.
  if (!fFormatContext || !packets.CodecContext) return false;
  if (!packets.Packet && !(packets.Packet = ff::av_packet_alloc())) return false;
  // A packet the decoder refuses as damaged is passed over, as the ffmpeg
  // tool does, and the stretch of them is logged once: failing the request
  // instead made the next one seek back and decode the stretch again.
  for (;;) {
    bool atEnd = false;
    if (!ReadStreamPacket(packets, atEnd)) return false;
    // At the end of the input a null packet is sent, which switches the decoder to draining its
    // buffered frames.
    const int sent = ff::avcodec_send_packet(packets.CodecContext, atEnd ? nullptr : packets.Packet);
    if (atEnd && sent == AVERROR_EOF) EndOfFile = true;
    // A sent packet, the end, or an error other than damage ends the call; after an error the
    // packet is dropped, so the call returns false.
    if (sent >= 0 || atEnd || !IsDamageError(sent)) {
      if (sent < 0) {
        LastError = sent;
        DropPacket(packets);
      }
      return packets.PacketPending;
    }
    PassOverDamage(packets, sent);
  }
}

bool TFFAVStream::IsDamageError(int rc) {
  // Example: AVERROR_INVALIDDATA counts as damage, while EAGAIN, the end of the data and a lack of
  // memory do not.
  return rc < 0 && rc != kAvErrorAgain && rc != AVERROR_EOF && rc != AVERROR(ENOMEM);
}

void TFFAVStream::PassOverDamage(TPacketStream& packets, int rc) {
  // Only the first packet of a stretch is logged; the stretch ends when DecodeBlock receives a
  // frame and clears InDamage.
  if (!packets.InDamage) {
    ++packets.DamagedStretches;
    const int64_t at = packets.PacketPending && packets.Packet ? packets.Packet->pos : -1;
    LogFFmpegLine(FFmpegErrorText(u"Damaged data passed over at byte " + Int64ToText(at), rc));
  }
  packets.InDamage = true;
  ++packets.DamagedPackets;
  DropPacket(packets);
}

bool TFFAVStream::ReadStreamPacket(TPacketStream& packets, bool& atEnd) {
  for (;;) {
    const int rc = ff::av_read_frame(fFormatContext, packets.Packet);
    // Only the first failure since the last seek sets ReadErrorSeen; a later one ends the input
    // when it is a broken pipe, the end, or the IO context is at its end.
    if (rc < 0 && rc != kAvErrorAgain) {
      if (rc != AVERROR_EOF) LastError = rc;
      // One failure is tolerated per seek; the second, or a real end, ends the input.
      if (!ReadErrorSeen)
        ReadErrorSeen = true;
      else if (rc == AVERROR(EPIPE) || rc == AVERROR_EOF || ff::avio_feof(fFormatContext->pb))
        EndOfFile = true;
    }
    if (rc < 0) {
      // A first end of data is turned into one draining pass; every other error returns false.
      if (rc != AVERROR_EOF || EndOfFile) return false;
      // The end of the input: drain the selected stream's decoder, whichever
      // stream it is (the blank packet names none).
      atEnd = true;
      packets.PacketPending = true;
      return true;
    }
    packets.PacketPending = true;
    // Packets of other streams are unreferenced and skipped.
    if (packets.Packet->stream_index == packets.StreamIndex) return true;
    DropPacket(packets);
  }
}

void TFFAVStream::DropPacket(TPacketStream& packets) {
  if (!packets.PacketPending) return;
  if (packets.Packet) ff::av_packet_unref(packets.Packet);
  packets.PacketPending = false;
}

bool TFFAVStream::AttachDecoder(int32_t streamIndex, AVCodecContext* decoder) {
  // The packet is allocated once here and kept for every read of this input.
  Packets.Initialized = true;
  Packets.StreamIndex = streamIndex;
  Packets.CodecContext = decoder;
  if (!Packets.Packet) Packets.Packet = ff::av_packet_alloc();
  return Packets.Packet != nullptr;
}

void TFFAVStream::DetachDecoder(AVCodecContext* decoder) {
  // A decoder that is not the attached one leaves the packets alone.
  if (Packets.CodecContext != decoder) return;
  DropPacket(Packets);
  Packets.CodecContext = nullptr;
}

bool TFFAVStream::Seek(AVCodecContext* codecContext, int32_t streamIndex, int64_t time, TSeekFlags flags) {
  if (!fFormatContext || streamIndex >= static_cast<int32_t>(fFormatContext->nb_streams)) return false;
  // Times are microseconds and rescaled to the stream's time base unless a byte seek is asked for.
  // Example: 2000000 at 1/44100 becomes 88200.
  if (!(flags & SeekFlagBit(sfByte)) && streamIndex >= 0)
    time = ff::av_rescale_q(time, AVRational{1, AV_TIME_BASE}, fFormatContext->streams[streamIndex]->time_base);
  // The decoder's buffered frames belong before the new position, so they are discarded before
  // seeking.
  if (codecContext) ff::avcodec_flush_buffers(codecContext);
  EndOfFile = false;
  ReadErrorSeen = false;
  int rc = ff::av_seek_frame(fFormatContext, streamIndex, time, AVSEEK_FLAG_BACKWARD);
  // For audio a failed seek to a key frame is retried at any frame.
  if (rc < 0 && StreamType == avsAudio) rc = ff::av_seek_frame(fFormatContext, streamIndex, time, AVSEEK_FLAG_ANY);
  if (rc < 0) LogFFmpegLine(u"Could not seek to position");
  DropPacket(Packets);
  return rc >= 0;
}

namespace {

// The whole text must be a number: "2001" gives 2001, while "3/12" or an empty value give 0.
int32_t MetadataInteger(const AVDictionary* metadata, const char16_t* key) {
  const std::string text = Utf16ToUtf8(FFmpegDictValue(metadata, key, {}));
  int32_t value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size() ? value : 0;
}

}  // namespace

void TFFAVStream::GetFileInfo(TFileStreamInfo& info) const {
  info = TFileStreamInfo();
  // A closed input reports no start time rather than 0.
  if (!fFormatContext) {
    info.StartTime = AV_NOPTS_VALUE;
    return;
  }
  info.StartTime = fFormatContext->start_time;
  if (fFormatContext->duration != AV_NOPTS_VALUE) info.Duration = fFormatContext->duration;
  // The container's bit rate is clamped into 32 bits rather than wrapped.
  info.BitRate = static_cast<int32_t>(std::clamp<int64_t>(fFormatContext->bit_rate, INT32_MIN, INT32_MAX));
  const AVDictionary* metadata = fFormatContext->metadata;
  info.Year = MetadataInteger(metadata, u"year");
  info.Track = MetadataInteger(metadata, u"track");
  info.Title = FFmpegDictValue(metadata, u"title", {});
  info.Author = FFmpegDictValue(metadata, u"author", {});
  info.Copyright = FFmpegDictValue(metadata, u"copyright", {});
  info.Comment = FFmpegDictValue(metadata, u"comment", {});
  info.Album = FFmpegDictValue(metadata, u"album", {});
  info.Genre = FFmpegDictValue(metadata, u"genre", {});
}

}  // namespace tamrel
