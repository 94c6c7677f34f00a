#include "media/ffmpeg/FFMpegUtils2.h"

#include <string.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <cstdlib>
#include <cstring>
#include <string>
#include <type_traits>
#include <vector>

#include <immintrin.h>

#include "core/base/SimdLevel.h"
#include "core/files/kpFileUtils.h"
#include "core/text/kxUTF8.h"
#include "imaging/bitmaps/SysBitmap.h"
#include "imaging/bitmaps/kxBitmap.h"
#include "imaging/bitmaps/kxYUVImage.h"
#include "imaging/pixels/kxFloatColorUtils.h"
#include "imaging/pixels/kxPixelFormat.h"
#include "media/ffmpeg/Bt601Fixed.h"
#include "media/ffmpeg/FFmpegApi.h"
#include "media/ffmpeg/FrameRowBands.h"

namespace tamrel {

static_assert(SeekFlagBit(sfBackward) == AVSEEK_FLAG_BACKWARD && SeekFlagBit(sfByte) == AVSEEK_FLAG_BYTE &&
              SeekFlagBit(sfAny) == AVSEEK_FLAG_ANY && SeekFlagBit(sfFrame) == AVSEEK_FLAG_FRAME);

TFramePlanes FramePlanesOf(const AVFrame& frame) {
  TFramePlanes planes;
  for (int32_t i = 0; i < 8; ++i) {
    planes.Data[i] = frame.data[i];
    planes.Linesize[i] = frame.linesize[i];
  }
  planes.Size = {frame.width, frame.height};
  return planes;
}

TFramePlanes PlanesWithin(const TFramePlanes& planes, int32_t format, const TRect& rect) {
  const AVPixFmtDescriptor* desc = format >= 0 ? ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) : nullptr;
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) != 0)
    return {};
  const int32_t gridX = 1 << desc->log2_chroma_w, gridY = 1 << desc->log2_chroma_h;
  if (rect.Left < 0 || rect.Top < 0 || rect.Right > planes.Size.X || rect.Bottom > planes.Size.Y ||
      rect.Left > rect.Right || rect.Top > rect.Bottom || rect.Left % gridX != 0 || rect.Top % gridY != 0)
    return {};
  TFramePlanes part;
  for (int32_t c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& component = desc->comp[c];
    const int32_t plane = component.plane;
    if (!planes.Data[plane] || part.Data[plane]) continue;
    // Chroma components (1 and 2) of a subsampled format step once a grid cell.
    const bool chroma = (c == 1 || c == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0;
    const int32_t x = chroma ? rect.Left / gridX : rect.Left, y = chroma ? rect.Top / gridY : rect.Top;
    part.Data[plane] = planes.Data[plane] + static_cast<ptrdiff_t>(y) * planes.Linesize[plane] +
                       static_cast<ptrdiff_t>(x) * component.step;
    part.Linesize[plane] = planes.Linesize[plane];
  }
  part.Size = {rect.Right - rect.Left, rect.Bottom - rect.Top};
  return part;
}

bool CopyFramePlanes(const TFramePlanes& from, const TFramePlanes& to, int32_t format) {
  if (!from.Data[0] || !to.Data[0] || from.Size.X != to.Size.X || from.Size.Y != to.Size.Y || format < 0) return false;
  if (from.Size.X <= 0 || from.Size.Y <= 0) return true;
  uint8_t* target[4] = {to.Data[0], to.Data[1], to.Data[2], to.Data[3]};
  int targetLines[4] = {to.Linesize[0], to.Linesize[1], to.Linesize[2], to.Linesize[3]};
  const uint8_t* source[4] = {from.Data[0], from.Data[1], from.Data[2], from.Data[3]};
  const int sourceLines[4] = {from.Linesize[0], from.Linesize[1], from.Linesize[2], from.Linesize[3]};
  ff::av_image_copy(target, targetLines, source, sourceLines, static_cast<AVPixelFormat>(format), from.Size.X,
                    from.Size.Y);
  return true;
}

namespace {

const AVPixFmtDescriptor* TurnableFormat(int32_t format) {
  const AVPixFmtDescriptor* desc = format >= 0 ? ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) : nullptr;
  if (!desc || (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL)) != 0 ||
      desc->log2_chroma_w != desc->log2_chroma_h)
    return nullptr;
  return desc;
}

// One plane of elements of Bytes bytes turned: each target element is read
// from the source element the turn brings there. Tiles keep the reads of a
// quarter turn, which walk down the source's columns, within the cache.
template <int32_t Bytes>
void TurnPlane(const uint8_t* from, int32_t fromLine, uint8_t* to, int32_t toLine, TPoint target, TPoint source,
               int32_t degrees) {
  constexpr int32_t kTile = 32;
  for (int32_t top = 0; top < target.Y; top += kTile) {
    const int32_t bottom = std::min(top + kTile, target.Y);
    for (int32_t left = 0; left < target.X; left += kTile) {
      const int32_t right = std::min(left + kTile, target.X);
      for (int32_t y = top; y < bottom; ++y) {
        uint8_t* row = to + static_cast<ptrdiff_t>(y) * toLine;
        for (int32_t x = left; x < right; ++x) {
          // Clockwise: a quarter turn shows the source's left column as the
          // top row, read upwards.
          const int32_t sx = degrees == 90 ? y : degrees == 180 ? source.X - 1 - x : source.X - 1 - y;
          const int32_t sy = degrees == 90 ? source.Y - 1 - x : degrees == 180 ? source.Y - 1 - y : x;
          std::memcpy(row + static_cast<ptrdiff_t>(x) * Bytes,
                      from + static_cast<ptrdiff_t>(sy) * fromLine + static_cast<ptrdiff_t>(sx) * Bytes, Bytes);
        }
      }
    }
  }
}

}  // namespace

bool TurnsFramePlanes(int32_t format) { return TurnableFormat(format) != nullptr; }

bool TurnFramePlanes(const TFramePlanes& from, const TFramePlanes& to, int32_t format, int32_t degrees) {
  const AVPixFmtDescriptor* desc = TurnableFormat(format);
  const bool quarter = degrees == 90 || degrees == 270;
  const TPoint turned = quarter ? TPoint{from.Size.Y, from.Size.X} : from.Size;
  if (!desc || (!quarter && degrees != 180) || !from.Data[0] || !to.Data[0] || turned.X != to.Size.X ||
      turned.Y != to.Size.Y)
    return false;
  // Each plane once, its elements as wide as its widest component's step.
  int32_t bytes[4] = {};
  bool chroma[4] = {};
  for (int32_t c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& component = desc->comp[c];
    if (component.plane >= 4 || !from.Data[component.plane] || !to.Data[component.plane]) return false;
    bytes[component.plane] = std::max<int32_t>(bytes[component.plane], component.step);
    chroma[component.plane] = chroma[component.plane] || ((c == 1 || c == 2) && (desc->flags & AV_PIX_FMT_FLAG_RGB) == 0);
  }
  constexpr int32_t kElementBytes[] = {0, 1, 2, 3, 4, 6, 8};
  for (const int32_t b : bytes)
    if (std::find(std::begin(kElementBytes), std::end(kElementBytes), b) == std::end(kElementBytes)) return false;
  for (int32_t plane = 0; plane < 4; ++plane) {
    if (bytes[plane] == 0) continue;
    const int32_t shift = chroma[plane] ? desc->log2_chroma_w : 0;
    const auto halved = [shift](int32_t v) { return (v + (1 << shift) - 1) >> shift; };
    const TPoint source{halved(from.Size.X), halved(from.Size.Y)}, target{halved(to.Size.X), halved(to.Size.Y)};
    const auto turn = [&](auto elementBytes) {
      TurnPlane<decltype(elementBytes)::value>(from.Data[plane], from.Linesize[plane], to.Data[plane],
                                               to.Linesize[plane], target, source, degrees);
    };
    switch (bytes[plane]) {
      case 1: turn(std::integral_constant<int32_t, 1>{}); break;
      case 2: turn(std::integral_constant<int32_t, 2>{}); break;
      case 3: turn(std::integral_constant<int32_t, 3>{}); break;
      case 4: turn(std::integral_constant<int32_t, 4>{}); break;
      case 6: turn(std::integral_constant<int32_t, 6>{}); break;
      default: turn(std::integral_constant<int32_t, 8>{}); break;
    }
  }
  return true;
}

TYCbCr StudioYCbCr(uint8_t red, uint8_t green, uint8_t blue, bool rec601) {
  const double kr = rec601 ? 0.299 : 0.2126, kb = rec601 ? 0.114 : 0.0722, kg = 1 - kr - kb;
  const double r = red / 255.0, g = green / 255.0, b = blue / 255.0;
  const double y = kr * r + kg * g + kb * b;
  const auto level = [](double value) { return static_cast<uint8_t>(std::clamp(value + 0.5, 0.0, 255.0)); };
  return {level(16 + 219 * y), level(128 + 224 * 0.5 * (b - y) / (1 - kb)),
          level(128 + 224 * 0.5 * (r - y) / (1 - kr))};
}

