#include "imaging/jpeg/kxJpegPas.h"

#include <csetjmp>
#include <cstdio>  // jpeglib.h needs FILE
#include <cstring>
#include <exception>
#include <limits>

#include <jpeglib.h>

#include "core/log/kxLog.h"
#include "core/streams/kxStream.h"
#include "core/time/kxClock.h"
#include "imaging/jpeg/kxjconsts.h"

namespace tamrel {

EJpegError::EJpegError(int code) : TCommonException(JpegErrorMessage(code)), fCode(code) {}

TJPEGData::TJPEGData() : fStream(std::make_unique<TJStream>()) {}

void TJPEGData::Cleanup() {
  fStream.reset();
  TRefObject::Cleanup();
}

// --- libjpeg glue ---
//
// libjpeg reports a fatal error by calling error_exit, which must not
// return. Ours jumps back with longjmp to the setjmp of RunStep, the only
// frame between our code and libjpeg's; every function that libjpeg may
// leave that way (the steps below and the hooks libjpeg calls) holds no
// object with a destructor at that moment, so the jump skips nothing that
// C++ would have to unwind. The exception is raised only after RunStep has
// returned, in code that libjpeg never called.

// Named outside the anonymous namespace: the progress state, a friend of
// the loader, holds one.
struct TJpegErrorMgr {
  jpeg_error_mgr Pub;
  std::jmp_buf Jump;
};

namespace {

[[noreturn]] void ErrorExit(j_common_ptr info) {
  std::longjmp(reinterpret_cast<TJpegErrorMgr*>(info->err)->Jump, 1);
}
void IgnoreMessage(j_common_ptr, int) {}
void IgnoreOutput(j_common_ptr) {}
void NoMessageText(j_common_ptr, char* buffer) { buffer[0] = 0; }
void ResetErrorMgr(j_common_ptr info) {
  info->err->msg_code = 0;
  info->err->num_warnings = 0;
}

// Warnings (corrupt data, premature end) are ignored; only fatal errors end
// a decompression.
void InitErrorMgr(TJpegErrorMgr& mgr) {
  std::memset(&mgr, 0, sizeof(mgr));
  jpeg_std_error(&mgr.Pub);
  mgr.Pub.error_exit = ErrorExit;
  mgr.Pub.emit_message = IgnoreMessage;
  mgr.Pub.output_message = IgnoreOutput;
  mgr.Pub.format_message = NoMessageText;
  mgr.Pub.reset_error_mgr = ResetErrorMgr;
}

// The data source over the in-memory file, in blocks of kBlockSize bytes.
struct TJSourceMgr {
  static constexpr int32_t kBlockSize = 4096;
  jpeg_source_mgr Pub;
  TJStream* Stream;
  JOCTET Buffer[kBlockSize];
};

void InitSource(j_decompress_ptr) {}
void TermSource(j_decompress_ptr) {}

boolean FillInputBuffer(j_decompress_ptr info) {
  auto* source = reinterpret_cast<TJSourceMgr*>(info->src);
  int32_t count = source->Stream->Read(source->Buffer, TJSourceMgr::kBlockSize);
  if (count <= 0) {
    // A truncated file ends as if complete: libjpeg fills the missing rows.
    source->Buffer[0] = 0xFF;
    source->Buffer[1] = JPEG_EOI;
    count = 2;
  }
  source->Pub.next_input_byte = source->Buffer;
  source->Pub.bytes_in_buffer = static_cast<std::size_t>(count);
  return TRUE;
}

void SkipInputData(j_decompress_ptr info, long count) {
  if (count <= 0) return;
  auto* source = reinterpret_cast<TJSourceMgr*>(info->src);
  const auto wanted = static_cast<unsigned long>(count);
  if (wanted <= source->Pub.bytes_in_buffer) {
    source->Pub.next_input_byte += wanted;
    source->Pub.bytes_in_buffer -= wanted;
    return;
  }
  // Past the buffered block: move the stream on and start a new block.
  const int64_t target = static_cast<int64_t>(source->Stream->Position()) +
                         static_cast<int64_t>(wanted - source->Pub.bytes_in_buffer);
  source->Stream->Seek(static_cast<int32_t>(std::min<int64_t>(target, std::numeric_limits<int32_t>::max())));
  source->Pub.bytes_in_buffer = 0;
  source->Pub.next_input_byte = source->Buffer;
}

}  // namespace

// The progress fields of one decode, beside libjpeg's.
struct TJpegProgressState {
  jpeg_progress_mgr Pub;
  TJpegLoader* Loader = nullptr;
  TJpegErrorMgr* Errors = nullptr;
  int32_t LastPercent = 0;
  uint32_t LastTick = 0;
  JDIMENSION LastScanline = 0;
  // An exception of the progress callback, raised again once libjpeg is left.
  std::exception_ptr Pending;

