// The process's FFmpeg: loading the libraries from the bundle's LibAV folder
// (LoadFFmpeg), the hardware video device the decoders share, and
// TFFAVStream, an FFmpeg demuxer input that reads from any TStream, and the
// custom I/O context through which a muxer writes into one.
#pragma once

#include <atomic>
#include <cstdint>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "media/ffmpeg/FFMpegUtils2.h"
#include "media/ffmpeg/kpFFLoad.h"

struct AVBufferRef;
struct AVCodecContext;
struct AVFormatContext;
struct AVIOContext;
struct AVPacket;

namespace tamrel {

class TStream;
class THWDeviceSeam;

// --- Loading --------------------------------------------------------------------

// Set by the start-up: AppFrameworksFolder + "/LibAV/". Empty: nothing loads.
extern UString LibAVFolder;
// What LoadFFmpeg(0) loads: avutil, swscale, swresample, avcodec, avformat.
extern TLibraries DefaultLibraryMask;
extern bool CreateHardwareDeviceOnLoad;

// What the last load attempt was made with and how it ended.
struct TFFLoadRecord {
  UString Folder;
  TLibraries Mask = 0;
  bool OK = false;
};

// The rule of LoadFFmpeg over a given loader and record: loads or widens the
// set of the folder; 0 means DefaultLibraryMask. A failed mask is not tried
// again unless a wider one is asked for, nor a loaded one loaded again.
bool LoadFFmpegWith(TFFLoader& loader, TFFLoadRecord& record, const UString& folder, TLibraries mask);

// The process's load from LibAVFolder; true when the libraries of the
// effective mask are loaded. Makes the hardware device after the first
// success when CreateHardwareDeviceOnLoad is set. Thread-safe.
bool LoadFFmpeg(TLibraries mask);
// The process's loader and record (read-only use: diagnostics and tests).
TFFLoader& ProcessFFLoader();
const TFFLoadRecord& ProcessFFLoadRecord();

// --- Hardware device --------------------------------------------------------------

// The FFmpeg name of the device type to use; "none" decodes in software.
extern UString HWDeviceName;

// One hardware device and its users. The process has one (HWDevice()).
struct THWDeviceState {
  int32_t Type = 0;                 // AVHWDeviceType, 0 = none
  int32_t PixelFormat = -1;         // of frames in device memory; -1 = none
  UString Description;              // "AV_HWDEVICE_TYPE_VAAPI=OK"
  AVBufferRef* Context = nullptr;   // nil when there is no device
  bool Available = false;           // true only when the device was made
  std::atomic<int32_t> Users{0};
  bool Started = false;             // InitHardwareDevice ran
  TRef<THWDeviceSeam> Seam;         // the seam that made Context
};

// FFmpeg's pixel format of device frames of a type (-1 for none) and the
// type's name ("AV_HWDEVICE_TYPE_VAAPI"; "AV_HWDEVICE_TYPE_NONE" for others).
int32_t HWPixelFormatOfType(int32_t deviceType);
UString HWDeviceTypeText(int32_t deviceType);

// Makes the device of the named type through the seam, filling the state;
// failures are logged and leave Available false.
void CreateHWDevice(THWDeviceState& device, const UString& name, TRef<THWDeviceSeam> seam);
// A decoder's share of a device: whoever drops the last releases it.
void AddHWDeviceUser(THWDeviceState& device);
void ReleaseHWDeviceUser(THWDeviceState& device);

// The process's device.
THWDeviceState& HWDevice();
// Makes the process's device once (after LoadFFmpeg(0) succeeds), with the
// process's own share as its first user.
void InitHardwareDevice();

// Unit start-up makes the process's loader; finalisation drops the process's
// share of the device and frees the loader (the libraries stay loaded).
void InitializeFFMpegDll2();
void FinalizeFFMpegDll2();

// --- Input over a TStream ---------------------------------------------------------

enum TFFAVStreamType : int32_t { avsNone, avsVideo, avsAudio };

// The packet state of the selected stream; the owner fills StreamIndex and
// CodecContext when it opens the stream's decoder.
struct TPacketStream {
  bool Initialized = false;
  int32_t StreamIndex = -1;
  AVCodecContext* CodecContext = nullptr;
  AVPacket* Packet = nullptr;  // made on first read, freed by Close
  bool PacketPending = false;
  // Packets were refused as damaged since the decoder last gave a frame.
  bool InDamage = false;
  // Since the decoder was attached: packets passed over as damaged, and the
  // stretches they formed (each logged once).
  int64_t DamagedPackets = 0;
  int64_t DamagedStretches = 0;
};

struct TFileStreamInfo {
  int64_t StartTime = 0;  // microseconds
  int64_t Duration = -1;  // microseconds; -1 when unknown
  int32_t BitRate = 0;
  int32_t Year = 0;
  int32_t Track = 0;
  UString Title, Author, Copyright, Comment, Album, Genre;
};

class TFFAVStream : public TRefObject {
public:
  static constexpr int32_t kIOBufferSize = 32832;