bool FillFramePlanes(const TFramePlanes& planes, int32_t format, TYCbCr colour) {
  const AVPixFmtDescriptor* desc = format >= 0 ? ff::av_pix_fmt_desc_get(static_cast<AVPixelFormat>(format)) : nullptr;
  if (!desc || !planes.Data[0] ||
      (desc->flags & (AV_PIX_FMT_FLAG_BITSTREAM | AV_PIX_FMT_FLAG_PAL | AV_PIX_FMT_FLAG_HWACCEL |
                      AV_PIX_FMT_FLAG_RGB | AV_PIX_FMT_FLAG_FLOAT)) != 0 ||
      desc->nb_components < 3)
    return false;
  for (int32_t c = 0; c < desc->nb_components; ++c) {
    const AVComponentDescriptor& component = desc->comp[c];
    if (component.depth < 8 || component.depth + component.shift > 16 || component.plane >= 4 ||
        !planes.Data[component.plane])
      return false;
  }
  if (planes.Size.X <= 0 || planes.Size.Y <= 0) return true;
  const bool bigEndian = (desc->flags & AV_PIX_FMT_FLAG_BE) != 0;
  const uint8_t codes[4] = {colour.Y, colour.Cb, colour.Cr, 255};
  // One row of each plane laid out with every component's samples, then
  // copied down the plane's rows.
  std::vector<uint8_t> row;
  for (int32_t plane = 0; plane < 4; ++plane) {
    int32_t rows = 0;
    row.clear();
    for (int32_t c = 0; c < desc->nb_components; ++c) {
      const AVComponentDescriptor& component = desc->comp[c];
      if (component.plane != plane) continue;
      const bool chroma = c == 1 || c == 2;
      const int32_t shiftX = chroma ? desc->log2_chroma_w : 0, shiftY = chroma ? desc->log2_chroma_h : 0;
      const int32_t samples = (planes.Size.X + (1 << shiftX) - 1) >> shiftX;
      rows = std::max(rows, (planes.Size.Y + (1 << shiftY) - 1) >> shiftY);
      const bool wide = component.depth + component.shift > 8;
      // The alpha component is opaque at its full depth.
      const uint32_t value = c == 3 ? ((1u << component.depth) - 1) << component.shift
                                    : (uint32_t{codes[c]} << (component.depth - 8)) << component.shift;
      const std::size_t bytes = static_cast<std::size_t>(component.offset) +
                                static_cast<std::size_t>(samples - 1) * component.step + (wide ? 2 : 1);
      if (row.size() < bytes) row.resize(bytes, 0);
      for (int32_t i = 0; i < samples; ++i) {
        uint8_t* at = row.data() + component.offset + static_cast<std::ptrdiff_t>(i) * component.step;
        if (!wide) {
          at[0] = static_cast<uint8_t>(at[0] | value);
          continue;
        }
        const uint16_t sample = static_cast<uint16_t>((bigEndian ? at[0] << 8 | at[1] : at[1] << 8 | at[0]) | value);
        at[bigEndian ? 0 : 1] = static_cast<uint8_t>(sample >> 8);
        at[bigEndian ? 1 : 0] = static_cast<uint8_t>(sample & 0xFF);
      }
    }
    for (int32_t y = 0; y < rows && !row.empty(); ++y)
      std::memcpy(planes.Data[plane] + static_cast<std::ptrdiff_t>(y) * planes.Linesize[plane], row.data(), row.size());
  }
  return true;
}

void MarkFullRangeFormat(AVFrame& frame) noexcept {
  if (frame.color_range != AVCOL_RANGE_JPEG) return;
  switch (frame.format) {
    case AV_PIX_FMT_YUV420P: frame.format = AV_PIX_FMT_YUVJ420P; break;
    case AV_PIX_FMT_YUV422P: frame.format = AV_PIX_FMT_YUVJ422P; break;
    case AV_PIX_FMT_YUV444P: frame.format = AV_PIX_FMT_YUVJ444P; break;
    default: break;
  }
}

namespace {

bool SameSize(TPoint a, TPoint b) { return a.X == b.X && a.Y == b.Y; }

// Rows of bitmaps whose memory can be addressed directly; nil for others.
// The kind is looked up once, for loops that address every row.
class TRowAddresses {
public:
  explicit TRowAddresses(TBitmap* bitmap)
      : fSys(dynamic_cast<TSysBitmap*>(bitmap)), fDirect(fSys ? nullptr : dynamic_cast<TDirectBitmap*>(bitmap)) {}

  uint8_t* operator()(int32_t y) const { return fSys ? fSys->Row(y) : fDirect ? fDirect->RowBytes(y) : nullptr; }

private:
  TSysBitmap* fSys;
  TDirectBitmap* fDirect;
};

uint8_t* RowOf(TBitmap* bitmap, int32_t y) { return TRowAddresses(bitmap)(y); }

// The bitmap holds at least width x height pixels of the given width in
// bytes, in rows that can be written.
bool PlaneFits(TBitmap* plane, int32_t width, int32_t height, int32_t bytesPerPixel) {
  return plane && plane->BytesPerPixel() == bytesPerPixel && plane->Width() >= width && plane->Height() >= height &&
         (height == 0 || RowOf(plane, 0));
}

// Entry i: the 5-6-5 gray pixel of luma a = trunc(i * 0.8588235294117647 + 16),
// the 0..255 range squeezed into 16..235.
const uint16_t* GrayTable() {
  static const auto table = [] {
    std::array<uint16_t, 256> entries{};
    for (int32_t i = 0; i < 256; ++i) {
      const int32_t a = static_cast<int32_t>(i * 0.8588235294117647 + 16);
      entries[i] = static_cast<uint16_t>(((a / 4) << 5) + (a / 8) + ((a / 8) << 11));
    }
    return entries;
  }();
  return table.data();
}

// Every sample of rows x cols of a frame plane through f into a bitmap plane.
// Samples are S wide and step samples apart, starting at offset (interleaved
// chroma: step 2, offset 0 for U and 1 for V).
template <class S, class D, class F>
void CopySamples(TBitmap* plane, const uint8_t* data, int32_t linesize, int32_t rows, int32_t cols, int32_t step,
                 int32_t offset, F f) {
  for (int32_t y = 0; y < rows; ++y) {
    const S* in = reinterpret_cast<const S*>(data + static_cast<std::ptrdiff_t>(y) * linesize) + offset;
    D* out = reinterpret_cast<D*>(RowOf(plane, y));
    if constexpr (std::is_same_v<S, uint8_t> && std::is_same_v<D, uint8_t> && std::is_same_v<F, std::identity>) {
      if (step == 1) {
        std::memcpy(out, in, static_cast<std::size_t>(cols));
        continue;
      }
    }
    for (int32_t x = 0; x < cols; ++x) out[x] = static_cast<D>(f(in[x * step]));
  }
}

// How the frame formats copied without swscale lay out their samples.
struct TSampleLayout {
  bool Wide;         // 16-bit samples
  bool Interleaved;  // one chroma plane of U, V pairs
  int32_t To8;       // right shift to 8 bits
  int32_t To16;      // left shift to 16 bits
};

// Studio-range samples only: a full-range frame (YUVJ420P) goes through
// swscale, which brings it to studio range, as every program that reads the
// planes expects.
bool LayoutOf(int32_t format, TSampleLayout& layout) {
  switch (format) {
    case AV_PIX_FMT_YUV420P: layout = {false, false, 0, 8}; return true;
    case AV_PIX_FMT_NV12: layout = {false, true, 0, 8}; return true;
    case AV_PIX_FMT_YUV420P10LE: layout = {true, false, 2, 6}; return true;
    case AV_PIX_FMT_P010LE: layout = {true, true, 8, 0}; return true;
    default: return false;
  }
}

// Writes a frame of a known layout; the planes are checked by the caller.
void WritePlanes(TImagePlanes& planes, const TFramePlanes& frame, const TSampleLayout& layout, bool wideOut) {
  const int32_t w = planes.Size.X, h = planes.Size.Y;
  const int32_t to8 = layout.To8, to16 = layout.To16;
  const auto narrow = [to8](uint16_t v) { return std::min(v >> to8, 255); };
  if (planes.Gray) {
    const uint16_t* table = GrayTable();
    if (layout.Wide)
      CopySamples<uint16_t, uint16_t>(planes.Planes[0], frame.Data[0], frame.Linesize[0], h, w, 1, 0,
                                      [&](uint16_t v) { return table[narrow(v)]; });
    else
      CopySamples<uint8_t, uint16_t>(planes.Planes[0], frame.Data[0], frame.Linesize[0], h, w, 1, 0,
                                     [&](uint8_t v) { return table[v]; });
    return;
  }
  // Chroma planes are half the size, rounded up: odd sizes have a last row
  // and column of their own.
  const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
  const auto copy = [&](TBitmap* plane, int32_t index, int32_t rows, int32_t cols, int32_t step, int32_t offset) {
    const uint8_t* data = frame.Data[index];
    const int32_t linesize = frame.Linesize[index];
    if (!layout.Wide)
      CopySamples<uint8_t, uint8_t>(plane, data, linesize, rows, cols, step, offset, std::identity());
    else if (wideOut)
      CopySamples<uint16_t, uint16_t>(plane, data, linesize, rows, cols, step, offset,
                                      [to16](uint16_t v) { return static_cast<uint16_t>(v << to16); });
    else
      CopySamples<uint16_t, uint8_t>(plane, data, linesize, rows, cols, step, offset, narrow);
  };
  copy(planes.Planes[0], 0, h, w, 1, 0);
  if (layout.Interleaved) {
    copy(planes.Planes[1], 1, ch, cw, 2, 0);
    copy(planes.Planes[2], 1, ch, cw, 2, 1);
  } else {
    copy(planes.Planes[1], 1, ch, cw, 1, 0);
    copy(planes.Planes[2], 2, ch, cw, 1, 0);
  }
}

// The convertor made on first use, set to a format at the frame's size.
bool ConvertWith(TRef<TFFVideoFormatConvertor>& convertor, int32_t dstFormat, const TFramePlanes& frame,
                 int32_t format) {
  if (!convertor) convertor = MakeRef<TFFVideoFormatConvertor>(-1, TFFVideoFormatConvertor::kBicubic);
  convertor->SetFormat(dstFormat, TFFVideoFormatConvertor::kBicubic);
  return convertor->SetSize(frame.Size) && convertor->Convert(frame, format);
}

}  // namespace