  static void Monitor(j_common_ptr info);
  void Update(j_decompress_ptr info);
};

void TJpegProgressState::Update(j_decompress_ptr info) {
  const uint32_t tick = static_cast<uint32_t>(ClockMs());
  if (tick - LastTick < TJpegLoader::kProgressIntervalMs) return;
  const uint32_t previous = LastTick;
  LastTick = tick;
  if (previous == 0) return;

  TRect rect{0, static_cast<int32_t>(LastScanline), static_cast<int32_t>(info->output_width),
             static_cast<int32_t>(info->output_scanline)};
  if (info->output_scanline < LastScanline) rect.Bottom = static_cast<int32_t>(info->output_height);
  if (Pub.total_passes <= 0) return;
  const double inPass = Pub.pass_limit > 0 ? static_cast<double>(Pub.pass_counter) / Pub.pass_limit : 0.0;
  double fraction = 100.0 * (Pub.completed_passes + inPass) / Pub.total_passes;
  fraction = std::min(100.0, std::max(0.0, fraction));
  const int32_t percent = static_cast<int32_t>(fraction);
  if (percent == LastPercent) return;
  LastPercent = percent;
  LastScanline = info->output_scanline;
  Loader->Report(kJpegProgressRunning, static_cast<uint8_t>(percent), rect.Bottom - rect.Top >= 4, rect);
}

void TJpegProgressState::Monitor(j_common_ptr info) {
  auto* state = reinterpret_cast<TJpegProgressState*>(info->progress);
  if (!state->Loader) return;
  bool failed = false;
  try {
    state->Update(reinterpret_cast<j_decompress_ptr>(info));
  } catch (...) {
    state->Pending = std::current_exception();
    failed = true;
  }
  // Leaves libjpeg like a fatal error; the exception is raised again outside.
  if (failed) std::longjmp(state->Errors->Jump, 1);
}

namespace {

using TJpegStep = void (*)(j_decompress_ptr info, void* context);

// Runs one step of libjpeg work; false when libjpeg left it through
// error_exit (or the progress hook's jump).
bool RunStep(TJpegErrorMgr& errors, j_decompress_ptr info, TJpegStep step, void* context) noexcept {
  if (setjmp(errors.Jump) != 0) return false;
  step(info, context);
  return true;
}

// One libjpeg decompressor over the loader's memory copy; destroyed with
// its object whatever happened.
class TDecompressor {
public:
  TDecompressor(TJStream& stream, TJpegProgressState* progress) {
    InitErrorMgr(fErrors);
    std::memset(&fInfo, 0, sizeof(fInfo));
    fInfo.err = &fErrors.Pub;
    Run([](j_decompress_ptr info, void*) { jpeg_create_decompress(info); });
    fCreated = true;
    if (progress) {
      progress->Errors = &fErrors;
      progress->Pub.progress_monitor = &TJpegProgressState::Monitor;
      fInfo.progress = &progress->Pub;
    }
    fProgress = progress;
    stream.Seek(0);
    fSource.Stream = &stream;
    fSource.Pub.init_source = InitSource;
    fSource.Pub.fill_input_buffer = FillInputBuffer;
    fSource.Pub.skip_input_data = SkipInputData;
    fSource.Pub.resync_to_restart = jpeg_resync_to_restart;
    fSource.Pub.term_source = TermSource;
    fSource.Pub.bytes_in_buffer = 0;
    fSource.Pub.next_input_byte = nullptr;
    fInfo.src = &fSource.Pub;
  }
  ~TDecompressor() {
    if (fCreated) jpeg_destroy_decompress(&fInfo);
  }
  TDecompressor(const TDecompressor&) = delete;
  TDecompressor& operator=(const TDecompressor&) = delete;

