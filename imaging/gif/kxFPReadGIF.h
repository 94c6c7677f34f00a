// The GIF reader: decodes GIF87a and GIF89a files frame by frame into
// "A8R8G8B8" direct bitmaps of each frame's own size. It does not compose
// frames: callers place each one with the descriptor's offsets and the
// graphic control extension's disposal method, which the reader exposes,
// and it can walk over frames without decoding them so that a frame source
// can index a file first and decode frames on demand.
#pragma once

#include <array>
#include <cstdint>
#include <vector>

#include "core/base/Hooks.h"
#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"
#include "imaging/bitmaps/kxBitmap.h"

namespace tamrel {

class TStream;
class TFPCustomImageReader;

// Frames of more pixels are not decoded: reading them answers nil. Fuzz
// builds keep frames small, so that blank frames of any claimed size do
// not eat the fuzzer's time.
#ifdef FUZZING_BUILD_MODE_UNSAFE_FOR_PRODUCTION
inline constexpr int64_t kMaxGifFramePixels = int64_t{1} << 16;
#else
inline constexpr int64_t kMaxGifFramePixels = int64_t{1} << 26;
#endif

enum : uint8_t { kGifProgressStart = 0, kGifProgressRunning = 1, kGifProgressEnd = 2 };

// stage (kGifProgress...), percent, redraw, rectangle, message; clearing
// continueReading stops a read at its next check.
using TFPImgProgressEvent = TMethod<void(TFPCustomImageReader* sender, uint8_t stage, uint8_t percent, bool redraw,
                                         const TRect& rect, const UString& message, bool& continueReading)>;

class TFPCustomImageReader : public TRefObject {
public:
  TFPImgProgressEvent OnProgress;

  // Calls OnProgress when one is set; answers continueReading (true without one).
  virtual bool Progress(uint8_t stage, uint8_t percent, bool redraw, const TRect& rect, const UString& message);
  // Reads the file's first picture; bitmap is the caller's from the moment it exists.
  virtual void ReadFirstFrame(TStream* stream, TRef<TDirectBitmap>& bitmap) = 0;
  virtual bool CheckSignature(TStream* stream) = 0;
};

// A growable array of colour values (0xAARRGGBB).
class TFPPalette : public TRefObject {
public:
  int32_t Count() const noexcept { return fCount; }
  // The caller keeps index inside the count.
  uint32_t& operator[](int32_t index) noexcept { return fColors[static_cast<std::size_t>(index)]; }
  uint32_t operator[](int32_t index) const noexcept { return fColors[static_cast<std::size_t>(index)]; }
  void Clear() noexcept;
  void Add(uint32_t color);
  // Grows with transparent black; never below 0.
  void SetCount(int32_t count);

private:
  std::vector<uint32_t> fColors;
  int32_t fCount = 0;
};

#pragma pack(push, 1)
// The 13-byte file header as stored.
struct TGifHeader {
  char Signature[6];
  uint16_t ScreenWidth;
  uint16_t ScreenHeight;
  uint8_t Packed;  // bit 7 global colour table, bits 0-2 its size
  uint8_t BackgroundColor;
  uint8_t AspectRatio;
};
// The 9-byte image descriptor as stored.
struct TGifImageDescriptor {
  uint16_t Left;
  uint16_t Top;
  uint16_t Width;
  uint16_t Height;
  uint8_t Packed;  // bit 7 local colour table, bit 6 interlaced, bits 0-2 table size
};
// The 6-byte graphic control extension as stored.
struct TGifGraphicControl {
  uint8_t BlockSize;
  uint8_t Packed;  // disposal method in bits 2-4, transparency in bit 0
  uint16_t Delay;  // hundredths of a second
  uint8_t TransparentColor;
  uint8_t Terminator;
};
#pragma pack(pop)
static_assert(sizeof(TGifHeader) == 13 && sizeof(TGifImageDescriptor) == 9 && sizeof(TGifGraphicControl) == 6);

class TFPReaderGif : public TFPCustomImageReader {
public:
  TFPReaderGif();