bool LockImagePlanes(TYUVImage* image, TImagePlanes& planes) {
  planes = TImagePlanes();
  if (!image) return false;
  if (image->IsBGRA || image->IsGray) {
    const TFrameComponent component = image->IsBGRA ? fc_alpha : fc_gray;
    planes.Planes[0] = image->LockPlane(component);
    if (!planes.Planes[0]) return false;
    planes.Count = 1;
    planes.Gray = !image->IsBGRA;
  } else {
    const TFrameComponent components[3] = {fc_y, fc_u, fc_v};
    for (int32_t i = 0; i < 3; ++i) {
      planes.Planes[i] = image->LockPlane(components[i]);
      if (!planes.Planes[i]) {
        for (int32_t j = 0; j < i; ++j) image->UnlockPlane(components[j], planes.Planes[j]);
        planes = TImagePlanes();
        return false;
      }
    }
    planes.Count = 3;
  }
  planes.Size = {image->Width, image->Height};
  return true;
}

bool UnlockImagePlanes(TYUVImage* image, TImagePlanes& planes) {
  if (!image) return false;
  bool ok = planes.Count == 1 || planes.Count == 3;
  if (planes.Count == 1) {
    const TFrameComponent component = planes.Gray ? fc_gray : fc_alpha;
    ok = planes.Planes[0] && image->UnlockPlane(component, planes.Planes[0]) && ok;
  } else if (planes.Count == 3) {
    const TFrameComponent components[3] = {fc_y, fc_u, fc_v};
    for (int32_t i = 0; i < 3; ++i) ok = planes.Planes[i] && image->UnlockPlane(components[i], planes.Planes[i]) && ok;
  }
  planes = TImagePlanes();
  return ok;
}

bool FrameToPlanes(TImagePlanes& planes, const TFramePlanes& frame, int32_t format,
                   TRef<TFFVideoFormatConvertor>& convertor) {
  const int32_t w = planes.Size.X, h = planes.Size.Y;
  if (format < 0 || !frame.Data[0] || w < 1 || h < 1 || !SameSize(frame.Size, planes.Size)) return false;
  bool wideOut = false;
  if (planes.Gray) {
    if (planes.Count != 1 || !PlaneFits(planes.Planes[0], w, h, 2)) return false;
  } else {
    if (planes.Count != 3 || !planes.Planes[0]) return false;
    const int32_t depth = planes.Planes[0]->BytesPerPixel();
    if (depth != 1 && depth != 2) return false;
    wideOut = depth == 2;
    const int32_t cw = (w + 1) / 2, ch = (h + 1) / 2;
    if (!PlaneFits(planes.Planes[0], w, h, depth) || !PlaneFits(planes.Planes[1], cw, ch, depth) ||
        !PlaneFits(planes.Planes[2], cw, ch, depth))
      return false;
  }
  TSampleLayout layout;
  // 16-bit planes take only the 10-bit formats as they stand; a gray plane
  // takes any known layout.
  if (LayoutOf(format, layout) && (planes.Gray || layout.Wide || !wideOut)) {
    WritePlanes(planes, frame, layout, wideOut);
    return true;
  }
  const int32_t via = wideOut ? AV_PIX_FMT_YUV420P10LE : AV_PIX_FMT_YUV420P;
  if (!ConvertWith(convertor, via, frame, format)) return false;
  LayoutOf(via, layout);
  WritePlanes(planes, convertor->Planes(), layout, wideOut);
  return true;
}

bool CopyFrameToYUVImage(TYUVImage* image, const TFramePlanes& frame, int32_t format,
                         TRef<TFFVideoFormatConvertor>& convertor) {
  if (!image || !frame.Data[0] || format < 0) return false;
  TImagePlanes planes;
  if (!LockImagePlanes(image, planes)) return false;
  const bool written = FrameToPlanes(planes, frame, format, convertor);
  return UnlockImagePlanes(image, planes) && written;
}

bool ScaleFrameToYUVImage(TYUVImage* image, const TFramePlanes& frame, int32_t format,
                          TRef<TFFVideoFormatConvertor>& convertor) {
  if (!image || image->IsBGRA || image->IsGray || !frame.Data[0] || format < 0) return false;
  TImagePlanes planes;
  if (!LockImagePlanes(image, planes)) return false;
  const int32_t w = planes.Size.X, h = planes.Size.Y, cw = (w + 1) / 2, ch = (h + 1) / 2;
  const bool fits = planes.Count == 3 && planes.Planes[0] && planes.Planes[0]->BytesPerPixel() == 1 &&
                    PlaneFits(planes.Planes[0], w, h, 1) && PlaneFits(planes.Planes[1], cw, ch, 1) &&
                    PlaneFits(planes.Planes[2], cw, ch, 1);
  if (!convertor) convertor = MakeRef<TFFVideoFormatConvertor>(-1, TFFVideoFormatConvertor::kBicubic);
  convertor->SetFormat(AV_PIX_FMT_YUV420P, TFFVideoFormatConvertor::kBicubic);
  const bool written = fits && convertor->SetSize(planes.Size) && convertor->Scale(frame, format);
  if (written) {
    TSampleLayout layout;
    LayoutOf(AV_PIX_FMT_YUV420P, layout);
    WritePlanes(planes, convertor->Planes(), layout, false);
  }
  return UnlockImagePlanes(image, planes) && written;
}

namespace {

// Rows of width x bytesPerPixel bytes from a frame plane into a bitmap.
void CopyRows(TBitmap* target, const uint8_t* data, int32_t linesize, TPoint size, int32_t bytesPerPixel) {
  for (int32_t y = 0; y < size.Y; ++y)
    std::memcpy(RowOf(target, y), data + static_cast<std::ptrdiff_t>(y) * linesize,
                static_cast<std::size_t>(size.X) * bytesPerPixel);
}

// Four bytes per pixel, each written from the source byte the order names.
void ReorderRows(TBitmap* target, const TFramePlanes& frame, const int32_t (&order)[4]) {
  for (int32_t y = 0; y < frame.Size.Y; ++y) {
    const uint8_t* in = frame.Data[0] + static_cast<std::ptrdiff_t>(y) * frame.Linesize[0];
    uint8_t* out = RowOf(target, y);
    for (int32_t x = 0; x < frame.Size.X; ++x, in += 4, out += 4)
      for (int32_t i = 0; i < 4; ++i) out[i] = in[order[i]];
  }
}

}  // namespace

bool CopyFrameToBGRAImage(TYUVImage* image, const TFramePlanes& frame, int32_t format,
                          TRef<TFFVideoFormatConvertor>& convertor) {
  if (!image || !frame.Data[0] || format < 0) return false;
  TImagePlanes planes;
  if (!LockImagePlanes(image, planes)) return false;
  bool written = false;
  if (image->IsBGRA && planes.Count == 1 && !planes.Gray && SameSize(frame.Size, planes.Size) &&
      planes.Size.X > 0 && planes.Size.Y > 0 && PlaneFits(planes.Planes[0], planes.Size.X, planes.Size.Y, 4)) {
    TBitmap* plane = planes.Planes[0];
    written = true;
    switch (format) {
      case AV_PIX_FMT_ARGB: ReorderRows(plane, frame, {3, 2, 1, 0}); break;
      case AV_PIX_FMT_RGBA: ReorderRows(plane, frame, {2, 1, 0, 3}); break;
      case AV_PIX_FMT_BGRA: CopyRows(plane, frame.Data[0], frame.Linesize[0], frame.Size, 4); break;
      default:
        written = ConvertWith(convertor, AV_PIX_FMT_BGRA, frame, format);
        if (written) {
          const TFramePlanes converted = convertor->Planes();
          CopyRows(plane, converted.Data[0], converted.Linesize[0], frame.Size, 4);
        }
    }
  }
  return UnlockImagePlanes(image, planes) && written;
}

