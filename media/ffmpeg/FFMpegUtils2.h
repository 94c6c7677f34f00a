// What the FFmpeg classes and the frame sources need around a decoded frame:
// copying its planes into the planes of a TYUVImage or into a 24-bit or
// 32-bit bitmap, the swscale format converter, aspect classes, alpha
// formats, the texts of FFmpeg's error codes, metadata lookup and the
// filter-argument formatter.
//
// A frame travels as TFramePlanes: the eight data pointers and line sizes
// of an FFmpeg frame together with its size, plus its FFmpeg pixel format
// (AVPixelFormat; -1 = none). Every copy checks the frame's size against its
// target and answers false, writing nothing, when they differ.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "core/base/SysObj.h"
#include "core/base/kpTypes.h"

struct AVDictionary;
struct AVFrame;
struct SwsContext;

namespace tamrel {

enum TAspectRatio : int32_t { arNone, ar169, ar43 };

// Bit n of a TSeekFlags set is FFmpeg's seek flag 1 << n.
enum TSeekFlag : int32_t { sfBackward, sfByte, sfAny, sfFrame };
using TSeekFlags = uint32_t;
constexpr TSeekFlags SeekFlagBit(TSeekFlag flag) { return 1u << flag; }

class TBitmap;
class TYUVImage;

// The planes of a decoded frame.
struct TFramePlanes {
  uint8_t* Data[8] = {};
  int32_t Linesize[8] = {};
  TPoint Size{};  // X: width, Y: height
};
TFramePlanes FramePlanesOf(const AVFrame& frame);
// The part of planar or semi-planar YUV planes in the rectangle, whose
// corner lies on the chroma grid; empty planes for a format without planes,
// a rectangle off the grid or outside the planes.
TFramePlanes PlanesWithin(const TFramePlanes& planes, int32_t format, const TRect& rect);
// Copies planes of the same size and format; false for other sizes.
bool CopyFramePlanes(const TFramePlanes& from, const TFramePlanes& to, int32_t format);
// The planes turned clockwise by 90, 180 or 270 degrees into planes of the
// turned size (a quarter turn swaps width and height), as a player turns a
// clip by its rotation. Planar or semi-planar formats whose chroma is
// halved alike both ways, or not at all (4:2:0, 4:4:4); false, writing
// nothing, for another format, turn or size.
bool TurnFramePlanes(const TFramePlanes& from, const TFramePlanes& to, int32_t format, int32_t degrees);
// Whether TurnFramePlanes turns planes of the format.
bool TurnsFramePlanes(int32_t format);
// A colour as 8-bit Y'CbCr code values.
struct TYCbCr {
  uint8_t Y = 0, Cb = 0, Cr = 0;
  friend bool operator==(const TYCbCr&, const TYCbCr&) = default;
};
inline constexpr TYCbCr kStudioBlack{16, 128, 128};
// An RGB colour in studio-range Y'CbCr by the BT.601 matrix (else BT.709),
// each value rounded half up, as the ffmpeg tool's pad and drawing filters
// compute the colour they fill with.
TYCbCr StudioYCbCr(uint8_t red, uint8_t green, uint8_t blue, bool rec601);
// The colour into every pixel of the planes: planar, semi-planar or packed
// Y'CbCr of 8 to 16 bits a sample, the code values widened by the extra
// bits as studio levels are (16 is 64 in 10 bits), alpha opaque; false,
// writing nothing, for another format.
bool FillFramePlanes(const TFramePlanes& planes, int32_t format, TYCbCr colour);
// Gives a full-range 8-bit planar frame marked only by its colour range
// (VP9 decodes so) the full-range format of its layout (YUVJ420P, 422P,
// 444P), which every reader of the planes takes through swscale to studio
// range; any other frame stays as it is.
void MarkFullRangeFormat(AVFrame& frame) noexcept;

// The locked planes of one TYUVImage: Y, U, V, or the single BGRA or gray plane.
struct TImagePlanes {
  TBitmap* Planes[3] = {};
  int32_t Count = 0;
  TPoint Size{};
  bool Gray = false;
};

// Converts whole frames into one FFmpeg pixel format with libswscale, at the
// frame's size. Kept by its owner and reused: the context is rebuilt only
// when the source format or size changes, and the buffer grows, never shrinks.
class TFFVideoFormatConvertor : public TRefObject {
public:
  static constexpr int32_t kBicubic = 4;  // SWS_BICUBIC

  TFFVideoFormatConvertor(int32_t dstFormat, int32_t scaleFlags);
  void Cleanup() override;

  void SetFormat(int32_t dstFormat, int32_t scaleFlags);
  // The Y'CbCr matrices of the source and of the output (SWS_CS_ITU601,
  // SWS_CS_ITU709...); where they differ the colours are carried from one
  // to the other. Both -1 (the start): no matrix conversion.
  void SetMatrices(int32_t source, int32_t output);
  // Lays the output planes over an own buffer; false for a size below 1 x 1.
  bool SetSize(TPoint size);
  // Frees the own buffer: the caller points the output at its memory (SetPlane).
  void UseExternal(TPoint size);
  void SetPlane(int32_t index, uint8_t* data, int32_t linesize);
  // False for format -1, a frame of another size than the output, or when
  // no context can be made.
  bool Convert(const TFramePlanes& frame, int32_t sourceFormat);
  // The same for a frame of any size, resampled to the output's size.
  bool Scale(const TFramePlanes& frame, int32_t sourceFormat);
  TFramePlanes Planes() const;