  jpeg_decompress_struct& Info() noexcept { return fInfo; }

  // Runs a step; raises what ended it early once libjpeg has been left.
  void Run(TJpegStep step, void* context = nullptr) {
    if (RunStep(fErrors, &fInfo, step, context)) return;
    if (fProgress && fProgress->Pending) std::rethrow_exception(std::exchange(fProgress->Pending, nullptr));
    throw EJpegError(fErrors.Pub.msg_code);
  }

  void ReadHeader() {
    Run([](j_decompress_ptr info, void*) { jpeg_read_header(info, TRUE); });
  }

private:
  jpeg_decompress_struct fInfo;
  TJpegErrorMgr fErrors;
  TJSourceMgr fSource;
  TJpegProgressState* fProgress = nullptr;
  bool fCreated = false;
};

// Scanline 0 (the top) goes to the DIB's last row in memory, each following
// one to the row before it.
struct TScanlineTarget {
  uint8_t* const* Rows;
  JDIMENSION RowCount;
};

void ReadAllScanlines(j_decompress_ptr info, void* context) {
  auto* target = static_cast<TScanlineTarget*>(context);
  while (info->output_scanline < info->output_height && info->output_scanline < target->RowCount) {
    JSAMPROW row = target->Rows[target->RowCount - 1 - info->output_scanline];
    if (jpeg_read_scanlines(info, &row, 1) != 1) break;
  }
}

// Restores the scale level that a decode replaced.
class TScaleLevelKeeper {
public:
  explicit TScaleLevelKeeper(uint8_t& level) : fLevel(level), fSaved(level) {}
  ~TScaleLevelKeeper() { fLevel = fSaved; }

private:
  uint8_t& fLevel;
  uint8_t fSaved;
};

}  // namespace

// --- TJpegLoader ---

TJpegLoader::TJpegLoader() : fData(MakeRef<TJPEGData>()) {}

void TJpegLoader::Cleanup() {
  fData.Reset();
  TRefObject::Cleanup();
}

void TJpegLoader::ReadHeader(TStream* stream, int32_t maxBytes) {
  fData = MakeRef<TJPEGData>();
  fProgressive = false;
  if (!stream || maxBytes <= 0) return;
  TJStream& memory = fData->Stream();
  const int64_t size = stream->GetSize();
  int64_t wanted = size >= 0 ? std::min<int64_t>(size - stream->GetPosition(), maxBytes) : maxBytes;
  if (wanted <= 0) return;
  if (size >= 0) {
    memory.SetSize(static_cast<int32_t>(wanted));
  }
  // Read until the wanted count or the end; a stream of unknown length
  // grows the copy block by block.
  int32_t filled = 0;
  constexpr int32_t kChunk = 1 << 20;
  while (filled < wanted) {
    const int32_t count = static_cast<int32_t>(std::min<int64_t>(wanted - filled, kChunk));
    if (memory.Size() < filled + count) memory.SetSize(filled + count);
    const int32_t got = stream->Read(std::span<uint8_t>(memory.Memory() + filled, count), count);
    if (got <= 0) break;
    filled += got;
  }
  memory.SetSize(filled);
  if (filled <= 0) return;

  TDecompressor decompressor(memory, nullptr);
  decompressor.ReadHeader();
  jpeg_decompress_struct& info = decompressor.Info();
  fData->Width = static_cast<int32_t>(info.image_width);
  fData->Height = static_cast<int32_t>(info.image_height);
  fData->Grey = info.jpeg_color_space == JCS_GRAYSCALE;
  fData->CMYK = info.jpeg_color_space == JCS_CMYK;
  fData->Unsupported =
      info.jpeg_color_space == JCS_UNKNOWN || info.jpeg_color_space == JCS_CMYK || info.jpeg_color_space == JCS_YCCK;
  fProgressive = jpeg_has_multiple_scans(&info) != 0;
}

TPoint TJpegLoader::GetSize() const noexcept {
  if (!fData) return {0, 0};
  return {fData->Width, fData->Height};
}

void TJpegLoader::Report(uint8_t stage, uint8_t percent, bool redraw, const TRect& rect) {
  if (OnProgress) OnProgress(this, stage, percent, redraw, UString(), rect);
}

void TJpegLoader::SetPalette(const uint8_t* greyLevels, int32_t count) noexcept {
  fPaletteCount = std::min<int32_t>(count, static_cast<int32_t>(fPalette.size()));
  for (int32_t i = 0; i < fPaletteCount; ++i) fPalette[i] = TFColor{greyLevels[i], greyLevels[i], greyLevels[i]};
}

TRef<TDibBitmap> TJpegLoader::Decode(int32_t level) {
  fPaletteCount = 0;
  TScaleLevelKeeper keepLevel(ScaleLevel);
  ScaleLevel = static_cast<uint8_t>(std::min(3, std::max(0, level)));

  TJpegProgressState progress{};
  progress.Loader = this;
  TDecompressor decompressor(fData->Stream(), &progress);
  jpeg_decompress_struct& info = decompressor.Info();
  decompressor.ReadHeader();
  info.scale_num = 1;
  info.scale_denom = 1u << ScaleLevel;
  info.do_block_smoothing = TRUE;
  if (info.out_color_space == JCS_GRAYSCALE) {
    info.quantize_colors = TRUE;
    info.desired_number_of_colors = kGreyColors;
  } else {
    // libjpeg writes the rows in the DIB's blue-green-red order.
    info.out_color_space = JCS_EXT_BGR;
  }
  if (!BestQuality) {
    info.dct_method = JDCT_IFAST;
    info.two_pass_quantize = FALSE;
    info.dither_mode = JDITHER_ORDERED;
  }
  const int32_t bitsPerPixel = info.out_color_space == JCS_GRAYSCALE ? 8 : 24;

  Report(kJpegProgressStart, 0, false, TRect{});
  TRef<TDibBitmap> bitmap;
  try {
    // The output size is known before libjpeg allocates its buffers, so a
    // picture too large to hold is refused before any work.
    decompressor.Run([](j_decompress_ptr i, void*) { jpeg_calc_output_dimensions(i); });
    TRef<TFastDIB> dib = MakeRef<TFastDIB>();
    dib->SetSize(static_cast<int32_t>(info.output_width), static_cast<int32_t>(info.output_height), bitsPerPixel);
    decompressor.Run([](j_decompress_ptr i, void*) { jpeg_start_decompress(i); });
    if (bitsPerPixel == 8 && info.quantize_colors && info.colormap)
      SetPalette(info.colormap[0], info.actual_number_of_colors);
    TScanlineTarget target{dib->RowTable().data(), static_cast<JDIMENSION>(dib->RowCount())};
    decompressor.Run(ReadAllScanlines, &target);
    decompressor.Run([](j_decompress_ptr i, void*) { jpeg_finish_decompress(i); });
    bitmap = WrapDib(dib.Get(), true);
    if (bitmap) dib.Detach();  // the bitmap owns it now
  } catch (...) {
    Report(kJpegProgressEnd, 100, fPaletteCount > 0, TRect{});
    throw;
  }
  Report(kJpegProgressEnd, 100, fPaletteCount > 0, TRect{});
  return bitmap;
}

// --- ICC profile ---

namespace {

constexpr uint8_t kMarkerSOI = 0xD8;
constexpr uint8_t kMarkerSOS = 0xDA;
constexpr uint8_t kMarkerAPP2 = 0xE2;
// "ICC_PROFILE", a zero byte, the chunk's sequence number and the count.
constexpr char kIccIdentifier[12] = {'I', 'C', 'C', '_', 'P', 'R', 'O', 'F', 'I', 'L', 'E', 0};
constexpr int32_t kIccChunkHeader = 14;

bool ReadOneByte(TStream* stream, uint8_t& value) {
  return stream->Read(std::span<uint8_t>(&value, 1), 1) == 1;
}

bool MarkerHasLength(uint8_t marker) {
  return (marker >= 0xC0 && marker <= 0xCF) || (marker >= 0xE0 && marker <= 0xEF) ||
         (marker >= 0xDA && marker <= 0xDD) || marker == 0xFE;
}

struct TIccChunk {
  uint8_t Sequence;
  uint8_t Count;
  std::vector<uint8_t> Data;
};

// The chunks joined when they form one complete set (the same count in
// each, every sequence number 1..count exactly once); else empty.
void JoinIccChunks(std::vector<TIccChunk>& chunks, std::vector<uint8_t>& bytes) {
  bytes.clear();
  if (chunks.empty()) return;
  const uint8_t count = chunks.front().Count;
  if (count == 0 || chunks.size() != count) return;
  std::vector<const TIccChunk*> bySequence(count + 1, nullptr);
  for (const TIccChunk& chunk : chunks) {
    if (chunk.Count != count || chunk.Sequence == 0 || chunk.Sequence > count || bySequence[chunk.Sequence]) return;
    bySequence[chunk.Sequence] = &chunk;
  }
  for (int i = 1; i <= count; ++i)
    bytes.insert(bytes.end(), bySequence[i]->Data.begin(), bySequence[i]->Data.end());
}

// An APP2 segment of length bytes (after its length field) at the stream's
// position: kept when it is an ICC chunk.
void ReadApp2Segment(TStream* stream, int32_t length, std::vector<TIccChunk>& chunks) {
  if (length < kIccChunkHeader) return;
  uint8_t header[kIccChunkHeader];
  if (stream->Read(std::span<uint8_t>(header, kIccChunkHeader), kIccChunkHeader) != kIccChunkHeader) return;
  if (std::memcmp(header, kIccIdentifier, sizeof(kIccIdentifier)) != 0) return;
  TIccChunk chunk{header[12], header[13], std::vector<uint8_t>(static_cast<std::size_t>(length - kIccChunkHeader))};
  const int32_t size = static_cast<int32_t>(chunk.Data.size());
  if (stream->Read(chunk.Data, size) != size) return;
  chunks.push_back(std::move(chunk));
}

}  // namespace

void ExtractJpegIccProfile(std::vector<uint8_t>& bytes, TStream* stream) {
  bytes.clear();
  if (!stream || stream->GetSize() > kMaxIccSearchBytes) return;
  stream->SetPosition(0);
  std::vector<TIccChunk> chunks;
  bool first = true;
  for (;;) {
    uint8_t value = 0;
    if (!ReadOneByte(stream, value)) {
      Log(u"Jpeg Marker expected");
      break;
    }
    if (value != 0xFF) {
      Log(u"Error: marker expected at " + Int64ToText(stream->GetPosition() - 1));
      break;
    }
    uint8_t marker = 0;
    bool haveMarker = ReadOneByte(stream, marker);
    while (haveMarker && marker == 0xFF) {
      Log(u"Error: duplicate $FF encountered at " + Int64ToText(stream->GetPosition() - 1));
      haveMarker = ReadOneByte(stream, marker);
    }
    if (!haveMarker) {
      Log(u"Jpeg Marker expected");
      break;
    }
    if (first && marker != kMarkerSOI) break;
    first = false;

    int32_t length = 0;
    if (MarkerHasLength(marker)) {
      uint8_t field[2];
      if (stream->Read(std::span<uint8_t>(field, 2), 2) == 2) length = (field[0] << 8 | field[1]) - 2;
      // A length field below its own two bytes leaves nothing to walk by.
      if (length < 0) break;
    }
    const int64_t segmentEnd = stream->GetPosition() + length;
    if (marker == kMarkerAPP2) ReadApp2Segment(stream, length, chunks);
    if (marker == kMarkerSOS) break;
    stream->SetPosition(segmentEnd);
  }
  JoinIccChunks(chunks, bytes);
}

}  // namespace tamrel