namespace {

// 1 / n as the product of two floats: a head of 16 significant bits, so
// that a times it is exact for |a| < 256, and the partner that brings the
// product nearest 1 / n. (a * Head) * Partner then rounds once, from a
// value within 2^-37 of a / n (relative; the nearest pairs for 219 and 224
// come that close). For an integer a and n of 219 or 224 (an odd number
// times a power of two) the quotient lies at least 1/438 of an ulp, 2^-33
// of itself, from a tie, so the product rounds as the quotient does: two
// multiplications, no sum. The tests check every sample against the
// converter's division.
struct TReciprocalPair {
  float Head = 1.0f, Partner = 1.0f;
  explicit TReciprocalPair(int32_t n) {
    double nearest = 1.0;
    for (int32_t mantissa = 1 << 15; mantissa < 1 << 16; ++mantissa) {
      const double head = std::ldexp(mantissa, -15);
      const float partner = static_cast<float>(1.0 / (n * head));
      // Exact: at most 16 + 24 + 8 significant bits.
      const double error = std::fabs(head * partner * n - 1.0);
      if (error < nearest) {
        nearest = error;
        Head = static_cast<float>(head);
        Partner = partner;
      }
    }
  }
};

// The BT.601 converter's chroma factors and the reciprocals of the sample ranges.
struct TBt601Factors : TBt601ChromaFactors {
  TReciprocalPair OverLuma{219}, OverChroma{224};
  TBt601Factors() : TBt601ChromaFactors(Bt601ChromaFactors()) {}
};

}  // namespace

// The 32-bit kernel on eight-lane vectors, sixteen pixels at a time: the
// fixed-point steps of TBt601Fixed lane by lane, and for the rare blocks
// with a green value near a tie the float steps of TBt601Bytes below.
namespace {

// Eight chroma pairs' samples as 32-bit lanes; interleaved chroma (U, V
// pairs, vs = us + 1) is read as sixteen bytes from us.
struct TBt601Avx2Chroma {
  __m256i U, V;
};

TAMREL_AVX2 TBt601Avx2Chroma Bt601Avx2ChromaSamples(const uint8_t* us, const uint8_t* vs, bool interleaved) {
  if (interleaved) {
    const __m128i pairs = _mm_loadu_si128(reinterpret_cast<const __m128i*>(us));
    return {_mm256_cvtepu16_epi32(_mm_and_si128(pairs, _mm_set1_epi16(0xFF))),
            _mm256_cvtepu16_epi32(_mm_srli_epi16(pairs, 8))};
  }
  return {_mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(us))),
          _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(vs)))};
}

// Three channels of sixteen pixels as signed 16-bit values, not yet clamped,
// in the packs' lane order (pixels 0-3, 8-11 in the low lane, 4-7, 12-15 in
// the high one) into out. The in-lane packs and unpacks undo that order:
// pixels 0-7 come out in the first vector, 8-15 in the second.
TAMREL_AVX2 void Bt601Avx2Store(__m256i blue, __m256i green, __m256i red, uint8_t* out) {
  const __m256i blueRed = _mm256_packus_epi16(blue, red);
  const __m256i greenAlpha = _mm256_packus_epi16(green, _mm256_set1_epi16(255));
  const __m256i blueGreen = _mm256_unpacklo_epi8(blueRed, greenAlpha);
  const __m256i redAlpha = _mm256_unpackhi_epi8(blueRed, greenAlpha);
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out), _mm256_unpacklo_epi16(blueGreen, redAlpha));
  _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 32), _mm256_unpackhi_epi16(blueGreen, redAlpha));
}

// ---- The fixed-point steps (TBt601Fixed).

struct TBt601Avx2Fixed {
  __m256i Luma, BlueFromU, GreenFromU, GreenFromV, RedFromV, Base, GreenBase;
};

// A block works on pixel pairs, the 32-bit lanes of the sixteen luma
// samples as words: the even pixels' values come out in the low words, the
// odd ones' in the high words, and the pixels in the packs' order. Pairs
// 0, 1, 4, 5, 2, 3, 6, 7 in the lanes: qwords 0, 2, 1, 3.
constexpr int32_t kBt601Avx2PackOrder = _MM_SHUFFLE(3, 1, 2, 0);

// The chroma terms of eight pixel pairs, lanes in the pairs' order.
struct TBt601Avx2FixedTerms {
  __m256i Blue, Green, Red;
};

// ((sample - 128) * factor + base) >> shift, and its two-sample form for green.
TAMREL_AVX2 __m256i Bt601Avx2FixedTerm(__m256i centred, __m256i factor, __m256i base) {
  return _mm256_srai_epi32(_mm256_add_epi32(_mm256_mullo_epi32(centred, factor), base), TBt601Fixed::kProductShift);
}

TAMREL_AVX2 TBt601Avx2FixedTerms Bt601Avx2FixedTerms(const TBt601Avx2Fixed& k, const TBt601Avx2Chroma& samples) {
  const __m256i half = _mm256_set1_epi32(128);
  const __m256i u = _mm256_permute4x64_epi64(_mm256_sub_epi32(samples.U, half), kBt601Avx2PackOrder);
  const __m256i v = _mm256_permute4x64_epi64(_mm256_sub_epi32(samples.V, half), kBt601Avx2PackOrder);
  const __m256i greenFromV = _mm256_add_epi32(_mm256_mullo_epi32(v, k.GreenFromV), k.GreenBase);
  return {Bt601Avx2FixedTerm(u, k.BlueFromU, k.Base), Bt601Avx2FixedTerm(u, k.GreenFromU, greenFromV),
          Bt601Avx2FixedTerm(v, k.RedFromV, k.Base)};
}

// The luma terms of sixteen pixels, of the even and the odd ones.
struct TBt601Avx2Luma {
  __m256i Even, Odd;
};

TAMREL_AVX2 __m256i Bt601Avx2LumaTerm(__m256i samples, __m256i factor) {
  return _mm256_srli_epi32(_mm256_mullo_epi32(samples, factor), TBt601Fixed::kProductShift);
}

TAMREL_AVX2 TBt601Avx2Luma Bt601Avx2LumaTerms(const TBt601Avx2Fixed& k, const uint8_t* ys) {
  const __m256i words = _mm256_cvtepu8_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(ys)));
  const __m256i pairs = _mm256_permute4x64_epi64(words, kBt601Avx2PackOrder);
  return {Bt601Avx2LumaTerm(_mm256_and_si256(pairs, _mm256_set1_epi32(0xFFFF)), k.Luma),
          Bt601Avx2LumaTerm(_mm256_srli_epi32(pairs, 16), k.Luma)};
}

// A channel's values (luma plus chroma term) of even and odd pixels.
struct TBt601Avx2Values {
  __m256i Even, Odd;
};

TAMREL_AVX2 TBt601Avx2Values Bt601Avx2Values(const TBt601Avx2Luma& luma, __m256i chroma) {
  return {_mm256_add_epi32(luma.Even, chroma), _mm256_add_epi32(luma.Odd, chroma)};
}

// The integer parts, the bytes before clamping, as words in pixel order:
// the even pixels' moved down into the low words, the odd ones' in place.
TAMREL_AVX2 __m256i Bt601Avx2Bytes(const TBt601Avx2Values& values) {
  return _mm256_blend_epi16(_mm256_srli_epi32(values.Even, 16), values.Odd, 0xAA);
}

// Sixteen pixels of the luma samples ys into out; the smallest fractions of
// the green values, in the low words, lowered into nearest.
TAMREL_AVX2 [[gnu::always_inline]] inline void Bt601Avx2FixedSixteen(const TBt601Avx2Fixed& k, const uint8_t* ys,
                                                                     const TBt601Avx2FixedTerms& t, uint8_t* out,
                                                                     __m256i& nearest) {
  const TBt601Avx2Luma luma = Bt601Avx2LumaTerms(k, ys);
  const TBt601Avx2Values green = Bt601Avx2Values(luma, t.Green);
  nearest = _mm256_min_epu16(nearest, _mm256_min_epu16(green.Even, green.Odd));
  Bt601Avx2Store(Bt601Avx2Bytes(Bt601Avx2Values(luma, t.Blue)), Bt601Avx2Bytes(green),
                 Bt601Avx2Bytes(Bt601Avx2Values(luma, t.Red)), out);
}

// Whether a green fraction in the low words of nearest lies within the band of a tie.
TAMREL_AVX2 bool Bt601Avx2NearTie(__m256i nearest) {
  const __m256i below = _mm256_subs_epu16(_mm256_set1_epi32(2 * TBt601Fixed::kGreenBand), nearest);
  return !_mm256_testz_si256(below, below);
}

// ---- The float steps (TBt601Bytes), for blocks near a tie.

struct TBt601Avx2Constants {
  __m256 BlueFromU, GreenFromU, GreenFromV, RedFromV;
  __m256 LumaHead, LumaPartner, ChromaHead, ChromaPartner;
};

// The chroma terms of eight pixel pairs, each as two vectors of eight pixels.
struct TBt601Avx2Terms {
  __m256 Blue[2], GreenV[2], GreenU[2], Red[2];
};