  int32_t DstFormat() const { return fDstFormat; }
  TPoint DstSize() const { return fDstSize; }

private:
  // Sets the fresh context's matrices; false when swscale refuses them.
  bool CarryMatrix();

  uint8_t* fBuffer = nullptr;
  int32_t fBufferSize = 0;
  int32_t fScaleFlags;
  SwsContext* fContext = nullptr;
  int32_t fContextSourceFormat = -1;
  int32_t fSourceMatrix = -1;
  int32_t fOutputMatrix = -1;
  TPoint fContextSourceSize{};
  TPoint fContextSize{};
  uint8_t* fDstData[8] = {};
  int32_t fDstLinesize[8] = {};
  TPoint fDstSize{};
  int32_t fDstFormat;
};

// Locks the planes of a BGRA image (fc_alpha), a gray image (fc_gray) or a
// three-plane image (fc_y, fc_u, fc_v); on failure what was locked goes back.
bool LockImagePlanes(TYUVImage* image, TImagePlanes& planes);
// True only when every plane was there and went back.
bool UnlockImagePlanes(TYUVImage* image, TImagePlanes& planes);

// A frame into locked YUV planes (8-bit or 16-bit samples, told by the first
// plane's format) or into a gray plane (5-6-5 pixels through the gray table).
bool FrameToPlanes(TImagePlanes& planes, const TFramePlanes& frame, int32_t format,
                   TRef<TFFVideoFormatConvertor>& convertor);
// Lock, FrameToPlanes, unlock.
bool CopyFrameToYUVImage(TYUVImage* image, const TFramePlanes& frame, int32_t format,
                         TRef<TFFVideoFormatConvertor>& convertor);
// A frame into the three 8-bit planes of an image of another size,
// resampled bicubically to the image's size.
bool ScaleFrameToYUVImage(TYUVImage* image, const TFramePlanes& frame, int32_t format,
                          TRef<TFFVideoFormatConvertor>& convertor);
// A frame into the single plane of a BGRA image.
bool CopyFrameToBGRAImage(TYUVImage* image, const TFramePlanes& frame, int32_t format,
                          TRef<TFFVideoFormatConvertor>& convertor);
// A frame into a 24-bit (B, G, R) or 32-bit (B, G, R, A) bitmap of its size;
// 4:2:0 YUV through BT.601 limited range. An 8-bit 4:2:0 frame is converted
// in bands of rows side by side, as many as the processors.
bool CopyFrameToBitmap24(TBitmap* bitmap, const TFramePlanes& frame, int32_t format,
                         TRef<TFFVideoFormatConvertor>& convertor);
bool CopyFrameToBitmap32(TBitmap* bitmap, const TFramePlanes& frame, int32_t format,
                         TRef<TFFVideoFormatConvertor>& convertor);
// The same into a 24-bit or 32-bit bitmap (told by its depth) in at most
// `threads` bands (below 1: as many as the processors); the pixels are the
// same for any count.
bool CopyFrameToBitmapInBands(TBitmap* bitmap, const TFramePlanes& frame, int32_t format,
                              TRef<TFFVideoFormatConvertor>& convertor, int32_t threads);
// Y(x, y), U(x / 2, y / 2), V(x / 2, y / 2) into the pixels both have, no
// colour conversion; the 32-bit form writes alpha 255.
bool PackPlanesToBitmap24(const TImagePlanes& planes, TBitmap* bitmap);
bool PackPlanesToBitmap32(const TImagePlanes& planes, TBitmap* bitmap);

// 16:9 or 4:3 within 0.001; anything else (0 too) arNone.
TAspectRatio AspectRatioOf(float ratio);

// FFmpeg pixel formats (AVPixelFormat) that carry alpha.
bool PixelFormatHasAlpha(int32_t format);
// Formats whose frames go to a BGRA image rather than YUV planes.
bool IsAlphaCopyFormat(int32_t format);

// The text av_strerror gives for an FFmpeg result code, known without FFmpeg
// being loaded; "Error number <code> occurred" for an unknown code. With a
// prefix: prefix + ": " + text.
UString FFmpegErrorText(const UString& prefix, int32_t code);

// The value of a metadata entry (key matched without regard to case), or
// the default when the dictionary or the key is missing.
UString FFmpegDictValue(const AVDictionary* dictionary, const UString& key, const UString& defaultValue);

// The codec name a stream's facts show: the decoder's name upper-cased,
// "H.264" for h264 and "MPEG2" for mpeg2video; empty for none.
UString CodecNameOf(const char* decoderName);

// Fills dest with format, "%%" written as '%' and each %d, %i, %u replaced
// by the decimal text of the next argument (%u drops a minus sign); other
// characters, other % sequences and placeholders past the last argument are
// copied unchanged. At most maxLength characters and then a zero byte:
// dest holds maxLength + 1 bytes.
void FormatIntArgs(char* dest, int32_t maxLength, std::string_view format, std::span<const int32_t> args);

}  // namespace tamrel