  TFFAVStream();
  void Cleanup() override;

  bool IsOpen() const { return fFormatContext != nullptr; }
  // Opens the container read from the stream (which the caller keeps alive
  // while the input is open); the name only labels it. False with ErrorText
  // set when the data is not a container FFmpeg knows or FFmpeg is not loaded.
  bool Open(TStream* stream, const UString& fileName);
  void Close();
  // Makes sure a packet of the selected stream has been read and sent to its
  // decoder; at the end of the input the decoder is drained once. Packets
  // the decoder refuses as damaged are passed over, each stretch of them
  // logged once.
  bool ReadPacket(TPacketStream& packets);
  void DropPacket(TPacketStream& packets);
  // A decoder's answer to a packet that means the packet's data is broken
  // (not a want of memory, not EAGAIN, not the end): such a packet is
  // passed over and the reading goes on.
  static bool IsDamageError(int rc);
  // Drops the pending packet as damaged with the decoder's answer; the
  // first packet of a stretch of damage logs where it lies and why.
  void PassOverDamage(TPacketStream& packets, int rc);
  // Packets of the stream go to the decoder from now on; false when no
  // packet can be allocated.
  bool AttachDecoder(int32_t streamIndex, AVCodecContext* decoder);
  // The decoder, if it is the one packets go to, gets none any more; a
  // pending packet is dropped.
  void DetachDecoder(AVCodecContext* decoder);
  // Time in microseconds (bytes with sfByte); every caller passes no flags.
  bool Seek(AVCodecContext* codecContext, int32_t streamIndex, int64_t time, TSeekFlags flags);
  void GetFileInfo(TFileStreamInfo& info) const;

  AVFormatContext* FormatContext() const { return fFormatContext; }
  TStream* Source() const { return fSource; }

  // The name and why the last open failed: OpenFailure after "name: ".
  UString ErrorText;
  // Why the last open failed, in FFmpeg's own words where its log gave some
  // ("moov atom not found"), else its text for the code; empty after a
  // good open.
  UString OpenFailure;
  // FFmpeg's code of the last failed read or refused packet (0: none).
  int LastError = 0;
  bool EndOfFile = false;
  bool ReadErrorSeen = false;
  TFFAVStreamType StreamType = avsNone;
  TPacketStream Packets;
  int64_t PrevFrameTime;

private:
  bool Fail(const UString& fileName, const UString& reason);
  // The next packet of the selected stream, pending; atEnd (an empty packet
  // pending) at the input's end. False when nothing more can be read.
  bool ReadStreamPacket(TPacketStream& packets, bool& atEnd);

  TStream* fSource = nullptr;
  AVFormatContext* fFormatContext = nullptr;
  // Kept apart from the format context: FFmpeg frees a format context that
  // fails to open, but never a custom I/O context.
  AVIOContext* fIOContext = nullptr;
  uint8_t* fIOBuffer = nullptr;
  bool fOwnsIOBuffer = false;
};

// --- I/O over a TStream ------------------------------------------------------------

// A custom I/O context that reads, writes and seeks through the stream (kept
// alive by the caller while the context lives); the av_malloc'ed buffer of
// size bytes passes to the context, which may replace it (free the one it
// holds). Nil when FFmpeg makes none; the buffer is then still the caller's.
AVIOContext* NewStreamIOContext(TStream* stream, uint8_t* buffer, int32_t size, bool writable);

// The context's callbacks, the stream being the opaque pointer. Read answers
// the bytes read or AVERROR_EOF; write answers AVERROR(EIO) for a short
// write; seek takes whence 0, 1 and 2 (answering 0) and the size query
// (answering the size); any other whence answers 0. A raising stream
// answers AVERROR(EIO): nothing may unwind through FFmpeg.
inline constexpr int kStreamIOSizeQuery = 0x10000;  // AVSEEK_SIZE
int StreamIORead(void* opaque, uint8_t* buffer, int size);
int StreamIOWrite(void* opaque, uint8_t* buffer, int size);
int64_t StreamIOSeek(void* opaque, int64_t offset, int whence);

}  // namespace tamrel