// 32-bit lanes of samples as the floats 2^23 + sample (see AsFloatBits below).
TAMREL_AVX2 __m256i Bt601Avx2FloatBits(__m256i lanes) { return _mm256_or_si256(lanes, _mm256_set1_epi32(0x4B000000)); }

// (sample - offset) / n of Bt601Avx2FloatBits samples, without dividing
// (TReciprocalPair).
TAMREL_AVX2 __m256 Bt601Avx2Unpack(__m256i samples, float offset, __m256 head, __m256 partner) {
  const __m256 a = _mm256_sub_ps(_mm256_castsi256_ps(samples), _mm256_set1_ps(8388608.0f + offset));
  return _mm256_mul_ps(_mm256_mul_ps(a, head), partner);
}

// Each of eight lanes twice: lanes 0-3 for the first eight pixels, 4-7 for the next.
TAMREL_AVX2 void Bt601Avx2Pairs(__m256 eight, __m256 (&out)[2]) {
  out[0] = _mm256_permutevar8x32_ps(eight, _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3));
  out[1] = _mm256_permutevar8x32_ps(eight, _mm256_setr_epi32(4, 4, 5, 5, 6, 6, 7, 7));
}

TAMREL_AVX2 TBt601Avx2Terms Bt601Avx2ChromaTerms(const TBt601Avx2Constants& k, const TBt601Avx2Chroma& samples) {
  const __m256 u = Bt601Avx2Unpack(Bt601Avx2FloatBits(samples.U), 128.0f, k.ChromaHead, k.ChromaPartner);
  const __m256 v = Bt601Avx2Unpack(Bt601Avx2FloatBits(samples.V), 128.0f, k.ChromaHead, k.ChromaPartner);
  TBt601Avx2Terms terms;
  Bt601Avx2Pairs(_mm256_mul_ps(k.BlueFromU, u), terms.Blue);
  Bt601Avx2Pairs(_mm256_mul_ps(k.GreenFromV, v), terms.GreenV);
  Bt601Avx2Pairs(_mm256_mul_ps(k.GreenFromU, u), terms.GreenU);
  Bt601Avx2Pairs(_mm256_mul_ps(k.RedFromV, v), terms.Red);
  return terms;
}

// Two vectors of channel values (pixels 0-7 and 8-15) as rounded 16-bit
// values, not yet clamped, in the packs' lane order.
TAMREL_AVX2 __m256i Bt601Avx2Scaled(__m256 low, __m256 high) {
  const __m256 top = _mm256_set1_ps(255.0f);
  return _mm256_packs_epi32(_mm256_cvtps_epi32(_mm256_mul_ps(low, top)), _mm256_cvtps_epi32(_mm256_mul_ps(high, top)));
}

TAMREL_AVX2 void Bt601Avx2Sixteen(const TBt601Avx2Constants& k, const uint8_t* ys, const TBt601Avx2Terms& t,
                                  uint8_t* out) {
  __m256 y[2];
  for (int32_t half = 0; half < 2; ++half) {
    const __m256i lanes = _mm256_cvtepu8_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys + 8 * half)));
    y[half] = Bt601Avx2Unpack(Bt601Avx2FloatBits(lanes), 16.0f, k.LumaHead, k.LumaPartner);
  }
  const __m256i blue = Bt601Avx2Scaled(_mm256_add_ps(y[0], t.Blue[0]), _mm256_add_ps(y[1], t.Blue[1]));
  const __m256i green = Bt601Avx2Scaled(_mm256_sub_ps(_mm256_sub_ps(y[0], t.GreenV[0]), t.GreenU[0]),
                                        _mm256_sub_ps(_mm256_sub_ps(y[1], t.GreenV[1]), t.GreenU[1]));
  const __m256i red = Bt601Avx2Scaled(_mm256_add_ps(y[0], t.Red[0]), _mm256_add_ps(y[1], t.Red[1]));
  Bt601Avx2Store(blue, green, red, out);
}

// One block of sixteen pixels of one or two rows again, in float steps.
TAMREL_AVX2 [[gnu::noinline]] void Bt601Avx2FloatBlock(const TBt601Factors& f, const uint8_t* us, const uint8_t* vs,
                                                       bool interleaved, const uint8_t* firstYs, uint8_t* first,
                                                       const uint8_t* secondYs, uint8_t* second) {
  const TBt601Avx2Constants k{_mm256_set1_ps(f.BlueFromU),       _mm256_set1_ps(f.GreenFromU),
                              _mm256_set1_ps(f.GreenFromV),      _mm256_set1_ps(f.RedFromV),
                              _mm256_set1_ps(f.OverLuma.Head),   _mm256_set1_ps(f.OverLuma.Partner),
                              _mm256_set1_ps(f.OverChroma.Head), _mm256_set1_ps(f.OverChroma.Partner)};
  const TBt601Avx2Terms terms = Bt601Avx2ChromaTerms(k, Bt601Avx2ChromaSamples(us, vs, interleaved));
  Bt601Avx2Sixteen(k, firstYs, terms, first);
  if (second) Bt601Avx2Sixteen(k, secondYs, terms, second);
}

// The whole blocks of sixteen pixels of two 32-bit rows sharing one chroma
// row (second nil for a last row of its own); returns the pixels written.
TAMREL_AVX2 int32_t Bt601Avx2Rows32(const TBt601Factors& f, const TBt601Fixed& fixed, uint8_t* first,
                                    const uint8_t* firstYs, uint8_t* second, const uint8_t* secondYs, const uint8_t* us,
                                    const uint8_t* vs, int32_t chromaStep, int32_t count) {
  const TBt601Avx2Fixed k{_mm256_set1_epi32(fixed.Luma),       _mm256_set1_epi32(fixed.BlueFromU),
                          _mm256_set1_epi32(fixed.GreenFromU), _mm256_set1_epi32(fixed.GreenFromV),
                          _mm256_set1_epi32(fixed.RedFromV),   _mm256_set1_epi32(fixed.Base),
                          _mm256_set1_epi32(fixed.GreenBase)};
  const bool interleaved = chromaStep == 2;
  int32_t x = 0;
  for (; x + 16 <= count; x += 16) {
    const int32_t c = (x >> 1) * chromaStep;
    const TBt601Avx2FixedTerms terms = Bt601Avx2FixedTerms(k, Bt601Avx2ChromaSamples(us + c, vs + c, interleaved));
    __m256i nearest = _mm256_set1_epi32(-1);
    Bt601Avx2FixedSixteen(k, firstYs + x, terms, first + x * 4, nearest);
    if (second) Bt601Avx2FixedSixteen(k, secondYs + x, terms, second + x * 4, nearest);
    if (Bt601Avx2NearTie(nearest)) [[unlikely]]
      Bt601Avx2FloatBlock(f, us + c, vs + c, interleaved, firstYs + x, first + x * 4,
                          second ? secondYs + x : nullptr, second ? second + x * 4 : nullptr);
  }
  return x;
}

}  // namespace

namespace {

// BT.601 limited range into bytes, fast and with exactly the converter's
// results: every lane takes the converter's own float steps in its order,
// Y = (y - 16) / 219, U and V likewise over 224, the chroma terms as its
// factor times U or V, and the sums (Y + bu, (Y - gv) - gu, Y + rv).
// Rounding with cvtps2dq (nearest even, as the converter's 2^23 trick) and
// clamping afterwards in the saturating packs give its bytes: a value below
// 0 rounds to at most 0, one above 255 to at least 255. Eight pixels at a
// time; the chroma terms of four pixel pairs are worked out once and serve
// both rows that share them. With wide vectors, 32-bit rows go sixteen
// pixels at a time through Bt601Avx2Rows32 and only their last pixels here.
class TBt601Bytes {
public:
  TBt601Bytes()
      : fBlueFromU(_mm_set1_ps(fFactors.BlueFromU)),
        fGreenFromU(_mm_set1_ps(fFactors.GreenFromU)),
        fGreenFromV(_mm_set1_ps(fFactors.GreenFromV)),
        fRedFromV(_mm_set1_ps(fFactors.RedFromV)),
        fOverLuma(fFactors.OverLuma),
        fOverChroma(fFactors.OverChroma) {}