  // Whether the 13 bytes at the position start "GIF87a" or "GIF89a"; the
  // position is put back, and any exception gives false.
  bool CheckSignature(TStream* stream) override;
  // Reads from position 0: the header, the first frame (nil when the file
  // has none; blank when its data is bad), and enough of what follows to
  // know whether a second frame exists. The stream then stands at the start
  // of the next frame's blocks, or at the trailer.
  void ReadFirstFrame(TStream* stream, TRef<TDirectBitmap>& bitmap) override;
  // The next frame from the position; nil at the trailer or the end of the
  // data; blank when its data is bad.
  void ReadNextFrame(TStream* stream, TRef<TDirectBitmap>& bitmap);
  // Moves over the next frame, reading its extensions and descriptor; false
  // at the trailer or when the data ends first.
  bool SkipFrame(TStream* stream);

  const TGifHeader& Header() const noexcept { return fHeader; }
  int32_t ScreenWidth() const noexcept { return fHeader.ScreenWidth; }
  int32_t ScreenHeight() const noexcept { return fHeader.ScreenHeight; }
  const TGifImageDescriptor& Descriptor() const noexcept { return fDescriptor; }
  // The current frame's extension; HasGraphicControl tells whether it had one.
  const TGifGraphicControl& GraphicControl() const noexcept { return fGraphicControl; }
  bool HasGraphicControl() const noexcept { return fHasGraphicControl; }
  uint8_t DisposalMethod() const noexcept { return (fGraphicControl.Packed >> 2) & 7; }
  bool Animated() const noexcept { return fAnimated; }
  // A "NETSCAPE2.0" looping block was read.
  bool HasLoopBlock() const noexcept { return fHasLoopBlock; }
  // 1 without a looping block; 0 for endless (stored as 0 or 65535).
  int32_t LoopCount() const noexcept { return fLoopCount; }

  void Cleanup() override;

protected:
  // Copies the decoded indexes into the bitmap through the palette in use,
  // rows in interlaced order when the frame is interlaced.
  virtual void WriteFrame(TDirectBitmap* bitmap);

private:
  friend struct TGifLzw;

  // A byte, or kNoByte when the stream has ended.
  static constexpr int32_t kNoByte = -1;
  // Reads introducers until an image separator or the trailer; extensions
  // are read on the way. Answers ',' or ';' (also for the end of data), and
  // whether the byte was really there.
  int32_t NextBlock(TStream* stream, bool& present);
  void ReadExtension(TStream* stream);
  static void SkipSubBlocks(TStream* stream);
  void ReadColorTable(TStream* stream, TFPPalette* palette, int32_t entries);
  // The descriptor and its colour table, after an image separator; false
  // when the descriptor is cut off.
  bool ReadFrameHead(TStream* stream);
  void PrepareFrame();
  void RestoreTransparentColor() noexcept;
  // Decodes the frame's data, then moves past its last sub-block; false
  // for bad data (the indexes are then incomplete).
  bool DecodeFrame(TStream* stream);
  // A frame whose descriptor has been read: nil above the pixel limit,
  // else a bitmap, blank when the data does not decode (decoded false).
  TRef<TDirectBitmap> DecodeToBitmap(TStream* stream, bool& decoded);
  bool SkipImageData(TStream* stream);
  void ReportRunning(TStream* stream);

  TGifHeader fHeader{};
  TGifImageDescriptor fDescriptor{};
  TGifGraphicControl fGraphicControl{};
  bool fHasGraphicControl = false;
  bool fAnimated = false;
  bool fHasLoopBlock = false;
  int32_t fLoopCount = 1;

  int32_t fWidth = 0;
  int32_t fHeight = 0;
  bool fInterlaced = false;
  bool fTransparent = false;
  uint8_t fTransparentIndex = 0;
  uint32_t fSavedColor = 0;
  TFPPalette* fSavedPalette = nullptr;  // where fSavedColor belongs; nil when nothing was replaced

  std::vector<uint8_t> fIndexes;
  TRef<TFPPalette> fGlobalPalette;
  TRef<TFPPalette> fLocalPalette;
  TFPPalette* fPalette = nullptr;  // the one in use for the current frame
  bool fHasColorTable = false;

  std::vector<uint8_t> fReadAhead;
  int64_t fReadAheadPos = 0;
  int32_t fReadAheadLength = 0;
};

}  // namespace tamrel