  // Two rows of count pixels sharing one chroma row (chroma samples every
  // chromaStep bytes, one pair for two pixels); second may be nil for a
  // last row of its own. wide: the AVX2 kernel may take them.
  template <int32_t PixelBytes>
  void Rows(uint8_t* first, const uint8_t* firstYs, uint8_t* second, const uint8_t* secondYs, const uint8_t* us,
            const uint8_t* vs, int32_t chromaStep, int32_t count, bool wide) const {
    int32_t x = 0;
    if (PixelBytes == 4 && wide)
      x = Bt601Avx2Rows32(fFactors, fFixed, first, firstYs, second, secondYs, us, vs, chromaStep, count);
    for (; x + 8 <= count; x += 8) {
      const int32_t c = (x >> 1) * chromaStep;
      const TChromaTerms terms = Terms(us + c, vs + c, chromaStep, 4);
      Store<PixelBytes>(first + x * PixelBytes, Eight(firstYs + x, terms));
      if (second) Store<PixelBytes>(second + x * PixelBytes, Eight(secondYs + x, terms));
    }
    if (x == count) return;
    // The last pixels through the same arithmetic, padded to eight.
    const int32_t rest = count - x, c = (x >> 1) * chromaStep;
    const TChromaTerms terms = Terms(us + c, vs + c, chromaStep, (rest + 1) >> 1);
    for (int32_t row = 0; row < (second ? 2 : 1); ++row) {
      uint8_t ys[8] = {};
      std::memcpy(ys, (row ? secondYs : firstYs) + x, static_cast<std::size_t>(rest));
      alignas(16) uint8_t pixels[32];
      Store<4>(pixels, Eight(ys, terms));
      uint8_t* out = (row ? second : first) + x * PixelBytes;
      for (int32_t i = 0; i < rest; ++i) std::memcpy(out + i * PixelBytes, pixels + i * 4, PixelBytes);
    }
  }

private:
  // The chroma terms of four pixel pairs, as two vectors of four pixels each.
  struct TChromaTerms {
    __m128 Blue[2], GreenV[2], GreenU[2], Red[2];
  };

  // 16-bit samples widened to 32-bit lanes whose bits are the float
  // 2^23 + sample (high half 0x4B00): Unpack takes 2^23 away exactly, which
  // spares a conversion instruction per four samples.
  static __m128i AsFloatBits(__m128i words) { return _mm_unpacklo_epi16(words, _mm_set1_epi16(0x4B00)); }
  static __m128i AsFloatBitsHigh(__m128i words) { return _mm_unpackhi_epi16(words, _mm_set1_epi16(0x4B00)); }

  // Four chroma samples as AsFloatBits; fewer than four are padded with the last.
  static __m128i FourSamples(const uint8_t* samples, int32_t step, int32_t count) {
    const __m128i zero = _mm_setzero_si128();
    __m128i bytes;
    if (count >= 4 && step == 1) {
      int32_t packed;
      std::memcpy(&packed, samples, 4);
      bytes = _mm_cvtsi32_si128(packed);
    } else if (count >= 4) {
      // Interleaved: every other byte of eight, the last one not read.
      int64_t packed = 0;
      std::memcpy(&packed, samples, 7);
      return AsFloatBits(_mm_and_si128(_mm_cvtsi64_si128(packed), _mm_set1_epi16(0xFF)));
    } else {
      uint32_t packed = 0;
      for (int32_t i = 0; i < 4; ++i) packed |= uint32_t{samples[std::min(i, count - 1) * step]} << (8 * i);
      bytes = _mm_cvtsi32_si128(static_cast<int32_t>(packed));
    }
    return AsFloatBits(_mm_unpacklo_epi8(bytes, zero));
  }

  // A TReciprocalPair in every lane.
  struct TReciprocal {
    __m128 Head, Partner;
    explicit TReciprocal(const TReciprocalPair& pair)
        : Head(_mm_set1_ps(pair.Head)), Partner(_mm_set1_ps(pair.Partner)) {}
  };

  // The converter's unpacking, (sample - offset) / n, of AsFloatBits
  // samples, without dividing.
  static __m128 Unpack(__m128i samples, float offset, const TReciprocal& over) {
    const __m128 a = _mm_sub_ps(_mm_castsi128_ps(samples), _mm_set1_ps(8388608.0f + offset));
    return _mm_mul_ps(_mm_mul_ps(a, over.Head), over.Partner);
  }

  static void Pairs(__m128 four, __m128 (&out)[2]) {
    out[0] = _mm_unpacklo_ps(four, four);
    out[1] = _mm_unpackhi_ps(four, four);
  }

  // The terms of `pairs` chroma pairs (at most four; fewer are padded with the last).
  TChromaTerms Terms(const uint8_t* us, const uint8_t* vs, int32_t step, int32_t pairs) const {
    const __m128 u = Unpack(FourSamples(us, step, pairs), 128.0f, fOverChroma);
    const __m128 v = Unpack(FourSamples(vs, step, pairs), 128.0f, fOverChroma);
    TChromaTerms terms;
    Pairs(_mm_mul_ps(fBlueFromU, u), terms.Blue);
    Pairs(_mm_mul_ps(fGreenFromV, v), terms.GreenV);
    Pairs(_mm_mul_ps(fGreenFromU, u), terms.GreenU);
    Pairs(_mm_mul_ps(fRedFromV, v), terms.Red);
    return terms;
  }

  struct TEightPixels {
    __m128i Low, High;  // B, G, R, A of pixels 0-3 and 4-7
  };

  // Two vectors of channel values as eight rounded 16-bit values, not yet clamped.
  static __m128i Scaled(__m128 low, __m128 high) {
    const __m128 top = _mm_set1_ps(255.0f);
    return _mm_packs_epi32(_mm_cvtps_epi32(_mm_mul_ps(low, top)), _mm_cvtps_epi32(_mm_mul_ps(high, top)));
  }

  // Eight pixels of the luma samples ys and their chroma terms.
  TEightPixels Eight(const uint8_t* ys, const TChromaTerms& t) const {
    const __m128i zero = _mm_setzero_si128();
    const __m128i wide = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(ys)), zero);
    const __m128 y0 = Unpack(AsFloatBits(wide), 16.0f, fOverLuma);
    const __m128 y1 = Unpack(AsFloatBitsHigh(wide), 16.0f, fOverLuma);
    const __m128i blue = Scaled(_mm_add_ps(y0, t.Blue[0]), _mm_add_ps(y1, t.Blue[1]));
    const __m128i green = Scaled(_mm_sub_ps(_mm_sub_ps(y0, t.GreenV[0]), t.GreenU[0]),
                                 _mm_sub_ps(_mm_sub_ps(y1, t.GreenV[1]), t.GreenU[1]));
    const __m128i red = Scaled(_mm_add_ps(y0, t.Red[0]), _mm_add_ps(y1, t.Red[1]));
    const __m128i blueRed = _mm_packus_epi16(blue, red);
    const __m128i greenAlpha = _mm_packus_epi16(green, _mm_set1_epi16(255));
    const __m128i blueGreen = _mm_unpacklo_epi8(blueRed, greenAlpha), redAlpha = _mm_unpackhi_epi8(blueRed, greenAlpha);
    return {_mm_unpacklo_epi16(blueGreen, redAlpha), _mm_unpackhi_epi16(blueGreen, redAlpha)};
  }

  template <int32_t PixelBytes>
  static void Store(uint8_t* out, const TEightPixels& pixels) {
    if constexpr (PixelBytes == 4) {
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out), pixels.Low);
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + 16), pixels.High);
    } else {
      alignas(16) uint8_t bytes[32];
      Store<4>(bytes, pixels);
      for (int32_t i = 0; i < 8; ++i) std::memcpy(out + i * 3, bytes + i * 4, 3);
    }
  }

  TBt601Factors fFactors;
  TBt601Fixed fFixed{fFactors};
  __m128 fBlueFromU, fGreenFromU, fGreenFromV, fRedFromV;
  TReciprocal fOverLuma, fOverChroma;
};

const TBt601Bytes& Bt601Bytes() {
  static const TBt601Bytes* const tables = new TBt601Bytes();
  return *tables;
}

// 8-bit 4:2:0 frames straight into the bitmap, without intermediate planes,
// in bands of row pairs side by side; false for other formats.
bool CopyYUV420ToPackedBitmap(TBitmap* bitmap, const TFramePlanes& frame, int32_t format, int32_t bytesPerPixel,
                              int32_t threads) {
  // The tables read studio range: a full-range frame takes swscale's path.
  const bool planar = format == AV_PIX_FMT_YUV420P;
  if (!planar && format != AV_PIX_FMT_NV12) return false;
  if (!frame.Data[1] || (planar && !frame.Data[2])) return false;
  const TBt601Bytes& tables = Bt601Bytes();
  const bool wide = UseAvx2();
  const TRowAddresses rowOut(bitmap);
  const auto lumaRow = [&](int32_t row) { return frame.Data[0] + static_cast<std::ptrdiff_t>(row) * frame.Linesize[0]; };
  const auto rows = [&](int32_t first, int32_t count) {
    for (int32_t row = first; row < first + count; row += 2) {
      const bool pair = row + 1 < frame.Size.Y;
      const uint8_t* us = frame.Data[1] + static_cast<std::ptrdiff_t>(row / 2) * frame.Linesize[1];
      const uint8_t* vs = planar ? frame.Data[2] + static_cast<std::ptrdiff_t>(row / 2) * frame.Linesize[2] : us + 1;
      uint8_t* firstOut = rowOut(row);
      uint8_t* secondOut = pair ? rowOut(row + 1) : nullptr;
      const uint8_t* secondYs = pair ? lumaRow(row + 1) : nullptr;
      if (bytesPerPixel == 3)
        tables.Rows<3>(firstOut, lumaRow(row), secondOut, secondYs, us, vs, planar ? 1 : 2, frame.Size.X, wide);
      else
        tables.Rows<4>(firstOut, lumaRow(row), secondOut, secondYs, us, vs, planar ? 1 : 2, frame.Size.X, wide);
    }
  };
  // A thread with fewer rows would cost more to hand over than to convert.
  constexpr int32_t kThreadRows = 64;
  const int32_t bandThreads = std::min(threads < 1 ? FrameRowBandsAuto() : threads, frame.Size.Y / kThreadRows);
  RunRowBands(frame.Size.Y, bandThreads, 2, rows);
  return true;
}

bool CopyFrameToPackedBitmap(TBitmap* bitmap, const TFramePlanes& frame, int32_t format,
                             TRef<TFFVideoFormatConvertor>& convertor, int32_t bytesPerPixel, int32_t threads) {
  if (!bitmap || !frame.Data[0] || format < 0 || !SameSize(frame.Size, bitmap->Size())) return false;
  const int32_t w = frame.Size.X, h = frame.Size.Y;
  if (w < 1 || h < 1 || !PlaneFits(bitmap, w, h, bytesPerPixel)) return false;
  if (CopyYUV420ToPackedBitmap(bitmap, frame, format, bytesPerPixel, threads)) return true;
  TSampleLayout layout;
  if (LayoutOf(format, layout)) {
    TRef<TSysBitmap> y = NewSysBitmap(w, h, FormatY8);
    TRef<TSysBitmap> u = NewSysBitmap((w + 1) / 2, (h + 1) / 2, FormatY8);
    TRef<TSysBitmap> v = NewSysBitmap((w + 1) / 2, (h + 1) / 2, FormatY8);
    if (!y || !u || !v) return false;
    TImagePlanes planes{{y.Get(), u.Get(), v.Get()}, 3, {w, h}, false};
    if (!FrameToPlanes(planes, frame, format, convertor)) return false;
    const bool packed =
        bytesPerPixel == 3 ? PackPlanesToBitmap24(planes, bitmap) : PackPlanesToBitmap32(planes, bitmap);
    if (!packed) return false;
    const TYUVPixelConverter* bt601 = GetYUVConverter(bt_601);
    for (int32_t row = 0; row < h; ++row) {
      if (bytesPerPixel == 3)
        bt601->BackwardRow24(RowOf(bitmap, row), 0, w);
      else
        bt601->BackwardRow32(RowOf(bitmap, row), 0, w);
    }
    return true;
  }
  if (!ConvertWith(convertor, bytesPerPixel == 3 ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_BGRA, frame, format)) return false;
  const TFramePlanes converted = convertor->Planes();
  CopyRows(bitmap, converted.Data[0], converted.Linesize[0], frame.Size, bytesPerPixel);
  return true;
}

bool PackPlanes(const TImagePlanes& planes, TBitmap* bitmap, int32_t bytesPerPixel) {
  if (planes.Count != 3 || planes.Gray || !bitmap || bitmap->BytesPerPixel() != bytesPerPixel) return false;
  TBitmap* const* p = planes.Planes;
  for (int32_t i = 0; i < 3; ++i)
    if (!p[i] || p[i]->BytesPerPixel() != 1) return false;
  // The pixels the bitmap and the planes all have.
  const int32_t cols = std::min({bitmap->Width(), p[0]->Width(), p[1]->Width() * 2, p[2]->Width() * 2});
  const int32_t rows = std::min({bitmap->Height(), p[0]->Height(), p[1]->Height() * 2, p[2]->Height() * 2});
  if (cols <= 0 || rows <= 0) return true;
  if (!RowOf(bitmap, 0) || !RowOf(p[0], 0) || !RowOf(p[1], 0) || !RowOf(p[2], 0)) return false;
  for (int32_t y = 0; y < rows; ++y) {
    const uint8_t* ys = RowOf(p[0], y);
    const uint8_t* us = RowOf(p[1], y / 2);
    const uint8_t* vs = RowOf(p[2], y / 2);
    uint8_t* out = RowOf(bitmap, y);
    for (int32_t x = 0; x < cols; ++x, out += bytesPerPixel) {
      out[0] = ys[x];
      out[1] = us[x / 2];
      out[2] = vs[x / 2];
      if (bytesPerPixel == 4) out[3] = 255;
    }
  }
  return true;
}

}  // namespace

bool CopyFrameToBitmap24(TBitmap* bitmap, const TFramePlanes& frame, int32_t format,
                         TRef<TFFVideoFormatConvertor>& convertor) {
  return CopyFrameToPackedBitmap(bitmap, frame, format, convertor, 3, 0);
}

bool CopyFrameToBitmap32(TBitmap* bitmap, const TFramePlanes& frame, int32_t format,
                         TRef<TFFVideoFormatConvertor>& convertor) {
  return CopyFrameToPackedBitmap(bitmap, frame, format, convertor, 4, 0);
}

bool CopyFrameToBitmapInBands(TBitmap* bitmap, const TFramePlanes& frame, int32_t format,
                              TRef<TFFVideoFormatConvertor>& convertor, int32_t threads) {
  const int32_t bytesPerPixel = bitmap ? bitmap->BytesPerPixel() : 0;
  if (bytesPerPixel != 3 && bytesPerPixel != 4) return false;
  return CopyFrameToPackedBitmap(bitmap, frame, format, convertor, bytesPerPixel, threads);
}

bool PackPlanesToBitmap24(const TImagePlanes& planes, TBitmap* bitmap) { return PackPlanes(planes, bitmap, 3); }

bool PackPlanesToBitmap32(const TImagePlanes& planes, TBitmap* bitmap) { return PackPlanes(planes, bitmap, 4); }

// --- TFFVideoFormatConvertor --------------------------------------------------------

TFFVideoFormatConvertor::TFFVideoFormatConvertor(int32_t dstFormat, int32_t scaleFlags)
    : fScaleFlags(scaleFlags), fDstFormat(dstFormat) {}

void TFFVideoFormatConvertor::Cleanup() {
  if (fBuffer) ff::av_free(fBuffer);
  fBuffer = nullptr;
  if (fContext) ff::sws_freeContext(fContext);
  fContext = nullptr;
  TRefObject::Cleanup();
}

void TFFVideoFormatConvertor::SetFormat(int32_t dstFormat, int32_t scaleFlags) {
  if (dstFormat == fDstFormat && scaleFlags == fScaleFlags) return;
  fDstFormat = dstFormat;
  fScaleFlags = scaleFlags;
  fContextSourceFormat = -1;
  fDstSize = {};
}

void TFFVideoFormatConvertor::SetMatrices(int32_t source, int32_t output) {
  if (source == fSourceMatrix && output == fOutputMatrix) return;
  fSourceMatrix = source;
  fOutputMatrix = output;
  // A cached context would keep the matrices it was given.
  if (fContext) ff::sws_freeContext(fContext);
  fContext = nullptr;
  fContextSourceFormat = -1;
}

namespace {

// swscale's vector code writes whole blocks of pixels, past the end of a
// short row: rows start at aligned distances and the buffer has a tail.
constexpr int32_t kRowAlignment = 64;
constexpr int32_t kTailPadding = 64;

}  // namespace

bool TFFVideoFormatConvertor::SetSize(TPoint size) {
  if (size.X < 1 || size.Y < 1 || !FFmpegBound(LibraryBit(avUtil) | LibraryBit(swScale))) return false;
  if (SameSize(size, fDstSize) && fBuffer) return true;
  const AVPixelFormat format = static_cast<AVPixelFormat>(fDstFormat);
  const int image = ff::av_image_get_buffer_size(format, size.X, size.Y, kRowAlignment);
  if (image <= 0 || image > INT32_MAX - kTailPadding) return false;
  const int32_t needed = image + kTailPadding;
  if (!fBuffer || fBufferSize < needed) {
    if (fBuffer) ff::av_free(fBuffer);
    fBuffer = static_cast<uint8_t*>(ff::av_malloc(static_cast<std::size_t>(needed)));
    fBufferSize = fBuffer ? needed : 0;
    if (!fBuffer) return false;
  }
  uint8_t* data[4] = {};
  int linesize[4] = {};
  if (ff::av_image_fill_arrays(data, linesize, fBuffer, format, size.X, size.Y, kRowAlignment) < 0) return false;
  std::fill(std::begin(fDstData), std::end(fDstData), nullptr);
  std::fill(std::begin(fDstLinesize), std::end(fDstLinesize), 0);
  std::copy(std::begin(data), std::end(data), fDstData);
  std::copy(std::begin(linesize), std::end(linesize), fDstLinesize);
  fDstSize = size;
  fContextSourceFormat = -1;
  return true;
}

void TFFVideoFormatConvertor::UseExternal(TPoint size) {
  if (fBuffer) ff::av_free(fBuffer);
  fBuffer = nullptr;
  fBufferSize = 0;
  std::fill(std::begin(fDstData), std::end(fDstData), nullptr);
  std::fill(std::begin(fDstLinesize), std::end(fDstLinesize), 0);
  fDstSize = size;
}

void TFFVideoFormatConvertor::SetPlane(int32_t index, uint8_t* data, int32_t linesize) {
  if (index < 0 || index >= 8) return;
  fDstData[index] = data;
  fDstLinesize[index] = linesize;
}

bool TFFVideoFormatConvertor::Convert(const TFramePlanes& frame, int32_t sourceFormat) {
  return SameSize(frame.Size, fDstSize) && Scale(frame, sourceFormat);
}

bool TFFVideoFormatConvertor::Scale(const TFramePlanes& frame, int32_t sourceFormat) {
  if (sourceFormat < 0 || !frame.Data[0] || !fDstData[0] || frame.Size.X < 1 || frame.Size.Y < 1) return false;
  if (!FFmpegBound(LibraryBit(swScale))) return false;
  if (sourceFormat != fContextSourceFormat || !SameSize(fContextSourceSize, frame.Size) ||
      !SameSize(fContextSize, fDstSize)) {
    fContext = ff::sws_getCachedContext(fContext, frame.Size.X, frame.Size.Y, static_cast<AVPixelFormat>(sourceFormat),
                                        fDstSize.X, fDstSize.Y, static_cast<AVPixelFormat>(fDstFormat), fScaleFlags,
                                        nullptr, nullptr, nullptr);
    fContextSourceFormat = fContext ? sourceFormat : -1;
    fContextSourceSize = frame.Size;
    fContextSize = fDstSize;
    if (fContext && fSourceMatrix != fOutputMatrix && !CarryMatrix()) fContextSourceFormat = -1;
  }
  if (fContextSourceFormat < 0) return false;
  ff::sws_scale(fContext, frame.Data, frame.Linesize, 0, frame.Size.Y, fDstData, fDstLinesize);
  return true;
}

bool TFFVideoFormatConvertor::CarryMatrix() {
  int* sourceTable = nullptr;
  int* outputTable = nullptr;
  int sourceRange = 0, outputRange = 0, brightness = 0, contrast = 0, saturation = 0;
  // The ranges swscale took from the formats (a YUVJ source is full range) stay.
  if (ff::sws_getColorspaceDetails(fContext, &sourceTable, &sourceRange, &outputTable, &outputRange, &brightness,
                                   &contrast, &saturation) < 0)
    return false;
  return ff::sws_setColorspaceDetails(fContext, ff::sws_getCoefficients(fSourceMatrix), sourceRange,
                                      ff::sws_getCoefficients(fOutputMatrix), outputRange, brightness, contrast,
                                      saturation) >= 0;
}

TFramePlanes TFFVideoFormatConvertor::Planes() const {
  TFramePlanes planes;
  std::copy(std::begin(fDstData), std::end(fDstData), planes.Data);
  std::copy(std::begin(fDstLinesize), std::end(fDstLinesize), planes.Linesize);
  planes.Size = fDstSize;
  return planes;
}

TAspectRatio AspectRatioOf(float ratio) {
  if (ratio == 0) return arNone;
  if (std::fabs(ratio - 1.7777777777777777) < 0.001) return ar169;
  if (std::fabs(ratio - 1.3333333333333333) < 0.001) return ar43;
  return arNone;
}

namespace {

bool IsPackedAlphaFormat(int32_t format) {
  switch (format) {
    case AV_PIX_FMT_ARGB:
    case AV_PIX_FMT_RGBA:
    case AV_PIX_FMT_ABGR:
    case AV_PIX_FMT_BGRA:
    case AV_PIX_FMT_RGBA64BE:
    case AV_PIX_FMT_RGBA64LE:
    case AV_PIX_FMT_BGRA64BE:
    case AV_PIX_FMT_BGRA64LE:
    case AV_PIX_FMT_GBRAP:
    case AV_PIX_FMT_GBRAP16BE:
    case AV_PIX_FMT_GBRAP16LE:
      return true;
    default:
      return false;
  }
}

}  // namespace

bool PixelFormatHasAlpha(int32_t format) {
  // The planar YUV formats with alpha from 4:2:2 8-bit to 4:4:4 16-bit lie
  // together in FFmpeg's numbering.
  static_assert(AV_PIX_FMT_YUVA444P16LE - AV_PIX_FMT_YUVA422P == 19);
  if (format >= AV_PIX_FMT_YUVA422P && format <= AV_PIX_FMT_YUVA444P16LE) return true;
  return format == AV_PIX_FMT_YUVA420P || IsPackedAlphaFormat(format);
}

bool IsAlphaCopyFormat(int32_t format) {
  switch (format) {
    case AV_PIX_FMT_YUVA422P12BE:
    case AV_PIX_FMT_YUVA422P12LE:
    case AV_PIX_FMT_YUVA444P12BE:
    case AV_PIX_FMT_YUVA444P12LE:
      return true;
    default:
      return IsPackedAlphaFormat(format);
  }
}

namespace {

struct TErrorEntry {
  int32_t Code;
  const char* Text;
};

// FFmpeg's own codes with the texts of its error table.
constexpr TErrorEntry kFFmpegErrors[] = {
    {AVERROR_BSF_NOT_FOUND, "Bitstream filter not found"},
    {AVERROR_BUG, "Internal bug, should not have happened"},
    {AVERROR_BUG2, "Internal bug, should not have happened"},
    {AVERROR_BUFFER_TOO_SMALL, "Buffer too small"},
    {AVERROR_DECODER_NOT_FOUND, "Decoder not found"},
    {AVERROR_DEMUXER_NOT_FOUND, "Demuxer not found"},
    {AVERROR_ENCODER_NOT_FOUND, "Encoder not found"},
    {AVERROR_EOF, "End of file"},
    {AVERROR_EXIT, "Immediate exit requested"},
    {AVERROR_EXTERNAL, "Generic error in an external library"},
    {AVERROR_FILTER_NOT_FOUND, "Filter not found"},
    {AVERROR_INPUT_CHANGED, "Input changed"},
    {AVERROR_INVALIDDATA, "Invalid data found when processing input"},
    {AVERROR_MUXER_NOT_FOUND, "Muxer not found"},
    {AVERROR_OPTION_NOT_FOUND, "Option not found"},
    {AVERROR_OUTPUT_CHANGED, "Output changed"},
    {AVERROR_PATCHWELCOME, "Not yet implemented in FFmpeg, patches welcome"},
    {AVERROR_PROTOCOL_NOT_FOUND, "Protocol not found"},
    {AVERROR_STREAM_NOT_FOUND, "Stream not found"},
    {AVERROR_UNKNOWN, "Unknown error occurred"},
    {AVERROR_EXPERIMENTAL, "Experimental feature"},
    {AVERROR_HTTP_BAD_REQUEST, "Server returned 400 Bad Request"},
    {AVERROR_HTTP_UNAUTHORIZED, "Server returned 401 Unauthorized (authorization failed)"},
    {AVERROR_HTTP_FORBIDDEN, "Server returned 403 Forbidden (access denied)"},
    {AVERROR_HTTP_NOT_FOUND, "Server returned 404 Not Found"},
    {AVERROR_HTTP_OTHER_4XX, "Server returned 4XX Client Error, but not one of 40{0,1,3,4}"},
    {AVERROR_HTTP_SERVER_ERROR, "Server returned 5XX Server Error reply"},
};

UString ErrorTextOf(int32_t code) {
  for (const TErrorEntry& entry : kFFmpegErrors)
    if (entry.Code == code) return FromFileSystemName(entry.Text);
  // Other codes are negated errno values; FFmpeg gives the C library's text.
  if (code <= 0 && code > -4096)
    if (const char* text = ::strerrordesc_np(-code)) return FromFileSystemName(text);
  return u"Error number " + IntegerToText(code) + u" occurred";
}

}  // namespace

UString FFmpegErrorText(const UString& prefix, int32_t code) {
  const UString text = ErrorTextOf(code);
  return prefix.empty() ? text : prefix + u": " + text;
}

UString FFmpegDictValue(const AVDictionary* dictionary, const UString& key, const UString& defaultValue) {
  if (!dictionary || !FFmpegBound(LibraryBit(avUtil))) return defaultValue;
  const AVDictionaryEntry* entry = ff::av_dict_get(dictionary, Utf16ToUtf8(key).c_str(), nullptr, 0);
  if (!entry || !entry->value) return defaultValue;
  return Utf8ToUtf16(entry->value);
}

UString CodecNameOf(const char* decoderName) {
  std::string text = decoderName ? decoderName : "";
  if (text == "h264") text = "H.264";
  else if (text == "mpeg2video") text = "MPEG2";
  for (char& c : text)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return Utf8ToUtf16(text);
}

void FormatIntArgs(char* dest, int32_t maxLength, std::string_view format, std::span<const int32_t> args) {
  if (!dest) return;
  std::string out;
  std::size_t next = 0;
  for (std::size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    const char kind = i + 1 < format.size() ? format[i + 1] : '\0';
    if (c == '%' && kind == '%') {
      out += '%';
      ++i;
    } else if (c == '%' && (kind == 'd' || kind == 'i' || kind == 'u') && next < args.size()) {
      const int64_t value = args[next++];
      out += std::to_string(kind == 'u' ? std::llabs(value) : value);
      ++i;
    } else {
      out += c;
    }
  }
  const std::size_t count = std::min<std::size_t>(out.size(), static_cast<std::size_t>(std::max(maxLength, 0)));
  out.copy(dest, count);
  dest[count] = '\0';
}

}  // namespace tamrel
